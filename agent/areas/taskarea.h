#pragma once

#include "agentinterfaces.h"
#include "passwordchecks.h"
#include "remoteproxy.h"
#include "synchronized.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

/// The maker's tools' declared tasks ("Contents/VSTasks.plist"): listing the tools that declare
/// them, running a task as the agent's user or with administrator rights, checking an
/// administrator's credentials, and named task callbacks (a console object that receives the
/// result the tool posts under a name). Serving threads; a callback's notification arrives on
/// the main thread and is handed on without waiting there.
class TaskArea final : public std::enable_shared_from_this<TaskArea>
{
public:
    TaskArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights,
             std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
             std::shared_ptr<TimeOutRule> timeOuts);
    ~TaskArea();

    /// The indexed tools that declare tasks, with their 48 x 48 icons. Waits up to 10 s for the
    /// index.
    QVariantList vsAppTasks();
    /// Runs a declared task as the agent's user and waits for it (30 s at most); failures and a
    /// non-zero exit status go to every console.
    void executeTask(const QString &taskId, const QString &bundleId, const QVariant &options);
    /// Starts a declared task with administrator rights (not waited for); the consoles learn its
    /// end from the tool's "VSMDWKTaskFinished". Blocks for the check of the credentials.
    void authExecuteTask(const QString &taskId, const QString &bundleId, const QVariant &options,
                         const QString &username, const QVariant &password);
    /// As above; the result reaches `callback` (the console's VSCallback) by `callbackName`,
    /// and only there: this form leaves the shared finished flag alone.
    void authExecuteTaskWithCallback(const QString &taskId, const QString &bundleId, const QVariant &options,
                                     const QString &username, const QVariant &password,
                                     const RemoteProxyPtr &callback, const QString &callbackName);
    /// Whether the credentials (password encrypted for the wire) give administrator rights;
    /// holds none afterwards. A grant answers at once; every refusal answers the rules' floor
    /// after the call began, and a peer with too many recent failures is refused without a
    /// check. Blocks its connection only: the wait lets the serving pool serve the others.
    bool validateUsername(const QString &username, const QVariant &password);
    /// Keeps `callback` for `name` and observes the notification `name`; a later listener for the
    /// same name replaces it, other names keep theirs. Returns the number of this listener.
    quint64 setupCallbackListener(const RemoteProxyPtr &callback, const QString &name);
    /// Hands `userInfo` to the callback held for `name` (once) and stops observing `name`. Blocks
    /// for the send to the console (a console that stopped reading, up to the request time-out):
    /// never on the main thread, where the notification arrives (that hands the send to a worker).
    void executeCallback(const QString &name, const QVariantMap &userInfo);
    /// How many named callbacks are held (waiting for their notification).
    qsizetype heldCallbacks();

private:
    /// Something that tells, once let go, that the run of listener `listener` has ended: its
    /// callback is then dropped after a grace for a late notification, unless it was answered or
    /// a later listener took the name.
    std::shared_ptr<void> endOfRun(const QString &name, quint64 listener);
    void dropUnanswered(const QString &name, quint64 listener);
    /// Takes the callback held for `name` and stops observing `name`; null (logged) when none is held.
    RemoteProxyPtr takeCallback(const QString &name);
    void postCallback(const RemoteProxyPtr &callback, const QVariantMap &userInfo);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AdministratorRights> m_rights;
    const std::shared_ptr<AgentState> m_state;
    const std::shared_ptr<AgentWorkers> m_workers;
    const std::shared_ptr<TimeOutRule> m_timeOuts;

    struct TaskCallback
    {
        RemoteProxyPtr callback;
        quint64 observer = 0;
        quint64 listener = 0;
        bool observing = false;   // the name is observed, or a listener is about to observe it
    };
    struct Callbacks
    {
        QHash<QString, TaskCallback> byName;
        quint64 lastListener = 0;
    };
    Synchronized<Callbacks> m_callbacks;
};
