#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/// A long-lived named thread with interruptible waits. The body checks stopRequested() and
/// sleeps only through pauseFor(), which a stop request cuts short. The destructor requests a
/// stop and joins, so the thread never outlives its owner.
class ServiceThread
{
public:
    ServiceThread(QString name, std::function<void(ServiceThread &)> body);
    ~ServiceThread();

    ServiceThread(const ServiceThread &) = delete;
    ServiceThread &operator=(const ServiceThread &) = delete;

    /// Idempotent; any thread.
    void requestStop();
    bool stopRequested() const;
    /// Sleeps up to `span`; false when woken by a stop request.
    bool pauseFor(std::chrono::milliseconds span);
    /// Wakes a pauseFor() without stopping (for "work is waiting").
    void wake();
    /// Joins the thread; must not be called from the thread itself.
    void join();
    const QString &name() const { return m_name; }

private:
    QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_woken = false;
    std::thread m_thread;   // declared last: started after the state above exists
};

/// Names the calling thread (visible in top -H and gdb); Linux keeps 15 bytes.
void setCurrentThreadName(const QString &name);
