#pragma once

#include "mainthreadchannel.h"
#include "result.h"
#include "toolarguments.h"
#include "vsauthorization.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;

// The doors through which an area reaches beyond itself, one per concern. An area's constructor
// names the ones it uses; the controller hands it the agent's context (AgentContext implements
// them all). Every member may be called from any thread unless it says otherwise, and none holds
// a lock while a console is contacted, a tool runs or a thread sleeps.

/// The consoles: reports to every registered console, progress, and the finished flag of the
/// current long operation with its completion timer. A report asked for on the main thread
/// leaves from the report thread (in the order asked), so the main thread never waits for a
/// console; elsewhere it blocks for one round trip per console.
class ConsoleReports
{
public:
    /// Sends the message to every registered console (see CallbackRegistry::perform).
    virtual void performErrorCallbackSelector(const QByteArray &selector, const QVariant &first = {},
                                              const QVariant &second = {}) = 0;
    virtual void postErrorString(const QString &text) = 0;
    virtual void postErrorString(const QString &text, const QVariant &userInfo) = 0;
    virtual void postError(const QVariant &error) = 0;
    virtual void postError(const QVariant &error, const QVariant &userInfo) = 0;
    /// An error of domain "mdwkDomain" with `code`, and `infoString` as its "info" when given.
    virtual void postErrorWithCode(qint64 code, const QString &infoString) = 0;
    /// Arguments from a console that a check (ToolArguments::check) refused: logs and posts
    /// "Refused <what>: <why>"; the caller then runs nothing.
    virtual void refuseArgument(const QString &what, const Failure &why) = 0;
    virtual void incrementRemoteProgress() = 0;
    /// A tool's "VSMDWKTaskError": its "errorCode" (a number, or digits as text) or else its
    /// "errorString" goes to the consoles; without either it is only logged.
    virtual void taskError(const QVariantMap &userInfo) = 0;

    /// Arms the finished flag and (re)starts the completion timer.
    virtual void shouldPostFinishedTaskWithTimeout(double seconds) = 0;
    /// Arms the flag without a timer (the run ends by its own report).
    virtual void armFinishedTask() = 0;
    /// When armed: disarms, stops the timer and tells every console "taskFinished".
    virtual void postFinishedTask() = 0;
    virtual bool shouldPostFinishedTask() const = 0;

protected:
    ~ConsoleReports() = default;
};

/// Administrator rights from a console's credentials.
class AdministratorRights
{
public:
    /// Rights of the authorization dictionary ("authUser", "authPass") as a session of their
    /// own, which ends them when it goes; or a Failure whose code is 1006 (refused) or -1.
    /// Checked as checkAdministrator() checks.
    virtual Result<AdminSession> adminSession(const QVariant &authInfo) = 0;
    /// The one check of an administrator's name and password that a console sent: counted
    /// against the console's address before the system is asked (a few failures within a window
    /// refuse its further checks without asking), and a refusal answers no sooner than the
    /// fixed floor after the call began, whatever the reason. The check of one console never
    /// waits for another's. Blocks (a served operation's LongWait). Exceptions pass through.
    virtual std::optional<AdminSession> checkAdministrator(const QString &user, const QString &password) = 0;
    /// The one way the agent runs a tool as root: takes the rights, checks that only root or the
    /// administrator can change the tool's bundle, starts the tool (not waited for), and ends
    /// the rights 1 s later (scaled like the timers). Success once started; else the Failure
    /// (code 1006 for refused credentials, else -1 with the reason as its text: an untrusted
    /// tool, or one that could not be started), which the consoles have been told (a refusal of
    /// the credentials with `refusalInfo` as its "info"). After a Failure nothing runs that could
    /// report the run's end: a caller that armed the finished flag ends the run itself.
    /// Blocks for about 1 s and the check of the credentials. `heldUntilEnd` is let go once the
    /// run has ended, or when nothing started. The arguments are a ToolArgumentList (fixed texts
    /// and checked values only); a path confined to folders is checked again as root immediately
    /// before the tool starts, and one that has left them starts nothing.
    virtual Result<void> launchAuthTask(const QString &path, const ToolArgumentList &arguments, const QVariant &authInfo,
                                        const QString &refusalInfo = QString(),
                                        std::shared_ptr<void> heldUntilEnd = {}) = 0;

protected:
    ~AdministratorRights() = default;
};

/// The agent's preferences file.
class AgentPreferences
{
public:
    /// Read-modify-write of the file under the preference lock; a null value or an empty key
    /// writes nothing. False, with the reason logged, when the file could not be read (it is
    /// then left as it is) or written.
    virtual bool setObject(const QVariant &value, const QString &key) = 0;
    virtual QVariant objectForPreferenceDictionaryKey(const QString &key) const = 0;

protected:
    ~AgentPreferences() = default;
};

/// The agent's state and status: its flags, the status line, the count of available updates
/// and the index of the installed tools.
class AgentState
{
public:
    /// The count of available updates and when it was taken, as one change left them.
    struct UpdateCount
    {
        QVariant count;
        QDateTime lastUpdate;
    };

    virtual bool isQuitting() const = 0;
    /// Sets the quitting flag; true only for the call that set it.
    virtual bool beginQuitting() = 0;
    virtual bool isRelaunching() const = 0;
    /// Sets the relaunching flag; true only for the call that set it.
    virtual bool beginRelaunching() = 0;
    virtual bool isConnected() const = 0;
    virtual void setConnected(bool connected) = 0;
    /// The cancel flag: set by cancelProcessing, cleared by the operations' frame.
    virtual bool processingCancelled() const = 0;
    virtual void setProcessingCancelled(bool cancelled) = 0;
    virtual bool maintenanceRequested() const = 0;
    virtual void setMaintenanceRequested(bool requested) = 0;

    /// Sets and announces the status ("VSMDWKClientStatusUpdate"), also on standard output.
    virtual void updateStatus(const QString &status) = 0;
    /// Posts the current status again.
    virtual void notifyCurrentStatus() = 0;
    virtual QString statusString() const = 0;

    virtual UpdateCount availableUpdateCount() const = 0;
    virtual void setAvailableUpdateCount(const QVariant &count, const QDateTime &when) = 0;

    /// Fills the index of the installed tools (a start-up worker).
    virtual void indexTools() = 0;
    virtual bool toolsIndexed() const = 0;
    virtual QStringList indexedTools() const = 0;
    /// Waits for the index at most `limit` (returns early once the agent is going away).
    virtual void waitForToolIndex(std::chrono::milliseconds limit) const = 0;

protected:
    ~AgentState() = default;
};

/// Threads: the workers, the main thread and the timers' scale.
class AgentWorkers
{
public:
    /// Runs `work` on a detached worker thread that the quit waits for, with a bound. The work
    /// must hold shared ownership of what it touches. False, and nothing runs, once the agent
    /// is going away.
    virtual bool startWorker(const QString &name, std::function<void()> work) = 0;
    /// Waits until no worker runs, at most `limit`. True when none runs.
    virtual bool waitForWorkers(std::chrono::milliseconds limit) const = 0;
    virtual MainThreadChannel &mainThread() const = 0;
    /// The object notification observers are tied to (they end with it), on the main thread;
    /// null once it is gone (an observer then lives on the application object).
    virtual QObject *observer() const = 0;
    /// Scales the completion timers and the daily update-count timer (tests shorten them).
    virtual double timerScale() const = 0;

protected:
    ~AgentWorkers() = default;
};

/// What restarts the service (the vending area).
class ServiceRestarts
{
public:
    /// Restarts the service after `seconds`; returns at once.
    virtual void reconnectWithTimeInterval(double seconds) = 0;

protected:
    ~ServiceRestarts() = default;
};

/// The one way the agent's code turns an exception into a value: the body runs, an exception it
/// throws is logged ("Exception in <method>. <name> - <reason>.") and, under the time-out rule,
/// a remote time-out restarts the service in 5 s (not once the agent quits).
class TimeOutRule
{
public:
    enum class OnTimeOut {
        Restart,   // the time-out rule
        LogOnly,   // only the log line
    };

    /// Runs `body`; true when it ran through, false when it threw (logged as above).
    virtual bool run(const char *method, const std::function<void()> &body, OnTimeOut rule = OnTimeOut::Restart) = 0;
    /// Restarts the service after `seconds`; nothing once the agent is quitting.
    virtual void restartService(double seconds) = 0;

    /// run() for a body with a value: its value, or `fallback` when it threw.
    template <typename Body, typename Value = std::invoke_result_t<Body &>>
    Value guarded(const char *method, Body &&body, std::type_identity_t<Value> fallback,
                  OnTimeOut rule = OnTimeOut::Restart)
    {
        std::optional<Value> value;
        if (run(method, [&] { value.emplace(body()); }, rule))
            return std::move(*value);
        return fallback;
    }

protected:
    ~TimeOutRule() = default;
};
