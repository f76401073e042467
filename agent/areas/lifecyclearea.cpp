// Start-up's single-instance rule, the ways out of the process, and the console-user watch: an
// agent keeps its service only while its own user holds the console.
#include "lifecyclearea.h"

#include "agentidentity.h"
#include "distributednotifications.h"
#include "launchcontrol.h"
#include "sessionmonitor.h"
#include "vsexception.h"
#include "vslog.h"
#include "toolrun.h"

#include <QFileInfo>

#include <unistd.h>

LifeCycleArea::LifeCycleArea(std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                             std::shared_ptr<TimeOutRule> timeOuts, Hooks hooks)
    : m_state(std::move(state)),
      m_workers(std::move(workers)),
      m_timeOuts(std::move(timeOuts)),
      m_hooks(std::move(hooks))
{
}

LifeCycleArea::~LifeCycleArea() = default;

void LifeCycleArea::disconnectAllOtherInstances()
{
    VSLog::appendLog(QStringLiteral("Disconnecting other instances of client..."));
    const Result<void> posted = DistributedNotifications::post(
        QStringLiteral("VSMDWKClientDisconnect"), {{QStringLiteral("excluded_pid"), qint64(::getpid())}});
    Q_UNUSED(posted);   // without a session bus there is nobody to tell
    VSLog::appendLog(QStringLiteral("Searching for other instances of client..."));
}

void LifeCycleArea::disconnectUnlessExcluded(const QVariantMap &userInfo)
{
    // Outside input: only a number counts; anything else reads as 0, which every agent obeys.
    const QVariant excluded = userInfo.value(QStringLiteral("excluded_pid"));
    qint64 pid = 0;
    switch (excluded.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        pid = excluded.toLongLong();
        break;
    default:
        break;
    }
    if (pid == qint64(::getpid()))
        return;
    disconnect();
}

void LifeCycleArea::disconnect()
{
    m_timeOuts->run("-[AppController disconnect]", [&] {
        if (!m_state->beginQuitting())
            return;
        VSLog::appendLog(QStringLiteral("Preparing to disconnect..."));
        m_hooks.quitService([this] {
            m_timeOuts->run("-[AppController disconnect]", [&] {
                m_workers->mainThread().postAndWait(m_hooks.hideMenuBar);
            }, TimeOutRule::OnTimeOut::LogOnly);
            m_workers->mainThread().post([this] { terminateProcess(); });
        });
    }, TimeOutRule::OnTimeOut::LogOnly);
}

void LifeCycleArea::terminateProcess()
{
    // The application's loop ends once this hand-off returns; the tear-down that follows
    // writes the quit's last line.
    m_hooks.terminate();
}

void LifeCycleArea::relaunch()
{
    if (m_state->isRelaunching())
        return;
    const QString executable = AgentIdentity::bundledExecutablePath();
    if (executable.isEmpty() || !QFileInfo(executable).isFile()) {
        VSLog::appendLog(QStringLiteral("Unable to relaunch client - %@ doesn't exist."), executable);
        return;
    }
    if (!m_state->beginRelaunching())
        return;
    bool handedOver = false;
    if (const std::optional<QString> unit = LaunchControl::currentSystemdUnit()) {
        // Everything this job started ends with it: a successor of ours would not outlive this
        // agent. The user manager restarts the job instead, once this agent has quit.
        const Result<void> asked = LaunchControl::restartSystemdUnitLater(*unit);
        if (asked)
            handedOver = true;
        else
            VSLog::appendLog(QStringLiteral("%@"), asked.errorText());
    }
    if (!handedOver)
        ToolRun::start(executable, {"-wait"});
    m_state->updateStatus(QStringLiteral("Relaunching..."));
    disconnect();
}

void LifeCycleArea::cancelProcessing()
{
    m_state->setProcessingCancelled(true);
}

// --- the console user and the session ---

void LifeCycleArea::startSessionWatch()
{
    if (m_sessionMonitor)
        return;
    m_sessionMonitor = std::make_unique<SessionMonitor>();
    SessionMonitor *monitor = m_sessionMonitor.get();
    // The monitor goes with this area, and its connections with it.
    QObject::connect(monitor, &SessionMonitor::consoleUserChanged, monitor,
                     [this](const QString &user) { consoleUserChanged(user); });
    QObject::connect(monitor, &SessionMonitor::sessionBecameActive, monitor, [this] { userLogIn(); });
    QObject::connect(monitor, &SessionMonitor::sessionResignedActive, monitor, [this] { userLogOut(); });
    QObject::connect(monitor, &SessionMonitor::willSleep, monitor, [this] { systemSleep(); });
    QObject::connect(monitor, &SessionMonitor::didWake, monitor, [this] { systemWake(); });
    QObject::connect(monitor, &SessionMonitor::willPowerOff, monitor, [this] { systemShutdown(); });
    if (!monitor->start()) {
        // The agent runs on; only the rule that the console user's agent alone serves is lost.
        VSLog::appendLog(QStringLiteral("Unable to watch the console user: no session manager answers."));
        return;
    }
    m_currentConsoleUser = monitor->consoleUser();
    if (!m_originalUser)
        m_originalUser = m_currentConsoleUser.isEmpty() ? std::optional<QString>() : m_currentConsoleUser;
}

void LifeCycleArea::consoleUserChanged(const QString &user)
{
    if (user == m_currentConsoleUser)
        return;
    m_currentConsoleUser = user;
    if (!m_originalUser)
        return;   // started while nobody held the console: switches are not ours to follow
    if (user == *m_originalUser) {
        VSLog::appendLog(QStringLiteral("User logged in: %@"), user);
        userLogIn();
    } else {
        VSLog::appendLog(QStringLiteral("User logged out: %@"), user);
        userLogOut();
    }
}

void LifeCycleArea::userLogIn()
{
    VSLog::appendLog(QStringLiteral("System event: user logged in."));
    m_hooks.stopService();
    m_hooks.startService();
}

void LifeCycleArea::userLogOut()
{
    VSLog::appendLog(QStringLiteral("System event: user logged out."));
    m_hooks.stopService();
}

void LifeCycleArea::systemSleep()
{
    VSLog::appendLog(QStringLiteral("System event: entering sleep mode..."));
    m_hooks.stopService();
}

void LifeCycleArea::systemWake()
{
    VSLog::appendLog(QStringLiteral("System event: woke from sleep"));
    m_hooks.stopService();
    m_hooks.startService();
}

void LifeCycleArea::systemShutdown()
{
    VSLog::appendLog(QStringLiteral("System event: shutdown."));
    disconnect();
}

QString LifeCycleArea::currentConsoleUser() const
{
    return m_currentConsoleUser;
}
