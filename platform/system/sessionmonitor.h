#pragma once

#include <QObject>
#include <QString>

#include <memory>

/// Who holds the console, and the session, sleep, wake and power-off events of this machine,
/// from systemd-logind over D-Bus (the system bus, or the bus at $MDWK_LOGIND_BUS_ADDRESS).
///
/// The console user is the user of the active session of seat "seat0"; a greeter session (the
/// log-in screen) or no active session counts as nobody (empty text). This process's own session
/// is the one logind gives for its process id, else its user's display session.
///
/// Without logind the process's own user holds the console and no event ever comes.
///
/// Threads: the object delivers its signals on the thread it lives on, which must run an event
/// loop; consoleUser() and ownUser() may be called from any thread. start() and the event
/// handling make short blocking calls to logind (a few seconds at most each).
class SessionMonitor final : public QObject
{
    Q_OBJECT
public:
    explicit SessionMonitor(QObject *parent = nullptr);
    ~SessionMonitor() override;

    /// Connects to logind, reads the console user and subscribes to the events. True when
    /// logind answers; false (and no events) when it does not. Call once.
    bool start();
    bool isWatching() const;

    /// The console user's login name; empty when nobody holds the console.
    QString consoleUser() const;
    /// The login name of the user this process runs as.
    QString ownUser() const;

Q_SIGNALS:
    /// The console user changed; empty when nobody holds it now. Not emitted for no change.
    void consoleUserChanged(const QString &user);
    /// This process's session became the active (foreground) session of its seat, or stopped
    /// being it (another user's session took the seat, or the seat went to the log-in screen).
    void sessionBecameActive();
    void sessionResignedActive();
    void sessionLocked();
    void sessionUnlocked();
    void willSleep();
    void didWake();
    void willPowerOff();

private:
    class Private;
    std::unique_ptr<Private> const d;
};
