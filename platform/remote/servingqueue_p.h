#pragma once

#include "remotemessage.h"
#include "remoteobject.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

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

/// The requests that wait for a serving thread, in arrival order: all connections of a server
/// share one, a client connection has its own. A connection's end is queued after its last
/// request, so that it is reported once, in order, on the serving thread. Thread-safe.
class ServingQueue final
{
public:
    struct Item
    {
        std::shared_ptr<ConnectionCore> connection;
        IncomingRequest request;
        bool ended = false;   // the connection ended; no request
    };
    enum class Pop { Item, TimedOut, Interrupted, Closed };

    /// Dropped when the queue is closed.
    void push(Item item);
    /// Waits for an item until `deadline`, an interrupt() or close().
    Pop pop(Item *item, std::chrono::steady_clock::time_point deadline);
    /// Makes one waiting (or the next) pop() return Interrupted.
    void interrupt();
    /// Drops what waits and makes every pop() return Closed from now on.
    void close();
    bool isClosed() const;
    /// Drops the waiting requests of one connection (the owner closed it).
    void discard(const ConnectionCore *connection);

    /// For a consumer that waits in poll() on a socket as well: tryPop() first, then
    /// beginPolling() (false: something came meanwhile), poll() with wakeDescriptor() among the
    /// descriptors, endPolling().
    bool tryPop(Item *item);
    bool beginPolling();
    void endPolling();
    int wakeDescriptor() const { return m_wake; }

    ServingQueue();
    ~ServingQueue();
    ServingQueue(const ServingQueue &) = delete;
    ServingQueue &operator=(const ServingQueue &) = delete;

private:
    void signalLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    bool m_interrupted = false;
    bool m_closed = false;
    bool m_polling = false;      // the consumer waits in poll(): wake it through m_wake
    bool m_signalled = false;
    int m_wake = -1;             // eventfd
};
