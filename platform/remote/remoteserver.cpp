#include "remoteserver.h"

#include "connectioncore_p.h"
#include "ioloop_p.h"
#include "remotelog_p.h"
#include "servingpool_p.h"
#include "servingqueue_p.h"
#include "socketio_p.h"
#include "tlschannel_p.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
}

class RemoteServer::Private final : public IoLoop::Handler, public std::enable_shared_from_this<Private>
{
public:
    Private(int fd, bool local, QString localName, RemoteObjectPtr root, Options options,
            std::shared_ptr<TlsContext> tls)
        : m_fd(fd), m_local(local), m_localName(std::move(localName)), m_root(std::move(root)),
          m_options(std::move(options)), m_tls(std::move(tls)), m_loop(IoLoop::shared()),
          m_port(SocketIo::localPort(fd)), m_address(SocketIo::localAddress(fd)),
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
        for (;;) {
            std::scoped_lock lock(m_mutex);
            if (m_stopped)
                return;
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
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
            const QString peer = m_local ? QStringLiteral("local:%1").arg(m_localName) : SocketIo::describePeer(fd);
            m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                               [](const std::weak_ptr<ConnectionCore> &c) {
                                                   const auto core = c.lock();
                                                   return !core || !core->isOpen();
                                               }),
                                m_connections.end());
            m_strands.erase(std::remove_if(m_strands.begin(), m_strands.end(),
                                           [](const std::weak_ptr<ServingQueue> &s) { return s.expired(); }),
                            m_strands.end());
            makeRoomForHandshake();
            const int served = int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &weak) {
                const auto core = weak.lock();
                return core && core->isAuthenticated();
            }));
            if (served >= m_options.maxConnections) {
                qCWarning(lcRemote).noquote() << "refusing" << peer << "- already" << served << "connections";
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
            if (m_tls) {
                auto tls = TlsChannel::create(m_tls, [accept = m_options.acceptPeer, peer](const QByteArray &key) {
                    return accept(key, peer);
                });
                if (!tls) {
                    qCWarning(lcRemote).noquote() << "refusing" << peer << "-" << tls.errorText();
                    ::close(fd);
                    continue;
                }
                setup.tls = std::move(tls).value();
            }
            m_connections.push_back(ConnectionCore::start(std::move(setup)));
        }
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

    // With the lock held. Closes the oldest connection still in its handshake when too many are.
    void makeRoomForHandshake()
    {
        if (!m_tls)
            return;
        int handshaking = 0;
        std::shared_ptr<ConnectionCore> oldest;
        for (const auto &weak : m_connections) {
            const auto core = weak.lock();
            if (!core || core->isAuthenticated())
                continue;
            if (!oldest)
                oldest = core;
            ++handshaking;
        }
        if (handshaking >= std::max(1, m_options.maxHandshakes) && oldest) {
            qCDebug(lcRemote).noquote() << "closing" << oldest->peer() << "- too many handshakes under way";
            oldest->close();
        }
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
        std::vector<std::weak_ptr<ConnectionCore>> connections;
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
        for (const auto &weak : connections) {
            if (const auto core = weak.lock())
                core->close();
        }
        // Nothing of this server is served after this returns, unless it is called from inside
        // a request of its own: that request, and any other under way, then finish by
        // themselves (waiting for them there could wait for a call that waits for us).
        const bool inside = ServingQueue::currentOwner() == this;
        for (const auto &weak : strands) {
            if (const auto strand = weak.lock()) {
                strand->close();
                if (!inside)
                    strand->waitUntilIdle();
            }
        }
    }

    int connectionCount() const
    {
        std::scoped_lock lock(m_mutex);
        return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &weak) {
            const auto core = weak.lock();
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
    int m_spare;
    quint64 m_registration = 0;

    mutable std::mutex m_mutex;   // guards m_stopped, m_connections, m_strands, m_fd and accepting
    bool m_stopped = false;
    bool m_listenerDied = false;
    std::vector<std::weak_ptr<ConnectionCore>> m_connections;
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

void RemoteServer::stop()
{
    d->stop();
}

RemoteServer::LongWait::LongWait()
{
    ServingPool::beginLongWait();
}

RemoteServer::LongWait::~LongWait()
{
    ServingPool::endLongWait();
}
