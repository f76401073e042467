#pragma once

#include "frameassembler.h"
#include "ioloop_p.h"
#include "remotemessage.h"
#include "remoteobject.h"
#include "remotesettings.h"
#include "servingqueue_p.h"
#include "setonce.h"
#include "tlschannel_p.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class RemoteProxy;

/// Pointers by number, found by a scan: a connection's waiting calls and chains are few (one
/// or two per thread that waits on it), and a scan of a few beats a hash's upkeep per call.
template <typename T>
class PointerTable
{
public:
    T *value(quint64 key) const
    {
        for (const auto &[k, v] : m_entries) {
            if (k == key)
                return v;
        }
        return nullptr;
    }
    bool contains(quint64 key) const { return value(key) != nullptr; }
    void insert(quint64 key, T *v) { m_entries.emplace_back(key, v); }
    void remove(quint64 key)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == key) {
                *it = m_entries.back();
                m_entries.pop_back();
                return;
            }
        }
    }

private:
    std::vector<std::pair<quint64, T *>> m_entries;
};

/// One connection's state, shared by its owner's handle, its proxies and the I/O loop.
///
/// Reading: at any moment one thread holds the connection's read turn. A thread blocked in a
/// two-way call takes the turn when it is free and reads its own reply (no hand-off to another
/// thread on the fast path); otherwise the I/O loop reads. While a thread waits on the socket
/// for itself the loop is not told of input, so that one message wakes one thread; it hears of
/// what came meanwhile once the turn is given back. Whoever reads routes each message:
/// a reply to the call that waits for it, a request of a call chain that a thread waits in to
/// that thread, any other request to the serving queue.
///
/// Call chains: a two-way call carries a chain number; a thread serving a request makes its own
/// calls on the same connection in that request's chain, so the peer serves them on the thread
/// that waits in the chain. This is what lets handlers call back and forth without deadlock.
///
/// Writing: whole frames go into one queue in order; the thread that finds nobody writing
/// writes (two-way requests and replies at once, one-way messages through the loop in batches).
///
/// TCP connections run under TLS: the queue holds plain text, which the writer encrypts a piece
/// at a time just before it goes out, and whoever reads decrypts straight into the frame
/// assembler. An accepted connection answers nothing but the handshake until the peer's key has
/// been accepted; one that never gets that far ends without a trace in the serving queue.
class ConnectionCore final : public IoLoop::Handler, public std::enable_shared_from_this<ConnectionCore>
{
public:
    enum class Side { Connector, Acceptor };
    enum class End { Open, Closed, PeerClosed, Failed, ProtocolError, Refused };
    /// How the connection ended and why: set once, together, when it ends.
    struct Ending
    {
        End how = End::Open;
        QString reason;
    };
    using Clock = std::chrono::steady_clock;

    struct Setup
    {
        int fd = -1;                                  // connected, non-blocking; owned from here on
        Side side = Side::Connector;
        RemoteSettings settings;
        QString peer;                                 // for logs
        RemoteObjectPtr root;                         // what requests for object 0 reach (server)
        std::shared_ptr<ServingQueue> serving;        // requests outside a waiting call chain
        std::unique_ptr<FrameAssembler> input;        // bytes already read after the greeting
        std::optional<RemoteMessage> greeting;        // the peer's greeting, when already read
        std::unique_ptr<TlsChannel> tls;              // TCP: the session (a connector's is established)
        bool dropUnstartedAtEnd = false;              // drop the requests not started when it ends
        std::shared_ptr<FrameBudget> budget;          // acceptor under TLS: frames under way per key
    };

    /// Takes over the socket: the acceptor greets, then the loop watches the socket.
    static std::shared_ptr<ConnectionCore> start(Setup setup);
    ~ConnectionCore() override;

    QVariant call(quint64 target, const QByteArray &selector, const QVariantList &arguments);
    void send(quint64 target, const QByteArray &selector, const QVariantList &arguments);
    bool respondsTo(quint64 target, const QByteArray &selector);
    /// The target's selectors in one round trip; nullopt when the peer answers only single
    /// questions. Throws like call().
    std::optional<QSet<QByteArray>> operationsOf(quint64 target);
    /// Throws the connection's end when it has ended.
    void checkOpen() const;

    std::shared_ptr<RemoteProxy> rootProxy();
    void proxyDestroyed(quint64 id, const RemoteProxy *proxy);

    /// Runs a request on the calling thread and answers it.
    void serve(IncomingRequest &request);
    /// The peer of the innermost request the calling thread serves; empty when none.
    static QString servedPeer();
    /// For an idle serving thread: reads this connection itself (when nobody else does) until
    /// input comes, `wake` (an eventfd) is signalled or `timeout` passes, so that the next
    /// request needs no hand-off between threads. NotRead when it did not wait (another thread
    /// reads, the connection ended, or too much waits unserved).
    IdleRead readWhileIdle(int wake, std::chrono::milliseconds timeout);
    /// For the serving pool around one item it serves: a thread that answers a request there
    /// switches the loop's watch of the socket's input off before the answer leaves, as it
    /// reads that connection itself next (readWhileIdle), so that the peer's next message does
    /// not wake the loop first. A thread that does not read it next hands the watch back with
    /// releaseHeldWatch().
    static void setServingOnPool(bool on);
    static void releaseHeldWatch();

    /// Ends the connection from this side; idempotent, any thread, never blocks on the peer.
    void close();
    bool isOpen() const { return !m_ending.isSet(); }
    /// Whether the peer has proved a key this side accepts (always for a local socket).
    bool isAuthenticated() const;
    /// An acceptor under TLS: when the handshake got as far as our answer to the peer's first
    /// flight; the epoch while it has not (a peer that sent nothing whole has made no progress).
    Clock::time_point handshakeAnswered() const
    {
        return Clock::time_point(Clock::duration(m_handshakeAnswered.load(std::memory_order_relaxed)));
    }
    /// TCP: the peer's raw public key once accepted; empty otherwise.
    QByteArray peerKey() const;
    /// How it ended; End::Open with no reason while it is open.
    Ending ending() const;
    const QString &peer() const { return m_peer; }

    void onReadable() override;
    void onHangUp() override;
    void onWritable() override;
    void onTask() override;
    void onTimer() override;

private:
    struct Waiter;
    struct PendingCall;
    enum class Flush { Now, Soon };
    enum class SendFailure { Ended, TimedOut };

    explicit ConnectionCore(Setup &setup);

    RemoteMessage roundTrip(RemoteMessage message);
    [[noreturn]] void throwEnded() const;
    quint64 newChainLocked();
    bool isOurChain(quint64 chain) const;

    // Reading, with the read turn held.
    /// Reads what has come (at most about `budget` bytes when it is not 0); with `block`, the
    /// first read waits for input (a slice at most). Whether more may be waiting.
    bool readAvailable(qint64 budget, bool block = false);
    /// After poll() by a thread that reads for itself: notes a hang-up poll() saw.
    void notePolled(short revents);
    /// Handshake and decryption of the cipher text that came in; false once the connection has
    /// ended.
    bool pumpTls(QByteArrayView cipher);
    void endOfStream();
    bool takeFrames();
    void dispatch(RemoteMessage &&message, qsizetype frameBytes);
    void acceptRequest(RemoteMessage &&message, qsizetype frameBytes);
    void releaseTurn(std::unique_lock<std::mutex> &lock, qint64 budget);
    /// With the read turn, after a read: tells the loop's frame watch whether a frame is under way
    /// and how far it has come, and sets the watch going when it is not.
    void noteFrameProgress();
    /// The loop's frame watch (onTimer): a frame under way that has not grown by
    /// RemoteSettings::kFrameProgressBytes within the request time-out ends the connection.
    void checkFrameProgress();

    // Writing.
    /// Queues a whole frame. Waits up to `patience` while the unsent backlog is over its limit
    /// (`waitedFrom`, when given, is set to when it began to wait); a small frame that must not
    /// wait (an answer the reader gives) passes it unless far too many are queued already.
    /// A caller that holds the read turn (`readTurn` true) gives it back before it waits.
    /// An empty `frame` stands for the frame `whole`, a buffer of the caller's: a frame (up to
    /// 256 KiB) that finds nothing queued and nobody writing is encrypted straight from there,
    /// else copied.
    std::optional<SendFailure> enqueue(const QList<QByteArray> &frame, Flush flush, std::chrono::milliseconds patience,
                                       quint64 *streamEnd = nullptr, QByteArrayView whole = {},
                                       Clock::time_point *waitedFrom = nullptr, bool *readTurn = nullptr);
    bool tooMuchUnserved();
    /// `direct`: TLS, plain bytes to encrypt and send before anything queued (nothing may be).
    void writeOut(std::unique_lock<std::mutex> &outLock, QByteArrayView direct = {});
    /// TLS, with the out lock: the next encrypted bytes to send into m_cipher (of `direct` when
    /// it is not empty, else of the queue); false when there are none, a failure when
    /// encryption failed.
    Result<bool> nextCipherText(QByteArrayView direct = {});
    /// Encrypts the next stretch of the queue onto the end of m_cipher. With the out lock.
    bool encryptNext();
    /// Sends what the session produced by itself (handshake, alerts) unless a writer will.
    void flushTls();
    bool hasUnsentLocked() const;
    void sendGreeting();
    /// Encodes and queues an answer; a result that cannot be sent is answered as an exception.
    void sendAnswer(const RemoteMessage &message, bool mayWait);

    // Objects passed by reference.
    std::optional<RemoteReference> exportValue(const QVariant &value);
    Result<QVariant> resolveReference(const RemoteReference &reference);
    RemoteObjectPtr objectFor(quint64 id) const;
    void releaseExport(quint64 id, quint64 count);

    /// Whether the loop hears that the socket can take more output (m_loopWrites).
    void loopWatches(bool ConnectionCore::*what, bool on);
    /// Whether the loop hears of the socket's input (hang-ups are always heard). Switching it
    /// off where it is off already takes no lock.
    void loopReads(bool on);
    /// After a thread read for itself: the loop hears of input again. In a run of calls or
    /// requests (the last read for itself ended within kParkedReads) the loop's reads stay
    /// off a little longer and its timer turns them on, so that the run's next reader needs
    /// no switch of the watch; input that comes meanwhile waits that long at most.
    void resumeLoopReads();

    void finish(End how, const QString &why);
    void protocolError(const QString &why);

    const int m_fd;
    const Side m_side;
    const std::unique_ptr<TlsChannel> m_tls;     // null for a local socket
    const RemoteSettings m_settings;
    const QString m_peer;
    const std::shared_ptr<ServingQueue> m_serving;
    const bool m_dropUnstartedAtEnd;
    const std::shared_ptr<IoLoop> m_loop;
    bool m_blockingReads = false;                // the socket blocks in reads without MSG_DONTWAIT
    std::atomic<quint64> m_registration{0};
    std::unique_ptr<FrameAssembler> m_input;     // only with the read turn
    bool m_handshakeDone = false;                // only with the read turn: TLS is established
    std::atomic<Clock::rep> m_handshakeAnswered{0};  // when our part of the handshake was made
    std::atomic<bool> m_greeted{false};
    std::atomic<qint64> m_peerMaxFrameBytes;
    std::atomic<bool> m_readMore{false};
    std::atomic<bool> m_hungUp{false};           // the peer's end has come: read on to it
    std::atomic<qint64> m_unserved{0};           // weight of requests queued and not yet served
    std::atomic<bool> m_paused{false};           // not read by the loop until m_unserved drops
    const std::shared_ptr<FrameBudget> m_budget;
    // The frame watch: set by the read turn's holder, read by the loop's timer.
    std::atomic<bool> m_frameUnderWay{false};    // a frame was incomplete after the last read
    std::atomic<qint64> m_bytesIn{0};            // bytes the assembler had taken by then
    std::atomic<bool> m_frameWatch{false};       // the watch's timer is set
    std::atomic<Clock::rep> m_frameWatchDue{0};
    std::atomic<qint64> m_frameMark{0};          // m_bytesIn when the watch began, or last looked
    const RemoteMessage::Exporter m_exporter;
    const RemoteMessage::Resolver m_resolver;

    std::mutex m_watchMutex;                     // keeps the changes of the watch in order with the loop
    bool m_loopWrites = false;                   // guarded by m_watchMutex
    static constexpr quint8 kWatchReads = 1;     // the loop hears of input (not while a thread reads for itself)
    static constexpr quint8 kWatchParked = 2;    // reads are off only until the park timer
    static constexpr quint8 kWatchParkTimer = 4; // the loop's timer to turn them on is set
    std::atomic<quint8> m_readWatch{kWatchReads};
    std::atomic<Clock::rep> m_lastResume{0};     // when a thread last stopped reading for itself

    SetOnce<Ending> m_ending;                    // set by finish(), which then wakes m_changed

    mutable std::mutex m_mutex;                  // guards the block below
    std::condition_variable m_changed;           // a reply, a nested request, the read turn, the end
    bool m_readerActive = false;
    bool m_recheck = false;                      // input came while another thread held the turn
    int m_turnWanted = 0;
    PointerTable<PendingCall> m_pending;
    PointerTable<Waiter> m_chains;
    std::atomic<int> m_chainCount{0};            // entries of m_chains, read without the lock
    quint64 m_nextCall = 1;
    quint64 m_nextChain = 0;

    std::mutex m_outMutex;                       // guards the block below
    std::condition_variable m_outChanged;
    std::deque<QByteArray> m_outFrames;          // pieces of frames, in order
    qsizetype m_outOffset = 0;                   // bytes of the first frame already written
    qint64 m_outBytes = 0;
    quint64 m_appended = 0;
    bool m_writing = false;
    bool m_waitWritable = false;
    bool m_flushPosted = false;
    bool m_outClosed = false;
    QByteArray m_cipher;                         // TLS: encrypted bytes on their way out
    qsizetype m_cipherOffset = 0;                // of them, already written
    quint64 m_encryptedPending = 0;              // plain bytes in m_cipher, counted written once sent
    std::atomic<quint64> m_written{0};

    mutable std::mutex m_objectsMutex;           // guards the block below
    struct Export
    {
        RemoteObjectPtr object;
        quint64 sent = 0;
    };
    struct Import
    {
        std::weak_ptr<RemoteProxy> proxy;
        const RemoteProxy *raw = nullptr;
        quint64 received = 0;
    };
    RemoteObjectPtr m_root;
    QHash<quint64, Export> m_exports;
    QHash<const RemoteObject *, quint64> m_exportIds;
    QHash<quint64, Import> m_imports;
    quint64 m_nextExport = 1;
    bool m_objectsCleared = false;
};
