#pragma once

#include "remoteidentity.h"
#include "remoteproxy.h"
#include "remotesettings.h"
#include "result.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

/// A client's connection to a RemoteServer, over TCP or a local socket. It needs no listening
/// port of its own: objects this side passes by reference are called over the same connection.
///
/// Over TCP both sides prove a key in a TLS 1.3 handshake before the first message: this side
/// presents Options::identity and accepts the server only when Options::checkPeer accepts the
/// server's key. A local socket relies on the server's check of its peer's user.
///
/// Those calls (the peer calling back) are served in arrival order, never two at once, either
/// on a thread the connection runs (Serving::OwnThread, named "remote-client"), on the owner's
/// thread inside serveFor() (Serving::Pumped: nothing is served while the owner does not pump),
/// or on the process's serving pool beside other connections, with no thread of its own
/// (Serving::Shared). Calls that belong to a two-way call this side is waiting in are served by
/// the waiting thread instead. A client serves what the server sent before its end.
///
/// Owned by one owner; its proxies may outlive it (their calls then throw). Destroying it
/// closes it and waits for a call being served (joins its own thread); it may be destroyed
/// from inside a served request.
class RemoteConnection final
{
public:
    enum class Serving { OwnThread, Pumped, Shared };
    struct Options
    {
        RemoteSettings settings;
        Serving serving = Serving::OwnThread;
        /// Called once when the connection ends other than by close(): the peer closed it, it
        /// broke, or the peer broke the protocol. Runs where requests are served (the own
        /// thread, inside serveFor(), or a pool thread), after the requests that came before
        /// the end.
        std::function<void()> onEnded;
        /// TCP (required): the key this side proves itself with.
        RemoteIdentityPtr identity;
        /// TCP (required): whether the server's key is the one expected. A failure ends the
        /// attempt with that failure. Runs on the connecting thread.
        RemotePeerCheck checkPeer;
        /// Local: the user whose server this must be (root's is taken too); the caller's own
        /// user when not set. Any user may take a local name, so the server's credentials are
        /// checked before anything is sent: another user's server is refused (EACCES).
        std::optional<uid_t> localServerUser;
    };

    /// Connects to `host` (an IPv4 or IPv6 address text or a host name) and `port`, makes the
    /// TLS handshake, greets and returns once the server greeted back, or fails within the
    /// connect time-out. Blocks the calling thread. Failure codes: EKEYREJECTED when checkPeer
    /// refused the server, EACCES when the server refused our key, ENXIO when `host` is a name
    /// that the system's resolver could not look up, ETIMEDOUT, EPROTO (the peer does not speak
    /// this protocol) or the system's connect error.
    static Result<std::unique_ptr<RemoteConnection>> connectTo(const QString &host, quint16 port,
                                                               Options options);
    /// The same for a local server by name (RemoteServer::listenLocal), served by the user
    /// Options::localServerUser or root; EACCES for a server of any other user.
    static Result<std::unique_ptr<RemoteConnection>> connectToLocal(const QString &name, Options options);
    static Result<std::unique_ptr<RemoteConnection>> connectToLocal(const QString &name);

    ~RemoteConnection();
    RemoteConnection(const RemoteConnection &) = delete;
    RemoteConnection &operator=(const RemoteConnection &) = delete;

    /// The proxy of the server's root object; the same one on every call.
    RemoteProxyPtr rootProxy() const;

    /// Whether the connection is open (it may end right after this answers).
    bool isValid() const;
    /// "address:port" of the server, or "local" for a local socket.
    QString peer() const;
    /// TCP: the server's raw public key, as checkPeer accepted it. Empty for a local socket.
    QByteArray peerKey() const;
    /// Why it ended (empty while open).
    QString endReason() const;

    /// Ends the connection: pending calls fail at once, nothing more is served. Idempotent; any
    /// thread, also from inside a served request; never blocks.
    void close();

    /// Pumped only: serves the peer's calls that arrive within `span` on the calling thread, one
    /// owner thread at a time. Returns false once the connection has ended (after reporting it),
    /// true when the span passed or interruptServing() cut it short. Otherwise it serves
    /// nothing and returns at once whether the connection is open.
    bool serveFor(std::chrono::milliseconds span);
    /// Makes a running (or the next) serveFor() return at once. Any thread.
    void interruptServing();

private:
    class Private;
    explicit RemoteConnection(std::unique_ptr<Private> d);
    std::unique_ptr<Private> const d;
};
