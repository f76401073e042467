#pragma once

#include "remoteobject.h"
#include "remoteproxy.h"
#include "synchronized.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class RemoteConnection;
class VSErrorCallback;

/// The state machine of one client's connection to its agent, without a thread of its own:
/// its states and transitions, each one step under one lock. The client (VSService) does the
/// work each transition asks for (connecting, logging, notices, timers); this class holds only
/// what the transitions decide on, so that "connected", the proxy and the attempt under way
/// always change together and a reader never sees one without the other.
///
/// An attempt is connecting (one piece of work on the console's connecting pool), then serving
/// (the remote layer serves the agent's calls while the client counts as connected), then ended
/// (by the connection's end, clearing the connected flag or a disconnect; exactly one caller
/// takes it to ended and finishes it). A finished attempt that nothing replaced arms one
/// reconnect; an invalidation starts a new epoch, and attempts of an earlier one arm none. A
/// pending reconnect and a pending configuration time-out are named by generations: bumping one
/// drops what was armed before. Thread-safe.
class ClientConnection final
{
public:
    /// One connection attempt and, once it succeeded, the connection it serves.
    struct Attempt
    {
        enum class Phase { Connecting, Serving, Ended };

        quint64 epoch = 0;
        std::atomic<Phase> phase{Phase::Connecting};
        std::atomic<bool> stopped{false};
        std::atomic<bool> endWanted{false};              // to end as soon as it serves
        std::atomic<bool> keyRefused{false};             // the workstation showed another key than pinned
        std::atomic<bool> superseded{false};
        std::atomic<int> ways{0};                        // connections tried; only the last one's end counts
        std::weak_ptr<VSErrorCallback> errorCallback;
        std::mutex mutex;                                // guards `connection`
        std::unique_ptr<RemoteConnection> connection;

        ~Attempt();
        /// Whether this caller moved the attempt from `from` to Ended (and so must finish it).
        bool claimEnd(Phase from) { return phase.compare_exchange_strong(from, Phase::Ended); }
        /// Closes the connection (pending calls fail at once); the attempt counts as stopped.
        void stop();
        /// Keeps the connection the attempt made.
        void keep(std::unique_ptr<RemoteConnection> made);
        /// Lets the connection go; it is destroyed outside the lock.
        void drop();
    };

    /// What a reader sees of the machine, as one picture.
    struct View
    {
        bool connected = false;
        bool runLoopRunning = false;   // an attempt serves, or has not yet finished after serving
        RemoteProxyPtr proxy;          // the agent's root proxy while an attempt holds a connection
    };

    /// `errorCallback`: the console's, used until an attempt brings another one; may be null.
    explicit ClientConnection(const std::shared_ptr<VSErrorCallback> &errorCallback = {});
    ~ClientConnection();
    ClientConnection(const ClientConnection &) = delete;
    ClientConnection &operator=(const ClientConnection &) = delete;

    View view() const;
    /// The console's error callback the last attempt was started with (else the one given at
    /// construction).
    std::shared_ptr<VSErrorCallback> errorCallback() const;

    // ---- attempts ------------------------------------------------------------------------
    /// A new attempt of the current epoch, now the client's; null while one is under way.
    std::shared_ptr<Attempt> begin(const std::shared_ptr<VSErrorCallback> &errorCallback);
    /// The attempt never ran (its work was refused): the client has none under way again.
    void abandon(const std::shared_ptr<Attempt> &attempt);
    /// The attempt reached its agent: its proxy is the client's. False when the attempt is no
    /// longer the client's.
    bool adoptProxy(const std::shared_ptr<Attempt> &attempt, RemoteProxyPtr proxy);
    /// The attempt's connection works: connected and serving, and the new connection may ask
    /// for the update count once more. False, and nothing marked, when the attempt is no longer
    /// the client's (a disconnect took it while it connected).
    bool markServing(const std::shared_ptr<Attempt> &attempt);
    /// Sets the connected flag only; clearing it returns the attempt under way, which the
    /// caller then ends.
    std::shared_ptr<Attempt> setConnected(bool connected);
    /// Takes the attempt to ended. Returns whether its end arms a reconnect (nothing replaced it).
    bool end(const std::shared_ptr<Attempt> &attempt);
    /// Drops the pending reconnect and time-out, clears the flag and the proxy, and returns the
    /// attempt under way for the caller to stop and end.
    std::shared_ptr<Attempt> disconnect();
    /// Starts a new epoch (attempts of the last one arm no reconnect) and drops the pending
    /// reconnect and time-out. Whether a connection or an attempt is still there to disconnect.
    bool invalidate();
    quint64 epoch() const;

    // ---- timers --------------------------------------------------------------------------
    /// Arms a reconnect for an attempt of `epoch`: its generation, or none when connected or
    /// when the client was invalidated since.
    std::optional<quint64> armReconnect(quint64 epoch);
    /// The reconnect of `generation` is due: whether it still stands and the client neither
    /// connected nor connects meanwhile. It is spent either way.
    bool takeReconnect(quint64 generation);
    /// Arms the configuration time-out: its generation. Any later one, or dropTimeout(), drops it.
    quint64 armTimeout();
    /// The time-out of `generation` is due: whether it still stands. It is spent either way.
    bool takeTimeout(quint64 generation);
    void dropTimeout();

    // ---- marks ---------------------------------------------------------------------------
    /// Whether this connection's configuration has not yet asked for the update count; it has now.
    bool firstUpdateCountAsk();
    void setGoodbye();
    /// Whether the last invalidation came from the agent's goodbye; clears the mark.
    bool takeGoodbye();
    /// The one back-channel object of the client: the one kept, else `made`, kept from now on.
    RemoteObjectPtr keepRemoteSelf(const RemoteObjectPtr &made);
    RemoteObjectPtr remoteSelf() const;

private:
    struct State
    {
        std::shared_ptr<Attempt> attempt;               // the attempt under way, if any
        RemoteProxyPtr proxy;
        std::weak_ptr<VSErrorCallback> errorCallback;   // the console's; the last one used
        RemoteObjectPtr remoteSelf;                     // what the agent calls processConfiguration: on
        quint64 epoch = 0;                              // bumped by invalidate()
        quint64 reconnectGeneration = 0;                // bumped to drop the pending reconnect
        quint64 timeoutGeneration = 0;                  // bumped to drop the configuration time-out
        bool connected = false;
        bool runLoopRunning = false;
        bool updateCountAsked = false;                  // this connection's configuration asked for the count
        bool goodbye = false;                           // the agent said goodbye before the last invalidation
    };
    Synchronized<State> m_state;
};
