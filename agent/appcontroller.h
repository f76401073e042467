#pragma once

#include "callbackregistry.h"
#include "nameregistry.h"
#include "processingstate.h"
#include "published.h"
#include "remoteobject.h"
#include "remoteproxy.h"
#include "result.h"
#include "vsbugreporter.h"
#include "vsmdwkserverprotocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class RemoteServer;
class SessionMonitor;
class StatusItem;
class SerialWorker;
class VSErrorCallbackObj;
class VSNetService;

/// The agent's controller: the whole state of the workstation agent, the root object it vends to
/// the consoles ("AppController"), and the target of the notifications it observes.
///
/// Its code is split by area over appcontroller_<area>.cpp; each area adds its remote operations
/// with addOperation() from its own add...Operations(), and the frame of every operation (see
/// VSMDWKServerProtocol::Frame) is applied in one place.
///
/// Threads: the controller lives on the main thread, which must run an event loop. Remote requests
/// are served on the server's serving thread, never the main thread. Every start, stop and
/// restart of the service runs on one service thread, one after the other; work that needs the
/// main thread is handed to it. No lock is held across a hand-off to the main thread, and the main
/// thread never waits for the service thread, so hand-offs cannot deadlock.
class AppController final : public QObject, public VSBugReporterDelegate
{
    Q_OBJECT
public:
    struct Options
    {
        /// How long the agent waits for a console to answer its round trips (back-channel
        /// questions, waited deliveries); a console past it counts as gone.
        std::chrono::milliseconds replyTimeout = std::chrono::seconds(30);
        /// What ends the process once the agent has quit; empty: QCoreApplication::exit(0).
        std::function<void()> terminate;
    };

    /// The start-up sequence: crash detection, a new log, the quit notice for every other agent,
    /// the service (started on the service thread, without waiting for it), the workers and the
    /// observers. Main thread.
    AppController();
    explicit AppController(Options options);
    /// The tear-down: stops what still runs (joining the service thread, the servers and the
    /// workers), removes the observers and stamps the clean exit. Main thread.
    ~AppController() override;

    // --- start-up and life cycle (appcontroller_lifecycle.cpp) ---
    /// End of launching: starts the console-user watch. Main thread, once the event loop runs.
    void applicationDidFinishLaunching();
    void applicationDidCrashWithLog(const QString &crashLogPath) override;
    void disconnectAllOtherInstances();
    /// Handler of "VSMDWKClientDisconnect": quits unless "excluded_pid" is this process.
    void disconnect(const QVariantMap &userInfo);
    /// Stops the service and quits with status 0. Any thread; returns at once, the stop and the
    /// end follow on the service thread. Idempotent.
    void disconnect();
    /// Starts a fresh agent with "-wait", then disconnect(). Runs once per process.
    void relaunch();
    void connectToWindowServer();
    void cancelProcessing();
    /// The client bundle that holds the agent, with a trailing "/".
    static QString bundlePath();
    /// The executable of the agent inside bundlePath().
    static QString bundledExecutablePath();

    bool isQuitting() const { return m_isQuitting; }
    bool isRelaunching() const { return m_isRelaunching; }
    bool processingCancelled() const { return m_processingCancelled; }

    // --- operations and their frame (appcontroller_operations.cpp) ---
    using OperationBody = std::function<QVariant(const QVariantList &arguments)>;
    /// Serves `selector` (an operation of VSMDWKServerProtocol, nothing else) with `body` inside
    /// the operation's frame; replaces an earlier body. Any thread.
    void addOperation(const QByteArray &selector, OperationBody body);
    /// The vended root object.
    RemoteObjectPtr rootObject() const { return m_root; }

    // --- service vending (appcontroller_vending.cpp) ---
    /// Queue a start or a stop on the service thread; return at once.
    void startService();
    void stopService();
    /// Schedules a restart (stop, wait, start) on the service thread; returns at once. Nothing
    /// once the agent is quitting.
    void reconnectWithTimeInterval(double seconds);
    /// The interface record {"name", "macAddress", "ip4Address", "bsdName"} of the interface with
    /// that MAC address in the system profile, or nothing. Blocks up to 10 s for the profiler.
    static std::optional<QVariantMap> networkInterfaceWithMACAddress(const QString &macAddress);
    /// This host's name for names, messages and reports, ending in ".".
    static QString hostName();
    static QString hostNameFrom(const QStringList &names, const QString &primaryName);
    static QString generateUUID();
    /// The listening port the preferences ask for: "customPort" when "customPortSet" is 1 and it
    /// lies within 1025 to 65535, else 0 (a free port).
    static int portFromPreferences(const QVariant &customPortSet, const QVariant &customPort);

    bool isConnected() const { return m_isConnected; }
    int listenPortNumber() const { return m_listenPortNumber; }
    QString listenIPAddress() const;
    QString listenBSDName() const;
    QString pdoName() const;

    // --- Bonjour publication (appcontroller_publication.cpp) ---
    /// The port a publication announces: `listenPort` within 1025 to 65535, else 35011.
    static int publishedPort(int listenPort);
    /// The TXT entries of the publication.
    static QVariantMap publicationEntries(const QString &model, const QString &address, const QString &name);

    // --- local callback connection (appcontroller_callbackvending.cpp) ---
    void startCallbackVending();
    void stopCallbackVending();
    void reconnectCallbackWithTimeInterval(double seconds);

    // --- installation step and pane notifications (appcontroller_installation.cpp) ---
    /// "-setup" (as root): writes the launch job, installs the root helper set-user-id root,
    /// detaches leftover disk images. Blocks.
    static void setupClient();
    static bool installRootHelper();
    /// Switches this process for good to the console user (logind, else SUDO_UID), with that
    /// user's environment, and checks the switch. False, with the reason, when it cannot.
    static Result<void> switchToConsoleUser();
    /// Reloads the launch job with launchctl (unload, 3 s, load). Blocks.
    static void runClient();
    static void cleanupMountedDisks();
    static QString jobFilePath();
    static QVariantMap jobDictionary(const QString &executablePath);

    /// Sets and announces the status ("VSMDWKClientStatusUpdate"). Any thread.
    void updateStatus(const QString &status);
    /// Posts the current status again. Any thread.
    void notifyCurrentStatus();
    QString statusString() const;

    // --- callback registry and back-channel (appcontroller_callbacks.cpp) ---
    void setErrorCallback(const RemoteProxyPtr &callback);
    /// Sends the message to every registered console (see CallbackRegistry::perform). Blocks for
    /// one round trip per console; any thread.
    void performErrorCallbackSelector(const QByteArray &selector, const QVariant &first = {},
                                      const QVariant &second = {});
    void postErrorString(const QString &text);
    void postErrorString(const QString &text, const QVariant &userInfo);
    void postError(const QVariant &error);
    void postError(const QVariant &error, const QVariant &userInfo);
    void postErrorWithCode(qint64 code, const QString &infoString);
    void postFinishedTask();
    void incrementRemoteProgress();
    /// Arms the finished flag and (re)starts the completion timer.
    void shouldPostFinishedTaskWithTimeout(double seconds);
    void invalidateTaskFinishTimeoutTimer();
    bool shouldPostFinishedTask() const;
    void taskIncrementProgress(const QVariantMap &userInfo);
    void taskFinished(const QVariantMap &userInfo);
    void taskError(const QVariantMap &userInfo);
    CallbackRegistry &callbackRegistry() { return m_callbacks; }

    // --- processing state (appcontroller_processing.cpp) ---
    bool isProcessing() const { return m_processing.isProcessing(); }
    void setProcessing(bool processing) { m_processing.setProcessing(processing); }
    int taskThreadCount() const { return m_processing.taskThreadCount(); }
    void resetThreadedObjectDict();
    void threadedObjectDictSetObject(const QVariant &object, const QString &key);
    QVariantMap threadedObjectDict() const;
    void incrementTaskThreadCount();
    void decrementTaskThreadCount();
    /// Blocks while a fan-out runs; refused (logged, at once) on the main thread.
    void waitOnProcessing();

    // --- preferences and configuration (appcontroller_preferences.cpp) ---
    static QString preferencesPath();
    /// Read-modify-write of the preferences file under the preference lock; a null value or an
    /// empty key writes nothing.
    void setObject(const QVariant &value, const QString &key);
    QVariant objectForPreferenceDictionaryKey(const QString &key) const;
    static QVariant objectForInfoDictionaryKey(const QString &key);
    static QString clientVersion();
    static QString clientVersionString();
    std::optional<QVariantMap> mdwkVersion();
    QVariantMap initialConfiguration();
    void fetchInitialConfiguration(const RemoteProxyPtr &service);
    static std::optional<QVariant> dictionaryFromData(const QByteArray &data);
    bool maintenanceRequested() const { return m_maintenanceRequested; }
    void setMaintenanceRequested(bool requested) { m_maintenanceRequested = requested; }
    QVariant availableUpdateCount() const;
    QDateTime availableUpdateCountLastUpdate() const;
    void setAvailableUpdateCount(const QVariant &count, const QDateTime &when);

    // --- the maker's tools (appcontroller_tools.cpp) ---
    /// Indexes the maker's tools; sets vsAppsPopulated. Any thread.
    void populateVSApps();
    bool vsAppsPopulated() const { return m_vsAppsPopulated; }
    /// The bundle folders of the indexed tools, in index order.
    QStringList vsAppArray() const;
    /// The bundles of the maker's tools in `folder` and its plain sub-folders, in walk order;
    /// nothing when `folder` cannot be listed or is a link back into the Applications folder.
    /// A folder reached twice (through links) is walked once. Any thread; reads the disk.
    static std::optional<QStringList> vsAppsInFolder(const QString &folder);
    /// The bundle in `folder` (not below it) whose identifier is exactly `bundleIdentifier`;
    /// empty when there is none.
    static QString pathForBundleID(const QString &bundleIdentifier, const QString &folder);
    /// A tool's bundle, looked for afresh on each call: Applications/Vellastone/Mendwick,
    /// Applications/Vellastone, Applications, then every application bundle the workspace knows
    /// and the agent's own bundle. Empty when it is not installed. Any thread.
    static QString pathForAppWithBundleID(const QString &bundleIdentifier);
    /// The tool's executable: "<bundle>/Contents/MacOS/<bundle name without extension>"; empty
    /// when the tool is not installed. Any thread.
    static QString exePathForAppWithBundleID(const QString &bundleIdentifier);
    /// The tools of the index that declare tasks, with their 48 x 48 icons. Waits up to 10 s for
    /// the index. A serving thread.
    QVariantList vsAppTasks();

    // --- declared tasks and administrator rights (appcontroller_tools.cpp) ---
    /// An error for the consoles: domain "mdwkDomain", a code, and "info" when given.
    using AgentError = VSMDWKServerProtocol::ErrorValue;
    /// Runs a declared task as the agent's user and waits for it (30 s at most); failures and a
    /// non-zero exit status go to every console. Blocks.
    void executeTask(const QString &taskId, const QString &bundleId, const QVariant &options);
    /// Starts a declared task with administrator rights (not waited for); the consoles learn its
    /// end from the tool's "VSMDWKTaskFinished". Blocks for the check of the credentials.
    void authExecuteTask(const QString &taskId, const QString &bundleId, const QVariant &options,
                         const QString &username, const QVariant &password);
    /// As above; the result reaches `callback` (the console's VSCallback) by `callbackName`.
    void authExecuteTask(const QString &taskId, const QString &bundleId, const QVariant &options,
                         const QString &username, const QVariant &password, const RemoteProxyPtr &callback,
                         const QString &callbackName);
    /// Whether the credentials (password encrypted for the wire) give administrator rights; holds
    /// none afterwards. Blocks (a refusal takes about 2 s).
    bool validateUsername(const QString &username, const QVariant &password);
    /// Obtains the rights of an authorization dictionary ("authUser", "authPass"): nothing, or
    /// error 1006 (refused) or -1. On success the caller holds the rights and must hold
    /// VSAuthorization's authorizationLock() until it ends them.
    std::optional<AgentError> authWithDict(const QVariant &authInfo);
    /// The one way the agent runs a tool as root: checks the credentials and that only root or
    /// the administrator can change the tool's bundle, starts the tool (not waited for), ends the
    /// rights 1 s later. Nothing when started; else the error, which the consoles have been told.
    /// Blocks for about 1 s and the check of the credentials.
    std::optional<AgentError> launchAuthTask(const QString &path, const QStringList &arguments, const QVariant &authInfo);
    /// Keeps `callback` for `name` and observes the notification `name`; a later listener for the
    /// same name replaces it, other names keep theirs.
    void setupCallbackListener(const RemoteProxyPtr &callback, const QString &name);
    /// Hands `userInfo` to the callback held for `name` (once) and stops observing `name`.
    void executeCallback(const QString &name, const QVariantMap &userInfo);
    /// The clear password of the wire form (encrypted bytes); empty when missing or unreadable.
    static QString decryptPassword(const QVariant &encrypted);
    /// Why root must not run `executable`: someone other than root or `adminUser` could change
    /// it or its bundle. Nothing when it is safe to run.
    static std::optional<QString> untrustedToolReason(const QString &executable, const QString &adminUser);

    // --- status item and maintenance requests (appcontroller_menubar.cpp) ---
    /// (Re)builds the menu-bar item (its menu as the preferences allow) and cancels any request.
    /// Main thread.
    void showMenuBarItem();
    /// Removes the item; unless quitting, cancels any request. Any thread.
    void hideMenuBarItem();
    /// The item's image by the connection state. Main thread.
    void setStatusBarConnected();
    void setStatusBarDisconnected();
    /// The pane's switches: rebuild the item with the menu the preference now allows.
    void enableMaintenance();
    void disableMaintenance();
    /// The first menu entry: sends a request, or cancels the pending one. Main thread.
    void requestMaintenance();
    /// Marks a request pending and tells every console ("requestMaintenance:"). Main thread.
    void sendMaintenanceRequest();
    /// Ends a request (when requests are allowed) and tells every console ("cancelMaintenance:")
    /// in any case. Any thread; the menu changes happen on the main thread.
    void cancelMaintenanceRequest();
    /// Opens the client pane. Any thread.
    void launchPrefPane();
    /// Unless the preference "enableMaintenanceRequests" holds 0.
    bool maintenanceRequestsAllowed() const;
    /// The item as the user sees it; `shown` false while there is none. Main thread.
    struct StatusItemState
    {
        bool shown = false;
        QStringList titles;     // an empty title is a separator
        QString image;          // the icon cache's key
        QString toolTip;
    };
    StatusItemState statusItemState() const;
    /// Chooses menu entry `index`, as the user does. Main thread.
    void chooseStatusMenuEntry(int index);

    // --- icons (appcontroller_icons.cpp) ---
    void setupIconDict();
    void clearIconCache();
    /// TIFF data of the image in `data` (any format Qt reads) drawn at width x height points,
    /// stretched; empty when the data is no image. Any thread.
    static QByteArray scaleImageData(const QByteArray &data, double width, double height);
    /// The bundle's own icon ("CFBundleIconFile" among its resources), else the desktop's
    /// application icon, as image data. Any thread.
    static QByteArray bundleIconData(const QString &bundlePath);
    /// The cache: "normal", "highlight", "maintenance", "disconnected" (QImage, each when its file
    /// was found among the bundle's resources) and "smallServiceIcon" (TIFF data). Any thread.
    QVariantMap iconDict() const;
    /// The cached 16 x 16 computer icon (building the cache when empty), TIFF data.
    QByteArray computerIcon();
    /// The computer icon drawn afresh at a size from the wire ({"width", "height"}, [w, h] or
    /// "{w, h}"), each side clamped to 1 ... 1024 points; empty for a size that is no size.
    QByteArray computerIcon(const QVariant &size);
    static QByteArray computerIconAt(double width, double height);

    // --- crash logs (appcontroller_crashlogs.cpp) ---
    /// The user's "Library/Logs/CrashReporter".
    static QString crashLogFolder();
    /// The folders whose crash logs the agent lists; the only ones its path operations act in.
    static QStringList crashLogFolders();
    /// Whether `path` is a plain file (no link) directly in one of crashLogFolders().
    static bool isCrashLogPath(const QString &path);
    /// Sends the crash records of the followed applications newer than `date` (a date, or none
    /// for all) to `delegate` in chunks of 10 or more while it works. Blocks for the tool runs.
    void crashLogsSinceDate(const QVariant &date, const RemoteProxyPtr &delegate);
    /// The text of a crash log (UTF-8), or nothing.
    QVariant fcsCrashLog(const QString &path);
    /// The analysis of a crash log as HTML text, or nothing. Blocks up to 15 s.
    QVariant faultlensGetDefinition(const QVariant &path);
    /// Has the crash-analysis tool submit a log. Blocks up to 10 s.
    void faultlensSubmitCrashLog(const QVariant &path, const QVariant &comment);
    void faultlensRemoveLogFilename(const QString &path);
    /// Starts the gathering program with administrator rights; its end notice
    /// ("VSFaultlensConsolidateFinished") sends the new logs' records to every console.
    void consolidateCrashLogs(const QVariant &authInfo);
    void consolidateCrashLogsDidFinish();
    /// Crash records of the logs, each with the cause the tool gives for that very file
    /// ("Unknown" when it gives none). Blocks up to 15 s.
    QVariantList crashLogObjectsForFiles(const QStringList &paths);
    static QString appNameFromCrashLogFilename(const QString &path);

    // --- difference finder (appcontroller_difffinder.cpp) ---
    void cacheDiffFinderSystemInfo();
    // --- Qmaster (appcontroller_qmaster.cpp) ---
    void qmasterClusters();
    // --- software updates (appcontroller_softwareupdate.cpp) ---
    void softwareUpdateAvailableUpdateCount(bool force);
    // --- console user and session events (appcontroller_session.cpp) ---
    /// Starts following the console user and the session, sleep, wake and power-off events
    /// (logind); without logind the agent runs on without them. Main thread, once.
    void startSessionWatch();
    /// The console user changed: the agent's own user came back (log-in) or went (log-out).
    void consoleUserChanged(const QString &user);
    void userLogIn();
    void userLogOut();
    void systemSleep();
    void systemWake();
    void systemShutdown();
    /// Main thread.
    QString currentConsoleUser() const;

    /// Runs `work` on a thread of its own that the controller joins at its tear-down (so it
    /// never outlives the controller). Any thread.
    void startWorker(const QString &name, std::function<void()> work);
    /// Runs `work` on the main thread and waits for it; inline on the main thread. The wait ends
    /// early, without the work, once the tear-down has begun. Any thread.
    void runOnMainThreadAndWait(std::function<void()> work);

private:
    // Start-up and service internals.
    void registerObservers();
    void recordVersion();
    void terminateProcess();
    void quitOnServiceThread();
    void startServiceNow();
    void stopServiceNow();
    void stopVending();
    bool startVendingOnPort(int port);
    void reconnectOnThread(int seconds);
    void loadSettings();
    void publishService();
    void withdrawPublication();
    void netServiceDidNotPublish(const Failure &why);
    void forwardLocalCallback(const QByteArray &selector, const QVariantList &arguments);
    void taskFinishTimeout(quint64 generation);
    // Menu-bar internals.
    void onMainThread(std::function<void()> work);   // inline there, else queued without waiting
    QImage cachedImage(const QString &key);
    void setStatusBarImage(const QString &key);
    /// launchAuthTask; a refusal of the credentials goes to the consoles with `refusalInfo`.
    std::optional<AgentError> startWithRights(const QString &path, const QStringList &arguments,
                                              const QVariant &authInfo, const QString &refusalInfo);

    QVariant runInFrame(const VSMDWKServerProtocol::Operation &operation, const QByteArray &method,
                        const OperationBody &body, const QVariantList &arguments);
    static QVariant notAvailableYet(const QByteArray &selector);
    /// Serves operations of an area not built yet: each answers "not available yet" in its frame.
    void addPendingOperations(std::initializer_list<const char *> selectors);

    // Each area adds its operations from its own file.
    void addCoreOperations();
    void addCallbackOperations();
    void addConfigurationOperations();
    void addChorewheelOperations();
    void addCacheOperations();
    void addSoftwareUpdateOperations();
    void addQmasterOperations();
    void addSettingsOperations();
    void addHousekeepingOperations();
    void addApplicationOperations();
    void addLogOperations();
    void addSettlewiseOperations();
    void addWayfoldOperations();
    void addExtendryOperations();
    void addDiffFinderOperations();
    void addSystemInfoOperations();
    void addCrashLogOperations();
    void addToolOperations();
    void addIconOperations();
    void addMenuBarOperations();
    void addSessionOperations();

    const Options m_options;
    const RemoteObjectPtr m_root;
    const QString m_preferencesPath;

    // Flags of the agent, read from any thread.
    std::atomic<bool> m_isQuitting{false};
    std::atomic<bool> m_isRelaunching{false};
    std::atomic<bool> m_isConnected{false};
    std::atomic<bool> m_processingCancelled{false};
    std::atomic<bool> m_maintenanceRequested{false};
    std::atomic<bool> m_vsAppsPopulated{false};
    std::atomic<int> m_listenPortNumber{0};
    std::atomic<bool> m_tearingDown{false};

    mutable std::mutex m_stateMutex;          // guards the texts and values below
    QString m_statusString;
    QString m_listenIPAddress;
    QString m_listenBSDName;
    QString m_pdoName;
    QString m_lastCrashLogPath;
    QVariant m_availableUpdateCount;
    QDateTime m_availableUpdateCountLastUpdate;
    QStringList m_vsAppArray;

    Published<QVariantMap> m_iconDict;        // the icon cache, replaced whole

    // Named task callbacks, one per name (the tools area).
    struct TaskCallback
    {
        RemoteProxyPtr callback;
        quint64 observer = 0;
    };
    std::mutex m_taskCallbackMutex;                 // guards m_taskCallbacks
    QHash<QString, TaskCallback> m_taskCallbacks;

    // The menu-bar item (main thread only).
    std::unique_ptr<StatusItem> m_statusItem;

    // The console-user watch (main thread only).
    std::unique_ptr<SessionMonitor> m_sessionMonitor;
    QString m_currentConsoleUser;
    std::optional<QString> m_originalUser;          // none: nobody held the console at the start

    // Crash-log consolidation (the crash-log area).
    std::mutex m_crashLogMutex;                     // guards the two below
    std::optional<QStringList> m_crashLogFilenames; // the crash folder when a consolidation began
    quint64 m_consolidateObserver = 0;

    // Service state: touched only on the service thread, except where noted.
    std::unique_ptr<RemoteServer> m_server;
    std::unique_ptr<RemoteServer> m_callbackServer;
    std::unique_ptr<VSErrorCallbackObj> m_errCallbackObj;
    NameRegistry m_names;
    QPointer<VSNetService> m_netService;      // main thread only
    bool m_publicationFailureReported = false; // main thread only
    std::atomic<quint64> m_callbackRetryGeneration{0};   // bumped by every stop of the callback connection

    CallbackRegistry m_callbacks;
    ProcessingState m_processing;

    mutable std::mutex m_finishedMutex;       // guards the finished flag and its timer
    bool m_shouldPostFinishedTask = false;
    quint64 m_finishTimerGeneration = 0;

    mutable std::mutex m_preferenceMutex;     // one read-modify-write of the file at a time

    std::mutex m_mainWaitMutex;               // wakes hand-offs to the main thread at tear-down
    std::condition_variable m_mainWaitChanged;

    std::mutex m_workerMutex;
    std::vector<std::thread> m_workers;       // guarded by m_workerMutex; joined at tear-down

    std::unique_ptr<SerialWorker> m_service;  // stopped first in the tear-down
};
