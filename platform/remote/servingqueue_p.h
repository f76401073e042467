#pragma once

#include "remotemessage.h"
#include "remoteobject.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ConnectionCore;

/// A request that passed the checks (its object and operation exist, the arguments fit) and
/// waits to be served.
struct IncomingRequest
{
    RemoteMessage message;
    RemoteObjectPtr object;
    std::shared_ptr<const RemoteObject::Operation> operation;
    qint64 weight = 0;   // counted against its connection's unserved requests until served
};

class ServingPool;

/// How an idle serving thread's read of a connection ended.
enum class IdleRead {
    NotRead,    // it did not wait: another thread reads, or the connection cannot be read now
    Read,       // input came, or the thread was woken
    TimedOut,   // nothing came in all the time given
};

/// One connection's requests that wait to be served, in arrival order. A connection's end is
/// queued after its last request, so that it is reported once, in order, where requests are
/// served. Thread-safe.
///
/// Served either by a consumer that pops (a client connection's own thread, or its owner in
/// serveFor()), or as a strand on the process's serving pool (strand()): the pool runs its
/// items one at a time, in order, on whichever pool thread is free, and never two at once, while
/// other strands run beside it.
class ServingQueue final : public std::enable_shared_from_this<ServingQueue>
{
public:
    struct Item
    {
        std::shared_ptr<ConnectionCore> connection;
        IncomingRequest request;
        bool ended = false;   // the connection ended; no request
    };
    enum class Pop { Item, TimedOut, Interrupted, Closed };
    /// Serves one item of a strand; false when nothing more of it is to be served (the
    /// connection's end was reported): the strand closes.
    using ServeItem = std::function<bool(Item &item)>;

    /// A strand on the serving pool. `owner` tags it for currentOwner() (e.g. its server).
    static std::shared_ptr<ServingQueue> strand(ServeItem serve, const void *owner);
    /// The owner of the strand whose item the calling thread serves, or null.
    static const void *currentOwner();
    /// Strand: waits until none of its items runs. After close() none starts again, so this
    /// waits for the one under way. Not from inside one of its items.
    void waitUntilIdle();
    /// waitUntilIdle() until `deadline`; whether none runs.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
    /// Pool only: serves the next item; true when more wait (the pool queues it again).
    bool runOne();
    /// Pool only, for an idle thread that served this strand last: reads its connection until
    /// input comes, `wake` is signalled or `timeout` passes (ConnectionCore::readWhileIdle).
    IdleRead readWhileIdle(int wake, std::chrono::milliseconds timeout);

    /// Dropped when the queue is closed. A strand goes to the pool when it was idle.
    void push(Item &&item);
    /// Waits for an item until `deadline`, an interrupt() or close().
    Pop pop(Item *item, std::chrono::steady_clock::time_point deadline);
    /// Makes one waiting (or the next) pop() return Interrupted.
    void interrupt();
    /// Drops what waits and makes every pop() return Closed from now on.
    void close();
    bool isClosed() const;
    /// Drops the waiting requests of one connection (the owner closed it).
    void discard(const ConnectionCore *connection);


    ServingQueue() = default;
    ServingQueue(const ServingQueue &) = delete;
    ServingQueue &operator=(const ServingQueue &) = delete;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // The items in order: the oldest in m_first when it is set (so that a queue that holds one
    // at a time, the most common case, allocates nothing), the rest in m_items.
    std::optional<Item> m_first;
    std::deque<Item> m_items;
    bool emptyLocked() const { return !m_first && m_items.empty(); }
    void appendLocked(Item &&item);
    Item takeFrontLocked();
    bool m_interrupted = false;
    bool m_closed = false;

    // Strands only.
    ServeItem m_serve;
    const void *m_owner = nullptr;
    std::shared_ptr<ServingPool> m_pool;
    bool m_scheduled = false;    // queued on the pool or running there
    bool m_running = false;      // one of its items is being served
    std::weak_ptr<ConnectionCore> m_connection;   // whose requests it served last
    std::condition_variable m_idle;
    int m_idleWaiters = 0;       // threads in waitUntilIdle()
};
