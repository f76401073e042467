#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

/// The console's short-lived threads (connection attempts, fan-out workers, configuration and
/// icon threads, delayed calls), started detached and counted, so that the owner can wait for
/// them with a bound when it shuts down, and a bounded pool for short work that arrives for many
/// workstations at once (configuration refreshes, one-way fan-outs). Each piece of work must hold
/// shared ownership of what it touches; the count only tells when it is done. Held by shared
/// pointers (every running thread keeps the tracker). Thread-safe.
class WorkerThreads final : public std::enable_shared_from_this<WorkerThreads>
{
public:
    /// `poolLimit`: the most pooled threads at once; 0 for the machine's processors (at least 4).
    /// `poolName`: the name of the pooled threads.
    static std::shared_ptr<WorkerThreads> create(int poolLimit = 0, const QString &poolName = QStringLiteral("vs-pool"));

    /// Starts `body` on a new detached thread named `name` (15 bytes show). False, and nothing
    /// runs, after shutDown() or when the system refuses a thread.
    bool start(const QString &name, std::function<void()> body);
    /// Queues `body` for the pool: pieces are taken in the order queued, each by one of at most
    /// the pool's limit of threads (named as created), which start when work waits and no pooled thread is free and
    /// end after a few seconds without work. For work that never waits for other pooled work.
    /// False, and nothing runs, after shutDown() (work queued before it still runs) or when no
    /// pooled thread exists and the system refuses one.
    bool run(std::function<void()> body);

    /// Refuses new threads and new work from now on. Idempotent.
    void shutDown();
    /// Waits until every started thread and every queued piece of work has ended (after
    /// shutDown(), the pooled threads too), at most `limit`; true when none is left.
    bool waitForAll(std::chrono::milliseconds limit);
    struct Load
    {
        int running = 0;   // threads and pieces of pooled work not yet ended
        int pooled = 0;    // pooled threads alive, busy or idle
    };
    /// Both counts at one moment.
    Load load() const;

private:
    WorkerThreads(int poolLimit, const QString &poolName) : m_poolLimit(poolLimit), m_poolName(poolName) {}
    void poolLoop();

    const int m_poolLimit;
    const QString m_poolName;
    mutable std::mutex m_mutex;          // guards the fields below
    std::condition_variable m_ended;
    std::condition_variable m_work;      // pooled work queued, or shutting down
    int m_running = 0;
    bool m_shutDown = false;
    std::deque<std::function<void()>> m_queue;
    int m_pooled = 0;                    // pooled threads alive
    int m_idle = 0;                      // of them, waiting for work
};
