#pragma once

#include <chrono>
#include <memory>
#include <thread>

class ServingQueue;

/// The process's serving threads ("remote-serve"): a bounded pool that runs strands (a
/// connection's ServingQueue), one item of one strand at a time per thread, taking the strands
/// that have work in turn. Threads start when a strand waits and none is free, up to
/// threadLimit() (the processors, 4 to 16); they end after a few seconds without work, and all
/// of them once the last user lets go.
///
/// Past threadLimit() the pool grows only when it must, up to kMaxThreads in all: a served
/// operation that waits long on purpose (RemoteServer::LongWait) does not count against the
/// limit while it waits, so another thread starts in its place at once; and when strands have
/// waited a moment (kStall) while every thread is busy and none finished anything, one more
/// thread starts. So long operations, even as many as the limit, never starve the other
/// connections. Threads beyond the limit end like the others once idle. Ended threads are
/// joined (by the next one to end, or by waitForAllThreads()), never left detached.
class ServingPool final
{
public:
    static std::shared_ptr<ServingPool> shared();
    ~ServingPool();
    ServingPool(const ServingPool &) = delete;
    ServingPool &operator=(const ServingPool &) = delete;

    /// Queues a strand that has work and is not queued or running now. Any thread.
    void schedule(std::shared_ptr<ServingQueue> strand);
    /// Instead of schedule(), from the pool thread that reads `strand`'s connection while idle
    /// (ServingQueue::readWhileIdle()): that thread serves the strand as soon as it stops reading,
    /// without the ready queue. Only for the first request it reads, and only while no other
    /// strand waits for a thread; false otherwise.
    bool takeDirect(const ServingQueue *strand);

    /// Marks the calling pool thread as waiting; does nothing on another thread.
    static void beginLongWait();
    static void endLongWait();

    /// Hands over a thread of the layer's own (an I/O or client thread) that is ending but
    /// cannot be joined where it was owned, because its owner was let go on that very thread.
    /// It is joined like a serving thread, and waitForAllThreads() waits for it too. The thread
    /// must call endThread() as its last step.
    static void adoptEndingThread(std::thread thread);
    /// The last step of every thread of the layer's own: lets go of its OpenSSL state and, when
    /// it was adopted, counts it as ended.
    static void endThread();

    /// Waits, at most `limit`, until every serving thread of the process (of any pool) has
    /// ended and been joined. True when none is left.
    static bool waitForAllThreads(std::chrono::milliseconds limit);

    /// Pool threads alive now (for tests and diagnostics).
    int threadCount() const;

    static int threadLimit();
    static constexpr int kMaxThreads = 128;

    struct State;   // shared with the threads

private:
    ServingPool();
    std::shared_ptr<State> m_state;   // shared with the threads, which end by themselves
};
