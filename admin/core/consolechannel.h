#pragma once

#include "consolenotification.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class ChannelPump;
class QThread;

/// The way from any thread of the console to its main thread, for as long as the console lives.
/// Work handed over runs on the thread of the context object (the console core, on the main
/// thread), in the order it was handed over; once the console has closed the channel nothing
/// more runs, queued work is dropped, and callers waiting for work wake with `false`. Held by
/// shared pointers: client objects, connection threads and workers keep it after the console
/// has gone, and then only learn that nothing runs any more.
///
/// Thread-safe. Work never runs while a lock of the channel is held.
class ConsoleChannel final : public std::enable_shared_from_this<ConsoleChannel>
{
public:
    /// `context` lives on the main thread; the channel must be closed before it goes.
    static std::shared_ptr<ConsoleChannel> create(QObject *context);
    ~ConsoleChannel();
    ConsoleChannel(const ConsoleChannel &) = delete;
    ConsoleChannel &operator=(const ConsoleChannel &) = delete;

    /// Queues `work` for the main thread and returns at once (also when called there). False
    /// when the channel is closed.
    bool post(std::function<void()> work);
    /// Runs `work` on the main thread and waits until it has run: inline on the main thread,
    /// queued from any other. False when the channel is closed or closes before the work runs.
    /// Blocks the caller: never from a thread the main thread is waiting for.
    bool postAndWait(std::function<void()> work);
    /// Runs `work` on the main thread once `delay` has passed, unless the channel closes first.
    bool schedule(std::chrono::milliseconds delay, std::function<void()> work);

    /// Where posted notifications go: called on the main thread. Main thread only.
    void setNotificationSink(std::function<void(const ConsoleNotification &)> sink);
    /// Posts a console notification on the main thread; `wait` waits until it has been handled.
    bool postNotification(ConsoleNotification notification, bool wait = false);

    /// Ends the channel: nothing queued runs any more and waiting callers wake. Main thread
    /// only (the context's owner calls it before the context goes). Idempotent.
    void close();
    bool isClosed() const;

    /// Whether the caller runs on the context's thread.
    bool onMainThread() const;

private:
    friend class ChannelPump;
    explicit ConsoleChannel(QObject *context);
    void drain();   // main thread

    mutable std::mutex m_mutex;                  // guards the three fields below
    ChannelPump *m_pump = nullptr;               // owned by the context; null once closed
    std::deque<std::function<void()>> m_queue;
    bool m_drainPosted = false;
    QThread *const m_thread;                     // the context's thread
    std::function<void(const ConsoleNotification &)> m_sink;   // main thread only
};
