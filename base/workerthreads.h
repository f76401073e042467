#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/// The console's short-lived threads (connection attempts, fan-out workers, configuration and
/// icon threads, delayed calls), started detached and counted, so that the owner can wait for
/// them with a bound when it shuts down. Each thread must hold shared ownership of what it
/// touches; the count only tells when they are gone. Held by shared pointers (every running
/// thread keeps the tracker). Thread-safe.
class WorkerThreads final : public std::enable_shared_from_this<WorkerThreads>
{
public:
    static std::shared_ptr<WorkerThreads> create();

    /// Starts `body` on a new detached thread named `name` (15 bytes show). False, and nothing
    /// runs, after shutDown() or when the system refuses a thread.
    bool start(const QString &name, std::function<void()> body);

    /// Refuses new threads from now on. Idempotent.
    void shutDown();
    /// Waits until every started thread has ended, at most `limit`; true when none is left.
    bool waitForAll(std::chrono::milliseconds limit);
    int running() const;

private:
    WorkerThreads() = default;

    mutable std::mutex m_mutex;          // guards the fields below
    std::condition_variable m_ended;
    int m_running = 0;
    bool m_shutDown = false;
};
