/*
 * Runs posted jobs in order on one ServiceThread. post() queues under m_mutex and then wakes the
 * thread; run() takes one job at a time and executes it with the mutex released, so a job may
 * itself call post() or delay(). stop() closes the queue before it stops and joins the thread.
 */
#include "serialworker.h"

#include "servicethread.h"

#include <thread>

using namespace std::chrono_literals;

SerialWorker::SerialWorker(const QString &name)
{
    // The thread may run before m_thread is assigned, so run() works through `self`.
    m_thread = std::make_unique<ServiceThread>(name, [this](ServiceThread &self) { run(self); });
}

SerialWorker::~SerialWorker()
{
    stop();
}

void SerialWorker::stop()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopped = true;
        m_jobs.clear();
    }
    cancelDelays();
    m_thread->requestStop();
    m_thread->join();
}

void SerialWorker::post(std::function<void()> job)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_stopped)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_thread->wake();
}

bool SerialWorker::delay(std::chrono::milliseconds span)
{
    std::unique_lock lock(m_mutex);
    return !m_delayWake.wait_for(lock, span, [this] { return m_delaysCancelled; });
}

void SerialWorker::cancelDelays()
{
    {
        std::scoped_lock lock(m_mutex);
        m_delaysCancelled = true;
    }
    m_delayWake.notify_all();
}

bool SerialWorker::isWorkerThread() const
{
    std::scoped_lock lock(m_mutex);
    return m_threadId == std::this_thread::get_id();
}

void SerialWorker::run(ServiceThread &self)
{
    {
        std::scoped_lock lock(m_mutex);
        m_threadId = std::this_thread::get_id();
    }
    while (!self.stopRequested()) {
        std::function<void()> job;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        if (job) {
            job();
            continue;
        }
        // A wake() between the empty check and this pause stays flagged and ends the pause at
        // once.
        self.pauseFor(1h);
    }
}
