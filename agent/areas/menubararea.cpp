// The menu-bar item and maintenance requests.
#include "menubararea.h"

#include "agentidentity.h"
#include "clientpreferences.h"
#include "processes.h"
#include "statusitem.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"

#include <QFileInfo>

#include <unistd.h>

namespace {
const QString kRequestMaintenance = QStringLiteral("Request Maintenance");
const QString kCancelMaintenanceRequest = QStringLiteral("Cancel Maintenance Request");
} // namespace

MenuBarArea::MenuBarArea(std::shared_ptr<AgentContext> context, Images images)
    : m_context(std::move(context)), m_images(std::move(images))
{
}

MenuBarArea::~MenuBarArea() = default;

bool MenuBarArea::maintenanceRequestsAllowed() const
{
    // A stored 0 (number or boolean) turns them off; anything else, or nothing, allows them.
    const QVariant value = m_context->objectForPreferenceDictionaryKey(ClientPreference::enableMaintenanceRequests);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    default:
        return true;
    }
}

void MenuBarArea::showMenuBarItem()
{
    m_context->underTimeOutRule("-[AppController showMenuBarItem]", [this] {
        VSLog::appendLog(QStringLiteral("Showing menu bar item..."));
        // The session bus, where a tray host shows the item, is reached when the item is offered.
        VSLog::appendLog(QStringLiteral("Connecting to WindowServer..."));
        m_statusItem.reset();
        QList<StatusItem::Entry> menu;
        if (maintenanceRequestsAllowed()) {
            menu << StatusItem::Entry{kRequestMaintenance, [this] { requestMaintenance(); }}
                 << StatusItem::Entry{QString(), {}};
        }
        menu << StatusItem::Entry{QStringLiteral("Settings..."), [this] { launchPrefPane(); }};
        m_statusItem = std::make_unique<StatusItem>(menu, m_images);
        m_statusItem->setImage(m_context->isConnected() ? QStringLiteral("normal") : QStringLiteral("disconnected"));
        m_statusItem->setAlternateImage(QStringLiteral("highlight"));
        m_statusItem->setToolTip(QStringLiteral("Mendwick Network Client"));
        // A fresh menu has no pending request; the consoles are told so.
        cancelMaintenanceRequest();
    });
}

void MenuBarArea::hideMenuBarItem()
{
    m_context->underTimeOutRule("-[AppController hideMenuBarItem]", [this] {
        VSLog::appendLog(QStringLiteral("Hiding menu bar item..."));
        m_context->mainThread().runOrPost([this] { m_statusItem.reset(); });
        if (!m_context->isQuitting())
            cancelMaintenanceRequest();
    });
}

void MenuBarArea::setStatusBarImage(const QString &key)
{
    try {
        if (!m_statusItem)
            return;
        m_statusItem->setImage(key);
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController setStatusBarImage]");
    }
}

void MenuBarArea::setStatusBarConnected()
{
    setStatusBarImage(QStringLiteral("normal"));
}

void MenuBarArea::setStatusBarDisconnected()
{
    setStatusBarImage(QStringLiteral("disconnected"));
}

void MenuBarArea::enableMaintenance()
{
    VSLog::appendLog(QStringLiteral("Maintenance enabled"));
    m_context->mainThread().postAndWait([this] { showMenuBarItem(); });
}

void MenuBarArea::disableMaintenance()
{
    VSLog::appendLog(QStringLiteral("Maintenance disabled"));
    m_context->setMaintenanceRequested(false);
    m_context->mainThread().postAndWait([this] { showMenuBarItem(); });
}

void MenuBarArea::requestMaintenance()
{
    if (m_statusItem && !m_statusItem->titles().isEmpty() && m_statusItem->titles().first() == kRequestMaintenance)
        sendMaintenanceRequest();
    else
        cancelMaintenanceRequest();
}

void MenuBarArea::sendMaintenanceRequest()
{
    m_context->underTimeOutRule("-[AppController sendMaintenanceRequest]", [this] {
        VSLog::appendLog(QStringLiteral("Sending maintenance request..."));
        m_context->setMaintenanceRequested(true);
        VSLog::appendLog(QStringLiteral("Maintenance request sent"));
        m_context->mainThread().runOrPost([this] {
            if (!m_statusItem)
                return;
            m_statusItem->setTitle(0, kCancelMaintenanceRequest);
            setStatusBarImage(QStringLiteral("maintenance"));
        });
        m_context->performErrorCallbackSelector("requestMaintenance:", AgentIdentity::hostName());
    });
}

void MenuBarArea::cancelMaintenanceRequest()
{
    m_context->underTimeOutRule("-[AppController cancelMaintenanceRequest]", [this] {
        VSLog::appendLog(QStringLiteral("Canceling maintenance request..."));
        const bool allowed = maintenanceRequestsAllowed();
        if (allowed) {
            m_context->setMaintenanceRequested(false);
            VSLog::appendLog(QStringLiteral("Maintenance request canceled"));
        }
        m_context->mainThread().runOrPost([this, allowed] {
            if (!m_statusItem)
                return;
            if (allowed)
                m_statusItem->setTitle(0, kRequestMaintenance);
            setStatusBarImage(m_context->isConnected() ? QStringLiteral("normal") : QStringLiteral("disconnected"));
        });
        m_context->performErrorCallbackSelector("cancelMaintenance:", AgentIdentity::hostName());
    });
}

void MenuBarArea::launchPrefPane()
{
    m_context->underTimeOutRule("-[AppController launchPrefPane:]", [] {
        const QString pane =
            VSLocalPaths::libraryDirectory(false) + QStringLiteral("/PreferencePanes/Mendwick Network Client.prefPane");
        if (!QFileInfo::exists(pane)) {
            VSLog::appendLog(QStringLiteral("Error: unable to locate %@"), pane);
            return;
        }
        // The pane is a program of its own in the bundle, beside the agent; one window of it.
        const QString program = pane + QStringLiteral("/Contents/MacOS/Mendwick Network Client");
        if (!VSTask::isExecutableTool(program)) {
            VSLog::appendLog(QStringLiteral("Error: unable to locate %@"), program);
            return;
        }
        if (Processes::findByPath(program, ::geteuid()).isEmpty())
            VSTask::runTaskAndReturn(program, {});
    });
}

MenuBarArea::StatusItemState MenuBarArea::statusItemState() const
{
    if (!m_statusItem)
        return {};
    return {true, m_statusItem->isShownInTray(), m_statusItem->titles(), m_statusItem->imageKey(), m_statusItem->toolTip()};
}

void MenuBarArea::chooseStatusMenuEntry(int index)
{
    if (m_statusItem)
        m_statusItem->trigger(index);
}
