#pragma once

#include "callbackregistry.h"
#include "errorobject.h"
#include "mainthreadchannel.h"
#include "nameregistry.h"
#include "processingstate.h"
#include "programkeys.h"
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

class QTimer;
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
        /// Scales every completion timer and the daily update-count timer (tests shorten them).
        double timerScale = 1.0;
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
    /// The time-out rule: logs `e` under `method` and, when it is a remote time-out, restarts the
    /// service in 5 s (not once the agent is quitting). Any thread.
    void logUnderTimeOutRule(const std::exception &e, const char *method);
    /// Runs `body` under the time-out rule: an exception it throws is logged, not passed on.
    void underTimeOutRule(const char *method, const std::function<void()> &body);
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
    using AgentError = ErrorObject;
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
    /// The cache: "normal", "highlight", "maintenance", "disconnected" (QImage: its file among the
    /// bundle's resources, else a drawn spanner) and "smallServiceIcon" (TIFF data). Any thread.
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
    /// Fills the cache of the system profile (the start-up's worker).
    void cacheDiffFinderSystemInfo();
    /// VSSysInfo's system profile, gathered once per run: the first caller gathers it while
    /// holding the cache's lock, so a caller that comes meanwhile waits and gets the same copy.
    /// Blocks (seconds for the first gathering); any thread.
    QVariantMap diffFinderSystemInfo();

    // --- Qmaster (appcontroller_qmaster.cpp) ---
    /// The clusters this workstation knows: "This Computer", then those of "qmasterprefs -list".
    /// A reading serves for 60 s; nothing when the tool gives nothing. Blocks up to 15 s.
    std::optional<QStringList> qmasterClusters();
    /// Cluster name -> batch id -> batch record (with "jobs"), one worker thread per cluster, each
    /// asking the job monitor (up to 15 s). Each call has its own workers and results. Blocks.
    QVariantMap qmasterJobs();
    /// One cluster's batches from the job monitor; nothing when the monitor is missing or its
    /// output is no XML (an empty dictionary when it printed nothing). Blocks up to 15 s.
    std::optional<QVariantMap> processQmasterClusterOnThread(const QString &clusterName);
    /// Job control: starts the job monitor once per job reference ({"clustername", "jobid"})
    /// with "-kill", "-resume" or "-pause" and returns without waiting.
    void qmasterJobTerminate(const QVariant &jobReferences);
    void qmasterJobResume(const QVariant &jobReferences);
    void qmasterJobPause(const QVariant &jobReferences);
    /// Sharing through qmasterprefs; each waits up to 20 s and ignores the exit status.
    void qmasterResetServices();
    void qmasterStopSharing();
    void qmasterStartSharing();
    /// The preference tool of Qmaster; empty when it is not installed.
    static QString qmasterprefsPath();

    // --- preference locks, trashing and backups (appcontroller_settlewise.cpp) ---
    /// The folders that hold the preference tool's backups (user, then local Application
    /// Support, "Vellastone/Settlewise/Backups"): backup paths from a console must lie inside.
    static QStringList settlewiseBackupFolders();
    /// Each runs the preference tool with its command line and waits for it (10 or 15 s); what
    /// goes wrong is logged only. Blocks.
    void settlewiseLockSelected(const QVariant &keys);
    void settlewiseUnlockSelected(const QVariant &keys);
    void settlewiseTrashSelected(const QVariant &keys);
    void settlewiseBackupSelected(const QVariant &request);
    void settlewiseBackup(const QVariant &name, const QVariant &type);
    void settlewiseRestoreLocalBackup(const QVariant &path);
    /// The tool's "-list" output as a property list, or nothing. Blocks up to 20 s.
    QVariant settlewiseBackups();
    /// The backup at `path` (inside the backup folders) as zip archive bytes, or nothing.
    QVariant settlewiseBackupData(const QVariant &path);
    /// Unpacks an archive of settlewiseBackupData() in a private folder (hostile archives are
    /// refused whole) and restores it; the unpacked copy is removed afterwards. Blocks.
    void settlewiseRestoreRemoteBackup(const QVariant &data);

    // --- application paths (appcontroller_wayfold.cpp) ---
    /// The path tool's "-allpaths" output as a property list, or nothing. Blocks up to 15 s.
    QVariant wayfoldPaths();
    /// The writers wait for the tool up to 30 s; a failed set or reset goes to the consoles
    /// with the tool's exit status as the code. Block.
    void setWayfoldPaths(const QVariant &paths);
    void setWayfoldPath(const QVariant &path, const QVariant &key);
    void resetWayfoldPath(const QVariant &key);

    // --- plug-ins (appcontroller_extendry.cpp) ---
    /// The plug-in records of every plug-in folder and of the disabled store.
    QVariantList extendryPluginList();
    /// The plug-in of the record's "fullPath" (inside the plug-in folders or the store) as zip
    /// archive bytes that unpack to the plug-in under its own name; nothing on failure.
    QVariant extendryPluginData(const QVariant &record);
    /// Unpacks the archive in a private folder, checks that it holds the plug-in named by the
    /// request's "filename" and nothing else, and moves it into the user's folder of the
    /// request's "type" (a copy already there goes to the Trash first). Blocks.
    void extendryInstallPlugin(const QVariant &request, const QVariant &data);
    /// Replaces the plug-in of "obj1" by the archive of "obj2": the new copy is unpacked and
    /// checked first, then the old goes to the Trash and the new takes its place; with an
    /// authorization dictionary either step may use administrator rights. Any failure leaves
    /// the old copy in place. Blocks.
    void extendryUpdatePlugin(const QVariant &authInfo, const QVariant &settings);
    /// Run the plug-in tool with "-enable"/"-disable" or "-setaccess" and the plug-in's path
    /// ("obj1", inside the plug-in folders or the store): with administrator rights when
    /// `authInfo` is a dictionary (not waited for), else waited for up to 20 s. Block.
    void extendryEnablePlugin(const QVariant &authInfo, const QVariant &settings);
    void extendryChangeAccess(const QVariant &authInfo, const QVariant &settings);
    /// Whether moving the plug-ins of `records` to the state of `request` ("destDisabled",
    /// "destAccess") needs administrator rights: their own paths, or the folders they would
    /// move to (the nearest existing one), cannot be changed by the agent's user.
    bool extendryNeedsAdminAccess(const QVariant &records, const QVariant &request);
    /// Whether the agent's user cannot delete or write one of the existing `paths` or its
    /// folder. Missing paths count as fine.
    static bool needsAdminAccess(const QStringList &paths);
    /// 1 when the path lies in the user's Library folder, else 0.
    static int accessModeForPluginPath(const QString &path);
    /// The folders between a plug-in's type folder and the plug-in ("A/B"); for a disabled
    /// plug-in, of its enabled place. Empty when it lies directly in its type folder.
    static QString subdirForPluginPath(const QString &path);
    /// `path` without `components`: all occurrences of a single component, else the run from
    /// the first occurrence of the first component to the first of the last one.
    static QStringList stripComponents(const QStringList &components, const QStringList &path);
    // --- software updates (appcontroller_softwareupdate.cpp) ---
    /// The count of available updates: lists them first when forced or when the stored count is
    /// older than a day, re-arms the daily timer and tells the consoles to fetch the configuration.
    /// The number 0 when counting is switched off; nothing before a first listing. Blocks.
    QVariant softwareUpdateAvailableUpdateCount(bool force);
    QVariant softwareUpdateAvailableUpdateCount();
    void fetchSoftwareUpdateAvailableUpdateCount();
    /// The helper's update list, cut down to the agent's own update when it holds it; stores the
    /// count. Installs or renews the helper first when needed. Blocks (downloads, 30 s for the run).
    std::optional<QVariantMap> listVellastoneSoftwareUpdates();
    void installVellastoneSoftwareUpdate(const QVariant &authInfo, const QVariantMap &settings);
    /// Opens the address in the user's session when it lies under the manual download prefix.
    void softwareUpdateManualInstall(const QVariant &address);
    /// Downloads the helper from the feed (https; the archive's Ed25519 signature checked before
    /// unpacking) into `folder` (empty: softwareUpdaterFolder()); the old helper is replaced only
    /// by a verified one. The new executable's path, or empty. Blocks for the downloads.
    QString downloadAndInstallSoftwareUpdater(const QString &folder);
    static QString softwareUpdaterFolder();
    /// The interval of the armed update-count timer (unscaled seconds); nothing before the first.
    std::optional<double> softwareUpdateTimerInterval() const;
    // --- scheduled tasks (appcontroller_chorewheel.cpp) ---
    /// The Chorewheel tool's task list, keyed by task file name; nothing when the tool is missing
    /// or says nothing readable. Blocks up to 20 s.
    std::optional<QVariantMap> chorewheelTaskDictionary();

    // --- cache cleaning and component removal (appcontroller_caches.cpp) ---
    /// Each arms the finished flag and ends the run for the consoles (see postFinishedTask). Block
    /// for the tool as the agent's user (60 s, 360 s at most), or for the administrator launch.
    void rigwardenTrashCaches(const QVariant &authInfo, const QString &caches);
    void purgewrightRemoveApps(const QVariant &authInfo, std::optional<qint64> components);

    // --- housekeeping (appcontroller_housekeeping.cpp) ---
    /// Runs the Tidyhand tool once with the task identifiers joined by ",". Blocks up to 20 s.
    void tidyhandRunTasks(const QVariant &tasks);

    // --- client and suite settings (appcontroller_settings.cpp) ---
    QVariantMap networkClientSettings();
    /// Writes the agent's three settings and the shared update check; -1 leaves one unchanged.
    void setNetworkClientSettings(const QVariantMap &settings);
    QVariantMap mendwickSettings();
    /// Writes the shared update check and beta updates; -1 is written as on.
    void setMendwickSettings(const QVariantMap &settings);
    /// Sets "requireAdminPassword" of every tool (error 1006 without valid credentials); files the
    /// agent's user cannot write are moved into place with administrator rights.
    void mdwkPasswordProtect(const QVariant &authInfo, const QVariantMap &settings);

    // --- application information and control (appcontroller_applications.cpp) ---
    QVariantMap mendwickAppInfo();
    QVariantMap finalCutStudioAppInfo();
    /// The application bundle the workspace finds for the identifier in the user's and the
    /// computer's Applications folders; empty when none.
    static QString applicationLocation(const QString &bundleIdentifier);
    static void launchApp(const QString &bundleIdentifier);
    /// Quit (SIGTERM) and force quit (SIGKILL) reach only the application's own processes of the
    /// agent's user.
    static void terminateApp(const QString &bundleIdentifier);
    static void forceQuitApp(const QString &bundleIdentifier);

    // --- log files (appcontroller_logs.cpp) ---
    /// The suite's logs and the agent's crash reports, user domain first.
    static QStringList populateVSLogFilenames();
    /// The text of a file that populateVSLogFilenames() names; anything else is refused.
    std::optional<QString> logWithFilename(const QString &path);
    /// Every listed file's bytes by path; nothing when none or when cancelled.
    std::optional<QVariantMap> gatherLogs();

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
    QImage cachedImage(const QString &key);
    void setStatusBarImage(const QString &key);
    /// launchAuthTask; a refusal of the credentials goes to the consoles with `refusalInfo`.
    std::optional<AgentError> startWithRights(const QString &path, const QStringList &arguments,
                                              const QVariant &authInfo, const QString &refusalInfo);
    // Areas' internals.
    void runChorewheel(const QVariant &authInfo, const QStringList &arguments, bool logsFoundPath,
                       const QString &failureInfo);
    void finishToolRun(const QString &executable, const QStringList &arguments, const QVariant &authInfo,
                       std::chrono::duration<double> timeout);
    bool setValueInSettingsFile(const QString &path, const QString &key, const QVariant &value);
    void restartSoftwareUpdateTimer();
    QString installSoftwareUpdater(const QByteArray &archive, const QString &folder);

    QVariant runInFrame(const VSMDWKServerProtocol::Operation &operation, const QByteArray &method,
                        const OperationBody &body, const QVariantList &arguments);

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
    /// Hand-offs to the main thread; closed first in the tear-down, which wakes their waiters.
    const std::shared_ptr<MainThreadChannel> m_mainThread;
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
    // Which consoles are served; shared with the server's I/O thread, which asks it at each
    // handshake, and kept across restarts so that each refused key is logged once.
    const std::shared_ptr<ProgramKeys::ConsoleGate> m_consoleGate = std::make_shared<ProgramKeys::ConsoleGate>();
    QPointer<VSNetService> m_netService;      // main thread only
    bool m_publicationFailureReported = false; // main thread only
    std::atomic<quint64> m_callbackRetryGeneration{0};   // bumped by every stop of the callback connection

    CallbackRegistry m_callbacks;
    ProcessingState m_processing;

    mutable std::mutex m_finishedMutex;       // guards the finished flag and its timer
    bool m_shouldPostFinishedTask = false;
    quint64 m_finishTimerGeneration = 0;

    mutable std::mutex m_preferenceMutex;     // one read-modify-write of the file at a time

    // Difference finder: the system profile, gathered once under its lock.
    std::mutex m_diffFinderMutex;
    std::optional<QVariantMap> m_diffFinderSystemInfo;   // guarded by m_diffFinderMutex

    // Qmaster: the cluster list of the last reading, replaced whole.
    mutable std::mutex m_qmasterMutex;
    QStringList m_qmasterClusters;            // guarded by m_qmasterMutex
    QDateTime m_qmasterClustersRead;          // guarded by m_qmasterMutex; invalid: never read

    // Client and suite settings.
    std::mutex m_settingsFileMutex;           // one read-modify-write of a settings file at a time

    // Software updates.
    mutable std::mutex m_softwareUpdateMutex; // guards the interval below
    std::optional<double> m_softwareUpdateTimerInterval;
    QPointer<QTimer> m_softwareUpdateTimer;   // main thread only
    std::mutex m_updaterInstallMutex;         // one installation of the helper at a time

    std::mutex m_workerMutex;
    std::vector<std::thread> m_workers;       // guarded by m_workerMutex; joined at tear-down

    std::unique_ptr<SerialWorker> m_service;  // stopped first in the tear-down
};
