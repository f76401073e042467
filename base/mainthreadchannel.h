#pragma once

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class ChannelPump;
class QThread;

/// The one way to hand work to the thread of an object the caller knows to be alive (its own
/// object, an owner whose life it shares, or one on the caller's own thread to run later):
/// queues `work` for the thread of `context` and returns at once, also when called there (the
/// work never runs inside the caller's own call). Work posted to one context runs in the order
/// it was posted; once `context` is destroyed, what is still queued for it is dropped unrun.
/// To reach the main thread from a worker that may outlive the object it reports to, use the
/// owner's MainThreadChannel instead. Any thread.
void postTo(QObject *context, std::function<void()> work);

/// The one way from any thread of a program to its main thread. Work handed over runs on the
/// thread of the context object (an object of the main thread), in the order it was handed
/// over, a long queue in parts of a few milliseconds with the thread's event loop running
/// between them; once the channel is closed (or its context is gone) nothing more runs, queued work is
/// dropped, and callers waiting for work wake with `false`. Held by shared pointers: workers and
/// connection threads keep it after its owner has gone, and then only learn that nothing runs
/// any more.
///
/// Thread-safe. Work never runs while a lock of the channel is held.
class MainThreadChannel final : public std::enable_shared_from_this<MainThreadChannel>
{
public:
    /// A channel to the thread of `context`. The owner closes it before the context goes; a
    /// context destroyed first closes it as well.
    static std::shared_ptr<MainThreadChannel> create(QObject *context);
    /// The channel of the application object, for code that has no owner of its own to hand
    /// work to (alerts, helpers of the foundation). Closed when the application object goes;
    /// null before one exists.
    static std::shared_ptr<MainThreadChannel> forApplication();

    ~MainThreadChannel();
    MainThreadChannel(const MainThreadChannel &) = delete;
    MainThreadChannel &operator=(const MainThreadChannel &) = delete;

    /// Queues `work` for the main thread and returns at once (also when called there: the work
    /// never runs inside the caller's own call). False when the channel is closed.
    bool post(std::function<void()> work);
    /// Runs `work` inline when called on the main thread, else queues it without waiting.
    /// False when the channel is closed.
    bool runOrPost(std::function<void()> work);
    /// Runs `work` on the main thread and waits until it has run: inline on the main thread,
    /// queued from any other. False when the channel is closed or closes before the work runs.
    /// Blocks the caller: never from a thread the main thread is waiting for.
    bool postAndWait(std::function<void()> work);
    /// Runs `work` on the main thread once `delay` has passed, unless the channel closes first.
    bool schedule(std::chrono::milliseconds delay, std::function<void()> work);

    /// Ends the channel: nothing queued runs any more and waiting callers wake. Main thread
    /// only (the context's owner calls it before the context goes). Idempotent.
    void close();
    bool isClosed() const;

    /// Whether the caller runs on the context's thread.
    bool onMainThread() const;

    /// Holds back the work of every channel of the application's main thread while it lives:
    /// work handed over meanwhile (from any thread) stays queued and runs, in order, after the
    /// last hold has ended, once the main thread is back in its own event loop. What waits for
    /// an answer on the main thread (a blocking alert) takes one, so that no notification or
    /// answer runs inside the call that waits. Work run inline on the main thread (runOrPost,
    /// postAndWait there) is not held. Main thread only.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };

private:
    friend class ChannelPump;
    explicit MainThreadChannel(QObject *context);
    void drain();                    // main thread
    void resume();                   // any thread: drains again what a hold kept back
    void pumpGone(ChannelPump *pump);   // main thread: the context is being destroyed

    mutable std::mutex m_mutex;                  // guards the three fields below
    ChannelPump *m_pump = nullptr;               // owned by the context; null once closed
    std::deque<std::function<void()>> m_queue;
    bool m_drainPosted = false;
    QThread *const m_thread;                     // the context's thread
};
