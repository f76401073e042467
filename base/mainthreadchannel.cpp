#include "mainthreadchannel.h"

#include "check.h"
#include "mainthreadchannel_p.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <future>
#include <vector>

namespace {
// The holds taken on the application's main thread, and the channels whose work waits for their
// end (under `heldMutex`).
std::atomic<int> g_holds{0};
std::mutex heldMutex;
std::vector<std::weak_ptr<MainThreadChannel>> heldChannels;

// The longest a pass over a channel's queue runs before the thread's event loop gets a turn.
constexpr auto kDrainSlice = std::chrono::milliseconds(5);

bool isApplicationThread(const QThread *thread)
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && application->thread() == thread;
}
} // namespace

void postTo(QObject *context, std::function<void()> work)
{
    VS_CHECK(context && work, return);
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

ChannelPump::ChannelPump(QObject *context)
{
    // Made on any thread (the application's channel is made where it is first asked for), so
    // it is no child of the context: it moves to the context's thread and ends with it.
    moveToThread(context->thread());
    connect(context, &QObject::destroyed, this, [this] { delete this; }, Qt::DirectConnection);
}

ChannelPump::~ChannelPump()
{
    if (const auto channel = m_channel.lock())
        channel->pumpGone(this);
}

void ChannelPump::runAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    const auto when = Clock::now() + std::max(delay, std::chrono::milliseconds(0));
    const bool earliest = m_delayed.empty() || when < m_delayed.begin()->first;
    m_delayed.emplace(when, std::move(work));
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &ChannelPump::runDue);
    }
    if (earliest || !m_timer->isActive())
        arm();
}

void ChannelPump::arm()
{
    if (m_delayed.empty()) {
        m_timer->stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_delayed.begin()->first - Clock::now());
    m_timer->start(std::max(wait, std::chrono::milliseconds(0)));
}

void ChannelPump::runDue()
{
    // What is due is taken out first: the work may schedule more, or end the pump's context.
    std::vector<std::function<void()>> due;
    const auto now = Clock::now();
    while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
        due.push_back(std::move(m_delayed.begin()->second));
        m_delayed.erase(m_delayed.begin());
    }
    arm();
    const QPointer<ChannelPump> self(this);
    for (auto &work : due) {
        if (!self)
            return;
        work();
    }
}

void ChannelPump::drain()
{
    if (const auto channel = m_channel.lock())
        channel->drain();
}

std::shared_ptr<MainThreadChannel> MainThreadChannel::create(QObject *context)
{
    auto channel = std::shared_ptr<MainThreadChannel>(new MainThreadChannel(context));
    channel->m_pump->attach(channel);
    return channel;
}

std::shared_ptr<MainThreadChannel> MainThreadChannel::forApplication()
{
    static std::mutex mutex;
    static std::shared_ptr<MainThreadChannel> channel;
    static QCoreApplication *owner = nullptr;
    QCoreApplication *const application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    std::scoped_lock lock(mutex);
    // A channel of an earlier application object (tests make several) is closed by now.
    if (!channel || owner != application || channel->isClosed()) {
        channel = create(application);
        owner = application;
    }
    return channel;
}

MainThreadChannel::MainThreadChannel(QObject *context)
    : m_pump(new ChannelPump(context)), m_thread(context->thread())
{}

MainThreadChannel::~MainThreadChannel() = default;   // a pump still alive holds us only weakly

bool MainThreadChannel::onMainThread() const
{
    return QThread::currentThread() == m_thread;
}

bool MainThreadChannel::post(std::function<void()> work)
{
    std::scoped_lock lock(m_mutex);
    if (!m_pump)
        return false;
    m_queue.push_back(std::move(work));
    if (!m_drainPosted) {
        m_drainPosted = true;
        // Queued even on the main thread: the poster never runs the work inside its own call.
        postTo(m_pump, [pump = m_pump] { pump->drain(); });
    }
    return true;
}

bool MainThreadChannel::runOrPost(std::function<void()> work)
{
    if (!onMainThread())
        return post(std::move(work));
    if (isClosed())
        return false;
    work();
    return true;
}

MainThreadChannel::Hold::Hold()
{
    ++g_holds;
}

MainThreadChannel::Hold::~Hold()
{
    if (--g_holds > 0)
        return;
    std::vector<std::weak_ptr<MainThreadChannel>> held;
    {
        std::scoped_lock lock(heldMutex);
        held.swap(heldChannels);
    }
    for (const auto &weak : held) {
        if (const auto channel = weak.lock())
            channel->resume();
    }
}

void MainThreadChannel::resume()
{
    std::scoped_lock lock(m_mutex);
    if (!m_pump || m_queue.empty() || m_drainPosted)
        return;
    m_drainPosted = true;
    postTo(m_pump, [pump = m_pump] { pump->drain(); });
}

void MainThreadChannel::drain()
{
    if (g_holds > 0 && isApplicationThread(m_thread)) {
        // Kept until the holds end; a post meanwhile comes back here and is kept too.
        {
            std::scoped_lock lock(m_mutex);
            m_drainPosted = false;
        }
        std::scoped_lock lock(heldMutex);
        heldChannels.push_back(weak_from_this());
        return;
    }
    // One pass runs for a slice at most and then hands the thread back to its event loop (the
    // rest waits, in order, for the next pass): threads that keep posting, thousands of clients
    // connecting at once, would otherwise keep the window from drawing and its timers from firing.
    const auto sliceEnd = std::chrono::steady_clock::now() + kDrainSlice;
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
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            std::scoped_lock lock(m_mutex);
            if (!m_pump || m_queue.empty()) {
                m_drainPosted = false;
            } else {
                // A queued call posted now runs after what the event loop already holds.
                postTo(m_pump, [pump = m_pump] { pump->drain(); });
            }
            return;
        }
    }
}

bool MainThreadChannel::postAndWait(std::function<void()> work)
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
    // Only the queued work holds the promise, so dropping the work breaks it.
    if (!post([work = std::move(work), done = std::move(done)] {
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

bool MainThreadChannel::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    const std::weak_ptr<MainThreadChannel> weak = weak_from_this();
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
        // Kept and fired on the main thread; the delayed work goes with the pump.
        pump->runAfter(delay, [weak, work = std::move(work)] {
            auto channel = weak.lock();
            if (channel && !channel->isClosed())
                work();
        });
    });
}

void MainThreadChannel::pumpGone(ChannelPump *pump)
{
    std::deque<std::function<void()>> dropped;
    {
        std::scoped_lock lock(m_mutex);
        if (m_pump != pump)
            return;
        m_pump = nullptr;
        dropped.swap(m_queue);
    }
    dropped.clear();   // outside the lock: the waiters of dropped work wake here
}

void MainThreadChannel::close()
{
    std::deque<std::function<void()>> dropped;
    ChannelPump *pump = nullptr;
    {
        std::scoped_lock lock(m_mutex);
        pump = m_pump;
        m_pump = nullptr;
        dropped.swap(m_queue);
    }
    if (pump) {
        pump->forget();
        delete pump;   // its queued wake-up and timers go with it
    }
    dropped.clear();   // outside the lock: the waiters of dropped work wake here
}

bool MainThreadChannel::isClosed() const
{
    std::scoped_lock lock(m_mutex);
    return m_pump == nullptr;
}
