#include "remoteserver.h"

#include "connectioncore_p.h"
#include "framebudget_p.h"
#include "fullio.h"
#include "ioloop_p.h"
#include "peeraddress.h"
#include "remotelog_p.h"
#include "servingpool_p.h"
#include "servingqueue_p.h"
#include "socketio_p.h"
#include "tlschannel_p.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// Connections accepted in one turn of the I/O loop: a backlog held full by one peer must not
// keep the loop from the handshakes already under way.
constexpr int kAcceptsPerTurn = 16;
// How a group of addresses does: its count of unfinished handshakes halves every window; so many
// groups are remembered at most.
constexpr auto kUnfinishedWindow = std::chrono::seconds(10);
constexpr qsizetype kMaxUnfinishedGroups = 4096;
} // namespace

class RemoteServer::Private final : public IoLoop::Handler, public std::enable_shared_from_this<Private>
{
public:
    Private(int fd, bool local, QString localName, RemoteObjectPtr root, Options options,
            std::shared_ptr<TlsContext> tls)
        : m_fd(fd), m_local(local), m_localName(std::move(localName)), m_root(std::move(root)),
          m_options(std::move(options)), m_tls(std::move(tls)), m_loop(IoLoop::shared()),
          m_port(SocketIo::localPort(fd)), m_address(SocketIo::localAddress(fd)),
          m_budget(m_tls ? std::make_shared<FrameBudget>(m_options.maxUnfinishedFrameBytesPerKey,
                                                        m_options.maxUnfinishedFrameBytes)
                         : nullptr),
          m_spare(::open("/dev/null", O_RDONLY | O_CLOEXEC))
    {}

    ~Private() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_spare >= 0)
            ::close(m_spare);
    }

    void start()
    {
        m_registration = m_loop->add(m_fd, shared_from_this());
        // A peer may have connected between listen() and the loop watching.
        m_loop->post(m_registration);
    }

    void onReadable() override { acceptAll(); }
    void onTask() override { acceptAll(); }

    void acceptAll()
    {
        for (int accepted = 0;; ++accepted) {
            std::scoped_lock lock(m_mutex);
            if (m_stopped)
                return;
            if (accepted == kAcceptsPerTurn) {
                // The rest of the backlog after the loop's other events of this turn.
                m_loop->post(m_registration);
                return;
            }
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const int fd = FullIo::retryInterrupted([&] {
                return ::accept4(m_fd, reinterpret_cast<sockaddr *>(&from), &fromLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
            });
            if (fd < 0) {
                if (errno == ECONNABORTED)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: refuse the waiting peer rather than leave it queued
                    // (the edge-triggered loop would not tell us again).
                    qCWarning(lcRemote) << "out of file descriptors; refusing a connection";
                    if (m_spare >= 0) {
                        ::close(m_spare);
                        const int refused = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (refused >= 0)
                            ::close(refused);
                        m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                        continue;
                    }
                    return;
                }
                const int error = errno;
                qCWarning(lcRemote) << "accept failed:" << std::strerror(error);
                if (error == EBADF || error == EINVAL || error == ENOTSOCK)
                    listenerDied(QStringLiteral("the listening socket failed: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
                return;
            }
            const QByteArray addressKey = m_local ? QByteArray("local") : PeerAddress::groupKey(from);
            pruneLocked(false);
            if (m_tls) {
                const auto now = Clock::now();
                if (!makeRoomForHandshake(addressKey, now)) {
                    // The cheapest way out: a crowd's connection costs an accept and a close.
                    qCDebug(lcRemote).noquote() << "closing" << SocketIo::describePeer(fd) << "- too many handshakes under way";
                    ::close(fd);
                    continue;
                }
            }
            const QString peer = m_local ? QStringLiteral("local:%1").arg(m_localName) : SocketIo::describePeer(fd);
            if (const auto served = servedAtLimitLocked()) {
                qCWarning(lcRemote).noquote() << "refusing" << peer << "- already" << *served << "connections";
                ::close(fd);
                continue;
            }
            if (m_local && !m_options.anyLocalUser && !SocketIo::localPeerIsTrusted(fd)) {
                qCWarning(lcRemote).noquote() << "refusing a local peer of another user on" << m_localName;
                ::close(fd);
                continue;
            }
            if (!m_local)
                SocketIo::tuneTcp(fd, m_options.settings);
            ConnectionCore::Setup setup;
            setup.fd = fd;
            setup.side = ConnectionCore::Side::Acceptor;
            setup.settings = m_options.settings;
            setup.peer = peer;
            setup.root = m_root;
            setup.dropUnstartedAtEnd = !m_options.serveAfterEnd;
            setup.budget = m_budget;
            setup.serving = ServingQueue::strand(
                [weak = weak_from_this()](ServingQueue::Item &item) {
                    if (!item.ended) {
                        item.connection->serve(item.request);
                        return true;
                    }
                    if (const auto self = weak.lock())
                        self->connectionEnded(item.connection->peer());
                    return false;
                },
                this);
            m_strands.push_back(setup.serving);
            auto slot = std::make_shared<KeySlot>();
            if (m_tls) {
                auto tls = TlsChannel::create(m_tls, [accept = m_options.acceptPeer, peer, slot,
                                                      weak = weak_from_this()](const QByteArray &key) -> Result<void> {
                    auto verdict = accept(key, peer);
                    if (!verdict)
                        return verdict;
                    if (const auto self = weak.lock())
                        return self->admitKey(key, peer, slot);
                    return verdict;
                });
                if (!tls) {
                    qCWarning(lcRemote).noquote() << "refusing" << peer << "-" << tls.errorText();
                    ::close(fd);
                    continue;
                }
                setup.tls = std::move(tls).value();
            }
            const auto core = ConnectionCore::start(std::move(setup));
            {
                std::scoped_lock keys(m_keyMutex);
                slot->core = core;
            }
            m_connections.push_back(Tracked{core, addressKey});
            if (m_tls)
                m_handshaking.push_back(Tracked{core, addressKey, Clock::now(), slot});
        }
    }

    // With the lock held. Lets go of the connections and strands that have ended: at once with
    // `now`, else only once the lists have doubled since they were last looked through, so that
    // an accept costs the same however many connections are open.
    void pruneLocked(bool now)
    {
        if (!now && m_connections.size() < std::max<size_t>(64, 2 * m_prunedSize))
            return;
        m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                           [](const Tracked &c) {
                                               const auto core = c.core.lock();
                                               return !core || !core->isOpen();
                                           }),
                            m_connections.end());
        m_strands.erase(std::remove_if(m_strands.begin(), m_strands.end(),
                                       [](const std::weak_ptr<ServingQueue> &s) { return s.expired(); }),
                        m_strands.end());
        m_prunedSize = m_connections.size();
    }

    // With the lock held: how many connections of peers that proved an accepted key are open
    // when they have reached the limit, else nothing. Every one of them is tracked, so fewer
    // tracked ones settle it without a look at each.
    std::optional<int> servedAtLimitLocked()
    {
        if (m_connections.size() < size_t(std::max(0, m_options.maxConnections)))
            return std::nullopt;
        pruneLocked(true);
        const int served = int(std::count_if(m_connections.begin(), m_connections.end(), [](const Tracked &tracked) {
            const auto core = tracked.core.lock();
            return core && core->isAuthenticated();
        }));
        return served >= m_options.maxConnections ? std::optional<int>(served) : std::nullopt;
    }

    struct KeySlot
    {
        std::weak_ptr<ConnectionCore> core;   // set once the connection has started
        std::atomic<bool> admitted{false};    // its peer proved a key that was accepted
    };

    // The handshake's check of an accepted key (I/O thread): refused when the key already has
    // its share of the open connections.
    Result<void> admitKey(const QByteArray &key, const QString &peer, const std::shared_ptr<KeySlot> &slot)
    {
        std::scoped_lock lock(m_keyMutex);
        const size_t limit = size_t(std::max(1, m_options.maxConnectionsPerKey));
        // Those that ended are let go once the list has doubled, or when it could hold the limit:
        // with fewer entries than that, no key has its share yet.
        if (m_keyed.size() >= std::max<size_t>(64, 2 * m_keyedPrunedSize) || m_keyed.size() >= limit) {
            m_keyed.erase(std::remove_if(m_keyed.begin(), m_keyed.end(),
                                         [](const Keyed &keyed) {
                                             const auto core = keyed.slot->core.lock();
                                             return !core || !core->isOpen();
                                         }),
                          m_keyed.end());
            m_keyedPrunedSize = m_keyed.size();
        }
        const auto open = m_keyed.size() < limit
            ? 0
            : std::count_if(m_keyed.begin(), m_keyed.end(), [&](const Keyed &keyed) { return keyed.key == key; });
        if (size_t(open) >= limit) {
            const auto now = Clock::now();
            if (m_keyRefusalLogged.size() >= 1024)
                m_keyRefusalLogged.clear();
            auto &last = m_keyRefusalLogged[key];
            if (last == Clock::time_point() || now - last > std::chrono::minutes(1)) {
                last = now;
                qCWarning(lcRemote).noquote() << "refusing" << peer << "- its key already has" << open << "connections";
            }
            return Failure{QStringLiteral("this key already has %1 connections").arg(open), EACCES};
        }
        m_keyed.push_back(Keyed{key, slot});
        slot->admitted = true;
        return {};
    }

    // m_mutex held: stop() cannot overtake the report.
    void listenerDied(const QString &why)
    {
        if (m_listenerDied)
            return;
        m_listenerDied = true;
        // Nothing more comes from this socket: the loop stops watching it.
        m_loop->remove(m_registration);
        if (!m_options.onListenerDied)
            return;
        try {
            m_options.onListenerDied(why);
        } catch (const std::exception &e) {
            qCWarning(lcRemote) << "the listener end handler threw:" << e.what();
        }
    }

    // With the lock held. Counts a connection of `group` that ended before it finished its
    // handshake (closed to make room, given up by its peer, refused): halved every
    // kUnfinishedWindow, so that a group's count says how it does lately.
    void noteUnfinished(const QByteArray &group, Clock::time_point now)
    {
        if (m_unfinished.size() > kMaxUnfinishedGroups) {
            // Groups with nothing lately go; when too many remain, all do.
            for (auto it = m_unfinished.begin(); it != m_unfinished.end();)
                it = decayed(*it, now) == 0 ? m_unfinished.erase(it) : std::next(it);
            if (m_unfinished.size() > kMaxUnfinishedGroups)
                m_unfinished.clear();
        }
        Unfinished &unfinished = m_unfinished[group];
        decayed(unfinished, now);
        ++unfinished.count;
    }

    int unfinishedOf(const QByteArray &group, Clock::time_point now)
    {
        const auto it = m_unfinished.find(group);
        return it == m_unfinished.end() ? 0 : decayed(*it, now);
    }

    struct Unfinished
    {
        int count = 0;
        Clock::time_point since = Clock::now();
    };

    static int decayed(Unfinished &unfinished, Clock::time_point now)
    {
        const auto windows = (now - unfinished.since) / kUnfinishedWindow;
        if (windows > 0) {
            unfinished.count = windows >= 31 ? 0 : unfinished.count >> windows;
            unfinished.since += windows * kUnfinishedWindow;
        }
        return unfinished.count;
    }

    // With the lock held. Makes room for a handshake from `address` (its group, PeerAddress) by
    // closing the stalest handshake under way: the group's own when it has its share already,
    // else anybody's when there are too many in all. Stalest is first one that has made no
    // progress for half the connect time-out (nothing since it was accepted, or since we answered
    // its first message); then one of the group whose handshakes have most often ended unfinished
    // lately (a console finishes its handshakes; a crowd that holds and churns connections never
    // does); then the one whose last progress is oldest: whose peer has kept us waiting longest. When its group has more unfinished
    // handshakes than the stalest one's, which is not stalled, the new connection is the stalest:
    // false, and it is closed at once, before it costs a session. What a group does counts, never
    // which address it is, so no address is favoured by its bytes; and a peer that goes through
    // its handshake promptly is not shed for strangers, from however many addresses and however
    // fast they come.
    bool makeRoomForHandshake(const QByteArray &address, Clock::time_point now)
    {
        // Those past their handshake, or ended, leave the list of handshakes for good; those that
        // ended before their peer proved an accepted key (given up by the peer, refused) count
        // against their group, also when the connection is gone already: a crowd that closes its
        // connections itself is a crowd all the same (the ones we close are counted as we close
        // them, and a console that finished its handshake and went counts for nothing).
        m_handshaking.erase(std::remove_if(m_handshaking.begin(), m_handshaking.end(),
                                           [&](const Tracked &tracked) {
                                               const auto core = tracked.core.lock();
                                               if (core && (core->isOpen() || core->isAuthenticated()))
                                                   return core->isAuthenticated();
                                               if (!tracked.slot || !tracked.slot->admitted)
                                                   noteUnfinished(tracked.address, now);
                                               return true;
                                           }),
                            m_handshaking.end());
        const int own = int(std::count_if(m_handshaking.begin(), m_handshaking.end(),
                                           [&](const Tracked &tracked) { return tracked.address == address; }));
        const bool ownShareTaken = own >= std::max(1, m_options.maxHandshakesPerAddress);
        if (!ownShareTaken && int(m_handshaking.size()) < std::max(1, m_options.maxHandshakes))
            return true;
        const auto stalledAfter = m_options.settings.connectTimeout / 2;
        struct Staleness
        {
            bool stalled = false;
            int unfinished = 0;
            Clock::time_point progress;
            // Whether this one is to go before `other`; a tie keeps the older (the list is in
            // the order of arrival).
            bool staler(const Staleness &other) const
            {
                if (stalled != other.stalled)
                    return stalled;
                if (unfinished != other.unfinished)
                    return unfinished > other.unfinished;
                return progress < other.progress;
            }
        };
        std::shared_ptr<ConnectionCore> victim;
        Staleness victimStaleness;
        size_t victimIndex = 0;
        for (size_t index = 0; index < m_handshaking.size(); ++index) {
            const Tracked &tracked = m_handshaking[index];
            if (ownShareTaken && tracked.address != address)
                continue;
            auto core = tracked.core.lock();
            if (!core)
                continue;
            Staleness staleness;
            staleness.progress = std::max(tracked.accepted, core->handshakeAnswered());
            staleness.stalled = now - staleness.progress >= stalledAfter;
            staleness.unfinished = unfinishedOf(tracked.address, now);
            if (!victim || staleness.staler(victimStaleness)) {
                victim = std::move(core);
                victimStaleness = staleness;
                victimIndex = index;
            }
        }
        if (!ownShareTaken && victim && !victimStaleness.stalled && unfinishedOf(address, now) > victimStaleness.unfinished) {
            noteUnfinished(address, now);
            return false;
        }
        if (victim) {
            qCDebug(lcRemote).noquote() << "closing" << victim->peer() << "- too many handshakes under way";
            victim->close();
            noteUnfinished(m_handshaking[victimIndex].address, now);
            m_handshaking.erase(m_handshaking.begin() + std::ptrdiff_t(victimIndex));
        }
        return true;
    }

    void connectionEnded(const QString &peer)
    {
        if (!m_options.onConnectionEnded)
            return;
        try {
            m_options.onConnectionEnded(peer);
        } catch (const std::exception &e) {
            qCWarning(lcRemote) << "the connection end handler threw:" << e.what();
        }
    }

    void stop()
    {
        // Called from inside a request of its own, the server's owner may let it go as soon as
        // the connections close below (it learns of that from its peer): the rest of the stop
        // must not run on a server that is gone.
        const auto self = shared_from_this();
        std::vector<Tracked> connections;
        std::vector<std::weak_ptr<ServingQueue>> strands;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_stopped) {
                m_stopped = true;
                connections.swap(m_connections);
                strands.swap(m_strands);
                // No accept runs now (it holds the lock), so the descriptor can go at once and
                // the port is free for a restart.
                m_loop->remove(m_registration);
                ::close(m_fd);
                m_fd = -1;
            }
        }
        for (const Tracked &tracked : connections) {
            if (const auto core = tracked.core.lock())
                core->close();
        }
        // Nothing of this server is served after this returns, unless it is called from inside
        // a request of its own: that request, and any other under way, then finish by
        // themselves (waiting for them there could wait for a call that waits for us). The
        // requests under way get the request time-out in all to end; one that runs longer
        // finishes by itself, holding what it uses (its connection and operation).
        const bool inside = ServingQueue::currentOwner() == this;
        const auto deadline = SocketIo::deadlineAfter(Clock::now(), m_options.settings.requestTimeout);
        for (const auto &weak : strands) {
            if (const auto strand = weak.lock()) {
                strand->close();
                if (!inside)
                    strand->waitUntilIdle(deadline);
            }
        }
    }

    int connectionCount() const
    {
        std::scoped_lock lock(m_mutex);
        return int(std::count_if(m_connections.begin(), m_connections.end(), [](const Tracked &tracked) {
            const auto core = tracked.core.lock();
            return core && core->isOpen() && core->isAuthenticated();
        }));
    }

    int m_fd;
    const bool m_local;
    const QString m_localName;
    const RemoteObjectPtr m_root;
    const Options m_options;
    const std::shared_ptr<TlsContext> m_tls;   // TCP: every connection's session is made from it
    const std::shared_ptr<IoLoop> m_loop;
    const quint16 m_port;
    const QHostAddress m_address;
    const std::shared_ptr<FrameBudget> m_budget;   // TCP: frames under way, per key and in all
    int m_spare;
    quint64 m_registration = 0;

    struct Tracked
    {
        std::weak_ptr<ConnectionCore> core;
        QByteArray address;   // PeerAddress::groupKey() of the peer
        Clock::time_point accepted{};
        std::shared_ptr<const KeySlot> slot;   // of a handshake: whether its key was accepted
    };
    struct Keyed
    {
        QByteArray key;
        std::shared_ptr<KeySlot> slot;
    };

    mutable std::mutex m_mutex;   // guards m_stopped, m_connections, m_strands, m_fd and accepting
    bool m_stopped = false;
    bool m_listenerDied = false;
    std::vector<Tracked> m_connections;
    size_t m_prunedSize = 0;               // of m_connections, when last looked through
    std::vector<Tracked> m_handshaking;    // of them, those that were in their handshake when last seen
    QHash<QByteArray, Unfinished> m_unfinished;   // handshakes of each group that ended unfinished lately
    // Taken alone (inside a handshake step, or to fill a slot): the connections that passed the
    // key check, and when a key's refusal was last logged.
    std::mutex m_keyMutex;
    std::vector<Keyed> m_keyed;
    size_t m_keyedPrunedSize = 0;
    std::map<QByteArray, Clock::time_point> m_keyRefusalLogged;
    std::vector<std::weak_ptr<ServingQueue>> m_strands;   // each connection's requests
};

RemoteServer::RemoteServer(std::shared_ptr<Private> d) : d(std::move(d)) {}

RemoteServer::~RemoteServer()
{
    stop();
}

Result<std::unique_ptr<RemoteServer>> RemoteServer::listenTcp(const QHostAddress &address, quint16 port,
                                                              RemoteObjectPtr root, Options options)
{
    if (!options.identity || !options.acceptPeer)
        return Failure{QStringLiteral("a TCP server needs a key and a rule for which peers to serve"), EINVAL};
    auto tls = TlsContext::create(options.identity, TlsContext::Side::Acceptor);
    if (!tls)
        return tls.failure();
    auto fd = SocketIo::listenTcp(address, port, options.reusePort);
    if (!fd.ok())
        return fd.failure();
    auto d = std::make_shared<Private>(fd.value(), false, QString(), std::move(root), std::move(options),
                                       std::move(tls).value());
    d->start();
    qCDebug(lcRemote) << "serving on port" << d->m_port;
    return std::unique_ptr<RemoteServer>(new RemoteServer(std::move(d)));
}

Result<std::unique_ptr<RemoteServer>> RemoteServer::listenLocal(const QString &name, RemoteObjectPtr root,
                                                                Options options)
{
    auto fd = SocketIo::listenLocal(name);
    if (!fd.ok())
        return fd.failure();
    auto d = std::make_shared<Private>(fd.value(), true, name, std::move(root), std::move(options), nullptr);
    d->start();
    qCDebug(lcRemote) << "serving on the local name" << name;
    return std::unique_ptr<RemoteServer>(new RemoteServer(std::move(d)));
}

Result<std::unique_ptr<RemoteServer>> RemoteServer::listenLocal(const QString &name, RemoteObjectPtr root)
{
    return listenLocal(name, std::move(root), Options());
}

quint16 RemoteServer::port() const
{
    return d->m_port;
}

QHostAddress RemoteServer::address() const
{
    return d->m_address;
}

QString RemoteServer::localName() const
{
    return d->m_localName;
}

int RemoteServer::connectionCount() const
{
    return d->connectionCount();
}

qint64 RemoteServer::unfinishedFrameBytes() const
{
    return d->m_budget ? d->m_budget->reserved() : 0;
}

void RemoteServer::stop()
{
    d->stop();
}

bool RemoteServer::waitForServingThreads(std::chrono::milliseconds limit)
{
    return ServingPool::waitForAllThreads(limit);
}

RemoteServer::LongWait::LongWait()
{
    ServingPool::beginLongWait();
}

RemoteServer::LongWait::~LongWait()
{
    ServingPool::endLongWait();
}
