// The menu-bar item and maintenance requests.
#include "menubararea.h"

#include "agentidentity.h"
#include "clientpreferences.h"
#include "processes.h"
#include "statusitem.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "toolrun.h"
#include "vstask.h"

#include <QFileInfo>

#include <unistd.h>

namespace {
// Doubles as the state test: requestMaintenance() compares the menu's first title with this text
// to choose between sending and cancelling, so the two titles must differ.
const QString kRequestMaintenance = QStringLiteral("Request Maintenance");
const QString kCancelMaintenanceRequest = QStringLiteral("Cancel Maintenance Request");
} // namespace

MenuBarArea::MenuBarArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AgentPreferences> preferences,
                         std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                         std::shared_ptr<TimeOutRule> timeOuts, Images images)
    : m_consoles(std::move(consoles)),
      m_preferences(std::move(preferences)),
      m_state(std::move(state)),
      m_workers(std::move(workers)),
      m_timeOuts(std::move(timeOuts)),
      m_images(std::move(images))
{
}

// Defaulted here, where StatusItem is a complete type, as the owning pointer needs to delete it.
MenuBarArea::~MenuBarArea() = default;

bool MenuBarArea::maintenanceRequestsAllowed() const
{
    // A stored 0 (number or boolean) turns them off; anything else, or nothing, allows them.
    const QVariant value = m_preferences->objectForPreferenceDictionaryKey(ClientPreference::enableMaintenanceRequests);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    // Text lands here too: a stored string "0" still allows requests, while a numeric 0, 0.0 or
    // false does not.
    default:
        return true;
    }
}

// Builds the item anew each time, so the menu follows the preference as it stands now. It replaces
// m_statusItem directly instead of handing that step over, which is why enableMaintenance() and
// disableMaintenance() run it on the main thread.
void MenuBarArea::showMenuBarItem()
{
    m_timeOuts->run("-[AppController showMenuBarItem]", [this] {
        VSLog::appendLog(QStringLiteral("Showing menu bar item..."));
        // The session bus, where a tray host shows the item, is reached when the item is offered.
        VSLog::appendLog(QStringLiteral("Connecting to WindowServer..."));
        // The old item goes before its successor is made, so the two never exist side by side.
        m_statusItem.reset();
        QList<StatusItem::Entry> menu;
        if (maintenanceRequestsAllowed()) {
            // The request entry must stay first, because sending and cancelling rename entry 0.
            // With requests allowed the menu is 0 request, 1 untitled, 2 "Settings..."; without
            // them "Settings..." is entry 0.
            menu << StatusItem::Entry{kRequestMaintenance, [this] { requestMaintenance(); }}
                 << StatusItem::Entry{QString(), {}};
        }
        menu << StatusItem::Entry{QStringLiteral("Settings..."), [this] { launchPrefPane(); }};
        m_statusItem = std::make_unique<StatusItem>(menu, m_images);
        m_statusItem->setImage(m_state->isConnected() ? QStringLiteral("normal") : QStringLiteral("disconnected"));
        m_statusItem->setAlternateImage(QStringLiteral("highlight"));
        m_statusItem->setToolTip(QStringLiteral("Mendwick Network Client"));
        // A fresh menu has no pending request; the consoles are told so.
        cancelMaintenanceRequest();
    });
}

void MenuBarArea::hideMenuBarItem()
{
    m_timeOuts->run("-[AppController hideMenuBarItem]", [this] {
        VSLog::appendLog(QStringLiteral("Hiding menu bar item..."));
        m_workers->mainThread().runOrPost([this] { m_statusItem.reset(); });
        // During a quit the request flag keeps its value and no cancel notice goes out from here.
        // Otherwise the cancel still clears the flag, if requests are allowed, and tells the
        // consoles, although there is no item left to update.
        if (!m_state->isQuitting())
            cancelMaintenanceRequest();
    });
}

void MenuBarArea::setStatusBarImage(const QString &key)
{
    m_timeOuts->run("-[AppController setStatusBarImage]", [&] {
        if (!m_statusItem)
            return;
        m_statusItem->setImage(key);
    }, TimeOutRule::OnTimeOut::LogOnly);
}

void MenuBarArea::setStatusBarConnected()
{
    setStatusBarImage(QStringLiteral("normal"));
}

void MenuBarArea::setStatusBarDisconnected()
{
    setStatusBarImage(QStringLiteral("disconnected"));
}

// Rebuilding the item ends in cancelMaintenanceRequest(), so a request pending at this moment does
// not survive the call.
void MenuBarArea::enableMaintenance()
{
    VSLog::appendLog(QStringLiteral("Maintenance enabled"));
    m_workers->mainThread().postAndWait([this] { showMenuBarItem(); });
}

void MenuBarArea::disableMaintenance()
{
    VSLog::appendLog(QStringLiteral("Maintenance disabled"));
    // Cleared here explicitly, since the cancel at the end of showMenuBarItem() leaves the flag
    // alone when the preference forbids requests.
    m_state->setMaintenanceRequested(false);
    m_workers->mainThread().postAndWait([this] { showMenuBarItem(); });
}

// Works as a toggle on the visible title: the first click sends and renames the entry, so the next
// click finds the other title and cancels. With no item or an empty menu it cancels.
void MenuBarArea::requestMaintenance()
{
    if (m_statusItem && !m_statusItem->titles().isEmpty() && m_statusItem->titles().first() == kRequestMaintenance)
        sendMaintenanceRequest();
    else
        cancelMaintenanceRequest();
}

void MenuBarArea::sendMaintenanceRequest()
{
    m_timeOuts->run("-[AppController sendMaintenanceRequest]", [this] {
        VSLog::appendLog(QStringLiteral("Sending maintenance request..."));
        m_state->setMaintenanceRequested(true);
        VSLog::appendLog(QStringLiteral("Maintenance request sent"));
        // The item may be gone by the time a posted step runs, hence the check inside it. The flag
        // and the console notice do not depend on the item.
        m_workers->mainThread().runOrPost([this] {
            if (!m_statusItem)
                return;
            m_statusItem->setTitle(0, kCancelMaintenanceRequest);
            setStatusBarImage(QStringLiteral("maintenance"));
        });
        m_consoles->performErrorCallbackSelector("requestMaintenance:", AgentIdentity::hostName());
    });
}

void MenuBarArea::cancelMaintenanceRequest()
{
    m_timeOuts->run("-[AppController cancelMaintenanceRequest]", [this] {
        VSLog::appendLog(QStringLiteral("Canceling maintenance request..."));
        // Read once and copied into the step below, so the flag and the title follow the same
        // answer even if the preference changes in between.
        const bool allowed = maintenanceRequestsAllowed();
        if (allowed) {
            m_state->setMaintenanceRequested(false);
            VSLog::appendLog(QStringLiteral("Maintenance request canceled"));
        }
        m_workers->mainThread().runOrPost([this, allowed] {
            if (!m_statusItem)
                return;
            // Without permission entry 0 is "Settings...", which must keep its title. The image is
            // reset and the consoles are told in either case.
            if (allowed)
                m_statusItem->setTitle(0, kRequestMaintenance);
            setStatusBarImage(m_state->isConnected() ? QStringLiteral("normal") : QStringLiteral("disconnected"));
        });
        m_consoles->performErrorCallbackSelector("cancelMaintenance:", AgentIdentity::hostName());
    });
}

void MenuBarArea::launchPrefPane()
{
    m_timeOuts->run("-[AppController launchPrefPane:]", [] {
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
        // The search is given this process's effective user id along with the program's path, and
        // a match means nothing is started.
        if (Processes::findByPath(program, ::geteuid()).isEmpty())
            ToolRun::start(program, {});
    });
}

// Gives a default state when there is no item; otherwise the leading true marks that one exists.
MenuBarArea::StatusItemState MenuBarArea::statusItemState() const
{
    if (!m_statusItem)
        return {};
    return {true, m_statusItem->isShownInTray(), m_statusItem->titles(), m_statusItem->imageKey(), m_statusItem->toolTip()};
}

// The index counts entries of the current menu, so 0 means the request entry or "Settings..."
// depending on the preference when the item was built. Without an item the call does nothing.
void MenuBarArea::chooseStatusMenuEntry(int index)
{
    if (m_statusItem)
        m_statusItem->trigger(index);
}
