#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

/// The agent's item in the menu bar: its image, its tool tip and a menu of titled entries.
///
/// The item is kept as plain state (what the agent's logic reads and tests look at) and shown as
/// a QSystemTrayIcon when the process is a QApplication and a tray host answers; without one it
/// logs once and the agent runs on with the state alone.
///
/// Main thread only. The entries' actions run on the main thread when the user chooses them (or
/// trigger() is called).
class StatusItem final : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString title;                 // empty: a separator
        std::function<void()> action;
    };

    explicit StatusItem(QList<Entry> menu, QObject *parent = nullptr);
    ~StatusItem() override;

    /// Whether a tray host shows the item.
    bool isShownInTray() const;

    QStringList titles() const;
    /// Retitles entry `index`; nothing for an index the menu does not have.
    void setTitle(int index, const QString &title);
    /// The image's key in the icon cache; `image` may be null (the item then has no picture).
    void setImage(const QString &key, const QImage &image);
    QString imageKey() const { return m_imageKey; }
    void setAlternateImage(const QString &key, const QImage &image);
    QString alternateImageKey() const { return m_alternateKey; }
    void setToolTip(const QString &toolTip);
    QString toolTip() const { return m_toolTip; }

    /// Runs entry `index`'s action, as choosing it in the menu does.
    void trigger(int index);

private:
    void buildMenu();

    QList<Entry> m_menu;
    QString m_imageKey;
    QString m_alternateKey;
    QString m_toolTip;
    std::unique_ptr<QMenu> m_trayMenu;            // owned; only with a tray
    QList<QAction *> m_actions;                   // owned by m_trayMenu; one per entry
    std::unique_ptr<QSystemTrayIcon> m_tray;      // owned; null without a tray host
};
