#include "servingqueue_p.h"

#include "connectioncore_p.h"

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

ServingQueue::ServingQueue() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ServingQueue::~ServingQueue()
{
    if (m_wake >= 0)
        ::close(m_wake);
}

void ServingQueue::signalLocked()
{
    if (m_polling && !m_signalled) {
        m_signalled = true;
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }
}

bool ServingQueue::tryPop(Item *item)
{
    std::scoped_lock lock(m_mutex);
    if (m_closed || m_items.empty())
        return false;
    *item = std::move(m_items.front());
    m_items.pop_front();
    return true;
}

bool ServingQueue::beginPolling()
{
    std::scoped_lock lock(m_mutex);
    if (m_closed || m_interrupted || !m_items.empty())
        return false;
    m_polling = true;
    m_signalled = false;
    return true;
}

void ServingQueue::endPolling()
{
    std::scoped_lock lock(m_mutex);
    m_polling = false;
    if (m_signalled) {
        quint64 drained;
        [[maybe_unused]] const auto read = ::read(m_wake, &drained, sizeof drained);
        m_signalled = false;
    }
}

void ServingQueue::push(Item item)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_closed)
            return;
        m_items.push_back(std::move(item));
        signalLocked();
    }
    m_changed.notify_one();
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
        signalLocked();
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
        signalLocked();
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
