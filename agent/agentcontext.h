#pragma once

#include "callbackregistry.h"
#include "errorobject.h"
#include "mainthreadchannel.h"
#include "passwordchecks.h"
#include "remoteproxy.h"
#include "toollookup.h"
#include "vsauthorization.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class SerialWorker;
class WorkerThreads;

/// What every area of the agent shares, and the only way an area reaches beyond itself: the
/// consoles' back-channel, the finished-task flag with its completion timer, administrator
/// rights, the maker's tools, the agent's preferences file, its status and flags, the time-out
/// rule, the workers and the main thread. Areas never see one another; what one area needs of
/// another is handed to it as a function when the controller builds it.
///
/// Threads: every member may be called from any thread unless it says otherwise. No lock of the
/// context is held while a console is contacted, a tool runs or a thread sleeps. A report to the
/// consoles asked for on the main thread is sent from the report thread (in the order asked), so
/// the main thread never waits for a console.
///
/// Held by shared pointers: areas and the workers they start keep it, so that a worker that
/// outlives the controller's bounded wait at quit still finds what it touches. shutDown() ends
/// what would reach back into the controller.
class AgentContext final
{
public:
    struct Options
    {
        /// How long the agent waits for a console to answer a round trip.
        std::chrono::milliseconds replyTimeout = std::chrono::seconds(30);
        /// Scales the completion timer and the daily update-count timer (tests shorten them).
        double timerScale = 1.0;
        /// The limit and the answer time of every check of an administrator's password.
        PasswordCheckRules passwordChecks;
    };

    /// An error for the consoles: domain "mdwkDomain", a code, and "info" when given.
    using AgentError = ErrorObject;

    /// `mainThread` hands work to the controller's thread; `observer` (an object of that thread,
    /// the controller) is what the agent's notification observers are tied to.
    AgentContext(Options options, std::shared_ptr<MainThreadChannel> mainThread, QObject *observer);
    ~AgentContext();
    AgentContext(const AgentContext &) = delete;
    AgentContext &operator=(const AgentContext &) = delete;

    const Options &options() const { return m_options; }

    // --- threads ---
    MainThreadChannel &mainThread() const { return *m_mainThread; }
    /// The object notification observers are tied to (they end with it). Main thread.
    QObject *observer() const { return m_observer; }
    /// Runs `work` on a detached worker thread that the quit waits for, with a bound (see
    /// shutDown). The work must hold shared ownership of what it touches. False, and nothing
    /// runs, once the agent is going away.
    bool startWorker(const QString &name, std::function<void()> work);
    /// Waits until no worker runs, at most `limit` (for a caller that needs the start-up's work
    /// done). True when none runs.
    bool waitForWorkers(std::chrono::milliseconds limit) const;
    /// Refuses new workers, stops the report thread and the time-out rule's restarts, and waits
    /// for the running workers at most `limit`. True when none is left. Main thread, once.
    bool shutDown(std::chrono::milliseconds limit);
    bool isShuttingDown() const { return m_shuttingDown; }

    // --- flags of the agent ---
    bool isQuitting() const { return m_isQuitting; }
    /// Sets the quitting flag; true only for the call that set it.
    bool beginQuitting() { return !m_isQuitting.exchange(true); }
    bool isRelaunching() const { return m_isRelaunching; }
    /// Sets the relaunching flag; true only for the call that set it.
    bool beginRelaunching() { return !m_isRelaunching.exchange(true); }
    bool isConnected() const { return m_isConnected; }
    void setConnected(bool connected) { m_isConnected = connected; }
    /// The cancel flag: set by cancelProcessing, cleared by the operations' frame.
    bool processingCancelled() const { return m_processingCancelled; }
    void setProcessingCancelled(bool cancelled) { m_processingCancelled = cancelled; }
    bool maintenanceRequested() const { return m_maintenanceRequested; }
    void setMaintenanceRequested(bool requested) { m_maintenanceRequested = requested; }

    // --- status ---
    /// Sets and announces the status ("VSMDWKClientStatusUpdate"), also on standard output.
    void updateStatus(const QString &status);
    /// Posts the current status again.
    void notifyCurrentStatus();
    QString statusString() const;

    // --- the consoles ---
    CallbackRegistry &consoles() { return m_consoles; }
    void setErrorCallback(const RemoteProxyPtr &callback);
    /// Sends the message to every registered console (see CallbackRegistry::perform). Blocks for
    /// one round trip per console; on the main thread it is queued for the report thread instead.
    void performErrorCallbackSelector(const QByteArray &selector, const QVariant &first = {},
                                      const QVariant &second = {});
    void postErrorString(const QString &text);
    void postErrorString(const QString &text, const QVariant &userInfo);
    void postError(const QVariant &error);
    void postError(const QVariant &error, const QVariant &userInfo);
    void postErrorWithCode(qint64 code, const QString &infoString);
    /// When `why` holds a refusal of ToolArguments: logs and posts "Refused <what>: <why>" and
    /// answers true (the caller runs nothing); false when there is none.
    bool refuseArgument(const QString &what, const std::optional<QString> &why);
    void incrementRemoteProgress();
    /// A tool's "VSMDWKTaskError": its "errorCode" (a number, or digits as text) or else its
    /// "errorString" goes to the consoles; without either it is only logged.
    void taskError(const QVariantMap &userInfo);

    // --- the finished flag of the current long operation and its completion timer ---
    /// Arms the flag and (re)starts the completion timer.
    void shouldPostFinishedTaskWithTimeout(double seconds);
    /// Arms the flag without a timer (the run ends by its own report).
    void armFinishedTask();
    /// When armed: disarms, stops the timer and tells every console "taskFinished".
    void postFinishedTask();
    void invalidateTaskFinishTimeoutTimer();
    bool shouldPostFinishedTask() const;

    // --- the time-out rule ---
    /// What restarts the service after `seconds` (the vending area's restart). Main thread.
    void setServiceRestart(std::function<void(double seconds)> restart);
    /// Restarts the service after `seconds`; nothing once the agent is quitting.
    void restartService(double seconds);
    /// Logs `e` under `method` and, when it is a remote time-out, restarts the service in 5 s.
    void logUnderTimeOutRule(const std::exception &e, const char *method);
    /// Runs `body` under the time-out rule: an exception it throws is logged, not passed on.
    void underTimeOutRule(const char *method, const std::function<void()> &body);

    // --- the agent's preferences file ---
    /// Read-modify-write of the file under the preference lock; a null value or an empty key
    /// writes nothing. False, with the reason logged, when the file could not be read (it is
    /// then left as it is) or written.
    bool setObject(const QVariant &value, const QString &key);
    QVariant objectForPreferenceDictionaryKey(const QString &key) const;

    // --- the count of available updates (software updates, configuration, start-up) ---
    QVariant availableUpdateCount() const;
    QDateTime availableUpdateCountLastUpdate() const;
    /// Both at once, as one setAvailableUpdateCount() left them.
    std::pair<QVariant, QDateTime> availableUpdateCountAndDate() const;
    void setAvailableUpdateCount(const QVariant &count, const QDateTime &when);

    // --- the maker's tools ---
    /// The tool's executable, with the log line of the lookup ("Found application at path %@
    /// for bundle ID %@", or `notFoundLine` when it is not installed). Empty when not installed.
    static QString findTool(const QString &bundleIdentifier, const QString &notFoundLine);
    /// A tool's property-list output as a value; nothing (logged) when it is none.
    static std::optional<QVariant> dictionaryFromData(const QByteArray &data);
    /// The index of the installed tools, filled by indexTools() (a start-up worker).
    void indexTools();
    bool toolsIndexed() const { return m_toolsIndexed; }
    QStringList indexedTools() const;
    /// Waits for the index at most `limit` (returns early once the agent is going away).
    void waitForToolIndex(std::chrono::milliseconds limit) const;

    // --- administrator rights ---
    /// The clear password of the wire form (encrypted bytes); empty when missing or unreadable.
    static QString decryptPassword(const QVariant &encrypted);
    /// Rights of the authorization dictionary ("authUser", "authPass") as a session of their
    /// own, which ends them when it goes; or error 1006 (refused) or -1. Checked as
    /// checkAdministrator() checks.
    std::variant<AdminSession, AgentError> adminSession(const QVariant &authInfo);
    /// The one check of an administrator's name and password that a console sent: counted
    /// against the console's address before the system is asked (a few failures within a window
    /// refuse its further checks without asking), and a refusal answers no sooner than the
    /// fixed floor after the call began, whatever the reason. The check of one console never
    /// waits for another's. Blocks (a served operation's LongWait). Exceptions pass through.
    std::optional<AdminSession> checkAdministrator(const QString &user, const QString &password);
    /// The one way the agent runs a tool as root: takes the rights, checks that only root or the
    /// administrator can change the tool's bundle, starts the tool (not waited for), and ends
    /// the rights 1 s later (scaled like the timers). Nothing when started; else the error, which
    /// the consoles have been told (a refusal of the credentials with `refusalInfo` as its
    /// "info"). Blocks for about 1 s and the check of the credentials. `heldUntilEnd` is let go
    /// once the run has ended, or when nothing started.
    std::optional<AgentError> launchAuthTask(const QString &path, const QStringList &arguments,
                                             const QVariant &authInfo, const QString &refusalInfo = QString(),
                                             std::shared_ptr<void> heldUntilEnd = {});
    /// Why root must not run `executable`: someone other than root or `adminUser` could change
    /// it or its bundle. Nothing when it is safe to run.
    static std::optional<QString> untrustedToolReason(const QString &executable, const QString &adminUser);

private:
    void walkConsoles(const QByteArray &selector, const QVariant &first, const QVariant &second);
    void taskFinishTimeout(quint64 generation);

    const Options m_options;
    const std::shared_ptr<MainThreadChannel> m_mainThread;
    QObject *const m_observer;
    const std::shared_ptr<WorkerThreads> m_workers;
    /// Reports asked for on the main thread, sent in order. Stopped by shutDown.
    std::unique_ptr<SerialWorker> m_reports;
    std::atomic<bool> m_shuttingDown{false};

    std::atomic<bool> m_isQuitting{false};
    std::atomic<bool> m_isRelaunching{false};
    std::atomic<bool> m_isConnected{false};
    std::atomic<bool> m_processingCancelled{false};
    std::atomic<bool> m_maintenanceRequested{false};
    std::atomic<bool> m_toolsIndexed{false};

    mutable std::mutex m_stateMutex;   // guards the values below
    QString m_statusString;
    QVariant m_availableUpdateCount;
    QDateTime m_availableUpdateCountLastUpdate;
    QStringList m_indexedTools;
    std::function<void(double)> m_serviceRestart;

    CallbackRegistry m_consoles;
    PasswordCheckLimiter m_passwordChecks;

    mutable std::mutex m_finishedMutex;   // guards the finished flag and its timer's generation
    bool m_shouldPostFinishedTask = false;
    quint64 m_finishTimerGeneration = 0;

    mutable std::mutex m_preferenceMutex;   // one read-modify-write of the file at a time
};
