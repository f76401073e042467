/*
 * Builds AgentCall values and checks them against the protocol table. The builders go through
 * methodCall or taskCall, which fill only the fields of their own forms and leave the rest at the
 * defaults. Operation shape and number of values are settled by the builders' parameter types at
 * compile time; checkShape tests them again at run time, for a call whose fields were set by hand.
 * The selector field stays empty in the task forms, so code that sends a call or looks up its
 * operation needs wireSelector.
 */
#include "agentcall.h"

namespace {
using VSMDWKServerProtocol::Operation;
using VSMDWKServerProtocol::Shape;

// Keeps only the operation's name; its shape is not stored, which is why checkShape has to look
// the selector up again. A value left out stays an invalid QVariant, and that is what counts as
// "not given" there.
AgentCall methodCall(AgentCall::Form form, const Operation &operation, const QVariant &obj1 = {}, const QVariant &obj2 = {})
{
    AgentCall call;
    call.form = form;
    call.selector = operation.name();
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

// A missing value leaves its key out instead of storing a null under it: with obj1 unset and obj2
// = 5 the result is {"obj2": 5}. With both unset it is an empty map.
QVariantMap AgentCall::settingsOf(const QVariant &obj1, const QVariant &obj2)
{
    QVariantMap settings;
    if (obj1.isValid() && !obj1.isNull())
        settings.insert(QStringLiteral("obj1"), obj1);
    if (obj2.isValid() && !obj2.isNull())
        settings.insert(QStringLiteral("obj2"), obj2);
    return settings;
}

AgentCall AgentCall::execute(const AgentSelector::Values<0> &operation)
{
    return methodCall(Form::Execute, operation);
}

AgentCall AgentCall::execute(const AgentSelector::Values<1> &operation, const QVariant &obj1)
{
    return methodCall(Form::Execute, operation, obj1);
}

AgentCall AgentCall::execute(const AgentSelector::Values<2> &operation, const QVariant &obj1, const QVariant &obj2)
{
    return methodCall(Form::Execute, operation, obj1, obj2);
}

AgentCall AgentCall::fetch(const AgentSelector::Values<0> &operation)
{
    return methodCall(Form::Fetch, operation);
}

AgentCall AgentCall::fetch(const AgentSelector::Values<1> &operation, const QVariant &obj1)
{
    return methodCall(Form::Fetch, operation, obj1);
}

AgentCall AgentCall::fetch(const AgentSelector::Values<2> &operation, const QVariant &obj1, const QVariant &obj2)
{
    return methodCall(Form::Fetch, operation, obj1, obj2);
}

AgentCall AgentCall::authorized(const AgentSelector::WithSettings &operation, const QVariant &obj1, const QVariant &obj2)
{
    return methodCall(Form::Authorized, operation, obj1, obj2);
}

AgentCall AgentCall::withoutRights(const AgentSelector::WithSettings &operation, const QVariant &obj1, const QVariant &obj2)
{
    // The invalid first value keeps the place of the credentials, so the settings land in obj2.
    // The map goes there even when empty, because checkShape accepts this shape without
    // credentials only if obj2 holds a QVariantMap.
    return methodCall(Form::Execute, operation, QVariant(), settingsOf(obj1, obj2));
}

AgentCall AgentCall::authorized(const AgentSelector::CredentialsAlone &operation)
{
    return methodCall(Form::Authorized, operation);
}

AgentCall AgentCall::withBackChannel(const AgentSelector::BackChannel<2> &operation, const QVariant &obj1)
{
    AgentCall call = methodCall(Form::Execute, operation, obj1);
    // The flag stands for the second argument, so obj2 must stay unset.
    call.backChannelArgument = true;
    return call;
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
    // Works on a copy, so one call can serve as the base for several. The delay is replaced, not
    // added up: after(5s) followed by after(10s) waits 10 seconds.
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
        return AgentSelector::executeTaskBundleIDOptions.name();
    case Form::AuthorizedTask:
        // The callback pointer alone picks between the two selectors. The choice also changes how
        // the call travels, since AgentOperations::isOneWay lists only the one with the callback.
        return callback ? AgentSelector::authExecuteTaskWithCallback.name() : AgentSelector::authExecuteTask.name();
    default:
        return selector;
    }
}

Result<void> AgentCall::checkShape() const
{
    if (form == Form::Task || form == Form::AuthorizedTask)
        return {};   // the task operations' arguments are the call's own fields
    const auto operation = VSMDWKServerProtocol::operation(selector);
    if (!operation)
        return {};
    const QString name = QString::fromLatin1(selector);
    // Captures `name` by reference, so the lambda must not outlive this function.
    const auto refuse = [&name](const QString &why) { return Result<void>(Failure{name + QStringLiteral(" ") + why}); };
    // How many of obj1 and obj2 carry something: a value left out is an invalid QVariant.
    const int given = obj2.isValid() ? 2 : obj1.isValid() ? 1 : 0;
    // Refuses a mismatch in both directions; past this point the flag and the operation's shape
    // agree.
    if (backChannelArgument != (operation->shape == Shape::BackChannel))
        return refuse(backChannelArgument ? QStringLiteral("takes no console object") : QStringLiteral("takes the console's object"));
    switch (form) {
    case Form::Execute:
    case Form::Fetch:
        switch (operation->shape) {
        // `given` is the highest place used, not a tally: obj2 set with obj1 unset counts as 2, so
        // an operation of one argument refuses it.
        case Shape::Values:
            if (given > operation->argumentCount())
                return refuse(QStringLiteral("takes %1 values, %2 given").arg(operation->argumentCount()).arg(given));
            return {};
        // The console's object takes the last argument. With two arguments, obj1 alone passes (1 >
        // 1 is false) and a set obj2 is refused (2 > 1).
        case Shape::BackChannel:
            if (given > operation->argumentCount() - 1)
                return refuse(QStringLiteral("takes %1 values before the console's object").arg(operation->argumentCount() - 1));
            return {};
        case Shape::WithSettings:
            // Without rights: no credentials, then the settings.
            if (form == Form::Execute && !(obj1.isValid() && !obj1.isNull()) && obj2.typeId() == QMetaType::QVariantMap)
                return {};
            return refuse(QStringLiteral("takes credentials or none, then its settings"));
        case Shape::CredentialsAlone:
            return refuse(QStringLiteral("takes an administrator's credentials"));
        // These leave only the inner switch and meet the shared refusal below it.
        case Shape::Connection:
        case Shape::Task:
        case Shape::CredentialCheck:
            break;
        }
        return refuse(QStringLiteral("is not a request of the remote calls"));
    case Form::Authorized:
        if (operation->shape == Shape::WithSettings)
            return {};
        // The credentials are not fields of the call, so any obj1 or obj2 would be one value too
        // many.
        if (operation->shape == Shape::CredentialsAlone)
            return given == 0 ? Result<void>() : refuse(QStringLiteral("takes the credentials alone"));
        return refuse(QStringLiteral("takes no credentials"));
    // Already answered at the top; listed so that the switch names each form without a default.
    case Form::Task:
    case Form::AuthorizedTask:
        break;
    }
    return {};
}
