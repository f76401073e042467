#include "clientstop.h"

#include "clientpaths.h"
#include "processes.h"
#include "useraccount.h"
#include "vslog.h"

#include <QFileInfo>
#include <QString>
#include <QThread>

#include <unistd.h>

namespace {

/// The agent's executable, as its bundle names it.
QString agentName()
{
    return QFileInfo(ClientPaths::kExecutableInBundle).fileName();
}

} // namespace

void ClientStop::stopAgents(std::chrono::milliseconds wait)
{
    uid_t owner = ::getuid();
    if (::geteuid() == 0) {
        const std::optional<UserAccount> console = UserAccount::consoleUser();
        if (!console || console->uid == 0) {
            VSLog::appendLog(QStringLiteral("No user holds the console; no agent was stopped."));
            return;
        }
        // Only that user's processes can be reached from here on.
        if (const Result<void> switched = console->becomeForGood(); !switched) {
            VSLog::appendLog(QStringLiteral("%@; no agent was stopped."), switched.errorText());
            return;
        }
        // Root's home is not that user's to write in: what is logged from here on goes to the
        // user's own log, when there is one (this tool never starts one).
        console->adoptEnvironment();
        owner = console->uid;
    }
    const QList<RunningProcess> agents = Processes::findByName(agentName(), owner);
    if (agents.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Stopping %@ agent(s) of user %@..."), agents.size(), owner);
    Processes::quit(agents);
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!Processes::findByName(agentName(), owner).isEmpty()) {
        if (std::chrono::steady_clock::now() >= end) {
            // An agent that did not end when asked is ended now (only the ones asked: a process
            // started since is not this stop's to end).
            VSLog::appendLog(QStringLiteral("Task %@ timed out. Terminating..."), agentName());
            Processes::forceQuit(agents);
            return;
        }
        QThread::msleep(50);
    }
}
