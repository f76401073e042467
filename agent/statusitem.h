#pragma once

#include "traypixmap.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

/// The agent's item in the menu bar: its picture, its tool tip and a menu of titled entries.
///
/// The item is kept as plain state (what the agent's logic reads and tests look at) and shown by
/// the desktop's tray host: the StatusNotifier watcher on the session bus. The item offers itself
/// on the bus (org.kde.StatusNotifierItem, its menu as com.canonical.dbusmenu) and registers with
/// the watcher whenever one is there: at once, or when a host starts later or again. Without a
/// host it logs once and the agent runs on with the state alone. No window system is involved:
/// the host draws the item and its menu.
///
/// Pictures are asked of `pictures` by their key only while a host shows the item, so an agent
/// without a tray host never makes one.
///
/// Main thread only. The entries' actions run on the main thread when the user chooses them (or
/// trigger() is called); nothing here waits for the host.
class StatusItem final : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString title;                 // empty: a separator
        std::function<void()> action;
    };
    using Pictures = std::function<TrayPixmap(const QString &key)>;

    StatusItem(QList<Entry> menu, Pictures pictures, QObject *parent = nullptr);
    ~StatusItem() override;

    /// Whether a tray host has taken the item.
    bool isShownInTray() const { return m_inTray; }

    QStringList titles() const;
    /// Retitles entry `index`; nothing for an index the menu does not have.
    void setTitle(int index, const QString &title);
    /// The picture's key (a state of the item).
    void setImage(const QString &key);
    QString imageKey() const { return m_imageKey; }
    /// The picture while the menu is open; a tray host has no such picture, so it is only kept.
    void setAlternateImage(const QString &key) { m_alternateKey = key; }
    QString alternateImageKey() const { return m_alternateKey; }
    void setToolTip(const QString &toolTip);
    QString toolTip() const { return m_toolTip; }

    /// Runs entry `index`'s action, as choosing it in the menu does.
    void trigger(int index);

    /// What the bus objects read (statusitem.cpp).
    TrayPixmap picture() const;
    const QList<Entry> &entries() const { return m_menu; }
    uint menuRevision() const { return m_revision; }

private:
    void offerToWatcher();

    QList<Entry> m_menu;
    const Pictures m_pictures;
    QString m_imageKey;
    QString m_alternateKey;
    QString m_toolTip;
    uint m_revision = 1;
    bool m_inTray = false;
    QString m_serviceName;                    // empty: not on a session bus
    QObject *m_itemObject = nullptr;          // owned (child): org.kde.StatusNotifierItem
    QObject *m_menuObject = nullptr;          // owned (child): com.canonical.dbusmenu
    QDBusServiceWatcher *m_watcher = nullptr; // owned (child)
};
