#pragma once

#include "result.h"

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

/// The process's connection to the Avahi daemon: one client on one threaded poll (the thread
/// "avahi-poll", on which every Avahi callback runs). Made on first use and shared by every
/// service and browser; when the daemon goes away the connection is marked failed, its users
/// hear of it, and the next acquire() makes a new one.
///
/// Rules for users: Avahi objects are created, used and freed only while the poll lock is held
/// (Lock from any other thread; callbacks already hold it). The connection must never be
/// released on the poll thread, so users keep their shared pointer until they are destroyed or
/// start over on their own thread.
class AvahiSession final
{
public:
    /// The shared connection, made when there is none (or the last one failed). A Failure says
    /// why there is none: no system bus, no daemon. Any thread except the poll thread.
    static Result<std::shared_ptr<AvahiSession>> acquire();

    ~AvahiSession();
    AvahiSession(const AvahiSession &) = delete;
    AvahiSession &operator=(const AvahiSession &) = delete;

    /// Holds the poll lock for its lifetime; not on the poll thread.
    class Lock
    {
    public:
        explicit Lock(AvahiSession &session);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        AvahiSession &m_session;
    };

    /// Under the lock. Null once the connection failed.
    AvahiClient *client() const { return m_failed ? nullptr : m_client; }
    const AvahiPoll *poll() const;
    bool failed() const { return m_failed; }

    /// Called on the poll thread, under the lock, when the daemon goes away; the client's objects
    /// are gone with it, so a listener drops its pointers to them without freeing them. Add and
    /// remove under the lock.
    using FailureListener = std::function<void(const Failure &why)>;
    int addFailureListener(FailureListener listener);
    void removeFailureListener(int id);

    /// The text of an Avahi error code, as our failures carry it.
    static QString errorText(int error);

private:
    AvahiSession() = default;
    static void clientChanged(AvahiClient *client, AvahiClientState state, void *userdata);

    AvahiThreadedPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    std::atomic<bool> m_failed{false};
    std::map<int, FailureListener> m_listeners;   // under the lock
    int m_nextListener = 1;
};

/// Avahi wants "_mendwick._tcp" and "local"; DNS-SD programs write the trailing dot.
inline QByteArray withoutTrailingDot(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.endsWith('.'))
        bytes.chop(1);
    return bytes;
}
