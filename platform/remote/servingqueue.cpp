#include "servingqueue_p.h"

#include "connectioncore_p.h"
#include "servingpool_p.h"

#include <algorithm>


void ServingQueue::push(Item item)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_closed)
            return;
        m_items.push_back(std::move(item));
        if (m_pool) {
            if (m_scheduled)
                return;   // the pool serves it after the items before it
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
    Item item;
    {
        std::scoped_lock lock(m_mutex);
        if (m_closed || m_items.empty()) {
            m_scheduled = false;
            return false;
        }
        item = std::move(m_items.front());
        m_items.pop_front();
        m_running = true;
        if (!item.ended)
            m_connection = item.connection;
    }
    const void *outer = t_owner;
    t_owner = m_owner;
    ConnectionCore::setServingOnPool(true);
    const bool goOn = m_serve(item);
    ConnectionCore::setServingOnPool(false);
    t_owner = outer;
    item = Item();   // its request and connection are let go before the strand counts as idle
    if (!goOn)
        close();
    std::scoped_lock lock(m_mutex);
    m_running = false;
    m_idle.notify_all();
    if (m_closed || m_items.empty()) {
        m_scheduled = false;
        return false;
    }
    return true;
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
    return connection ? connection->readWhileIdle(wake, timeout) : IdleRead::NotRead;
}

void ServingQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running; });
}

ServingQueue::Pop ServingQueue::pop(Item *item, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_closed)
            return Pop::Closed;
        if (m_interrupted) {
            m_interrupted = false;
            return Pop::Interrupted;
        }
        if (!m_items.empty()) {
            *item = std::move(m_items.front());
            m_items.pop_front();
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
        m_interrupted = true;
    }
    m_changed.notify_all();
}

void ServingQueue::close()
{
    std::deque<Item> dropped;   // let go outside the lock
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
        dropped.swap(m_items);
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
    {
        std::scoped_lock lock(m_mutex);
        auto keep = std::stable_partition(m_items.begin(), m_items.end(),
                                          [connection](const Item &i) { return i.connection.get() != connection; });
        std::move(keep, m_items.end(), std::back_inserter(dropped));
        m_items.erase(keep, m_items.end());
    }
}
