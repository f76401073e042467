#include "agentcall.h"

#include "agentselector.h"

namespace {
AgentCall methodCall(AgentCall::Form form, const QByteArray &selector, const QVariant &obj1, const QVariant &obj2)
{
    AgentCall call;
    call.form = form;
    call.selector = selector;
    call.obj1 = obj1;
    call.obj2 = obj2;
    return call;
}

AgentCall taskCall(AgentCall::Form form, const QString &taskID, const QString &bundleID, const QVariant &options)
{
    AgentCall call;
    call.form = form;
    call.taskID = taskID;
    call.bundleID = bundleID;
    call.options = options;
    return call;
}
} // namespace

AgentCall AgentCall::execute(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2)
{
    return methodCall(Form::Execute, selector, obj1, obj2);
}

AgentCall AgentCall::fetch(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2)
{
    return methodCall(Form::Fetch, selector, obj1, obj2);
}

AgentCall AgentCall::authorized(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2)
{
    return methodCall(Form::Authorized, selector, obj1, obj2);
}

AgentCall AgentCall::task(const QString &taskID, const QString &bundleID, const QVariant &options)
{
    return taskCall(Form::Task, taskID, bundleID, options);
}

AgentCall AgentCall::authorizedTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                                    std::shared_ptr<VSCallback> callback)
{
    AgentCall call = taskCall(Form::AuthorizedTask, taskID, bundleID, options);
    call.callback = std::move(callback);
    return call;
}

AgentCall AgentCall::after(std::chrono::seconds seconds) const
{
    AgentCall later = *this;
    later.delay = seconds;
    return later;
}

AgentCall AgentCall::holdingRun(std::chrono::milliseconds hold) const
{
    AgentCall held = *this;
    held.runHold = hold;
    return held;
}

QByteArray AgentCall::wireSelector() const
{
    switch (form) {
    case Form::Task:
        return AgentSelector::executeTaskBundleIDOptions;
    case Form::AuthorizedTask:
        return callback ? AgentSelector::authExecuteTaskWithCallback : AgentSelector::authExecuteTask;
    default:
        return selector;
    }
}
