// The console-user watch and the session, sleep, wake and power-off events: an agent keeps its
// service only while its own user holds the console.
#include "appcontroller.h"

#include "sessionmonitor.h"
#include "vsexception.h"
#include "vslog.h"

void AppController::addSessionOperations()
{
}

void AppController::startSessionWatch()
{
    if (m_sessionMonitor)
        return;
    m_sessionMonitor = std::make_unique<SessionMonitor>();
    SessionMonitor *monitor = m_sessionMonitor.get();
    connect(monitor, &SessionMonitor::consoleUserChanged, this, [this](const QString &user) { consoleUserChanged(user); });
    connect(monitor, &SessionMonitor::sessionBecameActive, this, [this] { userLogIn(); });
    connect(monitor, &SessionMonitor::sessionResignedActive, this, [this] { userLogOut(); });
    connect(monitor, &SessionMonitor::willSleep, this, [this] { systemSleep(); });
    connect(monitor, &SessionMonitor::didWake, this, [this] { systemWake(); });
    connect(monitor, &SessionMonitor::willPowerOff, this, [this] { systemShutdown(); });
    if (!monitor->start()) {
        // The agent runs on; only the rule that the console user's agent alone serves is lost.
        VSLog::appendLog(QStringLiteral("Unable to watch the console user: no session manager answers."));
        return;
    }
    m_currentConsoleUser = monitor->consoleUser();
    if (!m_originalUser)
        m_originalUser = m_currentConsoleUser.isEmpty() ? std::optional<QString>() : m_currentConsoleUser;
}

void AppController::consoleUserChanged(const QString &user)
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

void AppController::userLogIn()
{
    VSLog::appendLog(QStringLiteral("System event: user logged in."));
    stopService();
    startService();
}

void AppController::userLogOut()
{
    VSLog::appendLog(QStringLiteral("System event: user logged out."));
    stopService();
}

void AppController::systemSleep()
{
    VSLog::appendLog(QStringLiteral("System event: entering sleep mode..."));
    stopService();
}

void AppController::systemWake()
{
    VSLog::appendLog(QStringLiteral("System event: woke from sleep"));
    stopService();
    startService();
}

void AppController::systemShutdown()
{
    VSLog::appendLog(QStringLiteral("System event: shutdown."));
    disconnect();
}

QString AppController::currentConsoleUser() const
{
    return m_currentConsoleUser;
}
