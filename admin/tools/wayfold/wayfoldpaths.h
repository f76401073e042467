#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <variant>

/// The Wayfold panel's outline: the console's fixed list of seven applications and their path
/// settings, each setting folded over the workstations that reported it, and the rules of a typed
/// path. Plain values and functions; the controller builds a fresh tree at every refresh.
namespace Wayfold {

/// What one workstation reported for a setting.
struct HostPath
{
    QString hostName;   // the workstation's host name, as its agent gives it
    QString name;       // the workstation's name, for display
    QString path;       // its folder, or "(not set)"
    friend bool operator==(const HostPath &, const HostPath &) = default;
};

/// One path setting.
struct Setting
{
    QString key;                        // the setting's identifier in every remote call
    QString title;                      // also the name under which the workstation's tool reports it
    std::optional<QString> defaultPath;
    QStringList fileList;               // names expected inside the folder
    bool colorCoded = false;
    bool noMove = false;
    bool readOnly = false;
    bool resetsToNil = false;           // a reset leaves it unset ("(not set)")
    QString relativeSuffix;
    QString parentTitle;
    std::optional<QString> syncPath;    // the locked path remembered in "lockedPaths"
    bool locked = false;
    QList<HostPath> children;

    /// The workstations' common path: the first one's when every one reported the same, else
    /// none (also without any).
    std::optional<QString> foldedPath() const;
    /// Whether the workstations still agree with the locked path ("/" at the end ignored); a
    /// difference counts only when `showOutOfSync` is on.
    bool isSynced(bool showOutOfSync) const;
    /// The folded path checked on this machine's own file system: 0 when the setting is not
    /// colour-coded or has no folded path; 1 when nothing is there (or it cannot be examined); 2
    /// when a name of `fileList` is missing inside it; else 0.
    int pathErrorCode() const;
    /// Locks the setting to its folded path (an empty text when it has none) or unlocks it.
    /// With `lockedPaths` (the console's "lockedPaths", which the caller then stores and writes at
    /// once) the setting's entry there is set or removed and `syncPath` follows; without it only
    /// the flag changes.
    void setLocked(bool locked, QVariantMap *lockedPaths = nullptr);
    /// What a reset leaves: "(not set)" for one that resets to nothing, else its default (none:
    /// unchanged).
    std::optional<QString> resetValue() const;
    /// Every workstation's path becomes the reset value; nothing for a read-only setting.
    void resetValues();
};

/// One application.
struct Group
{
    QString name;                          // as stored; the title adds "(read-only)"
    bool readOnly = false;
    std::optional<QString> relativePath;   // the settings' common parent folder
    QList<Setting> children;

    QString title() const;
    void resetValues();
    /// The settings' common parent folder: the parent of the first folded path, none as soon as
    /// another setting's differs (settings without a folded path are passed over).
    void updateRelativePath();
    /// Every setting locked (also without settings).
    bool locked() const;
};

/// The text of a reset that leaves nothing, and of a path never reported.
inline const QString kNotSet = QStringLiteral("(not set)");

/// The seven applications and their settings, no workstation's path yet; `lockedPaths` (the
/// console's "lockedPaths": key -> locked path) marks the locked settings.
QList<Group> baseList(const QVariantMap &lockedPaths);

/// Adds one workstation's paths (application name -> setting title -> path) to the tree: every
/// setting matched by its group's stored name and its own title gets an entry. Unknown names,
/// and values of the wrong kind, are passed over.
void merge(QList<Group> &tree, const QVariant &paths, const QString &hostName, const QString &name);

/// The answer to a typed path.
struct Ignore {};
struct Refuse
{
    QString message;
    QString informative;
};
struct Send
{
    QString value;
};
using Edit = std::variant<Ignore, Refuse, Send>;

/// A path typed for the setting `key`: on one workstation's row (`current` its shown path) or on
/// the setting's row for every selected workstation (`current` none). Empty and "(not set)" are
/// ignored; a value that begins with neither "/" nor "~" gets "/" in front; on a workstation's
/// row its current path again is ignored; Qmaster's cluster storage takes no space.
Edit edit(const QString &typed, const QString &key, const std::optional<QString> &current);

} // namespace Wayfold
