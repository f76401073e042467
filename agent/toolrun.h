#pragma once

#include "toolarguments.h"
#include "vstask.h"

#include <memory>

/// How the agent runs a tool as its own user: VSTask's manners, with a command line that is a
/// ToolArgumentList (fixed texts and checked values only, see ToolArgument), so that no
/// operation can hand a tool a console's text unchecked. A path confined to folders
/// (ToolArgument::inside) is checked again immediately before the start; when it has left them
/// the tool does not start: the run is logged as refused ("Refused to run %@: %@") and answers
/// VSTask's value for a refused tool. Tools run with administrator rights go through
/// AdministratorRights::launchAuthTask, which takes the same list.
///
/// Blocks as the VSTask form it stands for; any thread.
namespace ToolRun {

/// VSTask::terminationCodeFromTask: the exit status, -1 when refused.
int terminationCode(const QString &tool, const ToolArgumentList &arguments, Seconds timeout);
/// VSTask::dataFromTask: null when refused.
QByteArray data(const QString &tool, const ToolArgumentList &arguments, Seconds timeout);
/// VSTask::stringFromTask: empty when refused.
QString text(const QString &tool, const ToolArgumentList &arguments, TextEncoding encoding, Seconds timeout);
/// VSTask::runTask with a time-out: waits for the end.
void run(const QString &tool, const ToolArgumentList &arguments, Seconds timeout);
/// VSTask::runTaskAndReturn: starts the tool and returns.
void start(const QString &tool, const ToolArgumentList &arguments);

} // namespace ToolRun
