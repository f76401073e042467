#include "statusitem.h"

#include "vslog.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <atomic>

namespace {
std::atomic<bool> g_toldNoTray{false};
} // namespace

StatusItem::StatusItem(QList<Entry> menu, QObject *parent)
    : QObject(parent), m_menu(std::move(menu))
{
    const bool widgets = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    if (widgets && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_trayMenu = std::make_unique<QMenu>();
        buildMenu();
        m_tray->setContextMenu(m_trayMenu.get());
        m_tray->show();
    } else if (!g_toldNoTray.exchange(true)) {
        VSLog::appendLog(QStringLiteral("No menu bar host is running: the menu bar item is not shown."));
    }
}

StatusItem::~StatusItem()
{
    if (m_tray)
        m_tray->hide();
}

bool StatusItem::isShownInTray() const
{
    return m_tray != nullptr;
}

QStringList StatusItem::titles() const
{
    QStringList titles;
    for (const Entry &entry : m_menu)
        titles << entry.title;
    return titles;
}

void StatusItem::setTitle(int index, const QString &title)
{
    if (index < 0 || index >= m_menu.size())
        return;
    m_menu[index].title = title;
    if (index < m_actions.size() && m_actions[index])
        m_actions[index]->setText(title);
}

void StatusItem::setImage(const QString &key, const QImage &image)
{
    m_imageKey = key;
    if (m_tray)
        m_tray->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

void StatusItem::setAlternateImage(const QString &key, const QImage &)
{
    // A tray icon has no image of its own while its menu is open.
    m_alternateKey = key;
}

void StatusItem::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    if (m_tray)
        m_tray->setToolTip(toolTip);
}

void StatusItem::trigger(int index)
{
    if (index < 0 || index >= m_menu.size() || !m_menu[index].action)
        return;
    const std::function<void()> action = m_menu[index].action;   // the action may retitle the menu
    action();
}

void StatusItem::buildMenu()
{
    for (int i = 0; i < m_menu.size(); ++i) {
        if (m_menu[i].title.isEmpty()) {
            m_actions << m_trayMenu->addSeparator();
            continue;
        }
        QAction *action = m_trayMenu->addAction(m_menu[i].title);
        connect(action, &QAction::triggered, this, [this, i] { trigger(i); });
        m_actions << action;
    }
}
