/*
 * Keeps one client's connection state behind a single lock and hands out attempts as shared
 * pointers, which the callers run, stop and end. begin() installs an attempt, adoptProxy() and
 * markServing() record what it reached, and end() or disconnect() takes it out again. adoptProxy()
 * and markServing() first compare the caller's attempt with the installed one, so a late thread
 * whose attempt was taken away cannot mark the client connected. Timers are plain numbers: a due
 * timer hands back the generation it was armed with, and a mismatch means it was dropped.
 */
#include "clientconnection.h"

#include "remoteconnection.h"

ClientConnection::Attempt::~Attempt() = default;

void ClientConnection::Attempt::stop()
{
    // Set before the lock is taken: a connection kept earlier is closed below, and a thread that
    // keeps one later can already see the flag.
    stopped = true;
    std::scoped_lock lock(mutex);
    if (connection)
        connection->close();
}

void ClientConnection::Attempt::keep(std::unique_ptr<RemoteConnection> made)
{
    std::scoped_lock lock(mutex);
    connection = std::move(made);
}

void ClientConnection::Attempt::drop()
{
    std::unique_ptr<RemoteConnection> gone;
    {
        std::scoped_lock lock(mutex);
        gone = std::move(connection);
    }
    // destroyed outside the lock: closing never waits for the other threads
}

ClientConnection::ClientConnection(const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    m_state.withLock([&](State &state) { state.errorCallback = errorCallback; });
}

ClientConnection::~ClientConnection()
{
    // Every thread holds the client, so none runs any more; what is left is closed here.
    const auto attempt = m_state.withLock([](State &state) {
        state.connected = false;
        return state.attempt;
    });
    if (attempt)
        attempt->stop();
}

ClientConnection::View ClientConnection::view() const
{
    return m_state.withLock([](const State &state) { return View{state.connected, state.runLoopRunning, state.proxy}; });
}

std::shared_ptr<VSErrorCallback> ClientConnection::errorCallback() const
{
    // Null when none was given or when the console's callback is gone, since the state holds it
    // weakly.
    return m_state.withLock([](const State &state) { return state.errorCallback.lock(); });
}

std::shared_ptr<ClientConnection::Attempt> ClientConnection::begin(const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->errorCallback = errorCallback;
    const bool begun = m_state.withLock([&](State &state) {
        // A stopped attempt may still be installed because its thread has not reached end() yet;
        // it does not block a new one.
        if (state.attempt && !state.attempt->stopped)
            return false;   // an attempt is under way; it ends in a connection or a reconnect
        attempt->epoch = state.epoch;
        // Tells the old attempt's end() that a successor exists, so that it neither arms a
        // reconnect nor clears the successor's running mark.
        if (state.attempt)
            state.attempt->superseded = true;
        state.attempt = attempt;
        state.errorCallback = errorCallback;
        return true;
    });
    return begun ? attempt : nullptr;
}

void ClientConnection::abandon(const std::shared_ptr<Attempt> &attempt)
{
    m_state.withLock([&](State &state) {
        // Compared first, so a successor installed meanwhile stays.
        if (state.attempt == attempt)
            state.attempt.reset();
    });
}

bool ClientConnection::adoptProxy(const std::shared_ptr<Attempt> &attempt, RemoteProxyPtr proxy)
{
    return m_state.withLock([&](State &state) {
        if (state.attempt != attempt)
            return false;
        state.proxy = std::move(proxy);
        return true;
    });
}

bool ClientConnection::markServing(const std::shared_ptr<Attempt> &attempt)
{
    return m_state.withLock([&](State &state) {
        if (state.attempt != attempt)
            return false;
        state.runLoopRunning = true;
        state.connected = true;
        // Makes firstUpdateCountAsk() answer true once more for this connection.
        state.updateCountAsked = false;
        return true;
    });
}

std::shared_ptr<ClientConnection::Attempt> ClientConnection::setConnected(bool connected)
{
    return m_state.withLock([&](State &state) {
        state.connected = connected;
        // The attempt stays installed here; end() takes it out and clears the proxy.
        return connected ? nullptr : state.attempt;
    });
}

bool ClientConnection::end(const std::shared_ptr<Attempt> &attempt)
{
    attempt->phase = Attempt::Phase::Ended;
    m_state.withLock([&](State &state) {
        const bool current = state.attempt == attempt;
        if (current) {
            state.attempt.reset();
            state.proxy.reset();
            state.connected = false;
        } else if (state.attempt) {
            // disconnect() took this attempt out and begin() installed another before it ended, so
            // begin() had nothing to mark and the mark is set here.
            attempt->superseded = true;
        }
        // runLoopRunning belongs to the newest attempt. After a disconnect with no successor this
        // attempt is not current, yet it still has to clear the flag.
        if (current || !attempt->superseded)
            state.runLoopRunning = false;
    });
    return !attempt->superseded;
}

std::shared_ptr<ClientConnection::Attempt> ClientConnection::disconnect()
{
    return m_state.withLock([](State &state) {
        state.connected = false;
        ++state.reconnectGeneration;
        ++state.timeoutGeneration;
        state.proxy.reset();
        // runLoopRunning is left as it is: the attempt may still be unwinding, and its end()
        // clears the flag.
        return std::exchange(state.attempt, nullptr);
    });
}

bool ClientConnection::invalidate()
{
    return m_state.withLock([](State &state) {
        ++state.epoch;   // the attempt that serves now arms no reconnect when it ends
        ++state.reconnectGeneration;
        ++state.timeoutGeneration;
        return state.connected || state.attempt != nullptr;
    });
}

quint64 ClientConnection::epoch() const
{
    return m_state.withLock([](const State &state) { return state.epoch; });
}

std::optional<quint64> ClientConnection::armReconnect(quint64 epoch)
{
    return m_state.withLock([&](State &state) -> std::optional<quint64> {
        // An attempt begun in epoch 3 gets no timer once invalidate() has moved the state to 4.
        if (state.connected || epoch != state.epoch)
            return std::nullopt;
        // Counting up also drops a reconnect armed before: with 5 pending, this returns 6 and the
        // timer holding 5 fails in takeReconnect().
        return ++state.reconnectGeneration;
    });
}

bool ClientConnection::takeReconnect(quint64 generation)
{
    return m_state.withLock([&](State &state) {
        if (generation != state.reconnectGeneration)
            return false;   // dropped, or replaced by a newer one
        // Spent before the answer is known, so a second call with the same generation fails.
        ++state.reconnectGeneration;
        // connected or connecting meanwhile
        return !state.connected && !(state.attempt && !state.attempt->stopped);
    });
}

quint64 ClientConnection::armTimeout()
{
    return m_state.withLock([](State &state) { return ++state.timeoutGeneration; });
}

bool ClientConnection::takeTimeout(quint64 generation)
{
    return m_state.withLock([&](State &state) {
        if (generation != state.timeoutGeneration)
            return false;
        ++state.timeoutGeneration;
        return true;
    });
}

void ClientConnection::dropTimeout()
{
    m_state.withLock([](State &state) { ++state.timeoutGeneration; });
}

bool ClientConnection::firstUpdateCountAsk()
{
    // Reads and sets the mark in one step, so of two threads asking at once just one gets true.
    return m_state.withLock([](State &state) { return !std::exchange(state.updateCountAsked, true); });
}

void ClientConnection::setGoodbye()
{
    m_state.withLock([](State &state) { state.goodbye = true; });
}

bool ClientConnection::takeGoodbye()
{
    return m_state.withLock([](State &state) { return std::exchange(state.goodbye, false); });
}

RemoteObjectPtr ClientConnection::keepRemoteSelf(const RemoteObjectPtr &made)
{
    return m_state.withLock([&](State &state) {
        // Threads may each have made an object before calling; the first one stored wins and the
        // callers get that one back.
        if (!state.remoteSelf)
            state.remoteSelf = made;
        return state.remoteSelf;
    });
}

RemoteObjectPtr ClientConnection::remoteSelf() const
{
    return m_state.withLock([](const State &state) { return state.remoteSelf; });
}
