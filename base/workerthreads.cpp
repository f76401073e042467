#include "workerthreads.h"

#include "servicethread.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace {
constexpr auto kPoolIdleEnd = std::chrono::seconds(5);   // a pooled thread without work this long ends
}

std::shared_ptr<WorkerThreads> WorkerThreads::create(int poolLimit, const QString &poolName)
{
    if (poolLimit <= 0)
        poolLimit = std::max(4, int(std::thread::hardware_concurrency()));
    return std::shared_ptr<WorkerThreads>(new WorkerThreads(poolLimit, poolName));
}

bool WorkerThreads::start(const QString &name, std::function<void()> body)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_shutDown)
            return false;
        ++m_running;
    }
    auto self = shared_from_this();
    try {
        std::thread([self, name, body = std::move(body)]() mutable {
            setCurrentThreadName(name);
            body();
            body = nullptr;   // what the body held goes before the thread counts as ended
            std::scoped_lock lock(self->m_mutex);
            --self->m_running;
            self->m_ended.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        std::scoped_lock lock(m_mutex);
        --m_running;
        m_ended.notify_all();
        return false;
    }
    return true;
}

bool WorkerThreads::run(std::function<void()> body)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_shutDown)
            return false;
        ++m_running;
        m_queue.push_back(std::move(body));
        // An idle thread takes it; otherwise a new one, within the limit, or the next one free.
        if (qsizetype(m_queue.size()) <= m_idle || m_pooled >= m_poolLimit) {
            m_work.notify_one();
            return true;
        }
        ++m_pooled;
    }
    try {
        std::thread([self = shared_from_this()] { self->poolLoop(); }).detach();
    } catch (const std::system_error &) {
        std::scoped_lock lock(m_mutex);
        --m_pooled;
        if (m_pooled > 0)
            return true;   // a pooled thread takes it later
        m_queue.pop_back();
        --m_running;
        m_ended.notify_all();
        return false;
    }
    return true;
}

void WorkerThreads::poolLoop()
{
    setCurrentThreadName(m_poolName);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_work.wait_for(lock, kPoolIdleEnd, [this] { return !m_queue.empty() || m_shutDown; });
        --m_idle;
        if (m_queue.empty()) {   // idle too long, or shutting down with nothing left
            --m_pooled;
            m_ended.notify_all();
            return;
        }
        std::function<void()> body = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        body();
        body = nullptr;   // what the work held goes before it counts as ended
        lock.lock();
        --m_running;
        m_ended.notify_all();
    }
}

void WorkerThreads::shutDown()
{
    std::scoped_lock lock(m_mutex);
    m_shutDown = true;
    m_work.notify_all();
}

bool WorkerThreads::waitForAll(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, limit, [this] { return m_running == 0 && (!m_shutDown || m_pooled == 0); });
}

WorkerThreads::Load WorkerThreads::load() const
{
    std::scoped_lock lock(m_mutex);
    return Load{m_running, m_pooled};
}
