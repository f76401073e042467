#include "servingpool_p.h"

#include "connectioncore_p.h"
#include "remotelog_p.h"
#include "servicethread.h"
#include "servingqueue_p.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <openssl/crypto.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
constexpr auto kIdle = std::chrono::seconds(5);
// Strands that wait this long while every thread is busy get one more thread (up to the most).
constexpr auto kStall = std::chrono::milliseconds(100);

// Every serving thread of the process, of every pool, and the layer's other threads that had to
// end by themselves (adopt()), kept joinable. A thread that ends joins
// those that ended before it, and the end of a program joins the rest, so that no serving
// thread is still in its own clean-up (its thread-local state and the libraries' per-thread
// state, OpenSSL's among them) while the process exits. Never destroyed: a thread may still be
// ending when the process goes.
class ServingThreads
{
public:
    static ServingThreads &instance()
    {
        static auto *threads = new ServingThreads;
        return *threads;
    }

    // Starts `body` on a new serving thread; throws std::system_error as std::thread does.
    // `body` must let go of what it holds before it returns.
    void start(std::function<void()> body)
    {
        std::scoped_lock lock(m_mutex);
        std::thread thread([this, body = std::move(body)]() mutable {
            body();
            body = nullptr;
            // The thread's TLS error state goes now, not while the thread exits: a process that
            // ends while the last serving thread is still exiting loses nothing.
            OPENSSL_thread_stop();
            ended();
        });
        const std::thread::id id = thread.get_id();
        m_running.emplace(id, std::move(thread));
    }

    // Takes over a thread that cannot be joined by its owner (it let go of its owner itself):
    // it ends like a serving thread, joined by whoever comes after it or at the end.
    void adopt(std::thread thread)
    {
        std::scoped_lock lock(m_mutex);
        const std::thread::id id = thread.get_id();
        m_running.emplace(id, std::move(thread));
    }

    // The last step of a thread that may have been adopted; nothing for one that was not.
    void endIfAdopted()
    {
        {
            std::scoped_lock lock(m_mutex);
            if (!m_running.contains(std::this_thread::get_id()))
                return;
        }
        ended();
    }

    bool waitForAll(std::chrono::milliseconds limit)
    {
        std::vector<std::thread> finished;
        bool none = false;
        {
            std::unique_lock lock(m_mutex);
            none = m_allEnded.wait_for(lock, limit, [this] { return m_running.empty(); });
            finished.swap(m_finished);
        }
        for (std::thread &thread : finished)
            thread.join();
        return none;
    }

private:
    // The calling thread's last step: it hands its own handle on to whoever comes next.
    void ended()
    {
        std::vector<std::thread> earlier;
        {
            std::scoped_lock lock(m_mutex);
            earlier.swap(m_finished);
            // Registered before this thread could get here: start() holds the lock meanwhile.
            auto own = m_running.extract(std::this_thread::get_id());
            m_finished.push_back(std::move(own.mapped()));
            if (m_running.empty())
                m_allEnded.notify_all();
        }
        for (std::thread &thread : earlier)
            thread.join();
    }

    std::mutex m_mutex;   // guards the fields below
    std::condition_variable m_allEnded;
    std::map<std::thread::id, std::thread> m_running;   // not yet at their last step
    std::vector<std::thread> m_finished;                // at or past it, not joined yet
};
} // namespace

struct ServingPool::State : std::enable_shared_from_this<ServingPool::State>
{
    std::mutex mutex;                  // guards the fields below
    std::condition_variable work;      // a strand waits, or the pool goes
    std::condition_variable stall;     // the standby's own: the pool goes (a wake-up meant for an
                                       // idle thread must never be taken by the standby)
    std::deque<std::shared_ptr<ServingQueue>> ready;
    std::atomic<size_t> readyCount{0};   // ready.size(), for a look without the mutex
    int threads = 0;                   // alive
    int idle = 0;                      // of them, waiting for a strand
    int waiting = 0;                   // of them, in a long wait of the operation they serve
    bool going = false;

    // Idle threads that read the connection they served last (ConnectionCore::readWhileIdle),
    // so that its next request comes straight to them; woken through their eventfd.
    struct Poller
    {
        int wake = -1;
        bool signalled = false;
    };
    std::vector<Poller *> pollers;
    bool standby = false;              // a thread waits kStall to see whether it is needed
    quint64 progress = 0;              // items served

    // With the mutex held: starts a thread when a strand waits and none is free; past the
    // limit, a standby that serves only when the strands still wait after kStall.
    void growLocked()
    {
        if (ready.empty() || idle > 0 || standby || threads >= ServingPool::kMaxThreads)
            return;
        const bool underLimit = threads - waiting < ServingPool::threadLimit();
        try {
            ServingThreads::instance().start([self = shared_from_this(), underLimit, seen = progress]() mutable {
                setCurrentThreadName(QStringLiteral("remote-serve"));
                if (underLimit || self->neededAfterStall(seen))
                    self->run();
                self->ended();
                self.reset();   // the pool's state may go here, before the thread counts as ended
            });
            ++threads;
            standby = !underLimit;
        } catch (const std::system_error &e) {
            // The strands wait for a thread that is running already; with none, they wait for
            // the next one that starts.
            qCWarning(lcRemote) << "cannot start a serving thread:" << e.what();
        }
    }

    // Needed when strands still wait and no thread finished an item meanwhile: all of them
    // are held by long operations.
    bool neededAfterStall(quint64 seen)
    {
        std::unique_lock lock(mutex);
        stall.wait_for(lock, kStall, [this] { return going; });
        standby = false;
        return !going && !ready.empty() && idle == 0 && progress == seen;
    }

    void ended()
    {
        std::scoped_lock lock(mutex);
        --threads;
    }

    // With the mutex held: wakes one polling thread that is not woken yet.
    void wakePollerLocked()
    {
        for (Poller *poller : pollers) {
            if (!poller->signalled) {
                poller->signalled = true;
                const quint64 one = 1;
                [[maybe_unused]] const auto written = ::write(poller->wake, &one, sizeof one);
                return;
            }
        }
    }

    void run();
    // Serves the next item of `strand`, which this thread holds (queued again when it has more);
    // `lock` is not held on the way in and held on the way out.
    void serveUnlocked(std::unique_lock<std::mutex> &lock, std::shared_ptr<ServingQueue> &strand,
                     std::weak_ptr<ServingQueue> &last);
};

namespace {
thread_local ServingPool::State *t_pool = nullptr;
thread_local ServingPool::State *t_readingFor = nullptr;   // in readWhileIdle for this pool
// The strand whose connection this thread reads while idle, and whether a request that came
// there is this thread's to serve next (ServingPool::takeDirect()).
thread_local const ServingQueue *t_readingStrand = nullptr;
thread_local bool t_tookDirect = false;
thread_local int t_longWaits = 0;

// A pool thread's own eventfd, made on first use and closed with the thread.
struct WakeDescriptor
{
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~WakeDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
thread_local WakeDescriptor t_wake;
} // namespace

void ServingPool::State::run()
{
    t_pool = this;
    std::weak_ptr<ServingQueue> last;   // the strand this thread served last
    std::unique_lock lock(mutex);
    // A connection whose input this thread kept from the loop (it answered there last) goes
    // back to the loop unless this thread reads it next.
    const auto releaseHeld = [&lock] {
        lock.unlock();
        ConnectionCore::releaseHeldWatch();
        lock.lock();
    };
    for (;;) {
        if (ready.empty()) {
            if (going)
                break;
            if (auto strand = last.lock(); strand && t_wake.fd >= 0) {
                // Read that strand's connection ourselves until work comes: its next request
                // needs no hand-off from the I/O thread, and none back through the ready
                // queue when it is that strand's only one (takeDirect()).
                Poller me{t_wake.fd};
                pollers.push_back(&me);
                ++idle;
                lock.unlock();
                t_readingFor = this;
                t_readingStrand = strand.get();
                const IdleRead read = strand->readWhileIdle(me.wake, kIdle);
                t_readingFor = nullptr;
                t_readingStrand = nullptr;
                const bool direct = std::exchange(t_tookDirect, false);
                if (read != IdleRead::Read)
                    last.reset();
                if (!direct)
                    strand.reset();
                lock.lock();
                --idle;
                pollers.erase(std::find(pollers.begin(), pollers.end(), &me));
                if (me.signalled) {
                    quint64 drained;
                    [[maybe_unused]] const auto drainedBytes = ::read(me.wake, &drained, sizeof drained);
                }
                if (direct) {
                    // While this thread still counted as idle, a request of another strand may
                    // have been queued for it and no thread started: it goes to another thread
                    // now, not after the request this thread serves, however long that takes.
                    const bool others = !ready.empty();
                    if (others) {
                        wakePollerLocked();
                        growLocked();
                    }
                    lock.unlock();
                    if (others)
                        work.notify_one();
                    serveUnlocked(lock, strand, last);
                }
                continue;
            }
            releaseHeld();
            if (going || !ready.empty())
                continue;
            ++idle;
            const bool woken = work.wait_for(lock, kIdle, [this] { return going || !ready.empty(); });
            --idle;
            if (!woken)
                break;
            continue;
        }
        std::shared_ptr<ServingQueue> strand = std::move(ready.front());
        ready.pop_front();
        readyCount.store(ready.size(), std::memory_order_relaxed);
        lock.unlock();
        ConnectionCore::releaseHeldWatch();
        serveUnlocked(lock, strand, last);
    }
    releaseHeld();
    t_pool = nullptr;
}

void ServingPool::State::serveUnlocked(std::unique_lock<std::mutex> &lock, std::shared_ptr<ServingQueue> &strand,
                                       std::weak_ptr<ServingQueue> &last)
{
    const bool more = strand->runOne();
    last = strand;
    if (!more)
        strand.reset();   // may be the last hold on a connection: let go outside the lock
    lock.lock();
    ++progress;
    if (more) {
        // Behind the other strands that wait: one busy connection cannot crowd them out.
        ready.push_back(std::move(strand));
        readyCount.store(ready.size(), std::memory_order_relaxed);
    }
    growLocked();
}

std::shared_ptr<ServingPool> ServingPool::shared()
{
    static std::mutex mutex;
    static std::weak_ptr<ServingPool> current;
    std::scoped_lock lock(mutex);
    if (auto pool = current.lock())
        return pool;
    auto pool = std::shared_ptr<ServingPool>(new ServingPool);
    current = pool;
    return pool;
}

ServingPool::ServingPool() : m_state(std::make_shared<State>()) {}

ServingPool::~ServingPool()
{
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->going = true;
        while (std::any_of(m_state->pollers.begin(), m_state->pollers.end(), [](auto *p) { return !p->signalled; }))
            m_state->wakePollerLocked();
    }
    m_state->work.notify_all();
    m_state->stall.notify_all();
}

int ServingPool::threadLimit()
{
    static const int limit = std::clamp(int(std::thread::hardware_concurrency()), 4, 16);
    return limit;
}

bool ServingPool::takeDirect(const ServingQueue *strand)
{
    // Only while no other strand waits for a thread: those were there first.
    if (t_readingFor != m_state.get() || t_readingStrand != strand || t_tookDirect
        || m_state->readyCount.load(std::memory_order_relaxed) != 0)
        return false;
    t_tookDirect = true;
    return true;
}

void ServingPool::schedule(std::shared_ptr<ServingQueue> strand)
{
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->ready.push_back(std::move(strand));
        m_state->readyCount.store(m_state->ready.size(), std::memory_order_relaxed);
        // A thread that read this request for itself takes it next.
        if (t_readingFor == m_state.get())
            return;
        m_state->wakePollerLocked();
        m_state->growLocked();
    }
    m_state->work.notify_one();
}

void ServingPool::beginLongWait()
{
    State *state = t_pool;
    if (!state || t_longWaits++ > 0)
        return;
    std::scoped_lock lock(state->mutex);
    ++state->waiting;
    state->growLocked();
}

void ServingPool::endLongWait()
{
    State *state = t_pool;
    if (!state || --t_longWaits > 0)
        return;
    std::scoped_lock lock(state->mutex);
    --state->waiting;
}

void ServingPool::adoptEndingThread(std::thread thread)
{
    ServingThreads::instance().adopt(std::move(thread));
}

void ServingPool::endThread()
{
    // Its TLS error state goes now, as a serving thread's does.
    OPENSSL_thread_stop();
    ServingThreads::instance().endIfAdopted();
}

bool ServingPool::waitForAllThreads(std::chrono::milliseconds limit)
{
    return ServingThreads::instance().waitForAll(limit);
}

int ServingPool::threadCount() const
{
    std::scoped_lock lock(m_state->mutex);
    return m_state->threads;
}
