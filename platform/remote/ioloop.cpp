/*
 * Runs one epoll thread that calls the handlers of registered sockets. Each epoll event carries a
 * registration number, which is looked up again before an event, task or timer is delivered, so
 * removed sockets drop out quietly. Other threads queue tasks and timers under the state's mutex,
 * then write to an eventfd to wake the loop; a round delivers socket events first, then tasks,
 * then due timers. Callbacks run with the mutex free, so they may call back into the loop. Object
 * and thread share the state, as either may end first.
 */
#include "ioloop_p.h"

#include "fullio.h"
#include "remotelog_p.h"
#include "servicethread.h"
#include "servingpool_p.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <queue>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

struct IoLoop::State
{
    struct Registration
    {
        int fd = -1;
        std::shared_ptr<Handler> handler;
    };
    struct Timer
    {
        Clock::time_point when;
        quint64 registration;
    };
    // Orders the heap with the earliest timer on top.
    struct Later
    {
        bool operator()(const Timer &a, const Timer &b) const { return a.when > b.when; }
    };

    int epoll = -1;
    int wake = -1;
    std::atomic<bool> stop{false};

    std::mutex mutex;                        // guards the members below
    QHash<quint64, Registration> registrations;
    // Starts at 1 because 0 in an epoll event marks the wake descriptor.
    quint64 nextRegistration = 1;
    std::vector<quint64> posted;
    std::priority_queue<Timer, std::vector<Timer>, Later> timers;   // many connections set them at once

    ~State()
    {
        if (epoll >= 0)
            ::close(epoll);
        if (wake >= 0)
            ::close(wake);
    }

    void nudge() const
    {
        const quint64 one = 1;
        FullIo::retryInterrupted([&] { return ::write(wake, &one, sizeof one); });
    }

    // Returns a shared reference, so the handler outlives its callback even when remove() runs
    // meanwhile.
    std::shared_ptr<Handler> handlerOf(quint64 registration)
    {
        std::scoped_lock lock(mutex);
        const auto it = registrations.constFind(registration);
        return it == registrations.cend() ? nullptr : it->handler;
    }

    static void run(std::shared_ptr<State> self)
    {
        setCurrentThreadName(QStringLiteral("remote-io"));
        epoll_event events[64];
        while (!self->stop.load()) {
            int timeout = -1;
            {
                std::scoped_lock lock(self->mutex);
                if (!self->timers.empty()) {
                    const auto next = self->timers.top().when;
                    // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the timer
                    // is due. An overdue timer gives 0; one more than an hour away just causes an
                    // extra round.
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
                    timeout = int(std::clamp<qint64>(wait, 0, 60 * 60 * 1000));
                }
            }
            // Not retryInterrupted: an interrupted wait goes round the loop, which works out the
            // time-out from the timers afresh.
            const int count = ::epoll_wait(self->epoll, events, 64, timeout);
            if (count < 0 && errno != EINTR) {
                qCCritical(lcRemote) << "epoll_wait failed:" << std::strerror(errno);
                break;
            }
            // After an interrupted wait `count` is -1: no event is read, but tasks and timers
            // still get their turn.
            for (int i = 0; i < count; ++i) {
                const quint64 registration = events[i].data.u64;
                if (registration == 0) {
                    // Reading resets the eventfd's counter, however many nudges it gathered. It is
                    // watched level-triggered, so left unread it would end every following wait at
                    // once.
                    quint64 drained;
                    FullIo::readSome(self->wake, &drained, sizeof drained);
                    continue;
                }
                const auto handler = self->handlerOf(registration);
                if (!handler)
                    continue;
                if (events[i].events & EPOLLOUT)
                    handler->onWritable();
                if (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                    handler->onHangUp();
                // Hang-ups and errors count as readable too, so the reader gets to see the end of
                // the stream or the error.
                if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                    handler->onReadable();
            }
            std::vector<quint64> posted;
            std::vector<quint64> due;
            {
                std::scoped_lock lock(self->mutex);
                // Swapped out so that callbacks run without the lock. A task posted by one of the
                // callbacks below waits for the next round, which its nudge starts at once.
                posted.swap(self->posted);
                const auto now = Clock::now();
                while (!self->timers.empty() && self->timers.top().when <= now) {
                    due.push_back(self->timers.top().registration);
                    self->timers.pop();
                }
            }
            for (const quint64 registration : posted) {
                if (const auto handler = self->handlerOf(registration))
                    handler->onTask();
            }
            for (const quint64 registration : due) {
                if (const auto handler = self->handlerOf(registration))
                    handler->onTimer();
            }
        }
        // Handlers still registered at the end are let go here, on this thread.
        QHash<quint64, Registration> left;
        {
            std::scoped_lock lock(self->mutex);
            // Taken out under the lock but destroyed after it, because a handler's destructor may
            // call remove(), which locks the same mutex.
            left.swap(self->registrations);
        }
        left.clear();
        // The thread's TLS error state goes now; a loop thread that finishes on its own (see the
        // destructor) counts as ended, for the end of the program that waits for it.
        ServingPool::endThread();
    }
};

std::shared_ptr<IoLoop> IoLoop::shared()
{
    static std::mutex mutex;
    // Weak, so this does not keep the loop alive: once the last user has let go, the next call
    // builds a new one.
    static std::weak_ptr<IoLoop> current;
    std::scoped_lock lock(mutex);
    if (auto loop = current.lock())
        return loop;
    auto loop = std::shared_ptr<IoLoop>(new IoLoop);
    current = loop;
    return loop;
}

IoLoop::IoLoop() : m_state(std::make_shared<State>())
{
    m_state->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_state->epoll < 0 || m_state->wake < 0)
        qFatal("remote: cannot create the I/O loop: %s", std::strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;
    ::epoll_ctl(m_state->epoll, EPOLL_CTL_ADD, m_state->wake, &event);
    m_thread = std::thread(&State::run, m_state);
}

IoLoop::~IoLoop()
{
    // Set before the nudge, so the woken thread finds it when it tests the loop condition.
    m_state->stop = true;
    m_state->nudge();
    // The last user may be let go on the loop thread itself (a connection released there):
    // that thread cannot join itself, so it finishes on its own, holding the state, and is
    // joined like a serving thread.
    if (std::this_thread::get_id() == m_thread.get_id())
        ServingPool::adoptEndingThread(std::move(m_thread));
    else
        m_thread.join();
}

quint64 IoLoop::add(int fd, std::shared_ptr<Handler> handler)
{
    quint64 registration;
    {
        std::scoped_lock lock(m_state->mutex);
        registration = m_state->nextRegistration++;
        // Entered before epoll knows the socket, so an event that comes at once already finds its
        // handler.
        m_state->registrations.insert(registration, State::Registration{fd, std::move(handler)});
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.u64 = registration;
    if (::epoll_ctl(m_state->epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        qCWarning(lcRemote) << "cannot watch a socket:" << std::strerror(errno);
    return registration;
}

// An unknown or already removed number is ignored, so removing twice does no harm.
void IoLoop::remove(quint64 registration)
{
    std::shared_ptr<Handler> handler;   // let go outside the lock
    {
        std::scoped_lock lock(m_state->mutex);
        const auto it = m_state->registrations.find(registration);
        if (it == m_state->registrations.end())
            return;
        ::epoll_ctl(m_state->epoll, EPOLL_CTL_DEL, it->fd, nullptr);
        handler = std::move(it->handler);
        m_state->registrations.erase(it);
    }
}

void IoLoop::watch(quint64 registration, int fd, bool input, bool output)
{
    // No lock: a socket removed already is simply not found.
    epoll_event event{};
    // Hang-ups and errors are reported even with `input` off, so onReadable() can still be called
    // then.
    event.events = EPOLLRDHUP | EPOLLET | (input ? quint32(EPOLLIN) : 0u) | (output ? quint32(EPOLLOUT) : 0u);
    event.data.u64 = registration;
    ::epoll_ctl(m_state->epoll, EPOLL_CTL_MOD, fd, &event);
}

// Posts are not merged: two before the next round give two onTask() calls.
void IoLoop::post(quint64 registration)
{
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->posted.push_back(registration);
    }
    m_state->nudge();
}

void IoLoop::callAt(quint64 registration, Clock::time_point when)
{
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->timers.push(State::Timer{when, registration});
    }
    // The loop may be asleep until a later timer; waking it makes it work out the time-out again.
    m_state->nudge();
}

bool IoLoop::onLoopThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}
