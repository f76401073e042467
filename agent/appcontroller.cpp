// The controller: the start-up, the tear-down, the wiring of the areas, the table of operations
// with the frame every operation runs in, and the notifications the agent observes.
#include "appcontroller.h"

#include "agentidentity.h"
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
const QString kLogName = QStringLiteral("MDWKNetClient");
} // namespace

AppController::AppController()
    : AppController(Options())
{
}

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
    const std::shared_ptr<AdministratorRights> rights = m_context;
    const std::shared_ptr<AgentPreferences> preferences = m_context;
    const std::shared_ptr<AgentState> state = m_context;
    const std::shared_ptr<AgentWorkers> workers = m_context;
    const std::shared_ptr<TimeOutRule> timeOuts = m_context;
    // What a request may still run after the tear-down (its wait is bounded) holds shares of
    // what it touches, never the controller: the life cycle is known once it is made.
    const auto lifeCycleLater = std::make_shared<std::weak_ptr<LifeCycleArea>>();
    m_icons = std::make_shared<IconArea>();
    m_menuBar = std::make_shared<MenuBarArea>(
        consoles, preferences, state, workers, timeOuts,
        [icons = m_icons](const QString &key) { return icons->cachedImage(key); });
    m_vending = std::make_shared<VendingArea>(
        consoles, preferences, state, workers, timeOuts, m_root,
        VendingArea::Hooks{
            [menuBar = m_menuBar](bool connected) {
                if (connected)
                    menuBar->setStatusBarConnected();
                else
                    menuBar->setStatusBarDisconnected();
            },
            [icons = m_icons, menuBar = m_menuBar] {
                // Pictures are made afresh from the bundle when one is next asked for.
                icons->clearIconCache();
                menuBar->showMenuBarItem();
            },
            [lifeCycle = lifeCycleLater] {
                if (const auto area = lifeCycle->lock())
                    area->disconnect();
            },
        },
        m_options.replyTimeout, m_options.requestTimeout);
    // The time-out rule restarts the service through the vending area's own door.
    m_context->attachServiceRestarts(m_vending);
    const std::weak_ptr<VendingArea> vending = m_vending;
    m_lifeCycle = std::make_shared<LifeCycleArea>(
        state, workers, timeOuts,
        LifeCycleArea::Hooks{
            [vending](std::function<void()> then) {
                if (const auto area = vending.lock())
                    area->quit(std::move(then));
            },
            [vending] {
                if (const auto area = vending.lock())
                    area->startService();
            },
            [vending] {
                if (const auto area = vending.lock())
                    area->stopService();
            },
            [menuBar = m_menuBar] { menuBar->hideMenuBarItem(); },
            [terminate = m_options.terminate] {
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
    addOperations();

    // The start-up sequence.
    VSBugReporter::startBugReporter(kLogName, m_preferencesPath, this);
    VSLog::createNewLog(kLogName);
    m_context->updateStatus(QStringLiteral("Starting up..."));
    m_lifeCycle->disconnectAllOtherInstances();
    VSLog::appendLog(QStringLiteral("Version %@."), AgentIdentity::clientVersion());
    m_icons->clearIconCache();
    // The application object (and with it the display connection) exists before the controller.
    VSLog::appendLog(QStringLiteral("Connecting to WindowServer..."));
    m_vending->startService();
    // No authorization dialog may ever appear on the workstation.
    VSAuthorization::sharedController(false);
    startStartUpWork(QStringLiteral("agent-tool-scan"), [context = m_context] { context->indexTools(); });
    startStartUpWork(QStringLiteral("agent-sysinfo"), [systemInfo = m_systemInfo] { systemInfo->cacheDiffFinderSystemInfo(); });
    registerObservers();
    if (m_configuration->recordVersion()) {
        // A new version counts its updates at once; the count may download and list for a while.
        startStartUpWork(QStringLiteral("agent-update-count"), [softwareUpdate = m_softwareUpdate] {
            softwareUpdate->softwareUpdateAvailableUpdateCount(true);
        });
    }
    startStartUpWork(QStringLiteral("agent-qmaster"), [qmaster = m_qmaster] { qmaster->qmasterClusters(); });
}

void AppController::startStartUpWork(const QString &name, std::function<void()> work)
{
    // An agent told to quit before this work began has no use for it, and its tear-down would
    // only wait for it.
    m_context->startWorker(name, [context = m_context, work = std::move(work)] {
        if (!context->isQuitting())
            work();
    });
}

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
    DistributedNotifications::removeObservers(this);
    VSBugReporter::stopBugReporter(m_preferencesPath);
}

void AppController::applicationDidFinishLaunching()
{
    m_lifeCycle->startSessionWatch();
}

void AppController::applicationDidCrashWithLog(const QString &crashLogPath)
{
    m_configuration->applicationDidCrashWithLog(crashLogPath);
}

void AppController::disconnect()
{
    m_lifeCycle->disconnect();
}

int AppController::listenPortNumber() const
{
    return m_vending->listenPortNumber();
}

// --- the operations ---

void AppController::addOperation(const QByteArray &selector, OperationBody body)
{
    const auto entry = VSMDWKServerProtocol::operation(selector);
    VS_CHECK(entry.has_value(), return);   // the agent serves the operations of the protocol only
    const QByteArray method = "-[AppController " + selector + ']';
    // A request may outlast the controller (a stop waits for it only so long): it holds the context.
    m_root->add(selector,
                [context = m_context, operation = *entry, method, body = std::move(body)](const QVariantList &arguments) {
                    return runInFrame(*context, operation, method, body, arguments);
                },
                entry->oneWay ? RemoteObject::Call::OneWay : RemoteObject::Call::TwoWay);
}

QVariant AppController::runInFrame(AgentContext &context, const VSMDWKServerProtocol::Operation &operation,
                                   const QByteArray &method, const OperationBody &body, const QVariantList &arguments)
{
    using namespace VSMDWKServerProtocol;
    if (operation.frame & ClearsCancel)
        context.setProcessingCancelled(false);
    if (!(operation.frame & (VSMDWKServerProtocol::TimeOutRule | LogsOnly)))
        return body(arguments);

    // An exception becomes the operation's empty answer here, and only here.
    const auto rule = (operation.frame & VSMDWKServerProtocol::TimeOutRule) ? ::TimeOutRule::OnTimeOut::Restart
                                                                            : ::TimeOutRule::OnTimeOut::LogOnly;
    return context.guarded(method.constData(), [&] { return body(arguments); },
                           operation.answersFlag ? QVariant(false) : QVariant(), rule);
}

void AppController::addOperations()
{
    using Context = AgentContext;
    using PostText = void (Context::*)(const QString &);
    using PostTextWithInfo = void (Context::*)(const QString &, const QVariant &);
    using PostError = void (Context::*)(const QVariant &);
    using PostErrorWithInfo = void (Context::*)(const QVariant &, const QVariant &);

    // Life cycle and the back-channel.
    bind("ping", &AppController::ping);
    bind("cancelProcessing", m_lifeCycle, &LifeCycleArea::cancelProcessing);
    bind("relaunch", m_lifeCycle, &LifeCycleArea::relaunch);
    bind("disconnect", m_lifeCycle, &LifeCycleArea::disconnect);
    bind("setErrorCallback:", m_context, &Context::setErrorCallback);
    bind("postFinishedTask", m_context, &Context::postFinishedTask);
    bind("incrementRemoteProgress", m_context, &Context::incrementRemoteProgress);
    bind("postErrorString:userInfo:", m_context, static_cast<PostTextWithInfo>(&Context::postErrorString));
    bind("postError:userInfo:", m_context, static_cast<PostErrorWithInfo>(&Context::postError));
    bind("postErrorString:", m_context, static_cast<PostText>(&Context::postErrorString));
    bind("postError:", m_context, static_cast<PostError>(&Context::postError));
    bind("initialConfiguration", m_configuration, &ConfigurationArea::initialConfiguration);
    bind("fetchInitialConfiguration:", m_configuration, &ConfigurationArea::fetchInitialConfiguration);
    bind("cancelMaintenanceRequest", m_menuBar, &MenuBarArea::cancelMaintenanceRequest);
    bind("computerIcon", m_icons, &IconArea::computerIcon);
    bind("computerIcon:", m_icons, &IconArea::computerIconOfSize);
    bind("systemSpecs", m_systemInfo, &SystemInfoArea::systemSpecs);
    bind("diffFinderSystemInfo", m_systemInfo, &SystemInfoArea::diffFinderSystemInfo);

    // The maker's tools and their declared tasks.
    bind("vsAppTasks", m_tasks, &TaskArea::vsAppTasks);
    bind("executeTask:bundleID:options:", m_tasks, &TaskArea::executeTask);
    bind("authExecuteTask:bundleID:options:username:password:", m_tasks, &TaskArea::authExecuteTask);
    bind("authExecuteTask:bundleID:options:username:password:callback:callbackName:", m_tasks,
         &TaskArea::authExecuteTaskWithCallback);
    bind("validateUsername:password:", m_tasks, &TaskArea::validateUsername);

    // Scheduled tasks, caches and components, housekeeping.
    bind("chorewheelTaskDictionary", m_chorewheel, &ChorewheelArea::chorewheelTaskDictionary);
    bind("chorewheelAddTask:settings:", m_chorewheel, &ChorewheelArea::chorewheelAddTask);
    bind("chorewheelEditTask:settings:", m_chorewheel, &ChorewheelArea::chorewheelEditTask);
    bind("chorewheelRemoveTask:settings:", m_chorewheel, &ChorewheelArea::chorewheelRemoveTask);
    bind("chorewheelEnableTask:settings:", m_chorewheel, &ChorewheelArea::chorewheelEnableTask);
    bind("rigwardenTrashCaches:settings:", m_caches, &CacheArea::rigwardenTrashCaches);
    bind("purgewrightRemoveApps:settings:", m_caches, &CacheArea::purgewrightRemoveApps);
    bind("tidyhandRunTasks:", m_housekeeping, &HousekeepingArea::tidyhandRunTasks);

    // Software updates.
    bind("listVellastoneSoftwareUpdates", m_softwareUpdate, &SoftwareUpdateArea::listVellastoneSoftwareUpdates);
    bind("fetchSoftwareUpdateAvailableUpdateCount", m_softwareUpdate,
         &SoftwareUpdateArea::fetchSoftwareUpdateAvailableUpdateCount);
    bind("installVellastoneSoftwareUpdate:settings:", m_softwareUpdate,
         &SoftwareUpdateArea::installVellastoneSoftwareUpdate);
    bind("softwareUpdateManualInstall:", m_softwareUpdate, &SoftwareUpdateArea::softwareUpdateManualInstall);

    // Qmaster. Its worker body (processQmasterClusterOnThread:) is internal: it is never served,
    // so no console can start workers of a fan-out it does not own.
    bind("qmasterJobs", m_qmaster, &QmasterArea::qmasterJobs);
    bind("qmasterJobTerminate:", m_qmaster, &QmasterArea::qmasterJobTerminate);
    bind("qmasterJobResume:", m_qmaster, &QmasterArea::qmasterJobResume);
    bind("qmasterJobPause:", m_qmaster, &QmasterArea::qmasterJobPause);
    bind("qmasterResetServices", m_qmaster, &QmasterArea::qmasterResetServices);
    bind("qmasterStopSharing", m_qmaster, &QmasterArea::qmasterStopSharing);
    bind("qmasterStartSharing", m_qmaster, &QmasterArea::qmasterStartSharing);

    // Client and suite settings.
    bind("networkClientSettings", m_settings, &SettingsArea::networkClientSettings);
    bind("setNetworkClientSettings:", m_settings, &SettingsArea::setNetworkClientSettings);
    bind("mendwickSettings", m_settings, &SettingsArea::mendwickSettings);
    bind("setMendwickSettings:", m_settings, &SettingsArea::setMendwickSettings);
    bind("mdwkPasswordProtect:settings:", m_settings, &SettingsArea::mdwkPasswordProtect);

    // Applications and logs.
    bind("mendwickAppInfo", m_applications, &ApplicationArea::mendwickAppInfo);
    bind("finalCutStudioAppInfo", m_applications, &ApplicationArea::finalCutStudioAppInfo);
    bind("launchApp:", &ApplicationArea::launchApp);
    bind("terminateApp:", &ApplicationArea::terminateApp);
    bind("forceQuitApp:", &ApplicationArea::forceQuitApp);
    bind("populateVSLogFilenames", &LogArea::populateVSLogFilenames);
    bind("logWithFilename:", m_logs, &LogArea::logWithFilename);
    bind("gatherLogs", m_logs, &LogArea::gatherLogs);

    // Preference locks and backups, application paths, plug-ins.
    bind("settlewiseLockSelected:", m_settlewise, &SettlewiseArea::settlewiseLockSelected);
    bind("settlewiseUnlockSelected:", m_settlewise, &SettlewiseArea::settlewiseUnlockSelected);
    bind("settlewiseTrashSelected:", m_settlewise, &SettlewiseArea::settlewiseTrashSelected);
    bind("settlewiseBackupSelected:", m_settlewise, &SettlewiseArea::settlewiseBackupSelected);
    bind("settlewiseBackup:type:", m_settlewise, &SettlewiseArea::settlewiseBackup);
    bind("settlewiseRestoreLocalBackup:", m_settlewise, &SettlewiseArea::settlewiseRestoreLocalBackup);
    bind("settlewiseBackups", m_settlewise, &SettlewiseArea::settlewiseBackups);
    bind("settlewiseBackupData:", m_settlewise, &SettlewiseArea::settlewiseBackupData);
    bind("settlewiseRestoreRemoteBackup:", m_settlewise, &SettlewiseArea::settlewiseRestoreRemoteBackup);
    bind("wayfoldPaths", m_wayfold, &WayfoldArea::wayfoldPaths);
    bind("setWayfoldPaths:", m_wayfold, &WayfoldArea::setWayfoldPaths);
    bind("setWayfoldPath:forKey:", m_wayfold, &WayfoldArea::setWayfoldPath);
    bind("resetWayfoldPath:", m_wayfold, &WayfoldArea::resetWayfoldPath);
    bind("extendryPluginList", m_extendry, &ExtendryArea::extendryPluginList);
    bind("extendryPluginData:", m_extendry, &ExtendryArea::extendryPluginData);
    bind("extendryInstallPlugin:withData:", m_extendry, &ExtendryArea::extendryInstallPlugin);
    bind("extendryUpdatePlugin:settings:", m_extendry, &ExtendryArea::extendryUpdatePlugin);
    bind("extendryEnablePlugin:settings:", m_extendry, &ExtendryArea::extendryEnablePlugin);
    bind("extendryChangeAccess:settings:", m_extendry, &ExtendryArea::extendryChangeAccess);
    bind("extendryNeedsAdminAccess:settings:", m_extendry, &ExtendryArea::extendryNeedsAdminAccess);
    bind("needsAdminAccess:", m_extendry, &ExtendryArea::needsAdminAccessOfPaths);

    // Crash logs.
    bind("fcsCrashLog:", m_crashLogs, &CrashLogArea::fcsCrashLog);
    bind("faultlensGetDefinition:", m_crashLogs, &CrashLogArea::faultlensGetDefinition);
    bind("crashLogsSinceDate:delegate:", m_crashLogs, &CrashLogArea::crashLogsSinceDate);
    bind("faultlensRemoveLogFilename:", m_crashLogs, &CrashLogArea::faultlensRemoveLogFilename);
    bind("consolidateCrashLogs:", m_crashLogs, &CrashLogArea::consolidateCrashLogs);
    bind("faultlensSubmitCrashLog:comment:", m_crashLogs, &CrashLogArea::faultlensSubmitCrashLog);
}

// --- the notifications the agent observes ---

void AppController::registerObservers()
{
    using Handler = DistributedNotifications::Handler;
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
                 context->run("-[AppController relaunch]", [&lifeCycle] { lifeCycle->relaunch(); });
             });
         }},
        {QStringLiteral("VSMDWKTaskProgressIncrement"), [context](const QString &, const QVariantMap &) {
             context->run("-[AppController taskIncrementProgress:]", [&context] { context->incrementRemoteProgress(); });
         }},
        {QStringLiteral("VSMDWKTaskFinished"), [context](const QString &, const QVariantMap &) {
             context->run("-[AppController taskFinished:]", [&context] {
                 context->postFinishedTask();
                 context->performErrorCallbackSelector("updateConfig:", AgentIdentity::hostName());
             });
         }},
        {QStringLiteral("VSMDWKTaskError"), [context](const QString &, const QVariantMap &info) { context->taskError(info); }},
    };
    for (const auto &[name, handler] : observers) {
        const auto observed = DistributedNotifications::observe(name, this, handler);
        Q_UNUSED(observed);   // without a session bus the agent runs on, reachable by the consoles
    }
}
