#pragma once

#include "remoteobject.h"
#include "remotesettings.h"
#include "result.h"

#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

/// Vends one root object on a TCP port or a local socket name and accepts any number of
/// connections. One serving thread ("remote-serve") serves every request of every connection
/// in arrival order; requests that belong to a call chain the server is waiting in are served
/// by the waiting thread instead. Accepting, reading and writing happen on the process's I/O
/// thread, so a busy serving thread never stops new connections or the detection of dead ones.
///
/// Every TCP peer that reaches the port is accepted; operations that need rights check their
/// own credentials. A local socket accepts only processes of the same user and root, unless
/// Options::anyLocalUser says otherwise.
class RemoteServer final
{
public:
    struct Options
    {
        RemoteSettings settings;
        /// SO_REUSEPORT on the listening socket, for a restart while the old one lingers.
        bool reusePort = false;
        /// Connections past this many are closed at once.
        int maxConnections = 256;
        bool anyLocalUser = false;
        /// Called once for each connection that ends other than by stop(), on the serving
        /// thread, after the requests that came before the end. Gets the peer's address.
        std::function<void(const QString &peer)> onConnectionEnded;
        /// Called once when the listening socket fails for good (it accepts nothing any more)
        /// other than by stop(), on the I/O thread, with the reason. It must not stop or destroy
        /// this server itself; it may ask another thread to.
        std::function<void(const QString &why)> onListenerDied;
    };

    /// Listens on `address` (QHostAddress::Any for every address of both families) and `port`
    /// (0 for a free port; port() reads back the one chosen).
    static Result<std::unique_ptr<RemoteServer>> listenTcp(const QHostAddress &address, quint16 port,
                                                           RemoteObjectPtr root, Options options);
    static Result<std::unique_ptr<RemoteServer>> listenTcp(const QHostAddress &address, quint16 port,
                                                           RemoteObjectPtr root);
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
    int connectionCount() const;

    /// Stops listening, closes every connection (their pending calls fail, queued requests are
    /// dropped) and joins the serving thread. Idempotent; any thread. From inside a served
    /// request it returns at once and the serving thread ends when that request returns.
    void stop();

private:
    class Private;
    explicit RemoteServer(std::shared_ptr<Private> d);
    std::shared_ptr<Private> const d;
};
