// Start-up, the single-instance rule, the ways out of the process and the tear-down.
#include "appcontroller.h"

#include "clientpaths.h"
#include "distributednotifications.h"
#include "remoteserver.h"
#include "serialworker.h"
#include "sessionmonitor.h"
#include "servicethread.h"
#include "statusitem.h"
#include "vsauthorization.h"
#include "vserrorcallbackobj.h"
#include "vsexception.h"
#include "vslog.h"
#include "vsnetservice.h"
#include "vstask.h"
#include "workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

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
      m_preferencesPath(ClientPaths::preferencesPath())
{
    m_service = std::make_unique<SerialWorker>(QStringLiteral("agent-service"));

    addCoreOperations();
    addCallbackOperations();
    addConfigurationOperations();
    addChorewheelOperations();
    addCacheOperations();
    addSoftwareUpdateOperations();
    addQmasterOperations();
    addSettingsOperations();
    addHousekeepingOperations();
    addApplicationOperations();
    addLogOperations();
    addSettlewiseOperations();
    addWayfoldOperations();
    addExtendryOperations();
    addDiffFinderOperations();
    addSystemInfoOperations();
    addCrashLogOperations();
    addToolOperations();
    addIconOperations();
    addMenuBarOperations();
    addSessionOperations();

    VSBugReporter::startBugReporter(kLogName, m_preferencesPath, this);
    VSLog::createNewLog(kLogName);
    updateStatus(QStringLiteral("Starting up..."));
    disconnectAllOtherInstances();
    VSLog::appendLog(QStringLiteral("Version %@."), clientVersion());
    clearIconCache();
    connectToWindowServer();
    startService();
    // No authorization dialog may ever appear on the workstation.
    VSAuthorization::sharedController(false);
    startWorker(QStringLiteral("agent-tool-scan"), [this] { populateVSApps(); });
    startWorker(QStringLiteral("agent-sysinfo"), [this] { cacheDiffFinderSystemInfo(); });
    registerObservers();
    recordVersion();
    startWorker(QStringLiteral("agent-qmaster"), [this] { qmasterClusters(); });
}

AppController::~AppController()
{
    m_tearingDown = true;
    // From here nothing handed to the main thread runs, and threads waiting for it wake.
    m_mainThread->close();

    // The service thread finishes its job (its waits for this thread end at once) and stops;
    // what requests still post to it from now on is dropped.
    m_service->stop();
    // What still runs when the controller goes without a disconnect first.
    if (m_callbackServer)
        m_callbackServer->stop();
    m_callbackServer.reset();
    m_errCallbackObj.reset();
    if (m_server)
        m_server->stop();
    m_server.reset();
    if (const QString name = pdoName(); !name.isEmpty())
        m_names.withdrawName(name);
    delete m_netService.data();

    std::vector<std::thread> workers;
    {
        std::scoped_lock lock(m_workerMutex);
        workers.swap(m_workers);
    }
    for (std::thread &worker : workers)
        worker.join();

    DistributedNotifications::removeObservers(this);
    invalidateTaskFinishTimeoutTimer();
    VSBugReporter::stopBugReporter(m_preferencesPath);
}

void AppController::applicationDidFinishLaunching()
{
    startSessionWatch();
}

void AppController::applicationDidCrashWithLog(const QString &crashLogPath)
{
    std::scoped_lock lock(m_stateMutex);
    m_lastCrashLogPath = crashLogPath;
}

void AppController::disconnectAllOtherInstances()
{
    VSLog::appendLog(QStringLiteral("Disconnecting other instances of client..."));
    const Result<void> posted = DistributedNotifications::post(
        QStringLiteral("VSMDWKClientDisconnect"), {{QStringLiteral("excluded_pid"), qint64(::getpid())}});
    Q_UNUSED(posted);   // without a session bus there is nobody to tell
    VSLog::appendLog(QStringLiteral("Searching for other instances of client..."));
}

void AppController::disconnect(const QVariantMap &userInfo)
{
    // Outside input: only a number counts; anything else reads as 0, which every agent obeys.
    const QVariant excluded = userInfo.value(QStringLiteral("excluded_pid"));
    qint64 pid = 0;
    switch (excluded.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        pid = excluded.toLongLong();
        break;
    default:
        break;
    }
    if (pid == qint64(::getpid()))
        return;
    disconnect();
}

void AppController::disconnect()
{
    try {
        if (m_isQuitting.exchange(true))
            return;
        VSLog::appendLog(QStringLiteral("Preparing to disconnect..."));
        // A restart waiting on the service thread gives up its wait; no start follows it.
        m_service->cancelDelays();
        m_service->post([this] { quitOnServiceThread(); });
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController disconnect]");
    }
}

void AppController::quitOnServiceThread()
{
    try {
        stopServiceNow();
        m_mainThread->postAndWait([this] { hideMenuBarItem(); });
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController disconnect]");
    }
    m_mainThread->post([this] { terminateProcess(); });
}

void AppController::terminateProcess()
{
    if (m_options.terminate)
        m_options.terminate();
    else
        QCoreApplication::exit(0);
}

void AppController::relaunch()
{
    if (m_isRelaunching)
        return;
    const QString executable = bundledExecutablePath();
    if (executable.isEmpty() || !QFileInfo(executable).isFile()) {
        VSLog::appendLog(QStringLiteral("Unable to relaunch client - %@ doesn't exist."), executable);
        return;
    }
    if (m_isRelaunching.exchange(true))
        return;
    VSTask::runTaskAndReturn(executable, {QStringLiteral("-wait")});
    updateStatus(QStringLiteral("Relaunching..."));
    disconnect();
}

void AppController::connectToWindowServer()
{
    // The application object (and with it the display connection) exists before the controller.
    VSLog::appendLog(QStringLiteral("Connecting to WindowServer..."));
}

void AppController::cancelProcessing()
{
    m_processingCancelled = true;
}

QString AppController::bundlePath()
{
    try {
        auto holdsExecutable = [](const QString &bundle) {
            return !bundle.isEmpty() && QFileInfo(bundle + ClientPaths::kExecutableInBundle).isFile();
        };
        if (const auto bundle = Workspace::applicationWithIdentifier(ClientPaths::kBundleIdentifier,
                                                                     ClientPaths::bundleSearchFolders())) {
            const QString path = QDir::cleanPath(bundle->path) + QLatin1Char('/');
            if (holdsExecutable(path))
                return path;
        }
        // The launch job starts the agent in the folder that holds it, two levels inside the bundle.
        const QString fromWorkingFolder = QDir::cleanPath(QDir::currentPath() + QStringLiteral("/../..")) + QLatin1Char('/');
        if (holdsExecutable(fromWorkingFolder))
            return fromWorkingFolder;
        return ClientPaths::defaultPaneBundlePath();
    } catch (const std::exception &e) {
        VSException::logException(e, "+[AppController bundlePath]");
        return QString();
    }
}

QString AppController::bundledExecutablePath()
{
    const QString bundle = bundlePath();
    return bundle.isEmpty() ? QString() : bundle + ClientPaths::kExecutableInBundle;
}

void AppController::startWorker(const QString &name, std::function<void()> work)
{
    std::scoped_lock lock(m_workerMutex);
    m_workers.emplace_back([name, work = std::move(work)] {
        setCurrentThreadName(name);
        work();
    });
}
