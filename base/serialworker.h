#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ServiceThread;

/// One named thread that runs posted jobs one after the other, in the order they were posted.
/// The agent runs every start, stop and restart of its service here, so that no two of them
/// ever overlap, whichever thread asked for them.
///
/// A job may wait with delay(), which cancelDelays() cuts short for good (the agent is quitting).
/// stop() (and destruction) cancels the delays, lets the running job finish, drops the jobs not
/// yet started and joins the thread; jobs posted after it never run. Never stop or destroy the
/// worker from one of its own jobs.
class SerialWorker final
{
public:
    explicit SerialWorker(const QString &name);
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    /// Any thread; returns at once.
    void post(std::function<void()> job);
    /// Idempotent; not from a job of this worker.
    void stop();

    /// Waits `span` on the worker's thread; false at once, or as soon as cancelDelays() is called.
    bool delay(std::chrono::milliseconds span);
    /// Any thread; idempotent. Every running and later delay() returns false.
    void cancelDelays();

    bool isWorkerThread() const;

private:
    void run(ServiceThread &self);

    mutable std::mutex m_mutex;
    std::condition_variable m_delayWake;
    std::deque<std::function<void()>> m_jobs;   // guarded by m_mutex
    bool m_delaysCancelled = false;             // guarded by m_mutex
    bool m_stopped = false;                     // guarded by m_mutex
    std::thread::id m_threadId;                 // set once by the thread, before its first job
    std::unique_ptr<ServiceThread> m_thread;    // declared last: started after the state above
};
