#pragma once

#include <QList>
#include <QPointer>
#include <QTableView>

class QMenu;

/// The table view of the console's tables: a right-click selects the row under the pointer
/// (alone) before the context menu opens, and watched keys run an operation of a watch delegate
/// (an invokable method or slot without arguments, by name). Main thread.
class VSTableView : public QTableView
{
    Q_OBJECT
public:
    struct WatchKey
    {
        int keycode = 0;        // the key's character (keyCharacter())
        QByteArray selector;    // the operation's name
    };

    explicit VSTableView(QWidget *parent = nullptr);

    /// Appends one watched key per code, each bound to `selector`.
    void addWatchKeys(const QList<int> &keycodes, const QByteArray &selector);
    QList<WatchKey> watchKeys() const { return m_watchKeys; }
    void setWatchKeys(const QList<WatchKey> &keys) { m_watchKeys = keys; }
    QObject *watchDelegate() const { return m_watchDelegate; }
    void setWatchDelegate(QObject *delegate) { m_watchDelegate = delegate; }   // not owned
    void setContextMenu(QMenu *menu);

    /// The watched keys for `keycode` in order: the first whose operation the delegate has runs
    /// ("Selector <name> doesn't exist" on the system console for each one it lacks). True when
    /// one ran.
    bool runWatchedKey(int keycode);
    /// What a right-click at `position` does: selects the row there alone and answers the menu,
    /// or null (no row there; the selection stays).
    QMenu *menuForPosition(const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QList<WatchKey> m_watchKeys;
    QPointer<QObject> m_watchDelegate;
    QPointer<QMenu> m_menu;
};
