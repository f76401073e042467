/*
 * Keeps requests in arrival order and hands them out one at a time, in one of two ways. A queue
 * made by strand() belongs to the pool: push() gets it scheduled, and a pool thread then calls
 * runOne() once per turn for as long as it returns true. A queue without a pool is emptied by
 * threads that block in pop(). One mutex guards both ways, and after close() new items are dropped
 * on arrival.
 */
#include "servingqueue_p.h"

#include "connectioncore_p.h"
#include "servingpool_p.h"

#include <algorithm>
#include <optional>


void ServingQueue::push(Item &&item)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_closed)
            return;
        appendLocked(std::move(item));
        if (m_pool) {
            if (m_scheduled)
                return;   // the pool serves it after the items before it
            // Stays true while the strand is queued or running, until runOne() returns false, so
            // two threads never hold the strand at once.
            m_scheduled = true;
            if (m_pool->takeDirect(this))
                return;   // the pool thread reading for this strand serves it next
            lock.unlock();
            m_pool->schedule(shared_from_this());
            return;
        }
    }
    m_changed.notify_one();
}

namespace {
thread_local const void *t_owner = nullptr;
} // namespace

std::shared_ptr<ServingQueue> ServingQueue::strand(ServeItem serve, const void *owner)
{
    auto queue = std::make_shared<ServingQueue>();
    queue->m_serve = std::move(serve);
    queue->m_owner = owner;
    queue->m_pool = ServingPool::shared();
    return queue;
}

const void *ServingQueue::currentOwner()
{
    return t_owner;
}

bool ServingQueue::runOne()
{
    std::optional<Item> item;
    {
        std::scoped_lock lock(m_mutex);
        // discard() or close() may have emptied a strand that was already scheduled.
        if (m_closed || emptyLocked()) {
            m_scheduled = false;
            return false;
        }
        if (m_first) {
            item.emplace(std::move(*m_first));
            m_first.reset();
        } else {
            item.emplace(takeFrontLocked());
        }
        // Set under the lock that took the item out, so waitUntilIdle() cannot miss an item
        // between queue and service.
        m_running = true;
        // The same connection as last time, most often: no new weak reference then.
        if (!item->ended && (m_connection.owner_before(item->connection) || item->connection.owner_before(m_connection)))
            m_connection = item->connection;
    }
    const void *outer = t_owner;
    t_owner = m_owner;
    ConnectionCore::setServingOnPool(true);
    // Runs without the lock, so push(), close() and discard() go on meanwhile.
    const bool goOn = m_serve(*item);
    ConnectionCore::setServingOnPool(false);
    t_owner = outer;
    item.reset();   // its request and connection are let go before the strand counts as idle
    if (!goOn)
        close();
    std::scoped_lock lock(m_mutex);
    m_running = false;
    if (m_idleWaiters > 0)
        m_idle.notify_all();
    // Checked and cleared under one lock: a concurrent push() either adds its item before this
    // check or finds the flag down and schedules the strand again.
    if (m_closed || emptyLocked()) {
        m_scheduled = false;
        return false;
    }
    return true;
}

void ServingQueue::appendLocked(Item &&item)
{
    // Only an empty queue fills m_first. After A, B, C and one take, D goes behind C, although
    // m_first is free.
    if (emptyLocked())
        m_first.emplace(std::move(item));
    else
        m_items.push_back(std::move(item));
}

ServingQueue::Item ServingQueue::takeFrontLocked()
{
    if (m_first) {
        Item item = std::move(*m_first);
        m_first.reset();
        return item;
    }
    Item item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

IdleRead ServingQueue::readWhileIdle(int wake, std::chrono::milliseconds timeout)
{
    std::shared_ptr<ConnectionCore> connection;
    {
        std::scoped_lock lock(m_mutex);
        if (m_closed)
            return IdleRead::NotRead;
        connection = m_connection.lock();
    }
    // Called without the lock, because a request read here may come back through push() on this
    // thread.
    return connection ? connection->readWhileIdle(wake, timeout) : IdleRead::NotRead;
}

void ServingQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    ++m_idleWaiters;
    // Waits for the item being served, not for queued ones; called from within that item it would
    // never return.
    m_idle.wait(lock, [this] { return !m_running; });
    --m_idleWaiters;
}

bool ServingQueue::waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    ++m_idleWaiters;
    const bool idle = m_idle.wait_until(lock, deadline, [this] { return !m_running; });
    --m_idleWaiters;
    return idle;
}

ServingQueue::Pop ServingQueue::pop(Item *item, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Closing wins over an interrupt, an interrupt over an item, and a queued item over a
        // deadline already past.
        if (m_closed)
            return Pop::Closed;
        if (m_interrupted) {
            m_interrupted = false;
            return Pop::Interrupted;
        }
        if (!emptyLocked()) {
            *item = takeFrontLocked();
            return Pop::Item;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Pop::TimedOut;
        // Bounded slices: a far deadline must not overflow the clock conversion inside wait.
        m_changed.wait_until(lock, std::min(deadline, now + std::chrono::hours(1)));
    }
}

void ServingQueue::interrupt()
{
    {
        std::scoped_lock lock(m_mutex);
        // Stays set until a pop() consumes it, so an interrupt that comes before the wait is not
        // lost; several in a row count as one.
        m_interrupted = true;
    }
    m_changed.notify_all();
}

void ServingQueue::close()
{
    std::deque<Item> dropped;   // let go outside the lock
    std::optional<Item> first;
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
        dropped.swap(m_items);
        first.swap(m_first);
    }
    m_changed.notify_all();
}

bool ServingQueue::isClosed() const
{
    std::scoped_lock lock(m_mutex);
    return m_closed;
}

void ServingQueue::discard(const ConnectionCore *connection)
{
    std::deque<Item> dropped;
    std::optional<Item> first;
    {
        std::scoped_lock lock(m_mutex);
        if (m_first && m_first->connection.get() == connection)
            first.swap(m_first);   // the rest, if any, stays in order behind an empty m_first
        // Keeps the order of the others: discarding a from a1 b1 a2 b2 leaves b1 b2.
        auto keep = std::stable_partition(m_items.begin(), m_items.end(),
                                          [connection](const Item &i) { return i.connection.get() != connection; });
        std::move(keep, m_items.end(), std::back_inserter(dropped));
        m_items.erase(keep, m_items.end());
    }
}
