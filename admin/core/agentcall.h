#pragma once

#include "agentselector.h"
#include "result.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <memory>

class VSCallback;

/// What to ask of an agent: one operation in one of the forms of the remote-call layer. A plain
/// value; build it with the named constructors, which take the operations of AgentSelector by
/// their shape and exactly as many values as the operation carries: a request the agent cannot
/// serve (credentials to an operation that takes none, a value too many or too few) does not
/// compile. The fields are public for reading; only tests of the remote layer against their own
/// test objects set them by hand.
struct AgentCall
{
    enum class Form {
        Execute,         // the operation without a result (a client with an error code takes
                         // only "disconnect" and "relaunch")
        Fetch,           // the operation's result (a client with an error code takes only the
                         // few read-only operations)
        Authorized,      // with administrator credentials, as the operation takes them: {"authUser",
                         // "authPass"} and {"obj1", "obj2"}, or {"authUser", "authPass"} alone;
                         // one workstation at a time, so one sheet at a time
        Task,            // a declared task of one of the maker's tools ("executeTask:...")
        AuthorizedTask,  // the same with credentials ("authExecuteTask:...")
    };

    Form form = Form::Execute;
    QByteArray selector;     // method forms
    QVariant obj1;           // method forms; null for none
    QVariant obj2;
    QString taskID;          // task forms
    QString bundleID;
    QVariant options;
    /// AuthorizedTask: the console's named callback that the agent hands the task's report to
    /// ("authExecuteTask:...:callback:callbackName:"); null for none.
    std::shared_ptr<VSCallback> callback;
    /// Execute and Fetch: the second argument is the console's back-channel object of each
    /// workstation's own connection, by reference, in place of obj2; what the agent reports
    /// through it is filed under that workstation ("crashLogsSinceDate:delegate:").
    bool backChannelArgument = false;
    /// Authorized forms: the run also waits for each agent that was sent the operation to
    /// report its task finished (removal, cache cleaning, update installation).
    bool awaitAgents = false;
    /// The delayed call: the parts start after this long.
    std::chrono::seconds delay{0};
    /// Runs over several workstations: the run, and with it the status progress, goes on this
    /// long after the job has ended, also when it ended by a cancel (a tool that keeps working on
    /// the workstations after the call has returned). The status progress's Cancel still ends
    /// the run at once. Ignored for a call on one workstation, which is no run.
    std::chrono::milliseconds runHold{0};

    /// The operation without waiting for its result (or without one).
    static AgentCall execute(const AgentSelector::Values<0> &operation);
    static AgentCall execute(const AgentSelector::Values<1> &operation, const QVariant &obj1);
    static AgentCall execute(const AgentSelector::Values<2> &operation, const QVariant &obj1, const QVariant &obj2);
    /// The operation's result.
    static AgentCall fetch(const AgentSelector::Values<0> &operation);
    static AgentCall fetch(const AgentSelector::Values<1> &operation, const QVariant &obj1);
    static AgentCall fetch(const AgentSelector::Values<2> &operation, const QVariant &obj1, const QVariant &obj2);
    /// An operation of the settings shape with the administrator's credentials and {obj1, obj2}
    /// (each key only for a value given).
    static AgentCall authorized(const AgentSelector::WithSettings &operation, const QVariant &obj1 = {},
                                const QVariant &obj2 = {});
    /// The same operation without credentials: none and {obj1, obj2}; the agent runs it with its
    /// own user's rights. An Execute call whose obj2 is that dictionary.
    static AgentCall withoutRights(const AgentSelector::WithSettings &operation, const QVariant &obj1 = {},
                                   const QVariant &obj2 = {});
    /// An operation that takes the administrator's credentials alone ("consolidateCrashLogs:").
    static AgentCall authorized(const AgentSelector::CredentialsAlone &operation);
    /// An operation whose last argument is the console's back-channel object of each
    /// workstation's own connection (backChannelArgument), after `obj1`.
    static AgentCall withBackChannel(const AgentSelector::BackChannel<2> &operation, const QVariant &obj1);
    static AgentCall task(const QString &taskID, const QString &bundleID, const QVariant &options = {});
    static AgentCall authorizedTask(const QString &taskID, const QString &bundleID, const QVariant &options = {},
                                    std::shared_ptr<VSCallback> callback = {});
    /// The same call, started `seconds` later.
    AgentCall after(std::chrono::seconds seconds) const;
    /// The same call, its run held on for `hold` after the job's end (runHold).
    AgentCall holdingRun(std::chrono::milliseconds hold) const;

    /// The settings dictionary of an operation of the settings shape: {"obj1", "obj2"}, each key
    /// only for a value given.
    static QVariantMap settingsOf(const QVariant &obj1, const QVariant &obj2);

    /// The selector actually sent: the method's own, or the task operation of the task forms.
    QByteArray wireSelector() const;

    /// Whether the agent can serve the call as it stands: an operation of the protocol in a form
    /// and with as many values as the protocol gives it (the builders above make no other). A
    /// selector the protocol does not know passes (the remote layer's tests reach test objects
    /// with their own); its agent answers for it.
    Result<void> checkShape() const;
};
Q_DECLARE_METATYPE(AgentCall)
