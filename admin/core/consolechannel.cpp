#include "consolechannel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <future>

std::shared_ptr<ConsoleChannel> ConsoleChannel::create(QObject *context)
{
    return std::shared_ptr<ConsoleChannel>(new ConsoleChannel(context));
}

ConsoleChannel::ConsoleChannel(QObject *context) : m_context(context), m_thread(context->thread()) {}

ConsoleChannel::~ConsoleChannel() = default;

bool ConsoleChannel::onMainThread() const
{
    return QThread::currentThread() == m_thread;
}

bool ConsoleChannel::post(std::function<void()> work)
{
    std::scoped_lock lock(m_mutex);
    if (!m_context)
        return false;
    // Queued even on the main thread: the poster never runs the work inside its own call.
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
    return true;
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
    // closed, the context went), the promise goes with it and the waiter wakes.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::scoped_lock lock(m_mutex);
        if (!m_context)
            return false;
        QMetaObject::invokeMethod(
            m_context,
            [work = std::move(work), done] {
                work();
                done->set_value();
            },
            Qt::QueuedConnection);
    }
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
        QObject *context = nullptr;
        {
            std::scoped_lock lock(self->m_mutex);
            context = self->m_context;
        }
        if (!context)
            return;
        QTimer::singleShot(delay, context, [weak, work = std::move(work)] {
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
    QObject *context = nullptr;
    {
        std::scoped_lock lock(m_mutex);
        context = m_context;
        m_context = nullptr;
    }
    m_sink = nullptr;
    if (context)
        QCoreApplication::removePostedEvents(context, QEvent::MetaCall);   // wakes the waiters
}

bool ConsoleChannel::isClosed() const
{
    std::scoped_lock lock(m_mutex);
    return m_context == nullptr;
}
