#include "workerthreads.h"

#include "servicethread.h"

#include <system_error>
#include <thread>

std::shared_ptr<WorkerThreads> WorkerThreads::create()
{
    return std::shared_ptr<WorkerThreads>(new WorkerThreads);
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

void WorkerThreads::shutDown()
{
    std::scoped_lock lock(m_mutex);
    m_shutDown = true;
}

bool WorkerThreads::waitForAll(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, limit, [this] { return m_running == 0; });
}

int WorkerThreads::running() const
{
    std::scoped_lock lock(m_mutex);
    return m_running;
}
