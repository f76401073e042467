// The controller: the start-up, the tear-down, the wiring of the areas, the table of operations
// with the frame every operation runs in, and the notifications the agent observes.
#include "appcontroller.h"

#include "agentidentity.h"
#include "agentselector.h"
#include "applicationarea.h"
#include "cachearea.h"
#include "check.h"
#include "chorewheelarea.h"
#include "clientpaths.h"
#include "clientpreferences.h"
#include "configurationarea.h"
#include "crashlogarea.h"
#include "distributednotifications.h"
#include "extendryarea.h"
#include "housekeepingarea.h"
#include "iconarea.h"
#include "lifecyclearea.h"
#include "logarea.h"
#include "menubararea.h"
#include "qmasterarea.h"
#include "settingsarea.h"
#include "settlewisearea.h"
#include "softwareupdatearea.h"
#include "systeminfoarea.h"
#include "taskarea.h"
#include "vendingarea.h"
#include "vsauthorization.h"
#include "vslog.h"
#include "wayfoldarea.h"

#include <QCoreApplication>

namespace {
// Builds the agent's areas, hands each the shares and functions it needs, and runs the start-up
// and the tear-down around them. A console's request enters through the root object, passes
// runInFrame, which applies the flags the protocol sets for the operation, and ends in a member of
// an area or a plain function. Distributed notifications reach the areas and the context by a
// second way, through the observers. State common to the areas sits in the context, which requests
// and workers hold by shared pointer so that they can finish after the controller is gone.
// Operations are bound once the areas exist and before the service starts.
const QString kLogName = QStringLiteral("MDWKNetClient");
} // namespace

// Delegates with default options, so that both ways of making a controller run the one start-up
// sequence below.
AppController::AppController()
    : AppController(Options())
{
}

// The initialisers run in the order the header declares the members, and they depend on it: the
// options are moved into m_options first, so later initialisers must read m_options and not the
// emptied parameter, and the main-thread channel must exist before the context that receives it. A
// reordering of those members in the header would break this.
AppController::AppController(Options options)
    : m_options(std::move(options)),
      m_root(RemoteObject::create(QStringLiteral("AppController"))),
      m_mainThread(MainThreadChannel::create(this)),
      m_preferencesPath(ClientPaths::preferencesPath()),
      m_context(std::make_shared<AgentContext>(AgentContext::Options{m_options.replyTimeout, m_options.timerScale, m_options.passwordChecks},
                                               m_mainThread, this))
{
    // The areas, each with the doors of the context it uses and what it needs of the others as
    // functions (they never see each other).
    const std::shared_ptr<ConsoleReports> consoles = m_context;
    // These constants are one and the same context seen through different interfaces. Each shares
    // its ownership, so an area that keeps just one of them still keeps the whole context alive,
    // while its constructor shows which parts of the context it may use.
    const std::shared_ptr<AdministratorRights> rights = m_context;
    const std::shared_ptr<AgentPreferences> preferences = m_context;
    const std::shared_ptr<AgentState> state = m_context;
    const std::shared_ptr<AgentWorkers> workers = m_context;
    const std::shared_ptr<TimeOutRule> timeOuts = m_context;
    // What a request may still run after the tear-down (its wait is bounded) holds shares of
    // what it touches, never the controller: the life cycle is known once it is made.
    const auto lifeCycleLater = std::make_shared<std::weak_ptr<LifeCycleArea>>();
    // The order of creation matters from here on: the lambdas copy the shared pointers at the
    // moment they are written. An area captured before it was made would stay null in the hook for
    // good, which is why the icons come before the menu bar and both come before the vending area.
    m_icons = std::make_shared<IconArea>();
    m_menuBar = std::make_shared<MenuBarArea>(
        consoles, preferences, state, workers, timeOuts,
        [icons = m_icons](const QString &key) { return icons->cachedImage(key); });
    m_vending = std::make_shared<VendingArea>(
        consoles, preferences, state, workers, timeOuts, m_root,
        VendingArea::Hooks{
            [menuBar = m_menuBar](bool connected) {
                // The vending area reports its state as a flag and knows nothing of the menu bar;
                // this hook turns the flag into one of the two displays.
                if (connected)
                    menuBar->setStatusBarConnected();
                else
                    menuBar->setStatusBarDisconnected();
            },
            [icons = m_icons, menuBar = m_menuBar] {
                // Pictures are made afresh from the bundle when one is next asked for.
                icons->clearIconCache();
                // Shown after the cache was cleared, so that a picture the menu bar asks for
                // through its lookup function cannot be one from before the clearing.
                menuBar->showMenuBarItem();
            },
            [lifeCycle = lifeCycleLater] {
                // The holder is empty while the vending area is being made and is filled as soon
                // as the life cycle exists, well before the service starts. The pointer in it is
                // weak, so this hook does not keep the life cycle alive; once that is gone the
                // lock yields null and the hook does nothing.
                if (const auto area = lifeCycle->lock())
                    area->disconnect();
            },
        },
        m_options.replyTimeout, m_options.requestTimeout);
    // The time-out rule restarts the service through the vending area's own door.
    m_context->attachServiceRestarts(m_vending);
    // The opposite direction of the wiring is weak as well. The two areas need each other, and a
    // strong pointer in the life cycle's hooks would let a request or worker that holds the life
    // cycle also hold on to the whole vending area.
    const std::weak_ptr<VendingArea> vending = m_vending;
    m_lifeCycle = std::make_shared<LifeCycleArea>(
        state, workers, timeOuts,
        LifeCycleArea::Hooks{
            [vending](std::function<void()> then) {
                // The continuation is handed on, not called here, so when it runs is up to the
                // vending area. If that area is gone already, the continuation is dropped without
                // being run.
                if (const auto area = vending.lock())
                    area->quit(std::move(then));
            },
            [vending] {
                // Here and in the stop hook the lock gives a temporary share, which keeps the
                // vending area alive until the call returns even if the controller lets go of it
                // meanwhile.
                if (const auto area = vending.lock())
                    area->startService();
            },
            [vending] {
                if (const auto area = vending.lock())
                    area->stopService();
            },
            [menuBar = m_menuBar] { menuBar->hideMenuBarItem(); },
            [terminate = m_options.terminate] {
                // An empty std::function throws when it is called, hence the test. The fallback
                // makes the application's event loop return 0 to its caller, so the controller can
                // still be destroyed in the normal way.
                if (terminate)
                    terminate();
                else
                    QCoreApplication::exit(0);
            },
        });
    *lifeCycleLater = m_lifeCycle;
    m_configuration = std::make_shared<ConfigurationArea>(preferences, state);
    m_chorewheel = std::make_shared<ChorewheelArea>(consoles, rights);
    m_caches = std::make_shared<CacheArea>(consoles, rights);
    m_softwareUpdate = std::make_shared<SoftwareUpdateArea>(consoles, rights, preferences, state, workers, timeOuts);
    m_qmaster = std::make_shared<QmasterArea>(state, workers, timeOuts);
    // The settings area gets two plain functions instead of the menu bar itself. Settings requests
    // are served on the remote pool, while the item is handled on the main thread, so each
    // function posts the change there and waits for it. Waiters are woken when the tear-down
    // closes the channel. The posted work has its own share of the menu bar, so it does not depend
    // on the controller.
    m_settings = std::make_shared<SettingsArea>(
        consoles, rights, preferences, SettingsArea::MenuBar{
                       [channel = m_mainThread, menuBar = m_menuBar] { channel->postAndWait([menuBar] { menuBar->showMenuBarItem(); }); },
                       [channel = m_mainThread, menuBar = m_menuBar] { channel->postAndWait([menuBar] { menuBar->hideMenuBarItem(); }); },
                   });
    m_housekeeping = std::make_shared<HousekeepingArea>(consoles);
    m_applications = std::make_shared<ApplicationArea>();
    m_logs = std::make_shared<LogArea>(consoles, state);
    m_settlewise = std::make_shared<SettlewiseArea>(consoles);
    m_wayfold = std::make_shared<WayfoldArea>(consoles);
    m_extendry = std::make_shared<ExtendryArea>(consoles, rights);
    m_systemInfo = std::make_shared<SystemInfoArea>();
    m_crashLogs = std::make_shared<CrashLogArea>(consoles, rights, workers, timeOuts);
    m_tasks = std::make_shared<TaskArea>(consoles, rights, state, workers, timeOuts);
    // Has to follow the creation of the last area, because binding copies the area's shared
    // pointer, and to precede the start of the service, so that the first console to connect finds
    // the full table.
    addOperations();

    // The start-up sequence.
    VSBugReporter::startBugReporter(kLogName, m_preferencesPath, this);
    // Comes before the log lines of the start-up, so that they land in the new log.
    VSLog::createNewLog(kLogName);
    m_context->updateStatus(QStringLiteral("Starting up..."));
    // Sent while this agent has neither started its service nor registered its own observers: the
    // others are told to go first, and the notice cannot come back to this agent through its own
    // disconnect observer.
    m_lifeCycle->disconnectAllOtherInstances();
    VSLog::appendLog(QStringLiteral("Version %@."), AgentIdentity::clientVersion());
    m_icons->clearIconCache();
    // The application object (and with it the display connection) exists before the controller.
    VSLog::appendLog(QStringLiteral("Connecting to WindowServer..."));
    // Returns without waiting for the service to be up, since the start runs on the service
    // thread. The steps below must therefore not assume a listening port or a connected state.
    m_vending->startService();
    // No authorization dialog may ever appear on the workstation.
    VSAuthorization::sharedController(false);
    // This worker and the ones below capture a share of the area or context they use and never the
    // controller, because the tear-down waits for workers with a bound and may go on while one
    // still runs.
    startStartUpWork(QStringLiteral("agent-tool-scan"), [context = m_context] { context->indexTools(); });
    startStartUpWork(QStringLiteral("agent-sysinfo"), [systemInfo = m_systemInfo] { systemInfo->cacheDiffFinderSystemInfo(); });
    // Registered this late because a notification may call into the menu bar, the life cycle or
    // the context, all of which are complete by now.
    registerObservers();
    // Recording the version also answers whether it is a new one, so this call has an effect on
    // each start and must not be skipped or made twice.
    if (m_configuration->recordVersion()) {
        // A new version counts its updates at once; the count may download and list for a while.
        startStartUpWork(QStringLiteral("agent-update-count"), [softwareUpdate = m_softwareUpdate] {
            softwareUpdate->softwareUpdateAvailableUpdateCount(true);
        });
    }
    // The returned clusters are not used here; the call is made on a worker so that the main
    // thread does not wait for it.
    startStartUpWork(QStringLiteral("agent-qmaster"), [qmaster = m_qmaster] { qmaster->qmasterClusters(); });
}

// Wraps the work in a test of the quitting flag and gives it to the context, which owns the
// worker. The name identifies the worker.
void AppController::startStartUpWork(const QString &name, std::function<void()> work)
{
    // An agent told to quit before this work began has no use for it, and its tear-down would
    // only wait for it.
    m_context->startWorker(name, [context = m_context, work = std::move(work)] {
        // Tested once, when the worker begins. Work that has already started is not interrupted by
        // this flag, so long work has to watch for the quit itself if it is to end early.
        if (!context->isQuitting())
            work();
    });
}

// The order of the steps is the point here. The channel closes first, because a request or worker
// blocked on the main thread, which is busy in this very destructor, could otherwise never finish
// and the waits below would run into it. Next the service stops, so that consoles bring no new
// requests, and then the workers get their bounded time. The members themselves are released after
// the body, and whoever still holds a share keeps its object alive.
AppController::~AppController()
{
    // From here nothing handed to the main thread runs, and threads waiting for it wake.
    m_mainThread->close();
    // The service thread finishes its job and stops; the servers and the publication go.
    m_vending->shutDown();
    // The workers hold what they touch: one that outlasts the bound finishes on its own.
    if (!m_context->shutDown(m_options.workerJoinLimit))
        VSLog::appendLog(QStringLiteral("Quitting while workers of the agent still run."));
    // Only now, after the work it waited for, so that the quit is the log's last word.
    if (m_context->isQuitting())
        VSLog::appendLog(QStringLiteral("Client will quit."));
    // The controller's address is the key under which the observers were registered, so this one
    // call removes them all. Their handlers use captured shares and not this pointer.
    DistributedNotifications::removeObservers(this);
    // Must get the same path as the start of the bug reporter. As the last step it stamps the
    // clean exit after everything else, so a crash earlier in the tear-down does not leave the
    // mark of a clean one.
    VSBugReporter::stopBugReporter(m_preferencesPath);
}

void AppController::applicationDidFinishLaunching()
{
    // Kept out of the constructor, which runs the start-up before the event loop that the watch
    // needs.
    m_lifeCycle->startSessionWatch();
}

void AppController::applicationDidCrashWithLog(const QString &crashLogPath)
{
    // Called by the bug reporter, which got this object as its delegate during the start-up. The
    // configuration area must exist by then, which is why the areas are made before the reporter
    // starts.
    m_configuration->applicationDidCrashWithLog(crashLogPath);
}

void AppController::disconnect()
{
    // Leads to the same member as the consoles' disconnect operation and the vending area's hook,
    // so these ways of quitting behave alike.
    m_lifeCycle->disconnect();
}

int AppController::listenPortNumber() const
{
    return m_vending->listenPortNumber();
}

// --- the operations ---

void AppController::addOperation(const QByteArray &selector, OperationBody body)
{
    // The caller supplies a name and a body; the frame flags and the one-way mark come from the
    // protocol's own entry. A name without an entry leaves the table unchanged.
    const auto entry = VSMDWKServerProtocol::operation(selector);
    VS_CHECK(entry.has_value(), return);   // the agent serves the operations of the protocol only
    addOperation(*entry, std::move(body));
}

// Where both ways of adding an operation meet: the public one after its lookup, and bind with a
// constant known when it compiles.
void AppController::addOperation(const VSMDWKServerProtocol::Operation &operation, OperationBody body)
{
    // The name serves twice, as the key in the root object's table and as part of the method name
    // for the guard. A name "relaunch" gives "-[AppController relaunch]", the very text the
    // relaunch observer passes, so both ways report under one name.
    const QByteArray selector = operation.name();
    const QByteArray method = "-[AppController " + selector + ']';
    // A request may outlast the controller (a stop waits for it only so long): it holds the context.
    m_root->add(selector,
                [context = m_context, operation, method, body = std::move(body)](const QVariantList &arguments) {
                    return runInFrame(*context, operation, method, body, arguments);
                },
                operation.oneWay ? RemoteObject::Call::OneWay : RemoteObject::Call::TwoWay);
}

// Static, and given the context by reference, because it may run when the controller no longer
// exists; the caller's lambda holds the share that keeps the reference valid.
QVariant AppController::runInFrame(AgentContext &context, const VSMDWKServerProtocol::Operation &operation,
                                   const QByteArray &method, const OperationBody &body, const QVariantList &arguments)
{
    using namespace VSMDWKServerProtocol;
    // Done before the body, so that a cancel meant for an earlier operation does not end this one
    // at its first check. Operations without the flag leave a pending cancel as it is.
    if (operation.frame & ClearsCancel)
        context.setProcessingCancelled(false);
    // With neither flag the body runs bare: its answer goes back unchanged, and an exception
    // passes through to the caller. When both flags are set, the time-out rule wins in the choice
    // below. The qualified names are needed because the protocol's flag and the global class share
    // the name TimeOutRule.
    if (!(operation.frame & (VSMDWKServerProtocol::TimeOutRule | LogsOnly)))
        return body(arguments);

    // An exception becomes the operation's empty answer here, and only here.
    const auto rule = (operation.frame & VSMDWKServerProtocol::TimeOutRule) ? ::TimeOutRule::OnTimeOut::Restart
                                                                            : ::TimeOutRule::OnTimeOut::LogOnly;
    // The body's answer is returned when it succeeds. After an exception a console expecting a
    // flag gets false, and any other operation gets an invalid QVariant, so the answer keeps a
    // type the console can read.
    return context.guarded(method.constData(), [&] { return body(arguments); },
                           operation.answersFlag() ? QVariant(false) : QVariant(), rule);
}

// Each bind names a protocol constant and its target. With an area, the binding takes a share of
// it; with a plain function there is no object to hold. A new operation needs its entry in the
// protocol first, then a line here.
void AppController::addOperations()
{
    using Context = AgentContext;
    using PostText = void (Context::*)(const QString &);
    using PostTextWithInfo = void (Context::*)(const QString &, const QVariant &);
    using PostError = void (Context::*)(const QVariant &);
    using PostErrorWithInfo = void (Context::*)(const QVariant &, const QVariant &);

    // Life cycle and the back-channel.
    bind<AgentSelector::ping>(&AppController::ping);
    bind<AgentSelector::cancelProcessing>(m_lifeCycle, &LifeCycleArea::cancelProcessing);
    bind<AgentSelector::relaunch>(m_lifeCycle, &LifeCycleArea::relaunch);
    bind<AgentSelector::disconnect>(m_lifeCycle, &LifeCycleArea::disconnect);
    bind<AgentSelector::setErrorCallback>(m_context, &Context::setErrorCallback);
    bind<AgentSelector::postFinishedTask>(m_context, &Context::postFinishedTask);
    bind<AgentSelector::incrementRemoteProgress>(m_context, &Context::incrementRemoteProgress);
    // The context has two overloads of each of the error functions, with and without user info.
    // Their bare names would be ambiguous as template arguments, so the casts pick the one that
    // fits what the selector carries.
    bind<AgentSelector::postErrorStringWithUserInfo>(m_context, static_cast<PostTextWithInfo>(&Context::postErrorString));
    bind<AgentSelector::postErrorWithUserInfo>(m_context, static_cast<PostErrorWithInfo>(&Context::postError));
    bind<AgentSelector::postErrorString>(m_context, static_cast<PostText>(&Context::postErrorString));
    bind<AgentSelector::postError>(m_context, static_cast<PostError>(&Context::postError));
    bind<AgentSelector::initialConfiguration>(m_configuration, &ConfigurationArea::initialConfiguration);
    bind<AgentSelector::fetchInitialConfiguration>(m_configuration, &ConfigurationArea::fetchInitialConfiguration);
    bind<AgentSelector::cancelMaintenanceRequest>(m_menuBar, &MenuBarArea::cancelMaintenanceRequest);
    bind<AgentSelector::computerIcon>(m_icons, &IconArea::computerIcon);
    bind<AgentSelector::computerIconOfSize>(m_icons, &IconArea::computerIconOfSize);
    bind<AgentSelector::systemSpecs>(m_systemInfo, &SystemInfoArea::systemSpecs);
    bind<AgentSelector::diffFinderSystemInfo>(m_systemInfo, &SystemInfoArea::diffFinderSystemInfo);

    // The maker's tools and their declared tasks.
    bind<AgentSelector::vsAppTasks>(m_tasks, &TaskArea::vsAppTasks);
    bind<AgentSelector::executeTaskBundleIDOptions>(m_tasks, &TaskArea::executeTask);
    bind<AgentSelector::authExecuteTask>(m_tasks, &TaskArea::authExecuteTask);
    bind<AgentSelector::authExecuteTaskWithCallback>(m_tasks, &TaskArea::authExecuteTaskWithCallback);
    bind<AgentSelector::validateUsernamePassword>(m_tasks, &TaskArea::validateUsername);

    // Scheduled tasks, caches and components, housekeeping.
    bind<AgentSelector::chorewheelTaskDictionary>(m_chorewheel, &ChorewheelArea::chorewheelTaskDictionary);
    bind<AgentSelector::chorewheelAddTaskSettings>(m_chorewheel, &ChorewheelArea::chorewheelAddTask);
    bind<AgentSelector::chorewheelEditTaskSettings>(m_chorewheel, &ChorewheelArea::chorewheelEditTask);
    bind<AgentSelector::chorewheelRemoveTaskSettings>(m_chorewheel, &ChorewheelArea::chorewheelRemoveTask);
    bind<AgentSelector::chorewheelEnableTaskSettings>(m_chorewheel, &ChorewheelArea::chorewheelEnableTask);
    bind<AgentSelector::rigwardenTrashCachesSettings>(m_caches, &CacheArea::rigwardenTrashCaches);
    bind<AgentSelector::purgewrightRemoveAppsSettings>(m_caches, &CacheArea::purgewrightRemoveApps);
    bind<AgentSelector::tidyhandRunTasks>(m_housekeeping, &HousekeepingArea::tidyhandRunTasks);

    // Software updates.
    bind<AgentSelector::listVellastoneSoftwareUpdates>(m_softwareUpdate, &SoftwareUpdateArea::listVellastoneSoftwareUpdates);
    bind<AgentSelector::fetchSoftwareUpdateAvailableUpdateCount>(m_softwareUpdate, &SoftwareUpdateArea::fetchSoftwareUpdateAvailableUpdateCount);
    bind<AgentSelector::installVellastoneSoftwareUpdateSettings>(m_softwareUpdate, &SoftwareUpdateArea::installVellastoneSoftwareUpdate);
    bind<AgentSelector::softwareUpdateManualInstall>(m_softwareUpdate, &SoftwareUpdateArea::softwareUpdateManualInstall);

    // Qmaster. Its worker body (processQmasterClusterOnThread:) is internal: it is never served,
    // so no console can start workers of a fan-out it does not own.
    bind<AgentSelector::qmasterJobs>(m_qmaster, &QmasterArea::qmasterJobs);
    bind<AgentSelector::qmasterJobTerminate>(m_qmaster, &QmasterArea::qmasterJobTerminate);
    bind<AgentSelector::qmasterJobResume>(m_qmaster, &QmasterArea::qmasterJobResume);
    bind<AgentSelector::qmasterJobPause>(m_qmaster, &QmasterArea::qmasterJobPause);
    bind<AgentSelector::qmasterResetServices>(m_qmaster, &QmasterArea::qmasterResetServices);
    bind<AgentSelector::qmasterStopSharing>(m_qmaster, &QmasterArea::qmasterStopSharing);
    bind<AgentSelector::qmasterStartSharing>(m_qmaster, &QmasterArea::qmasterStartSharing);

    // Client and suite settings.
    bind<AgentSelector::networkClientSettings>(m_settings, &SettingsArea::networkClientSettings);
    bind<AgentSelector::setNetworkClientSettings>(m_settings, &SettingsArea::setNetworkClientSettings);
    bind<AgentSelector::mendwickSettings>(m_settings, &SettingsArea::mendwickSettings);
    bind<AgentSelector::setMendwickSettings>(m_settings, &SettingsArea::setMendwickSettings);
    bind<AgentSelector::mdwkPasswordProtectSettings>(m_settings, &SettingsArea::mdwkPasswordProtect);

    // Applications and logs.
    bind<AgentSelector::mendwickAppInfo>(m_applications, &ApplicationArea::mendwickAppInfo);
    bind<AgentSelector::finalCutStudioAppInfo>(m_applications, &ApplicationArea::finalCutStudioAppInfo);
    // These are bound as plain functions, without an object, so they cannot use any state of the
    // area.
    bind<AgentSelector::launchApp>(&ApplicationArea::launchApp);
    bind<AgentSelector::terminateApp>(&ApplicationArea::terminateApp);
    bind<AgentSelector::forceQuitApp>(&ApplicationArea::forceQuitApp);
    bind<AgentSelector::populateVSLogFilenames>(&LogArea::populateVSLogFilenames);
    bind<AgentSelector::logWithFilename>(m_logs, &LogArea::logWithFilename);
    bind<AgentSelector::gatherLogs>(m_logs, &LogArea::gatherLogs);

    // Preference locks and backups, application paths, plug-ins.
    bind<AgentSelector::settlewiseLockSelected>(m_settlewise, &SettlewiseArea::settlewiseLockSelected);
    bind<AgentSelector::settlewiseUnlockSelected>(m_settlewise, &SettlewiseArea::settlewiseUnlockSelected);
    bind<AgentSelector::settlewiseTrashSelected>(m_settlewise, &SettlewiseArea::settlewiseTrashSelected);
    bind<AgentSelector::settlewiseBackupSelected>(m_settlewise, &SettlewiseArea::settlewiseBackupSelected);
    // Easily confused with settlewiseBackups two operations on: this selector ends in the singular
    // member, the other in the plural one.
    bind<AgentSelector::settlewiseBackupType>(m_settlewise, &SettlewiseArea::settlewiseBackup);
    bind<AgentSelector::settlewiseRestoreLocalBackup>(m_settlewise, &SettlewiseArea::settlewiseRestoreLocalBackup);
    bind<AgentSelector::settlewiseBackups>(m_settlewise, &SettlewiseArea::settlewiseBackups);
    bind<AgentSelector::settlewiseBackupData>(m_settlewise, &SettlewiseArea::settlewiseBackupData);
    bind<AgentSelector::settlewiseRestoreRemoteBackup>(m_settlewise, &SettlewiseArea::settlewiseRestoreRemoteBackup);
    bind<AgentSelector::wayfoldPaths>(m_wayfold, &WayfoldArea::wayfoldPaths);
    bind<AgentSelector::setWayfoldPaths>(m_wayfold, &WayfoldArea::setWayfoldPaths);
    bind<AgentSelector::setWayfoldPathForKey>(m_wayfold, &WayfoldArea::setWayfoldPath);
    bind<AgentSelector::resetWayfoldPath>(m_wayfold, &WayfoldArea::resetWayfoldPath);
    bind<AgentSelector::extendryPluginList>(m_extendry, &ExtendryArea::extendryPluginList);
    bind<AgentSelector::extendryPluginData>(m_extendry, &ExtendryArea::extendryPluginData);
    bind<AgentSelector::extendryInstallPluginWithData>(m_extendry, &ExtendryArea::extendryInstallPlugin);
    bind<AgentSelector::extendryUpdatePluginSettings>(m_extendry, &ExtendryArea::extendryUpdatePlugin);
    bind<AgentSelector::extendryEnablePluginSettings>(m_extendry, &ExtendryArea::extendryEnablePlugin);
    bind<AgentSelector::extendryChangeAccessSettings>(m_extendry, &ExtendryArea::extendryChangeAccess);
    bind<AgentSelector::extendryNeedsAdminAccessSettings>(m_extendry, &ExtendryArea::extendryNeedsAdminAccess);
    // Not the same as the operation before it, although the names are close: this one goes to the
    // member that takes paths.
    bind<AgentSelector::needsAdminAccess>(m_extendry, &ExtendryArea::needsAdminAccessOfPaths);

    // Crash logs.
    bind<AgentSelector::fcsCrashLog>(m_crashLogs, &CrashLogArea::fcsCrashLog);
    bind<AgentSelector::faultlensGetDefinition>(m_crashLogs, &CrashLogArea::faultlensGetDefinition);
    bind<AgentSelector::crashLogsSinceDateDelegate>(m_crashLogs, &CrashLogArea::crashLogsSinceDate);
    bind<AgentSelector::faultlensRemoveLogFilename>(m_crashLogs, &CrashLogArea::faultlensRemoveLogFilename);
    bind<AgentSelector::consolidateCrashLogs>(m_crashLogs, &CrashLogArea::consolidateCrashLogs);
    bind<AgentSelector::faultlensSubmitCrashLogComment>(m_crashLogs, &CrashLogArea::faultlensSubmitCrashLog);
}

// --- the notifications the agent observes ---

void AppController::registerObservers()
{
    using Handler = DistributedNotifications::Handler;
    // Local copies, so that the handlers capture shares of the areas and not the controller.
    const auto menuBar = m_menuBar;
    const auto lifeCycle = m_lifeCycle;
    const auto context = m_context;
    const QList<std::pair<QString, Handler>> observers{
        {QStringLiteral("VSMDWKClientMenuBarIconShow"), [menuBar](const QString &, const QVariantMap &) { menuBar->showMenuBarItem(); }},
        {QStringLiteral("VSMDWKClientMenuBarIconHide"), [menuBar](const QString &, const QVariantMap &) { menuBar->hideMenuBarItem(); }},
        {QStringLiteral("VSMDWKClientMaintenanceEnable"), [menuBar](const QString &, const QVariantMap &) { menuBar->enableMaintenance(); }},
        {QStringLiteral("VSMDWKClientMaintenanceDisable"), [menuBar](const QString &, const QVariantMap &) { menuBar->disableMaintenance(); }},
        {ClientNotification::currentStatus, [context](const QString &, const QVariantMap &) { context->notifyCurrentStatus(); }},
        {QStringLiteral("VSMDWKClientDisconnect"),
         [lifeCycle](const QString &, const QVariantMap &info) { lifeCycle->disconnectUnlessExcluded(info); }},
        {QStringLiteral("VSMDWKClientRelaunch"), [context, lifeCycle](const QString &, const QVariantMap &) {
             // The hand-over to the service manager waits for systemctl: never on the main thread.
             context->startWorker(QStringLiteral("agent-relaunch"), [context, lifeCycle] {
                 // Notifications do not pass through runInFrame, so the handler names the method
                 // and enters the context's guard itself. Capturing the life cycle by reference is
                 // fine here, as the worker's own lambda holds it.
                 context->run("-[AppController relaunch]", [&lifeCycle] { lifeCycle->relaunch(); });
             });
         }},
        {QStringLiteral("VSMDWKTaskProgressIncrement"), [context](const QString &, const QVariantMap &) {
             context->run("-[AppController taskIncrementProgress:]", [&context] { context->incrementRemoteProgress(); });
         }},
        {QStringLiteral("VSMDWKTaskFinished"), [context](const QString &, const QVariantMap &) {
             context->run("-[AppController taskFinished:]", [&context] {
                 // The finish comes before the request to update the configuration, so consoles
                 // hear of the two in that order. The second goes out even when no finish was
                 // awaited.
                 context->postFinishedTask();
                 context->performErrorCallbackSelector("updateConfig:", AgentIdentity::hostName());
             });
         }},
        {QStringLiteral("VSMDWKTaskError"), [context](const QString &, const QVariantMap &info) { context->taskError(info); }},
    };
    for (const auto &[name, handler] : observers) {
        // Passing this as the owner is what lets the destructor remove the observers in one call.
        const auto observed = DistributedNotifications::observe(name, this, handler);
        Q_UNUSED(observed);   // without a session bus the agent runs on, reachable by the consoles
    }
}
