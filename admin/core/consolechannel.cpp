#include "consolechannel.h"

#include "consolechannel_p.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <future>

void ChannelPump::drain()
{
    if (m_channel)
        m_channel->drain();
}

std::shared_ptr<ConsoleChannel> ConsoleChannel::create(QObject *context)
{
    return std::shared_ptr<ConsoleChannel>(new ConsoleChannel(context));
}

ConsoleChannel::ConsoleChannel(QObject *context)
    : m_pump(new ChannelPump(this, context)), m_thread(context->thread())
{}

ConsoleChannel::~ConsoleChannel()
{
    // Only reached once no one holds the channel; a context still alive must not call back.
    std::scoped_lock lock(m_mutex);
    if (m_pump)
        m_pump->forget();
}

bool ConsoleChannel::onMainThread() const
{
    return QThread::currentThread() == m_thread;
}

bool ConsoleChannel::post(std::function<void()> work)
{
    std::scoped_lock lock(m_mutex);
    if (!m_pump)
        return false;
    m_queue.push_back(std::move(work));
    if (!m_drainPosted) {
        m_drainPosted = true;
        // Queued even on the main thread: the poster never runs the work inside its own call.
        QMetaObject::invokeMethod(m_pump, "drain", Qt::QueuedConnection);
    }
    return true;
}

void ConsoleChannel::drain()
{
    for (;;) {
        std::function<void()> work;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_pump || m_queue.empty()) {
                m_drainPosted = false;
                return;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

bool ConsoleChannel::postAndWait(std::function<void()> work)
{
    if (onMainThread()) {
        if (isClosed())
            return false;
        work();
        return true;
    }
    // The promise travels with the queued work: when the work is dropped unrun (the channel
    // closed), the promise goes with it and the waiter wakes.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!post([work = std::move(work), done] {
            work();
            done->set_value();
        }))
        return false;
    try {
        finished.get();
        return true;
    } catch (const std::future_error &) {
        return false;
    }
}

bool ConsoleChannel::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    const std::weak_ptr<ConsoleChannel> weak = weak_from_this();
    return post([weak, delay, work = std::move(work)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        ChannelPump *pump = nullptr;
        {
            std::scoped_lock lock(self->m_mutex);
            pump = self->m_pump;
        }
        if (!pump)
            return;
        // Made and fired on the main thread; the timer goes with the pump.
        QTimer::singleShot(delay, pump, [weak, work = std::move(work)] {
            auto channel = weak.lock();
            if (channel && !channel->isClosed())
                work();
        });
    });
}

void ConsoleChannel::setNotificationSink(std::function<void(const ConsoleNotification &)> sink)
{
    m_sink = std::move(sink);
}

bool ConsoleChannel::postNotification(ConsoleNotification notification, bool wait)
{
    const std::weak_ptr<ConsoleChannel> weak = weak_from_this();
    auto deliver = [weak, notification = std::move(notification)] {
        auto self = weak.lock();
        if (self && self->m_sink)
            self->m_sink(notification);
    };
    return wait ? postAndWait(std::move(deliver)) : post(std::move(deliver));
}

void ConsoleChannel::close()
{
    std::deque<std::function<void()>> dropped;
    ChannelPump *pump = nullptr;
    {
        std::scoped_lock lock(m_mutex);
        pump = m_pump;
        m_pump = nullptr;
        dropped.swap(m_queue);
    }
    m_sink = nullptr;
    if (pump) {
        pump->forget();
        delete pump;   // its queued wake-up and timers go with it
    }
    dropped.clear();   // outside the lock: the waiters of dropped work wake here
}

bool ConsoleChannel::isClosed() const
{
    std::scoped_lock lock(m_mutex);
    return m_pump == nullptr;
}
