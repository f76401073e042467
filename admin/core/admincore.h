#pragma once

#include "agentcalls.h"
#include "clientrow.h"
#include "consoledefaults.h"
#include "consolenotification.h"
#include "credentialsprompt.h"
#include "credentialsprovider.h"
#include "remotecalls.h"
#include "remoteidentity.h"
#include "remotesettings.h"
#include "result.h"
#include "vserrorcallback.h"
#include "vsservice.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ConsoleAgentCalls;
class ErrorQueue;
class MainThreadChannel;
class ConsoleCredentials;
class SelfUpdate;
class ServiceBrowserThread;
class TaskThreadAccounting;
class VSServiceGroup;
class WorkerThreads;
class WorkstationKeys;

/// The console's core without a window: the clients and groups, the selection the window hands
/// it, the back-channel object with the error queue, the run accounting with the status
/// progress, and the remote-call layer. The window reads its state, connects to its signals and
/// calls it; nothing here draws.
///
/// Its parts (the back-channel object, the run accounting, the remote-call layer, the worker
/// threads, the credentials) stay inside: the window and the panels reach them only through the
/// narrow interfaces below (AgentCalls, ErrorQueue, the credentials sheet's answers, the run's
/// few operations). Tests reach them through AdminCoreParts (admin/core/tests).
///
/// Lives on the main thread, which owns its state; the parts it shares with worker and
/// connection threads (the error callback, the accounting, the remote-call layer, the clients)
/// are thread-safe and outlive it where a thread still holds them. Destroying it cancels the
/// current run, ends every client's connection (calls in flight fail at once) and waits a
/// bounded time for the threads it started.
class AdminCore final : public QObject, public VSServiceDelegate, public VSErrorCallbackParent, public CredentialsAnswers
{
    Q_OBJECT
public:
    struct Options
    {
        /// Keys that replace those of the compiled-in information dictionary.
        QVariantMap info;
        /// Limits of every connection to an agent; every call has a reply time-out.
        RemoteSettings connectionSettings = defaultConnectionSettings();
        /// Active processors for batching; 0 asks the machine.
        int processorCount = 0;
        /// How long credentials given on the sheet stay in memory.
        std::chrono::milliseconds credentialsLifetime = std::chrono::seconds(1200);
        /// The DNS-SD type the console looks for.
        QString serviceType = QStringLiteral("_mendwick._tcp.");
        /// The console's application bundle, which holds the updater; by default the bundle the
        /// program runs from (none in a build folder: no self-update then).
        std::optional<QString> bundlePath;
    };

    /// What a manual connection typed on the connection sheet became.
    enum class ManualConnectionResult { Added, Invalid, Duplicate };
    /// The alert for ManualConnectionResult::Duplicate.
    static inline const QString kDuplicateConnectionMessage = QStringLiteral("Connection already exists");
    static inline const QString kDuplicateConnectionInformation =
        QStringLiteral("There is already a service with this IP address and port.");
    static RemoteSettings defaultConnectionSettings();

    using OutlineItem = std::variant<ServicePtr, std::shared_ptr<VSServiceGroup>>;

    struct StatusProgress
    {
        bool running = false;
        int value = 0;
        int maximum = 0;
        bool indeterminate = true;
        /// The workstations the run in progress has called so far, each once however many of
        /// its calls went to it (0 before its first call); kept while the run lasts, also
        /// between its calls.
        int workstations = 0;
    };

    explicit AdminCore(QObject *parent = nullptr);
    explicit AdminCore(Options options, QObject *parent = nullptr);
    ~AdminCore() override;

    /// The typed calls the window and the panels make (main thread to start them).
    AgentCalls &agentCalls() const;
    /// The error log's queue: what agents and the console reported (the window's error button,
    /// the error log, the panels' error lines). Any thread.
    std::shared_ptr<ErrorQueue> errors() const;
    ConsoleDefaults &defaults() { return *m_defaults; }
    QVariant objectForInfoDictionaryKey(const QString &key) const { return m_info.value(key); }
    /// Replaces the console's own credentials (the cache, the keychain and the sheet).
    void setCredentialsProvider(std::shared_ptr<CredentialsProvider> provider);

    // ---- the credentials sheet (main thread) ------------------------------------------------------
    /// The window's credentials sheet, which the console's own credentials put up when an
    /// authorized call needs them; not owned, null for none (requests are then skipped). Unset it
    /// before the window goes.
    void setCredentialsPrompt(CredentialsPrompt *prompt);
    /// The sheet's buttons (CredentialsAnswers), for the console's own credentials.
    void authorize(const QString &userName, const QString &password, bool applyToAll, bool addToKeychain) override;
    void skipAuth() override;
    void cancelAuth() override;
    /// The user's command: after the prompt's confirmation, every stored host password, the
    /// cached credentials and the remembered user names go. Blocks on the keychain. True when
    /// removed.
    bool securityRemovePasswords();

    // ---- keys ---------------------------------------------------------------------------------
    /// The key with which this console proves itself to the workstations (made at its first
    /// start, kept owner-only in its Library folder); null when it could not be read or made
    /// (the log says why; no workstation can then be reached).
    RemoteIdentityPtr identity() const { return m_identity; }
    /// The console's public key in the form the workstations' setting "AuthorizedConsoles"
    /// takes ("ed25519 <key> user@host"), for About; empty without a key.
    QString publicKeyText() const;
    /// The keys pinned for the workstations met so far.
    std::shared_ptr<WorkstationKeys> workstationKeys() const { return m_workstationKeys; }
    /// For the console program's command line: prints the console's public key text (making
    /// the key when there is none yet) on standard output and returns 0, or says why not on
    /// standard error and returns 1. Needs no AdminCore.
    static int printPublicKey();

    // ---- start-up (main thread) -----------------------------------------------------------------
    /// The console's start: the saved groups, the search for agents on a thread of its own, and
    /// the saved manual connections, in this order. Once.
    void start();
    /// Makes one group per entry of the default "groups" (an empty host list gives an empty
    /// group); clients found later join the group that lists their host name.
    void populateServiceGroups();
    /// Starts the search for agents; every service found is resolved and becomes a client, and
    /// leaves the list when it is gone. Idempotent.
    void findServicesOnThread();
    bool isBrowsing() const;
    /// One client per entry of the default "manualConnections"; unusable entries are skipped.
    void processManualConnections();

    // ---- the client list (main thread) --------------------------------------------------------
    /// The connection sheet's Connect button: checks the fields, refuses a second client with the
    /// same address and port, stores the connection in the default "manualConnections" and adds
    /// its client.
    ManualConnectionResult submitManualConnection(const QString &name, const QString &ipAddress, const QString &port);
    /// A client typed in by address; added to the list and connecting. Null (and nothing done)
    /// without a name or an address, or with a port outside 1 to 65535.
    ServicePtr addManualConnection(const QString &name, const QString &ipAddress, int port);
    /// A client for a resolved DNS-SD service; added to the list and connecting.
    ServicePtr serviceResolved(const ResolvedService &service);
    /// Adds a client: the console becomes its delegate, a group that lists its host name takes
    /// it, and the list is sorted.
    void addService(const ServicePtr &service);
    void addGroup(const std::shared_ptr<VSServiceGroup> &group);
    /// Removes a client for good: invalidated without notice, out of its group (which keeps its
    /// host name), its errors and update count dropped, and its pinned key forgotten (the next
    /// connection to that workstation accepts the key it shows then).
    void removeService(const ServicePtr &service);
    /// The top-level rows: clients and groups, sorted by name.
    QList<OutlineItem> items() const { return m_items; }
    /// Every client: the top-level ones and every group's members.
    QList<ServicePtr> allServices() const;
    /// The client with that id, or null. Any thread (another waits for the main thread).
    ServicePtr serviceWithId(quint64 id) const;
    /// The rows of the selected clients (updateSelectedServices()), for a panel's call. Main thread.
    QList<ClientRow> selectedRows();
    /// The first client whose host name equals `hostname` once both end with "." (letter case
    /// counts), else the first one with such another name.
    ServicePtr serviceWithHostName(const QString &hostname) const;
    /// The first client whose DNS-SD address (dotted IPv4) is exactly `address`.
    ServicePtr serviceWithIPAddress(const QString &address) const;
    /// The search lost a service: its client (matched by the service's name; manual clients have
    /// none) is invalidated and leaves the list, its group, the error queue and the update
    /// counts. A run in progress ends, except that an update installation only stops waiting
    /// for that workstation.
    void removeNetService(const QString &serviceName);
    /// Whether at least one client is connected without an error code.
    bool servicesAvailable() const { return m_servicesAvailable; }
    /// Looks at the clients again, stopping at the first that is available.
    void updateAvailableServices();

    // ---- groups (main thread) -------------------------------------------------------------------
    /// A new empty group named "Group", else "Group 1", "Group 2", ... (the first name no
    /// top-level group has); the groups are saved.
    std::shared_ptr<VSServiceGroup> addServiceGroup();
    /// The remove button under the outline, for the selected rows in ascending order: a group
    /// is dissolved (its members move to the top level), a manual client is removed with its
    /// stored connection (matched by name, address and port) and its pinned key, a client found
    /// by DNS-SD stays.
    /// Nothing happens without rows. The groups are saved.
    void removeServiceGroupRows(const QList<OutlineItem> &rows);
    /// Moves a client into `group`, or to the top level with a null group (a drop on the
    /// outline). Leaving a group drops the client's host name from it, so the workstation does
    /// not rejoin it when it comes back. The list is sorted and the groups are saved.
    void moveService(const ServicePtr &service, const std::shared_ptr<VSServiceGroup> &group);
    /// Renames a top-level group (an edit of its row); an empty name or one another group has
    /// is refused (false). The list is sorted again and the groups are saved.
    bool renameGroup(const std::shared_ptr<VSServiceGroup> &group, const QString &name);
    /// Sorts the list again after a client's name changed.
    void resortItems();
    /// Stores "groups" (name -> host names of every top-level group) and "expandedGroups", and
    /// writes the defaults.
    void saveGroups();
    /// The names of the groups whose rows are expanded; the window keeps it current.
    void setExpandedGroups(const QStringList &names) { m_expandedGroups = names; }
    QStringList expandedGroups() const { return m_expandedGroups; }
    /// The Reconnect command: the client's connection is set up anew (an existing one is
    /// dropped first). Returns at once.
    void reconnect(const ServicePtr &service);
    /// Asks every client for its configuration afresh, on the console's bounded pool; with
    /// `startTimeout` each fetch arms the 15 s time-out. Returns at once.
    void fetchAllConfigurations(bool startTimeout);
    /// The host name without a final ".local." or ".virtual.".
    static QString friendlyServiceName(const QString &hostname);

    /// The 48 x 48 icon of a client for the info panel: from the large-icon cache by host name,
    /// else from the agent ("computerIcon:" with {"width": 48, "height": 48}), then cached.
    /// Blocks for the remote call: worker threads. Empty for none.
    QByteArray fetchLargeServiceIcon(const ServicePtr &service);

    // ---- the selection --------------------------------------------------------------------------
    /// Main thread: the rows the window has selected, in ascending row order (none: nothing).
    void setOutlineSelection(const QList<OutlineItem> &rows);
    /// Main thread: recomputes the selected clients (a group stands for its members, each client
    /// once, nothing selected means every client).
    QList<ServicePtr> updateSelectedServices();
    /// Main thread: how many clients updateSelectedServices() would give.
    int selectedServiceCount();
    /// Any thread: recomputes on the main thread, waits, and returns a list of the caller's own.
    QList<ServicePtr> selectedServices();

    // ---- processing and the status progress ---------------------------------------------------
    bool isProcessing() const;
    bool processingCancelled() const;
    /// Whether an update installation is the run in progress.
    bool isInstallingUpdate() const;
    int taskThreadCount() const;
    /// The Cancel button: the run's cancel flag, then its end.
    void cancelProgress();
    /// Window closing, tool switching: the run's workers stop before their next client.
    void setProcessingCancelled();
    /// Whether an update installation is the run in progress: while it is, the end of the run
    /// leaves the status progress alone (the software update window shows its own).
    void setInstallingUpdate(bool installing);
    /// The run stops waiting for the agent of `clientId` to report its task finished (its
    /// connection is gone, or the run gave it up).
    void stopAwaitingAgent(quint64 clientId);
    /// Main thread: begins (or joins) a run that calls the workstations of `clientIds` and shows
    /// the status progress, one step per workstation called.
    RunToken startStatusProgress(const QList<quint64> &clientIds);
    /// Main thread: the progress sheet opened (or was opened again): the cancel flag is cleared
    /// and processing is on, as the run's own beginning does.
    void progressSheetOpened();
    /// Main thread: the progress sheet closed: processing ends with it, unless work of the run
    /// is still counted, whose end then ends it.
    void progressSheetEnded();
    /// Main thread: `steps` steps of the status progress (one per workstation whose part ended).
    void incrementStatusProgress(int steps = 1);
    /// Main thread; harmless when called again.
    void endStatusProgress();
    StatusProgress statusProgress() const { return m_statusProgress; }
    /// Available updates by host ("###self###" for the console).
    QVariantMap softwareUpdateCounts() const { return m_updateCounts; }

    // ---- the console's own update ---------------------------------------------------------------
    /// The self-update record when the feed offers a newer build (and marks the count), else
    /// nothing. Blocks on the download: worker threads only.
    std::optional<QVariantMap> checkForUpdatesToSelf() const;
    /// Whether the console can look for a newer version of itself; the failure says why not.
    Result<void> selfUpdateCheckable() const;
    /// The same on a worker thread of the console, the record dropped (its effects on the
    /// defaults and the count are what matter): the start-up's check. Returns at once.
    void checkForUpdatesToSelfOnThread() const;
    /// The same on a worker thread; `done` gets the record (or nothing) on the main thread,
    /// unless `context` is gone by then. Main thread; returns at once.
    void checkForUpdatesToSelf(QObject *context, std::function<void(const std::optional<QVariantMap> &record)> done);
    /// Main thread: copies the updater out of the bundle, starts it for `url` and asks to quit
    /// (quitRequested); a failure is a selfUpdateAlert and the console stays.
    void installSelfUpdate(const QString &url);

    // ---- what clients and the back-channel ask (main thread) --------------------------------------
    void serviceConnected(const ServicePtr &service) override;
    void serviceLearnedHostName(const ServicePtr &service) override;
    void setSoftwareUpdateCount(const QVariant &count, const QString &hostname) override;
    void updateSoftwareUpdateCountForItem(const ServicePtr &service) override;
    void displayCrashDialogForClient(const ServicePtr &service, const QString &log) override;
    void reloadServiceOutlineView() override;
    void removeStoredPasswordForHost(const QString &hostname) override;
    void faultlensAddLogs(const QVariantList &logs, const QString &hostname) override;

Q_SIGNALS:
    /// Every console notification, after the core's own handling (main thread).
    void notificationPosted(const ConsoleNotification &notification);
    void isProcessingChanged(bool processing);
    void statusProgressChanged();
    void serviceListChanged();
    /// A client joined the list (at the top level or in its group); nothing else moved.
    void serviceAdded(const ServicePtr &service);
    void crashLogReported(const ServicePtr &service, const QString &log);
    /// A client left the list for good: its menu item goes, an info panel showing it closes.
    void serviceRemoved(const ServicePtr &service);
    void servicesAvailableChanged(bool available);
    /// The first failed connection of this run: the connection troubleshooter opens.
    void connectionTroubleshooterRequested();
    void faultlensLogsAdded(const QVariantList &logs, const QString &hostname);
    /// A listed client learned its host name (one typed in by address, from its agent's
    /// configuration): what is kept by host name can now be had for it.
    void hostNameLearned(const ServicePtr &service);
    /// softwareUpdateCounts() changed: the badge is drawn again.
    void softwareUpdateCountsChanged();
    /// The self-update could not start the updater: an alert sheet on the main window.
    void selfUpdateAlert(const QString &message, const QString &informative);
    /// The updater runs and replaces the console: the program quits.
    void quitRequested();

private:
    friend struct AdminCoreParts;   // tests

    void handleNotification(const ConsoleNotification &notification);
    void removeFromList(const ServicePtr &service);
    void sortItems();
    /// Puts an item where the sorted list keeps it.
    void insertSorted(const OutlineItem &item);
    void placeService(const ServicePtr &service);
    void lostDuringRun();
    void dropClient(const ServicePtr &service);
    void forgetKey(const ServicePtr &service);
    bool removeStoredManualConnection(const ServicePtr &service);

    const QVariantMap m_info;
    const std::shared_ptr<ConsoleDefaults> m_defaults = std::make_shared<ConsoleDefaults>();
    const QString m_serviceType;
    RemoteIdentityPtr m_identity;
    std::shared_ptr<WorkstationKeys> m_workstationKeys;
    std::shared_ptr<MainThreadChannel> m_channel;
    std::shared_ptr<ConsoleNotificationCenter> m_notifications;
    std::shared_ptr<WorkerThreads> m_workers;
    std::shared_ptr<WorkerThreads> m_connectors;   // connection attempts and icon fetches
    std::shared_ptr<TaskThreadAccounting> m_accounting;
    std::shared_ptr<VSErrorCallback> m_errorCallback;
    std::shared_ptr<RemoteCalls> m_calls;
    std::unique_ptr<ConsoleAgentCalls> m_agentCalls;
    std::shared_ptr<CredentialsProvider> m_credentials;
    std::shared_ptr<ConsoleCredentials> m_ownCredentials;
    std::unique_ptr<ServiceBrowserThread> m_browser;
    std::unique_ptr<SelfUpdate> m_selfUpdate;

    /// What one client's connection says about servicesAvailable(), without looking at the others
    /// unless that client was the reason it held.
    void noteAvailability(const ServicePtr &service);

    QList<OutlineItem> m_items;                 // main thread only
    QHash<quint64, ServicePtr> m_byId;          // every client of m_items, by id
    QList<std::shared_ptr<VSServiceGroup>> m_groups;
    QList<OutlineItem> m_selection;
    QList<ServicePtr> m_selectedServices;
    StatusProgress m_statusProgress;
    QSet<quint64> m_runWorkstations;   // every workstation the run in progress called
    QVariantMap m_updateCounts;
    QStringList m_expandedGroups;
    bool m_servicesAvailable = false;
    bool m_troubleshooterAutoLaunched = false;
    std::optional<RunToken> m_sheetRun;         // the run the open progress sheet stands for
};
