#include "connectioncore_p.h"

#include "errnotext_p.h"
#include "fullio.h"
#include "namedexception.h"
#include "remotelog_p.h"
#include "remoteproxy.h"
#include "socketio_p.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRemote, "mdwk.remote", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;
using SocketIo::deadlineAfter;

// The loop reads at most this much from one connection before it lets the others have a turn.
constexpr qint64 kLoopReadBudget = 4 * 1024 * 1024;

// TLS: encrypted input is read this much at a time; output is encrypted this much ahead of the
// socket, and small frames are gathered into records of about this size.
constexpr qsizetype kCipherReadBytes = 128 * 1024;
constexpr qsizetype kEncryptAhead = 256 * 1024;
constexpr qsizetype kRecordBytes = 16 * 1024;
// The buffer of encrypted output a connection keeps between messages, at most.
constexpr qsizetype kKeptCipherBytes = 32 * 1024;

// A thread that waits for its reply reads the socket in a blocking call, which gives up after
// this long so that the thread can look at its deadlines; closer to a deadline it polls.
constexpr auto kBlockingReadSlice = std::chrono::seconds(1);

// In a run of calls on a connection, the loop's reads stay off this long after a thread read
// for itself (ConnectionCore::resumeLoopReads).
constexpr auto kParkedReads = std::chrono::milliseconds(2);

qint64 frameSize(const QList<QByteArray> &pieces)
{
    qint64 size = 0;
    for (const QByteArray &piece : pieces)
        size += piece.size();
    return size;
}

// What the calling thread is doing on which connection, innermost last.
struct ServingEntry
{
    const ConnectionCore *core;
    quint64 chain;
};
thread_local std::vector<ServingEntry> t_serving;
thread_local bool t_servingOnPool = false;
// The connection whose input this pool thread keeps from the loop until it reads it itself.
thread_local std::shared_ptr<ConnectionCore> t_heldWatch;

} // namespace

struct ConnectionCore::Waiter
{
    quint64 chain = 0;
    std::list<IncomingRequest> mailbox;   // nested requests of this chain (a list: empty costs nothing)
};

struct ConnectionCore::PendingCall
{
    Waiter *waiter = nullptr;
    bool done = false;
    RemoteMessage answer;
};

namespace {
struct WaitingEntry
{
    const ConnectionCore *core;
    void *waiter;
};
thread_local std::vector<WaitingEntry> t_waiting;
} // namespace

ConnectionCore::ConnectionCore(Setup &setup)
    : m_fd(setup.fd), m_side(setup.side), m_tls(std::move(setup.tls)), m_settings(setup.settings), m_peer(setup.peer),
      m_serving(setup.serving), m_dropUnstartedAtEnd(setup.dropUnstartedAtEnd), m_loop(IoLoop::shared()), m_input(std::move(setup.input)),
      m_peerMaxFrameBytes(setup.settings.maxFrameBytes), m_budget(std::move(setup.budget)),
      m_exporter([this](const QVariant &value) { return exportValue(value); }),
      m_resolver([this](const RemoteReference &reference) { return resolveReference(reference); }),
      m_nextChain(0), m_root(setup.root)
{
    if (!m_input)
        m_input = std::make_unique<FrameAssembler>(m_settings.maxFrameBytes);
    m_handshakeDone = !m_tls || m_tls->state().established;
    if (setup.greeting) {
        m_greeted = true;
        m_peerMaxFrameBytes = setup.greeting->maxFrameBytes;
    }
}

std::shared_ptr<ConnectionCore> ConnectionCore::start(Setup setup)
{
    auto core = std::shared_ptr<ConnectionCore>(new ConnectionCore(setup));
    // Every read and write says MSG_DONTWAIT but the one of a thread that waits for its reply
    // (readAvailable(..., true)): that one blocks, for at most a slice, instead of poll() + recv().
    const timeval slice{time_t(kBlockingReadSlice.count()), 0};
    const int flags = ::fcntl(core->m_fd, F_GETFL);
    core->m_blockingReads = flags >= 0 && ::setsockopt(core->m_fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0
        && ::fcntl(core->m_fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    core->m_registration = core->m_loop->add(core->m_fd, core);
    if (core->m_side == Side::Acceptor) {
        // Under TLS the greeting waits until the peer's key has been accepted.
        if (!core->m_tls)
            core->sendGreeting();
        core->m_loop->callAt(core->m_registration, deadlineAfter(Clock::now(), core->m_settings.connectTimeout));
    }
    // Bytes that came with the peer's greeting, and anything sent before the loop watched.
    core->m_readMore = true;
    core->m_loop->post(core->m_registration);
    qCDebug(lcRemote) << "connection" << core->m_peer << "open";
    return core;
}

ConnectionCore::~ConnectionCore()
{
    ::close(m_fd);
}

void ConnectionCore::sendGreeting()
{
    const auto hello = RemoteMessage::hello(m_settings.maxFrameBytes).encodePieces();
    enqueue(hello.value(), Flush::Now, std::chrono::milliseconds(0));
}

// ---- calls -----------------------------------------------------------------------------------

quint64 ConnectionCore::newChainLocked()
{
    // Each side numbers its own chains: the connecting side odd, the accepting side even.
    const quint64 n = m_nextChain++;
    return m_side == Side::Connector ? 2 * n + 1 : 2 * n + 2;
}

bool ConnectionCore::isOurChain(quint64 chain) const
{
    return chain != 0 && (chain & 1) == (m_side == Side::Connector ? 1u : 0u);
}

void ConnectionCore::throwEnded() const
{
    throw NamedException(ExceptionName::connectionLost,
                         QStringLiteral("the connection to %1 has ended: %2").arg(m_peer, ending().reason));
}

QVariant ConnectionCore::call(quint64 target, const QByteArray &selector, const QVariantList &arguments)
{
    if (arguments.size() != RemoteObject::argumentCount(selector))
        throw NamedException(ExceptionName::invalidArgument,
                             QStringLiteral("%1 takes %2 arguments, %3 given")
                                 .arg(QString::fromLatin1(selector))
                                 .arg(RemoteObject::argumentCount(selector))
                                 .arg(arguments.size()));
    RemoteMessage answer = roundTrip(RemoteMessage::request(0, 0, target, selector, arguments));
    if (answer.kind == RemoteMessage::Kind::Raised)
        throw NamedException(answer.name, answer.reason);
    return std::move(answer.result);
}

bool ConnectionCore::respondsTo(quint64 target, const QByteArray &selector)
{
    if (selector.isEmpty())
        return false;   // the empty selector asks for the table
    RemoteMessage answer = roundTrip(RemoteMessage::query(0, target, selector));
    if (answer.kind == RemoteMessage::Kind::Raised)
        throw NamedException(answer.name, answer.reason);
    return answer.result.toBool();
}

std::optional<QSet<QByteArray>> ConnectionCore::operationsOf(quint64 target)
{
    RemoteMessage answer = roundTrip(RemoteMessage::query(0, target, QByteArray()));
    if (answer.kind == RemoteMessage::Kind::Raised)
        throw NamedException(answer.name, answer.reason);
    if (answer.result.typeId() != QMetaType::QVariantList)
        return std::nullopt;   // a peer that answers only single questions
    QSet<QByteArray> operations;
    for (const QVariant &selector : answer.result.toList()) {
        if (selector.typeId() == QMetaType::QString && !selector.toString().isEmpty())
            operations.insert(selector.toString().toLatin1());
    }
    return operations;
}

void ConnectionCore::checkOpen() const
{
    if (!isOpen())
        throwEnded();
}

void ConnectionCore::send(quint64 target, const QByteArray &selector, const QVariantList &arguments)
{
    if (arguments.size() != RemoteObject::argumentCount(selector))
        throw NamedException(ExceptionName::invalidArgument,
                             QStringLiteral("%1 takes %2 arguments, %3 given")
                                 .arg(QString::fromLatin1(selector))
                                 .arg(RemoteObject::argumentCount(selector))
                                 .arg(arguments.size()));
    if (!isOpen())
        throwEnded();
    quint64 chain = 0;
    for (auto it = t_serving.rbegin(); it != t_serving.rend(); ++it) {
        if (it->core == this) {
            chain = it->chain;
            break;
        }
    }
    const auto frame = RemoteMessage::request(0, chain, target, selector, arguments)
                           .encodePieces(m_exporter, m_peerMaxFrameBytes.load());
    if (!frame.ok())
        throw NamedException(ExceptionName::invalidArgument, frame.failure().what);
    qCDebug(lcRemote) << "send" << selector << frameSize(frame.value()) << "bytes to" << m_peer;
    const auto failure = enqueue(frame.value(), Flush::Soon, m_settings.requestTimeout);
    if (failure == SendFailure::Ended)
        throwEnded();
    if (failure == SendFailure::TimedOut)
        throw NamedException(ExceptionName::portTimeout,
                             QStringLiteral("%1 could not be sent to %2 in time: the peer does not read")
                                 .arg(QString::fromLatin1(selector), m_peer));
}

RemoteMessage ConnectionCore::roundTrip(RemoteMessage message)
{
    // The chain this call belongs to: the request this thread serves for this connection, else
    // the call it already waits in here, else a new one.
    quint64 chain = 0;
    for (auto it = t_serving.rbegin(); it != t_serving.rend(); ++it) {
        if (it->core == this) {
            chain = it->chain;
            break;
        }
    }
    Waiter *outer = nullptr;
    for (auto it = t_waiting.rbegin(); it != t_waiting.rend(); ++it) {
        if (it->core == this) {
            outer = static_cast<Waiter *>(it->waiter);
            break;
        }
    }

    std::optional<Waiter> own;
    Waiter *waiter = outer;
    bool registered = false;
    PendingCall pending;
    quint64 callId = 0;
    // The read turn, when it is free, is taken with the registration: nobody else reads then,
    // so the first read for the reply needs no second look at the tables under the lock.
    bool turnHeld = false;
    {
        std::scoped_lock lock(m_mutex);
        if (!isOpen())
            throwEnded();
        if (chain == 0)
            chain = outer ? outer->chain : newChainLocked();
        if (!waiter || waiter->chain != chain) {
            own.emplace();
            own->chain = chain;
            waiter = &*own;
            if (!m_chains.contains(chain)) {
                m_chains.insert(chain, waiter);
                ++m_chainCount;
                registered = true;
            }
        }
        callId = m_nextCall++;
        pending.waiter = waiter;
        m_pending.insert(callId, &pending);
        if (!m_readerActive && waiter->mailbox.empty()) {
            m_readerActive = true;
            turnHeld = true;
        }
    }
    if (own)
        t_waiting.push_back(WaitingEntry{this, waiter});
    // The call leaves the tables under the lock it holds when its answer is there, else (an
    // exception) on its way out.
    std::list<IncomingRequest> leftover;
    bool unregistered = false;
    const auto unregisterLocked = [&] {
        m_pending.remove(callId);
        if (registered) {
            m_chains.remove(chain);
            --m_chainCount;
        }
        if (own)
            leftover.swap(own->mailbox);
        unregistered = true;
    };
    const auto cleanup = qScopeGuard([&] {
        if (turnHeld || !unregistered) {
            std::unique_lock lock(m_mutex);
            if (turnHeld) {
                releaseTurn(lock, 0);
                turnHeld = false;
            }
            if (!unregistered)
                unregisterLocked();
        }
        if (own)
            t_waiting.pop_back();
        // Requests of a chain nobody waits in any more are served like the others (a server
        // drops them once its connection has ended).
        if (m_dropUnstartedAtEnd && !isOpen())
            leftover.clear();
        for (IncomingRequest &request : leftover)
            m_serving->push(ServingQueue::Item{shared_from_this(), std::move(request), false});
    });

    message.call = callId;
    if (message.kind == RemoteMessage::Kind::Request)
        message.chain = chain;
    quint64 streamEnd = 0;
    std::optional<SendFailure> failure;
    Clock::time_point waitedFrom;   // when the request began to wait for room, if it did
    {
        FrameScratch scratch;
        const auto frame = message.encodeInto(scratch.bytes(), m_exporter, m_peerMaxFrameBytes.load());
        if (!frame.ok())
            throw NamedException(ExceptionName::invalidArgument, frame.failure().what);
        const QByteArrayView whole(scratch.bytes().data(), qsizetype(scratch.bytes().size()));
        qCDebug(lcRemote) << (message.kind == RemoteMessage::Kind::Query ? "ask" : "call") << message.selector
                          << (frame.value().isEmpty() ? whole.size() : frameSize(frame.value())) << "bytes to" << m_peer;
        failure = enqueue(frame.value(), Flush::Now, m_settings.requestTimeout, &streamEnd, whole, &waitedFrom,
                          &turnHeld);
    }
    if (failure == SendFailure::Ended)
        throwEnded();
    if (failure == SendFailure::TimedOut)
        throw NamedException(ExceptionName::portTimeout,
                             QStringLiteral("%1 could not be sent to %2 in time: the peer does not read")
                                 .arg(QString::fromLatin1(message.selector), m_peer));

    // The call's time runs from when it went out, or from when it began to wait for room: one
    // clock read serves for the deadlines and the first look at them.
    auto now = Clock::now();
    bool nowCurrent = true;
    const auto started = waitedFrom == Clock::time_point() ? now : waitedFrom;
    const auto replyDeadline = deadlineAfter(started, m_settings.replyTimeout);
    const auto requestDeadline = deadlineAfter(started, m_settings.requestTimeout);

    // With the read turn: reads until input comes or `deadline`.
    const auto readForReply = [this](Clock::time_point deadline, Clock::time_point now) {
        loopReads(false);
        // The loop watches again before the turn is given back: what it hears of meanwhile,
        // releaseTurn() reads.
        const auto watchAgain = qScopeGuard([this] { resumeLoopReads(); });
        if (m_blockingReads && deadline - now >= kBlockingReadSlice) {
            readAvailable(0, true);
        } else {
            pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
            const int ready = ::poll(&p, 1, SocketIo::pollTimeout(deadline));
            if (ready > 0) {
                notePolled(p.revents);
                readAvailable(0);
            }
        }
    };

    std::unique_lock lock(m_mutex, std::defer_lock);
    if (turnHeld) {
        // Nothing can have come for this call yet: read at once (the loop below throws when
        // the connection ended or the time is up).
        const bool sent = m_written.load() >= streamEnd;
        if (isOpen() && now < replyDeadline && (sent || now < requestDeadline))
            readForReply(std::min(sent ? replyDeadline : std::min(replyDeadline, requestDeadline),
                                  now + std::chrono::hours(1)),
                         now);
        lock.lock();
        releaseTurn(lock, 0);
        turnHeld = false;
        nowCurrent = false;
    } else {
        lock.lock();
    }
    for (;;) {
        if (!waiter->mailbox.empty() && ending().how != End::Closed) {
            {
                IncomingRequest nested = std::move(waiter->mailbox.front());
                waiter->mailbox.pop_front();
                lock.unlock();
                serve(nested);
            }   // its arguments are let go before the lock is taken again
            lock.lock();
            nowCurrent = false;
            continue;
        }
        if (pending.done) {
            unregisterLocked();
            return std::move(pending.answer);
        }
        if (!isOpen()) {
            lock.unlock();
            throwEnded();
        }
        if (!std::exchange(nowCurrent, false))
            now = Clock::now();
        const bool sent = m_written.load() >= streamEnd;
        if (now >= replyDeadline || (!sent && now >= requestDeadline)) {
            const auto span = sent ? m_settings.replyTimeout : m_settings.requestTimeout;
            throw NamedException(ExceptionName::portTimeout,
                                 QStringLiteral("%1 to %2: %3 within %4 ms")
                                     .arg(QString::fromLatin1(message.selector), m_peer,
                                          sent ? QStringLiteral("no reply") : QStringLiteral("could not be sent"))
                                     .arg(qint64(span.count())));
        }
        const auto deadline = std::min({sent ? replyDeadline : std::min(replyDeadline, requestDeadline),
                                        now + std::chrono::hours(1)});
        if (!m_readerActive) {
            // Read for ourselves: the reply comes straight to this thread, and to no other.
            m_readerActive = true;
            lock.unlock();
            readForReply(deadline, now);
            lock.lock();
            releaseTurn(lock, 0);
        } else {
            ++m_turnWanted;
            m_changed.wait_until(lock, deadline);
            --m_turnWanted;
        }
    }
}

// ---- serving ---------------------------------------------------------------------------------

void ConnectionCore::serve(IncomingRequest &request)
{
    if (request.weight > 0) {
        // Reading stopped while too much waited: go on once half of it is served.
        const qint64 left = m_unserved.fetch_sub(request.weight) - request.weight;
        request.weight = 0;
        if (left < RemoteSettings::kUnservedLimit / 2 && m_paused.exchange(false)) {
            m_readMore = true;
            m_loop->post(m_registration);
        }
    }
    // What finish() drops may have been taken from the queue just before: the peer can see the
    // end (and end the request before this one) before the queue is emptied.
    if (!isOpen() && (m_dropUnstartedAtEnd || ending().how == End::Closed))
        return;
    RemoteMessage &message = request.message;
    t_serving.push_back(ServingEntry{this, message.chain});
    const auto popServing = qScopeGuard([] { t_serving.pop_back(); });

    // How long it took is for the debug log alone: no clock read without it.
    const bool timed = lcRemote().isDebugEnabled();
    QElapsedTimer timer;
    if (timed)
        timer.start();
    QVariant result;
    bool raised = false;
    QString name;
    QString reason;
    try {
        result = request.operation->handler(message.arguments);
    } catch (const NamedException &e) {
        raised = true;
        name = e.name();
        reason = e.reason();
    } catch (const std::exception &e) {
        raised = true;
        name = ExceptionName::generic;
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        raised = true;
        name = ExceptionName::generic;
        reason = QStringLiteral("an exception of unknown type");
    }
    if (timed)
        qCDebug(lcRemote) << "served" << message.selector << "for" << m_peer << "in" << timer.elapsed() << "ms";
    if (message.call == 0) {
        if (raised)
            qCWarning(lcRemote).noquote() << "one-way" << QString::fromLatin1(message.selector) << "from" << m_peer
                                          << "raised" << name << "-" << reason;
        return;
    }
    if (!isOpen())
        return;
    if (t_servingOnPool && t_serving.size() == 1 && t_heldWatch.get() != this) {
        releaseHeldWatch();
        loopReads(false);
        t_heldWatch = shared_from_this();
    }
    sendAnswer(raised ? RemoteMessage::raised(message.call, name, reason)
                      : RemoteMessage::reply(message.call, std::move(result)),
               true);
}

QString ConnectionCore::servedPeer()
{
    return t_serving.empty() ? QString() : t_serving.back().core->peer();
}

void ConnectionCore::sendAnswer(const RemoteMessage &message, bool mayWait)
{
    FrameScratch scratch;
    auto frame = message.encodeInto(scratch.bytes(), m_exporter, m_peerMaxFrameBytes.load());
    if (!frame.ok()) {
        qCWarning(lcRemote).noquote() << "cannot send the answer to" << m_peer << "-" << frame.failure().what;
        frame = RemoteMessage::raised(message.call, ExceptionName::invalidArgument, frame.failure().what)
                    .encodeInto(scratch.bytes());
    }
    const QByteArrayView whole(scratch.bytes().data(), qsizetype(scratch.bytes().size()));
    const auto patience = mayWait ? m_settings.requestTimeout : std::chrono::milliseconds(0);
    if (enqueue(frame.value(), Flush::Now, patience, nullptr, whole) == SendFailure::TimedOut) {
        // A peer that keeps asking but does not read its answers.
        finish(End::Failed, QStringLiteral("the peer does not read its answers"));
    }
}

// ---- reading ---------------------------------------------------------------------------------

void ConnectionCore::setServingOnPool(bool on)
{
    t_servingOnPool = on;
}

void ConnectionCore::releaseHeldWatch()
{
    if (const auto held = std::exchange(t_heldWatch, nullptr))
        held->loopReads(true);
}

IdleRead ConnectionCore::readWhileIdle(int wake, std::chrono::milliseconds timeout)
{
    if (t_heldWatch.get() != this)
        releaseHeldWatch();
    // Held off since this thread answered here: taken over now, and given back below.
    const auto held = std::exchange(t_heldWatch, nullptr);
    const auto giveBack = [&] {
        if (held)
            loopReads(true);
    };
    if (tooMuchUnserved()) {
        giveBack();
        return IdleRead::NotRead;
    }
    {
        std::unique_lock lock(m_mutex);
        if (!isOpen() || m_readerActive) {
            lock.unlock();
            giveBack();
            return IdleRead::NotRead;
        }
        m_readerActive = true;
    }
    loopReads(false);
    // What came after the last read is the loop's again.
    const auto watchAgain = qScopeGuard([this] { resumeLoopReads(); });
    pollfd p[2] = {{m_fd, POLLIN | POLLRDHUP, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, 2, int(std::clamp<qint64>(timeout.count(), 0, 60 * 60 * 1000)));
    if (ready > 0 && p[0].revents != 0) {
        notePolled(p[0].revents);
        readAvailable(0);
    }
    std::unique_lock lock(m_mutex);
    releaseTurn(lock, 0);
    return ready == 0 ? IdleRead::TimedOut : IdleRead::Read;
}

void ConnectionCore::onReadable()
{
    if (tooMuchUnserved())
        return;   // serve() resumes reading once the requests are served
    {
        std::scoped_lock lock(m_mutex);
        if (!isOpen())
            return;
        if (m_readerActive) {
            m_recheck = true;
            return;
        }
        m_readerActive = true;
    }
    const bool more = readAvailable(kLoopReadBudget);
    std::unique_lock lock(m_mutex);
    releaseTurn(lock, kLoopReadBudget);
    if (more && isOpen()) {
        m_readMore = true;
        m_loop->post(m_registration);
    }
}

void ConnectionCore::onHangUp()
{
    m_hungUp = true;
}

void ConnectionCore::notePolled(short revents)
{
    if (revents & (POLLRDHUP | POLLHUP | POLLERR))
        m_hungUp = true;
}

// The loop's watch of the input: m_readWatch holds whether it is on, whether it is off only
// until the park timer turns it on (parked), and whether that timer is set. Whether it is on
// changes, and the loop is told, only under m_watchMutex, so that the loop hears the changes in
// order; the parked flag alone may change without the lock, and only while the watch is off (a
// reader that takes over the parked watch, or parks it again while the timer is set). Everyone
// changes the word by compare-and-swap, so that none of these steps is lost.

void ConnectionCore::loopWatches(bool ConnectionCore::*what, bool on)
{
    std::scoped_lock lock(m_watchMutex);
    if (this->*what == on)
        return;
    this->*what = on;
    m_loop->watch(m_registration, m_fd, m_readWatch.load() & kWatchReads, m_loopWrites);
}

void ConnectionCore::loopReads(bool on)
{
    quint8 state = m_readWatch.load();
    if (!on) {
        // Off already (held off by another thread, or parked: then taken over from the timer).
        while (!(state & kWatchReads)) {
            if (!(state & kWatchParked) || m_readWatch.compare_exchange_weak(state, quint8(state & ~kWatchParked)))
                return;
        }
    }
    std::scoped_lock lock(m_watchMutex);
    state = m_readWatch.load();
    quint8 next;
    do {
        // Whoever switches them now decides: no longer parked.
        next = quint8((state & ~(kWatchReads | kWatchParked)) | (on ? kWatchReads : 0));
    } while (!m_readWatch.compare_exchange_weak(state, next));
    if (bool(state & kWatchReads) != on)
        m_loop->watch(m_registration, m_fd, on, m_loopWrites);
}

void ConnectionCore::resumeLoopReads()
{
    // Called with the read turn held: one thread at a time.
    const auto now = Clock::now();
    const Clock::time_point last{Clock::duration(m_lastResume.exchange(now.time_since_epoch().count()))};
    const bool inRun = now - last < kParkedReads;
    quint8 state = m_readWatch.load();
    if (state & kWatchReads)
        return;
    // In a run with the timer set already: parked again, and the timer looks at m_lastResume.
    while (inRun && (state & kWatchParkTimer) && !(state & kWatchReads)) {
        if ((state & kWatchParked) || m_readWatch.compare_exchange_weak(state, quint8(state | kWatchParked)))
            return;
    }
    std::unique_lock lock(m_watchMutex);
    state = m_readWatch.load();
    quint8 next;
    do {
        if (state & kWatchReads)
            return;
        next = inRun ? quint8(state | kWatchParked | kWatchParkTimer) : quint8((state & ~kWatchParked) | kWatchReads);
    } while (!m_readWatch.compare_exchange_weak(state, next));
    if (!inRun) {
        m_loop->watch(m_registration, m_fd, true, m_loopWrites);
        return;
    }
    if (state & kWatchParkTimer)
        return;   // it looks at m_lastResume when it comes
    lock.unlock();
    m_loop->callAt(m_registration, now + kParkedReads);
}

void ConnectionCore::releaseTurn(std::unique_lock<std::mutex> &lock, qint64 budget)
{
    while (m_recheck && isOpen()) {
        m_recheck = false;
        lock.unlock();
        const bool more = readAvailable(budget);
        lock.lock();
        if (more) {
            m_readMore = true;
            m_loop->post(m_registration);
        }
    }
    noteFrameProgress();
    m_readerActive = false;
    if (m_turnWanted > 0)
        m_changed.notify_all();
}

void ConnectionCore::noteFrameProgress()
{
    if (!m_input->hasPartialFrame()) {
        if (m_frameUnderWay.load(std::memory_order_relaxed))
            m_frameUnderWay.store(false, std::memory_order_relaxed);
        return;
    }
    m_bytesIn.store(m_input->received(), std::memory_order_relaxed);
    m_frameUnderWay.store(true, std::memory_order_release);
    if (m_settings.requestTimeout == RemoteSettings::kNoLimit || m_frameWatch.exchange(true))
        return;
    const Clock::time_point due = deadlineAfter(Clock::now(), m_settings.requestTimeout);
    m_frameMark.store(m_input->received(), std::memory_order_relaxed);
    m_frameWatchDue = due.time_since_epoch().count();
    m_loop->callAt(m_registration, due);
}

void ConnectionCore::checkFrameProgress()
{
    const Clock::time_point due{Clock::duration(m_frameWatchDue.load())};
    const Clock::time_point now = Clock::now();
    if (now < due)
        return;   // another of the connection's timers
    const qint64 bytesIn = m_bytesIn.load(std::memory_order_relaxed);
    if (!m_frameUnderWay.load(std::memory_order_acquire)) {
        m_frameWatch = false;
        // A frame that began meanwhile, whose reader saw the watch still set, is watched anew.
        if (!m_frameUnderWay.load(std::memory_order_acquire) || m_frameWatch.exchange(true))
            return;
    } else if (bytesIn - m_frameMark.load(std::memory_order_relaxed) < RemoteSettings::kFrameProgressBytes && !m_paused.load() && isOpen()) {
        // Not our own pause (too much waits to be served): the peer stopped inside a frame, or
        // drips it.
        qCWarning(lcRemote).noquote() << "closing" << m_peer << "- a frame made no progress within"
                                      << m_settings.requestTimeout.count() << "ms";
        protocolError(QStringLiteral("a frame made no progress within %1 ms").arg(m_settings.requestTimeout.count()));
        return;
    }
    m_frameMark.store(bytesIn, std::memory_order_relaxed);
    const Clock::time_point next = deadlineAfter(now, m_settings.requestTimeout);
    m_frameWatchDue = next.time_since_epoch().count();
    m_loop->callAt(m_registration, next);
}

bool ConnectionCore::readAvailable(qint64 budget, bool block)
{
    // Plain bytes go straight into the frame assembler; encrypted ones into a buffer of the
    // reading thread (whoever holds the read turn uses its own) and from there through TLS.
    thread_local std::unique_ptr<char[]> t_cipher;
    if (m_tls && !t_cipher)
        t_cipher = std::make_unique<char[]>(size_t(kCipherReadBytes));
    if (!takeFrames())
        return false;
    qint64 total = 0;
    for (;;) {
        qsizetype room = kCipherReadBytes;
        char *space = m_tls ? t_cipher.get() : m_input->readSpace(&room);
        const int flags = std::exchange(block, false) ? 0 : MSG_DONTWAIT;
        const ssize_t n = FullIo::retryInterrupted([&] { return ::recv(m_fd, space, size_t(room), flags); });
        if (n > 0) {
            total += n;
            if (m_tls) {
                if (!pumpTls(QByteArrayView(space, n)))
                    return false;
            } else {
                m_input->commit(n);
                if (!takeFrames())
                    return false;
            }
            if (budget > 0 && total >= budget)
                return true;
            // A stream socket hands over less than asked only when it holds no more; what
            // comes later raises a new edge for the loop. No extra call to hear "nothing",
            // unless the peer's end came already (it raises no edge of its own any more).
            if (n < room && !m_hungUp.load())
                return false;
            continue;
        }
        if (n == 0) {
            endOfStream();
            return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        finish(End::Failed, errnoText(errno));
        return false;
    }
}

void ConnectionCore::endOfStream()
{
    if (m_tls && !m_tls->state().established)
        finish(End::Refused, QStringLiteral("the peer closed the connection during the handshake"));
    else if (m_input->hasPartialFrame())
        protocolError(QStringLiteral("the stream ended inside a frame"));
    else
        finish(End::PeerClosed, QStringLiteral("the peer closed the connection"));
}

bool ConnectionCore::pumpTls(QByteArrayView cipher)
{
    // The session reads the cipher text where it lies; what it leaves inside a record it keeps.
    if (!m_handshakeDone) {
        const TlsChannel::Handshake step = m_tls->handshake(cipher);
        if (step == TlsChannel::Handshake::NeedsInput && m_tls->hasOutput())
            m_handshakeAnswered.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        flushTls();   // our part of the handshake, or the alert that ends it
        if (step == TlsChannel::Handshake::Failed) {
            finish(End::Refused, m_tls->state().reason().what);
            return false;
        }
        if (step == TlsChannel::Handshake::NeedsInput)
            return true;
        m_handshakeDone = true;
        if (m_budget)
            m_input->setBudget(m_budget->accountFor(m_tls->state().peerKey));
        qCDebug(lcRemote).noquote() << "accepted the key" << RemoteIdentity::fingerprintOf(m_tls->state().peerKey) << "of" << m_peer;
        sendGreeting();
    }
    for (bool drained = false; !drained;) {
        qsizetype room = 0;
        char *space = m_input->readSpace(&room);
        const qsizetype n = m_tls->decrypt(cipher, space, room, &drained);
        if (n > 0) {
            m_input->commit(n);
            if (!takeFrames())
                return false;
            continue;
        }
        if (n == TlsChannel::kNeedsInput && cipher.isEmpty())
            break;
        if (n == TlsChannel::kClosed) {
            endOfStream();
            return false;
        }
        // A session stops early only for want of room, which the assembler always has: rather
        // than drop what came, the connection ends.
        protocolError(n == TlsChannel::kNeedsInput ? QStringLiteral("no room to decrypt into")
                                                   : m_tls->state().reason().what);
        return false;
    }
    // A session may send something by itself (an alert).
    if (m_tls->hasOutput())
        flushTls();
    return true;
}

bool ConnectionCore::takeFrames()
{
    for (;;) {
        if (!isOpen())
            return false;
        if (!m_input->mayHaveFrame())
            return true;
        RemoteMessage message;
        qsizetype frameBytes = 0;
        {
            // The message is read where it lies in the input buffer. A small message's
            // selector stays there too, which holds still until the next take:
            // acceptRequest() gives the request the operation's own copy before it goes
            // anywhere. A large message's buffer is let go below, so its selector is copied.
            FrameAssembler::FrameView frame;
            const Result<bool> taken = m_input->takeFrameView(&frame);
            if (!taken.ok()) {
                protocolError(taken.failure().what);
                return false;
            }
            if (!taken.value())
                return true;
            frameBytes = frame.cbor.size() + frame.data.size();
            const Result<void> decoded = RemoteMessage::decodeInto(&message, frame.cbor, frame.data, m_resolver,
                                                                   frame.owned.isNull());
            if (!decoded.ok()) {
                protocolError(QStringLiteral("a malformed frame of %1 bytes: %2").arg(frameBytes).arg(decoded.failure().what));
                return false;
            }
        }   // the frame's buffers are let go before the message moves on to another thread,
            // which then holds the only reference to its data
        dispatch(std::move(message), frameBytes);
    }
}

void ConnectionCore::dispatch(RemoteMessage &&message, qsizetype frameBytes)
{
    if (!m_greeted) {
        if (message.kind != RemoteMessage::Kind::Hello) {
            protocolError(QStringLiteral("a message before the greeting"));
            return;
        }
        if (const Result<void> acceptable = SocketIo::greetingAcceptable(message); !acceptable) {
            protocolError(acceptable.errorText());
            return;
        }
        m_peerMaxFrameBytes = message.maxFrameBytes;
        m_greeted = true;
        return;
    }
    switch (message.kind) {
    case RemoteMessage::Kind::Hello:
        protocolError(QStringLiteral("a second greeting"));
        return;
    case RemoteMessage::Kind::Reply:
    case RemoteMessage::Kind::Raised: {
        std::scoped_lock lock(m_mutex);
        PendingCall *call = m_pending.value(message.call);
        if (!call || call->done) {
            qCDebug(lcRemote) << "late answer" << message.call << "from" << m_peer << "dropped";
            return;
        }
        call->answer = std::move(message);
        call->done = true;
        // Only a thread that waits for the read turn sleeps on m_changed: one that reads for
        // itself is the one reading this.
        if (m_turnWanted > 0)
            m_changed.notify_all();
        return;
    }
    case RemoteMessage::Kind::Query: {
        const RemoteObjectPtr object = objectFor(message.target);
        if (object && message.selector.isEmpty()) {
            QVariantList selectors;
            for (const QByteArray &selector : object->selectors())
                selectors.append(QString::fromLatin1(selector));
            sendAnswer(RemoteMessage::reply(message.call, selectors), false);
            return;
        }
        sendAnswer(RemoteMessage::reply(message.call, object && object->respondsToSelector(message.selector)), false);
        return;
    }
    case RemoteMessage::Kind::Release:
        releaseExport(message.target, message.count);
        return;
    case RemoteMessage::Kind::Request:
        acceptRequest(std::move(message), frameBytes);
        return;
    }
}

void ConnectionCore::acceptRequest(RemoteMessage &&message, qsizetype frameBytes)
{
    qCDebug(lcRemote) << "request" << message.selector << frameBytes << "bytes from" << m_peer;
    RemoteObjectPtr object = objectFor(message.target);
    std::shared_ptr<const RemoteObject::Operation> operation;
    QString refusal;
    const auto selector = [&message] { return QString::fromLatin1(message.selector); };   // for refusals only
    if (!object)
        refusal = QStringLiteral("%1 sent to an object this side does not serve").arg(selector());
    else if (!(operation = object->operation(message.selector)))
        refusal = QStringLiteral("-[%1 %2]: unrecognized selector sent to instance").arg(object->className(), selector());
    else if (message.arguments.size() != operation->arguments)
        refusal = QStringLiteral("-[%1 %2]: takes %3 arguments, %4 given")
                      .arg(object->className(), selector())
                      .arg(operation->arguments)
                      .arg(message.arguments.size());
    if (!refusal.isEmpty()) {
        if (message.call != 0)
            sendAnswer(RemoteMessage::raised(message.call, ExceptionName::invalidArgument, refusal), false);
        else
            qCWarning(lcRemote).noquote() << "refused a one-way message from" << m_peer << "-" << refusal;
        return;
    }
    message.selector = operation->selector;   // the request may outlive the bytes it was read from
    if (operation->call == RemoteObject::Call::OneWay && message.call != 0) {
        // A one-way operation never keeps its caller waiting, however it was called.
        sendAnswer(RemoteMessage::reply(message.call, QVariant()), false);
        message.call = 0;
    }
    // Made where it is queued: the message is not moved again on its way there.
    ServingQueue::Item item{nullptr, IncomingRequest{std::move(message), std::move(object), std::move(operation)}, false};
    IncomingRequest &request = item.request;
    if (const quint64 chain = request.message.chain; chain != 0) {
        // A chain that waits here was registered before its call went out, so before the peer
        // could answer in it: with none registered, there is nothing to look up.
        if (m_chainCount.load() > 0) {
            std::scoped_lock lock(m_mutex);
            if (Waiter *waiter = m_chains.value(chain)) {
                waiter->mailbox.push_back(std::move(request));
                if (m_turnWanted > 0)
                    m_changed.notify_all();
                return;
            }
        }
        if (isOurChain(chain))
            request.message.chain = 0;   // a chain of ours that nobody waits in any more
    }
    request.weight = frameBytes + 256;
    m_unserved += request.weight;
    item.connection = shared_from_this();
    m_serving->push(std::move(item));
}

bool ConnectionCore::tooMuchUnserved()
{
    if (m_unserved.load() < RemoteSettings::kUnservedLimit)
        return false;
    m_paused = true;
    // Served meanwhile: nobody would wake us.
    if (m_unserved.load() < RemoteSettings::kUnservedLimit / 2 && m_paused.exchange(false))
        return false;
    return true;
}

// ---- writing ---------------------------------------------------------------------------------

std::optional<ConnectionCore::SendFailure> ConnectionCore::enqueue(const QList<QByteArray> &frame, Flush flush,
                                                                  std::chrono::milliseconds patience, quint64 *streamEnd,
                                                                  QByteArrayView whole, Clock::time_point *waitedFrom,
                                                                  bool *readTurn)
{
    const bool isWhole = frame.isEmpty();
    const qint64 bytes = isWhole ? whole.size() : frameSize(frame);
    // The clock is read only once the frame has to wait.
    std::optional<Clock::time_point> deadline;
    std::unique_lock lock(m_outMutex);
    for (;;) {
        if (m_outClosed)
            return SendFailure::Ended;
        if (m_outBytes < RemoteSettings::kBacklogLimit)
            break;
        // A short answer behind a large reply still goes out; a peer that asks and asks but
        // never reads meets the bound on their number.
        if (bytes <= 1024 && m_outFrames.size() < 100000)
            break;
        if (readTurn && *readTurn) {
            // Nobody may wait for room with the read turn: the peer may be waiting for us to
            // read before it reads what we sent.
            lock.unlock();
            {
                std::unique_lock turnLock(m_mutex);
                releaseTurn(turnLock, 0);
            }
            *readTurn = false;
            lock.lock();
            continue;
        }
        const auto now = Clock::now();
        if (!deadline) {
            deadline = deadlineAfter(now, patience);
            if (waitedFrom)
                *waitedFrom = now;
        }
        if (now >= *deadline)
            return SendFailure::TimedOut;
        m_outChanged.wait_until(lock, std::min(*deadline, now + std::chrono::hours(1)));
    }
    // No larger than the writer encrypts ahead: its cipher text is never held beside more.
    const bool direct = isWhole && m_tls && flush == Flush::Now && bytes <= kEncryptAhead && !m_writing
        && !m_waitWritable && m_outFrames.empty() && m_cipherOffset >= m_cipher.size();
    if (direct) {
        // Nothing waits and nobody writes: encrypted straight from the caller's buffer below.
        m_appended += quint64(bytes);
    } else if (isWhole) {
        m_outBytes += bytes;
        m_appended += quint64(bytes);
        m_outFrames.emplace_back(whole.data(), whole.size());
    } else {
        for (const QByteArray &piece : frame) {
            m_outBytes += piece.size();
            m_appended += quint64(piece.size());
            m_outFrames.push_back(piece);
        }
    }
    if (streamEnd)
        *streamEnd = m_appended;
    if (direct) {
        writeOut(lock, whole);
        return std::nullopt;
    }
    if (m_writing || m_waitWritable)
        return std::nullopt;   // the writer at work, or the loop once the socket drains, takes it
    if (flush == Flush::Soon) {
        if (!m_flushPosted) {
            m_flushPosted = true;
            lock.unlock();
            m_loop->post(m_registration);
        }
        return std::nullopt;
    }
    writeOut(lock);
    return std::nullopt;
}

void ConnectionCore::writeOut(std::unique_lock<std::mutex> &lock, QByteArrayView direct)
{
    m_writing = true;
    QString failure;
    while (!m_outClosed) {
        // What goes out next: the queued frames themselves, or under TLS their encrypted form.
        // Only this writer removes frames or touches m_cipher, and others only append: the bytes
        // stay put while the lock is let go for the system call.
        iovec parts[64];
        int count = 0;
        if (m_tls) {
            if (m_cipherOffset >= m_cipher.size()) {
                const Result<bool> next = nextCipherText(std::exchange(direct, QByteArrayView()));
                if (!next)
                    failure = next.errorText();
                if (!next || !next.value())
                    break;
            }
            parts[0].iov_base = const_cast<char *>(m_cipher.constData()) + m_cipherOffset;
            parts[0].iov_len = size_t(m_cipher.size() - m_cipherOffset);
            count = 1;
        } else {
            if (m_outFrames.empty())
                break;
            qsizetype offset = m_outOffset;
            for (auto it = m_outFrames.cbegin(); it != m_outFrames.cend() && count < 64; ++it) {
                parts[count].iov_base = const_cast<char *>(it->constData()) + offset;
                parts[count].iov_len = size_t(it->size() - offset);
                offset = 0;
                ++count;
            }
        }
        lock.unlock();
        msghdr header{};
        header.msg_iov = parts;
        header.msg_iovlen = size_t(count);
        const ssize_t n = FullIo::retryInterrupted([&] { return ::sendmsg(m_fd, &header, MSG_NOSIGNAL | MSG_DONTWAIT); });
        const int sendError = errno;
        lock.lock();
        if (n < 0) {
            if (sendError == EAGAIN || sendError == EWOULDBLOCK) {
                m_waitWritable = true;
                loopWatches(&ConnectionCore::m_loopWrites, true);
            } else {
                failure = errnoText(sendError);
            }
            break;
        }
        if (m_tls) {
            m_cipherOffset += n;
            continue;
        }
        m_outBytes -= n;
        m_written += quint64(n);
        qsizetype left = n;
        while (left > 0) {
            const qsizetype rest = m_outFrames.front().size() - m_outOffset;
            if (left >= rest) {
                left -= rest;
                m_outFrames.pop_front();
                m_outOffset = 0;
            } else {
                m_outOffset += left;
                left = 0;
            }
        }
    }
    m_writing = false;
    if (m_outClosed) {
        m_outFrames.clear();
        m_outOffset = 0;
        m_outBytes = 0;
        m_cipher.clear();
        m_cipherOffset = 0;
    }
    m_outChanged.notify_all();
    if (!failure.isEmpty()) {
        lock.unlock();
        finish(End::Failed, failure);
        lock.lock();
    }
}

Result<bool> ConnectionCore::nextCipherText(QByteArrayView direct)
{
    // All that was encrypted has left: encrypt the next stretch. The session's own messages
    // come out in their place among the records.
    m_written += m_encryptedPending;
    m_encryptedPending = 0;
    m_cipherOffset = 0;
    // The buffer is kept for the next small message; one that a large one grew is let go.
    if (m_cipher.capacity() > kKeptCipherBytes)
        m_cipher = QByteArray();
    else
        m_cipher.resize(0);
    if (direct.isEmpty() && m_outFrames.empty() && !m_tls->hasOutput())
        return false;   // the usual end of a message's write: nothing more to say
    if (!direct.isEmpty()) {
        if (!m_tls->encrypt(direct.data(), direct.size(), m_cipher))
            return m_tls->state().reason();
        m_encryptedPending = quint64(direct.size());
    } else if (!encryptNext()) {
        return m_tls->state().reason();
    }
    m_tls->takeOutput(m_cipher);   // what the session sent by itself since (no lock when nothing)
    return !m_cipher.isEmpty();
}

bool ConnectionCore::encryptNext()
{
    qsizetype taken = 0;
    // Small pieces share one record; the buffer is the thread's, kept for the next time.
    thread_local std::string gathered;
    gathered.clear();
    while (!m_outFrames.empty() && taken < kEncryptAhead) {
        const QByteArray &front = m_outFrames.front();
        const qsizetype rest = front.size() - m_outOffset;
        qsizetype used = 0;
        if (rest >= kRecordBytes) {
            if (!gathered.empty())
                break;   // the small ones first, in their own record
            used = std::min(rest, kEncryptAhead - taken);
            if (!m_tls->encrypt(front.constData() + m_outOffset, used, m_cipher))
                return false;
        } else {
            gathered.append(front.constData() + m_outOffset, size_t(rest));
            used = rest;
        }
        taken += used;
        m_outOffset += used;
        if (m_outOffset == front.size()) {
            m_outFrames.pop_front();
            m_outOffset = 0;
        }
        if (qsizetype(gathered.size()) >= kRecordBytes)
            break;
    }
    if (!gathered.empty() && !m_tls->encrypt(gathered.data(), qsizetype(gathered.size()), m_cipher))
        return false;
    m_outBytes -= taken;
    m_encryptedPending += quint64(taken);
    return true;
}

void ConnectionCore::flushTls()
{
    std::unique_lock lock(m_outMutex);
    // A writer at work, or the loop once the socket drains, sends it with the rest.
    if (!m_outClosed && !m_writing && !m_waitWritable)
        writeOut(lock);
}

bool ConnectionCore::hasUnsentLocked() const
{
    return !m_outFrames.empty() || m_cipherOffset < m_cipher.size() || (m_tls && m_tls->hasOutput());
}

void ConnectionCore::onWritable()
{
    std::unique_lock lock(m_outMutex);
    if (!m_waitWritable)
        return;
    m_waitWritable = false;
    loopWatches(&ConnectionCore::m_loopWrites, false);
    if (!m_writing)
        writeOut(lock);
}

void ConnectionCore::onTask()
{
    {
        std::unique_lock lock(m_outMutex);
        if (m_flushPosted) {
            m_flushPosted = false;
            if (!m_writing && !m_waitWritable)
                writeOut(lock);
        }
    }
    if (m_readMore.exchange(false))
        onReadable();
}

void ConnectionCore::onTimer()
{
    if (m_readWatch.load() & kWatchParkTimer) {
        std::unique_lock lock(m_watchMutex);
        quint8 state = m_readWatch.load();
        while (state & kWatchParkTimer) {
            if (!(state & kWatchParked)) {
                // A reader took them over meanwhile.
                if (m_readWatch.compare_exchange_weak(state, quint8(state & ~kWatchParkTimer)))
                    break;
                continue;
            }
            const Clock::time_point due = Clock::time_point(Clock::duration(m_lastResume.load())) + kParkedReads;
            if (Clock::now() < due) {
                lock.unlock();
                m_loop->callAt(m_registration, due);
                break;
            }
            if (m_readWatch.compare_exchange_weak(state, quint8((state & ~(kWatchParkTimer | kWatchParked)) | kWatchReads))) {
                m_loop->watch(m_registration, m_fd, true, m_loopWrites);
                break;
            }
        }
    }
    if (m_frameWatch.load())
        checkFrameProgress();
    if (m_greeted || !isOpen())
        return;
    if (m_tls && !m_tls->state().established)
        finish(End::Refused, QStringLiteral("no handshake within %1 ms").arg(m_settings.connectTimeout.count()));
    else
        protocolError(QStringLiteral("no greeting within %1 ms").arg(m_settings.connectTimeout.count()));
}

// ---- objects passed by reference ---------------------------------------------------------------

std::optional<RemoteReference> ConnectionCore::exportValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<RemoteObjectPtr>()) {
        RemoteObjectPtr object = value.value<RemoteObjectPtr>();
        if (!object)
            return std::nullopt;
        std::scoped_lock lock(m_objectsMutex);
        if (object == m_root)
            return RemoteReference{RemoteReference::Owner::Sender, 0};
        if (m_objectsCleared)   // the message will not leave; keep nothing that could hold us
            return RemoteReference{RemoteReference::Owner::Sender, 0};
        quint64 id = m_exportIds.value(object.get());
        if (id == 0) {
            id = m_nextExport++;
            m_exportIds.insert(object.get(), id);
            m_exports.insert(id, Export{object, 0});
        }
        ++m_exports[id].sent;
        return RemoteReference{RemoteReference::Owner::Sender, id};
    }
    if (value.metaType() == QMetaType::fromType<RemoteProxyPtr>()) {
        const RemoteProxyPtr proxy = value.value<RemoteProxyPtr>();
        if (!proxy || proxy->m_core.get() != this)
            return std::nullopt;   // a proxy goes back only over its own connection
        return RemoteReference{RemoteReference::Owner::Receiver, proxy->m_id};
    }
    return std::nullopt;
}

Result<QVariant> ConnectionCore::resolveReference(const RemoteReference &reference)
{
    if (reference.owner == RemoteReference::Owner::Receiver) {
        RemoteObjectPtr object = objectFor(reference.id);
        if (!object)
            return Failure{QStringLiteral("a reference to object %1, which this side does not serve").arg(reference.id)};
        return QVariant::fromValue(object);
    }
    std::scoped_lock lock(m_objectsMutex);
    if (m_objectsCleared)
        return Failure{QStringLiteral("the connection has ended")};
    Import &entry = m_imports[reference.id];
    RemoteProxyPtr proxy = entry.proxy.lock();
    if (!proxy) {
        // A proxy whose last holder is letting go right now leaves its receipts to this one.
        proxy = RemoteProxyPtr(new RemoteProxy(shared_from_this(), reference.id));
        entry.proxy = proxy;
        entry.raw = proxy.get();
    }
    if (reference.id != 0)
        ++entry.received;
    return QVariant::fromValue(proxy);
}

std::shared_ptr<RemoteProxy> ConnectionCore::rootProxy()
{
    auto root = resolveReference(RemoteReference{RemoteReference::Owner::Sender, 0});
    if (!root.ok())
        throwEnded();
    return root.value().value<RemoteProxyPtr>();
}

void ConnectionCore::proxyDestroyed(quint64 id, const RemoteProxy *proxy)
{
    quint64 count = 0;
    {
        std::scoped_lock lock(m_objectsMutex);
        const auto it = m_imports.find(id);
        if (it == m_imports.end() || it->raw != proxy)
            return;
        count = it->received;
        m_imports.erase(it);
        if (m_objectsCleared || id == 0 || count == 0)
            return;
    }
    const auto frame = RemoteMessage::release(id, count).encodePieces();
    enqueue(frame.value(), Flush::Soon, std::chrono::milliseconds(0));
}

RemoteObjectPtr ConnectionCore::objectFor(quint64 id) const
{
    std::scoped_lock lock(m_objectsMutex);
    if (id == 0)
        return m_root;
    return m_exports.value(id).object;
}

void ConnectionCore::releaseExport(quint64 id, quint64 count)
{
    RemoteObjectPtr released;   // let go outside the lock: its handlers may hold proxies
    std::scoped_lock lock(m_objectsMutex);
    const auto it = m_exports.find(id);
    if (it == m_exports.end())
        return;
    it->sent -= std::min(count, it->sent);
    if (it->sent == 0) {
        released = std::move(it->object);
        m_exportIds.remove(released.get());
        m_exports.erase(it);
    }
}

// ---- the end ---------------------------------------------------------------------------------

bool ConnectionCore::isAuthenticated() const
{
    return !m_tls || m_tls->state().established;
}

QByteArray ConnectionCore::peerKey() const
{
    return m_tls ? m_tls->state().peerKey : QByteArray();
}

ConnectionCore::Ending ConnectionCore::ending() const
{
    const Ending *ended = m_ending.get();
    return ended ? *ended : Ending{};
}

void ConnectionCore::close()
{
    finish(End::Closed, QStringLiteral("closed by this side"));
}

void ConnectionCore::protocolError(const QString &why)
{
    finish(End::ProtocolError, why);
}

void ConnectionCore::finish(End how, const QString &why)
{
    if (!m_ending.set(Ending{how, why}))
        return;
    {
        // Taken after the end is set: a thread that saw the connection open under this lock
        // waits on m_changed already, and hears of it.
        std::scoped_lock lock(m_mutex);
        m_changed.notify_all();
    }
    {
        std::unique_lock lock(m_outMutex);
        // Closing from this side: what was sent before still leaves, as far as the system takes
        // it now (a one-way "goodbye" followed by close() arrives). A writer at work never
        // blocks, so waiting for it is short.
        if (how == End::Closed) {
            m_outChanged.wait(lock, [this] { return !m_writing; });
            if (m_tls) {
                // What was queued is encrypted before the session's closing message, which
                // must come last.
                while (!m_outFrames.empty() && encryptNext()) {
                }
                m_tls->close();
            }
            if (!m_waitWritable && hasUnsentLocked())
                writeOut(lock);
        }
        m_outClosed = true;
        if (!m_writing) {
            m_outFrames.clear();
            m_outOffset = 0;
            m_outBytes = 0;
            m_cipher.clear();
            m_cipherOffset = 0;
        }
        m_outChanged.notify_all();
    }
    ::shutdown(m_fd, SHUT_RDWR);   // wakes a thread reading for its reply; the descriptor stays ours
    m_loop->remove(m_registration);

    // A peer that never proved an accepted key leaves no trace but a diagnostic: whoever may
    // refuse it (the server's check) reports it as it sees fit.
    const bool authenticated = isAuthenticated();
    switch (how) {
    case End::ProtocolError:
    case End::Failed:
        if (authenticated) {
            qCWarning(lcRemote).noquote() << "closing the connection to" << m_peer << "-" << why;
            break;
        }
        [[fallthrough]];
    default:
        qCDebug(lcRemote).noquote() << "connection to" << m_peer << "ended -" << why;
        break;
    }

    // Objects the peer held through this connection are let go outside the lock: their
    // handlers may hold proxies, and those call back in here.
    QHash<quint64, Export> exports;
    RemoteObjectPtr root;
    {
        std::scoped_lock lock(m_objectsMutex);
        m_objectsCleared = true;
        exports.swap(m_exports);
        m_exportIds.clear();
        m_imports.clear();
        root = std::move(m_root);
    }
    exports.clear();
    root.reset();

    // A server drops what its peer asked and it has not started (unless told otherwise): nobody
    // waits for those answers, and a peer must not leave work behind by hanging up. A client
    // serves what the server sent before its end.
    if (how == End::Closed || !authenticated || m_dropUnstartedAtEnd)
        m_serving->discard(this);
    if (how != End::Closed && authenticated)
        m_serving->push(ServingQueue::Item{shared_from_this(), {}, true});
}
