#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The Settlewise panel's tree of preference groups: the console's own fixed table of ten
/// applications and their groups, every row a check box. The checked rows give the key list the
/// panel's actions send; the files of a group describe it on the console's own disk and never
/// travel. Plain values and functions; the panel's controller holds the tree on the main thread.
namespace SettlewisePrefs {

/// One row: an application (with groups) or a group.
struct Item
{
    QString name;                     // the row's title beside its check box
    QString key;                      // what the workstation's Settlewise tool understands
    QString iconName;                 // application rows only
    int selected = 1;                 // 1 checked, 0 unchecked, -1 mixed (application rows only)
    QList<Item> children;             // the groups of an application row
    std::optional<QStringList> files; // absolute paths; none for applications and Compressor's groups
    bool locked = false;              // some file of the group is locked

    bool isParent() const { return !children.isEmpty(); }
    friend bool operator==(const Item &, const Item &) = default;
};

/// The tree as the panel starts with it, each group's files under `preferencesFolder` (the
/// user's Library/Preferences); the application rows already follow their groups.
QList<Item> tree(const QString &preferencesFolder);

/// Sets each application row from its groups: 1 when none is off (also without groups), 0 when
/// none is on, -1 otherwise.
void updateSelection(QList<Item> &tree);

/// The keys to act on, in table order: a fully checked application gives its own key only, a
/// mixed one the keys of its checked groups, an unchecked one nothing.
QStringList selectedKeys(const QList<Item> &tree);
/// The same joined with "," (empty when nothing is checked).
QString keyList(const QList<Item> &tree);

/// A click on a check box: the application row `application`, or its group `group` (-1: the
/// application row itself) takes `value` (a mixed value becomes checked); an application row
/// passes it to all its groups; then the application rows follow their groups. Out of range:
/// nothing.
void setSelected(QList<Item> &tree, int application, int group, int value);

/// Sets `locked` when a file of the item is locked as the suite's tools lock a file: its write
/// bits cleared and the attribute "user.mendwick.locked" set (links followed). It never clears
/// `locked`, and a file that cannot be examined does not count.
void calculateLocked(Item &item);

} // namespace SettlewisePrefs
