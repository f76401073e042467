/*
 * Puts one check in front of each way of starting a task. Each function first has the argument
 * list rechecked, and only when that passes are the arguments turned into plain texts and handed
 * to the matching VSTask call. A refusal is logged once, in the shared check, and the caller gets
 * that form's refusal value or, from the forms without a result, nothing.
 */
#include "toolrun.h"

#include "vslog.h"

namespace {

/// The check at the start; logs a refusal.
bool mayStart(const QString &tool, const ToolArgumentList &arguments)
{
    // The recheck belongs directly before the start: a path that was fine when the list was built
    // may have changed since.
    const Result<void> still = ToolArguments::recheck(arguments);
    if (!still)
        VSLog::appendLog(QStringLiteral("Refused to run %@: %@"), tool, still.errorText());
    return still.ok();
}

} // namespace

namespace ToolRun {

int terminationCode(const QString &tool, const ToolArgumentList &arguments, Seconds timeout)
{
    return mayStart(tool, arguments) ? VSTask::terminationCodeFromTask(tool, ToolArguments::texts(arguments), timeout) : -1;
}

QByteArray data(const QString &tool, const ToolArgumentList &arguments, Seconds timeout)
{
    return mayStart(tool, arguments) ? VSTask::dataFromTask(tool, ToolArguments::texts(arguments), timeout) : QByteArray();
}

QString text(const QString &tool, const ToolArgumentList &arguments, TextEncoding encoding, Seconds timeout)
{
    return mayStart(tool, arguments) ? VSTask::stringFromTask(tool, ToolArguments::texts(arguments), encoding, timeout)
                                     : QStringLiteral("");
}

void run(const QString &tool, const ToolArgumentList &arguments, Seconds timeout)
{
    if (mayStart(tool, arguments))
        VSTask::runTask(tool, ToolArguments::texts(arguments), timeout);
}

void start(const QString &tool, const ToolArgumentList &arguments)
{
    if (mayStart(tool, arguments))
        VSTask::runTaskAndReturn(tool, ToolArguments::texts(arguments));
}

} // namespace ToolRun
