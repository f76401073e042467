#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

/// How the agent answers a console's check of an administrator's name and password (a check on
/// its own, or one that comes with an operation run with administrator rights): every refusal
/// takes the same time, and a peer that failed a few times within a window is refused without
/// asking the system.
struct PasswordCheckRules
{
    /// A refusal answers no sooner than this after the call began, whatever failed (a wrong
    /// password, a user who is no administrator, too many failures): longer than the system's
    /// own delay after a failure, so the time tells nothing.
    std::chrono::milliseconds refusalFloor = std::chrono::seconds(3);
    /// Failures of one peer address (of an IPv6 peer: its /64) within `window` after which its
    /// checks are refused at once.
    int failuresAllowed = 5;
    std::chrono::milliseconds window = std::chrono::minutes(10);
    /// The time the failures are counted by: the steady clock when empty. A test moves its own
    /// past the window instead of waiting for it.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

/// The failed checks of each peer within the window, counted by the peer's address group
/// (PeerAddress::groupOf: an IPv4 address, or the /64 of an IPv6 one). Thread-safe; nothing it
/// calls runs under its lock, so one peer's check never waits for another's log line.
class PasswordCheckLimiter
{
public:
    using Clock = std::chrono::steady_clock;
    /// Writes the line that says a peer is refused for a while (the agent's log by default).
    using RefusalLog = std::function<void(const QString &peer, int failures, std::chrono::seconds window)>;

    explicit PasswordCheckLimiter(PasswordCheckRules rules, RefusalLog log = {});
    const PasswordCheckRules &rules() const { return m_rules; }

    /// Reserves a check for `peer` before the system is asked: the attempt counts as a failure
    /// from now on, so checks sent at once cannot all pass before any of them has failed. False
    /// (nothing reserved) after `failuresAllowed` failures within the window, until the oldest
    /// of them leaves it. The first refusal of such a stretch is logged; the others are not.
    bool reserve(const QString &peer, Clock::time_point now);
    /// The reserved check succeeded: the peer's failures are cleared.
    void succeeded(const QString &peer);

private:
    struct Failures
    {
        std::deque<Clock::time_point> times;   // within the window, oldest first
        bool refusalLogged = false;            // for the stretch in which it is refused now
    };
    // With the lock held: forgets failures older than the window, and peers with none.
    void pruneLocked(Clock::time_point now);

    const PasswordCheckRules m_rules;
    const RefusalLog m_log;
    std::mutex m_mutex;                        // guards m_failures
    QHash<QString, Failures> m_failures;
};

/// A console's password in its wire form (encrypted bytes).
namespace ConsolePassword {

/// The clear password; empty when missing or unreadable.
QString decrypt(const QVariant &encrypted);

} // namespace ConsolePassword
