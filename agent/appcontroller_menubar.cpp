// The menu-bar item and maintenance requests.
#include "appcontroller.h"

#include "processes.h"
#include "statusitem.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"

#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace {
// Builds, changes and removes the menu-bar item, and carries a maintenance request between the
// menu, the m_maintenanceRequested flag and the consoles. The title of the first entry works as
// the switch: requestMaintenance() reads it to choose between sending and cancelling, and those
// two rewrite it. Sending and cancelling hand their menu changes to m_mainThread and test there
// that the item still exists. Showing the item also runs through cancelMaintenanceRequest(), so
// the callback to the consoles goes out then too.
const QString kRequestMaintenance = QStringLiteral("Request Maintenance");
const QString kCancelMaintenanceRequest = QStringLiteral("Cancel Maintenance Request");
} // namespace

void AppController::addMenuBarOperations()
{
    addOperation("cancelMaintenanceRequest", [this](const QVariantList &) {
        cancelMaintenanceRequest();
        return QVariant();
    });
}

// Looks the preference up on each call, so a changed setting counts from the next menu built or
// request cancelled.
bool AppController::maintenanceRequestsAllowed() const
{
    // A stored 0 (number or boolean) turns them off; anything else, or nothing, allows them.
    const QVariant value = objectForPreferenceDictionaryKey(QStringLiteral("enableMaintenanceRequests"));
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // A stored false converts to 0.0 and turns requests off, while 0.5 leaves them on. The
        // text "0" does not reach this line: it takes the default branch and allows them.
        return value.toDouble() != 0;
    default:
        return true;
    }
}

// Fills the icon dictionary on first use. A key it does not hold gives a null QImage, not an
// error.
QImage AppController::cachedImage(const QString &key)
{
    if (m_iconDict.snapshot()->isEmpty())
        setupIconDict();
    return m_iconDict.snapshot()->value(key).value<QImage>();
}

void AppController::showMenuBarItem()
{
    underTimeOutRule("-[AppController showMenuBarItem]", [this] {
        VSLog::appendLog(QStringLiteral("Showing menu bar item..."));
        connectToWindowServer();
        // The old item is destroyed before its successor is built, so the two never exist side by
        // side.
        m_statusItem.reset();
        QList<StatusItem::Entry> menu;
        if (maintenanceRequestsAllowed()) {
            // With requests allowed the list is request, untitled entry, settings, at positions 0,
            // 1 and 2. Without them "Settings..." is at position 0, which is why position 0 may be
            // retitled only when requests are allowed.
            menu << StatusItem::Entry{kRequestMaintenance, [this] { requestMaintenance(); }}
                 << StatusItem::Entry{QString(), {}};
        }
        menu << StatusItem::Entry{QStringLiteral("Settings..."), [this] { launchPrefPane(); }};
        m_statusItem = std::make_unique<StatusItem>(menu);
        const QString image = m_isConnected ? QStringLiteral("normal") : QStringLiteral("disconnected");
        m_statusItem->setImage(image, cachedImage(image));
        m_statusItem->setAlternateImage(QStringLiteral("highlight"), cachedImage(QStringLiteral("highlight")));
        m_statusItem->setToolTip(QStringLiteral("Mendwick Network Client"));
        // A fresh menu has no pending request; the consoles are told so.
        cancelMaintenanceRequest();
    });
}

void AppController::hideMenuBarItem()
{
    underTimeOutRule("-[AppController hideMenuBarItem]", [this] {
        VSLog::appendLog(QStringLiteral("Hiding menu bar item..."));
        m_mainThread->runOrPost([this] { m_statusItem.reset(); });
        // While the agent quits, the consoles are not sent a cancellation.
        if (!m_isQuitting)
            cancelMaintenanceRequest();
    });
}

// Does nothing while no item is shown. A failure here is logged only and does not start a
// reconnection, unlike one under underTimeOutRule().
void AppController::setStatusBarImage(const QString &key)
{
    try {
        if (!m_statusItem)
            return;
        m_statusItem->setImage(key, cachedImage(key));
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController setStatusBarImage]");
    }
}

void AppController::setStatusBarConnected()
{
    setStatusBarImage(QStringLiteral("normal"));
}

void AppController::setStatusBarDisconnected()
{
    setStatusBarImage(QStringLiteral("disconnected"));
}

void AppController::enableMaintenance()
{
    VSLog::appendLog(QStringLiteral("Maintenance enabled"));
    m_mainThread->postAndWait([this] { showMenuBarItem(); });
}

void AppController::disableMaintenance()
{
    VSLog::appendLog(QStringLiteral("Maintenance disabled"));
    // Cleared here because cancelMaintenanceRequest(), reached through showMenuBarItem(), leaves
    // the flag alone when the preference forbids requests.
    m_maintenanceRequested = false;
    m_mainThread->postAndWait([this] { showMenuBarItem(); });
}

// Action of the first menu entry, for both of its titles: the first choice sends the request, the
// next one finds the changed title and cancels it. No item, or a menu that starts with
// "Settings...", also leads to cancelling.
void AppController::requestMaintenance()
{
    if (m_statusItem && !m_statusItem->titles().isEmpty() && m_statusItem->titles().first() == kRequestMaintenance)
        sendMaintenanceRequest();
    else
        cancelMaintenanceRequest();
}

void AppController::sendMaintenanceRequest()
{
    underTimeOutRule("-[AppController sendMaintenanceRequest]", [this] {
        VSLog::appendLog(QStringLiteral("Sending maintenance request..."));
        // initialConfiguration() reports this flag, so a console that asks later still learns of
        // the pending request.
        m_maintenanceRequested = true;
        VSLog::appendLog(QStringLiteral("Maintenance request sent"));
        m_mainThread->runOrPost([this] {
            if (!m_statusItem)
                return;
            // Position 0 must be the request entry here; requestMaintenance() has checked that by
            // its title before calling.
            m_statusItem->setTitle(0, kCancelMaintenanceRequest);
            setStatusBarImage(QStringLiteral("maintenance"));
        });
        performErrorCallbackSelector("requestMaintenance:", hostName());
    });
}

void AppController::cancelMaintenanceRequest()
{
    underTimeOutRule("-[AppController cancelMaintenanceRequest]", [this] {
        VSLog::appendLog(QStringLiteral("Canceling maintenance request..."));
        // Read once and passed into the block below, so the flag and the menu title follow the
        // same answer even if the preference changes in between.
        const bool allowed = maintenanceRequestsAllowed();
        if (allowed) {
            m_maintenanceRequested = false;
            VSLog::appendLog(QStringLiteral("Maintenance request canceled"));
        }
        m_mainThread->runOrPost([this, allowed] {
            if (!m_statusItem)
                return;
            if (allowed)
                m_statusItem->setTitle(0, kRequestMaintenance);
            setStatusBarImage(m_isConnected ? QStringLiteral("normal") : QStringLiteral("disconnected"));
        });
        // Sent whether or not requests are allowed and whether or not an item is shown.
        performErrorCallbackSelector("cancelMaintenance:", hostName());
    });
}

void AppController::launchPrefPane()
{
    underTimeOutRule("-[AppController launchPrefPane:]", [] {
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
        // Starts the pane only if no process with this path is found for the agent's effective
        // user.
        if (Processes::findByPath(program, ::geteuid()).isEmpty())
            VSTask::runTaskAndReturn(program, {});
    });
}

// Without an item the default state is returned; with one, the first field is true and the rest is
// read from the item.
AppController::StatusItemState AppController::statusItemState() const
{
    if (!m_statusItem)
        return {};
    return {true, m_statusItem->titles(), m_statusItem->imageKey(), m_statusItem->toolTip()};
}

void AppController::chooseStatusMenuEntry(int index)
{
    if (m_statusItem)
        m_statusItem->trigger(index);
}
