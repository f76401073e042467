#pragma once

#include <QList>
#include <QPointer>
#include <QTableView>

#include <functional>

class QMenu;

/// The table view of the console's tables: a right-click selects the row under the pointer
/// (alone) before the context menu opens, and watched keys run an operation bound to them.
/// Main thread.
class VSTableView : public QTableView
{
    Q_OBJECT
public:
    struct WatchKey
    {
        int keycode = 0;                   // the key's character (keyCharacter())
        QPointer<QObject> context;         // the operation's object: none, no operation
        std::function<void()> operation;   // what the key does
    };

    explicit VSTableView(QWidget *parent = nullptr);

    /// Appends one watched key per code, each bound to `operation`; `context` (the object the
    /// operation belongs to; not owned) must live for the key to run it.
    void addWatchKeys(const QList<int> &keycodes, QObject *context, std::function<void()> operation);
    QList<WatchKey> watchKeys() const { return m_watchKeys; }
    void setWatchKeys(const QList<WatchKey> &keys) { m_watchKeys = keys; }
    void setContextMenu(QMenu *menu);

    /// The watched keys for `keycode` in order: the first whose operation's object still lives
    /// runs it. True when one ran.
    bool runWatchedKey(int keycode);
    /// What a right-click at `position` does: selects the row there alone and answers the menu,
    /// or null (no row there; the selection stays).
    QMenu *menuForPosition(const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QList<WatchKey> m_watchKeys;
    QPointer<QMenu> m_menu;
};
