#pragma once

#include "remoteidentity.h"
#include "remoteobject.h"
#include "remotesettings.h"
#include "result.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

/// Vends one root object on a TCP port or a local socket name and accepts any number of
/// connections. The process's serving pool (a few "remote-serve" threads) serves the requests:
/// each connection's own in arrival order and never two of them at once, different connections
/// side by side, so one slow operation holds only its own connection. Requests that belong to a
/// call chain the server is waiting in are served by the waiting thread instead. When a
/// connection ends, its requests that have not started are dropped unrun (unless
/// Options::serveAfterEnd); one under way runs to its end. Accepting, reading and writing happen
/// on the process's I/O thread, so busy serving threads never stop new connections or the
/// detection of dead ones.
///
/// Operations of one root object therefore run on several threads at once (for different
/// connections): what they share must be guarded.
///
/// A TCP peer is served only after a TLS 1.3 handshake in which it proved a key that
/// Options::acceptPeer accepts; before that nothing it sends is read as a message, and a peer
/// that does not finish the handshake within the connect time-out is closed. A local socket
/// accepts only processes of the same user and root, unless Options::anyLocalUser says
/// otherwise.
class RemoteServer final
{
public:
    struct Options
    {
        RemoteSettings settings;
        /// SO_REUSEPORT on the listening socket, for a restart while the old one lingers; only on a
        /// port given by number (a port the system picked is never shared).
        bool reusePort = false;
        /// Connections past this many (of peers that proved an accepted key) are closed at once.
        int maxConnections = 256;
        /// Connections still in their handshake past this many: the stalest is closed to make
        /// room, whatever its address (one that made no progress for half the connect time-out,
        /// then one of the group whose handshakes most often ended unfinished lately, then the
        /// one that kept us waiting longest), or the new connection itself when its group's
        /// record is the worse; so peers that never finish cannot keep a peer that finishes
        /// promptly out (docs/remote-tls.md).
        int maxHandshakes = 64;
        /// Handshakes of one address (PeerAddress: an IPv6 peer's /64) past this many: that
        /// address's own stalest is closed. One address flooding the port churns only its own.
        int maxHandshakesPerAddress = 8;
        /// Open connections of one accepted key past this many are refused in the handshake,
        /// so that one console cannot hold every connection and keep the others out.
        int maxConnectionsPerKey = 16;
        /// TCP: what the frames being received (those with buffers of their own) may reserve,
        /// of one accepted key and of all together; a frame past either ends its connection. Two
        /// of the largest frames per key, four in all.
        qint64 maxUnfinishedFrameBytesPerKey = qint64(512) * 1024 * 1024;
        qint64 maxUnfinishedFrameBytes = qint64(1024) * 1024 * 1024;
        bool anyLocalUser = false;
        /// Serve what a connection sent before it ended, instead of dropping the requests not
        /// started then: for peers whose last words are one-way reports (local programs that
        /// report and exit).
        bool serveAfterEnd = false;
        /// Called once for each connection that ends other than by stop(), where that
        /// connection's requests are served (a pool thread), after the request under way when
        /// it ended. Gets the peer's address.
        std::function<void(const QString &peer)> onConnectionEnded;
        /// Called once when the listening socket fails for good (it accepts nothing any more)
        /// other than by stop(), on the I/O thread, with the reason. It must not stop or destroy
        /// this server itself; it may ask another thread to.
        std::function<void(const QString &why)> onListenerDied;
        /// TCP (required): the key the server proves itself with.
        RemoteIdentityPtr identity;
        /// TCP (required): whether to serve the peer at `peer` ("address:port") whose raw
        /// public key is `publicKey`; a failure refuses it in the handshake. Runs on the I/O
        /// thread: keep it short.
        std::function<Result<void>(const QByteArray &publicKey, const QString &peer)> acceptPeer;
    };

    /// Listens on `address` (QHostAddress::Any for every address of both families) and `port`
    /// (0 for a free port; port() reads back the one chosen). Fails without Options::identity
    /// and Options::acceptPeer.
    static Result<std::unique_ptr<RemoteServer>> listenTcp(const QHostAddress &address, quint16 port,
                                                           RemoteObjectPtr root, Options options);
    /// Listens on a local name of this host; fails with code EADDRINUSE while another process
    /// serves it. The name goes with the process.
    static Result<std::unique_ptr<RemoteServer>> listenLocal(const QString &name, RemoteObjectPtr root,
                                                             Options options);
    static Result<std::unique_ptr<RemoteServer>> listenLocal(const QString &name, RemoteObjectPtr root);

    /// stop().
    ~RemoteServer();
    RemoteServer(const RemoteServer &) = delete;
    RemoteServer &operator=(const RemoteServer &) = delete;

    quint16 port() const;
    QHostAddress address() const;
    QString localName() const;
    /// Open connections of peers that are served (over TCP: that proved an accepted key).
    int connectionCount() const;
    /// What the frames being received have reserved now (Options::maxUnfinishedFrameBytes).
    qint64 unfinishedFrameBytes() const;

    /// Stops listening, closes every connection (their pending calls fail, queued requests are
    /// dropped) and waits for the requests under way, at most the request time-out
    /// (Options::settings) in all: one that runs longer ends by itself afterwards, holding its
    /// connection and its operation. Idempotent; any thread. From inside a served request it
    /// returns without waiting; the requests under way end by themselves.
    void stop();

    /// Waits, at most `limit`, until every serving thread of the process has ended, its
    /// thread-local clean-up included. They end a moment after the last server and connection
    /// that use them are gone (or after a few idle seconds). A program calls it before it
    /// exits, so that no serving thread is still ending while the process tears down its
    /// libraries. True when none is left.
    static bool waitForServingThreads(std::chrono::milliseconds limit);

    /// Held by a served operation while it waits long for something other than the pool's
    /// work (a fixed delay, a slow check): the pool may start another thread meanwhile, so the
    /// wait never holds other connections' requests. Nests; does nothing off the pool.
    class LongWait
    {
    public:
        LongWait();
        ~LongWait();
        LongWait(const LongWait &) = delete;
        LongWait &operator=(const LongWait &) = delete;
    };

private:
    class Private;
    explicit RemoteServer(std::shared_ptr<Private> d);
    std::shared_ptr<Private> const d;
};
