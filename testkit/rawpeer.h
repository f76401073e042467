#pragma once

#include "remoteidentity.h"

#include <QByteArray>
#include <QHostAddress>

#include <chrono>
#include <memory>

class TlsChannel;

/// A peer below the remote layer's client API, for tests of what a server lets in: it makes
/// the TLS handshake with a key of its choice (the test console's unless told otherwise), or
/// only begins it, or speaks in the clear; then it writes whatever it is told and reports
/// whether the server closed the connection. Blocking; one thread.
class RawPeer
{
public:
    enum class Speaks { Tls, HalfHandshake, Clear };

    explicit RawPeer(quint16 port, Speaks speaks = Speaks::Tls, RemoteIdentityPtr identity = nullptr);
    /// The same to `to` (IPv4 or IPv6) from the address `from` of this host (any when null).
    RawPeer(const QHostAddress &to, quint16 port, const QHostAddress &from, Speaks speaks,
            RemoteIdentityPtr identity = nullptr);
    ~RawPeer();
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    /// Whether the handshake (Speaks::Tls) got through on our side.
    bool handshaken() const;
    /// Speaks::HalfHandshake: whether the server has answered our opening message within
    /// `limit` (its answer is left unread).
    bool answered(std::chrono::milliseconds limit);
    /// Speaks::HalfHandshake: makes the rest of the handshake and reads the server's greeting,
    /// which it sends once it has accepted our key; false when either fails within `limit`.
    bool finishHandshake(std::chrono::milliseconds limit);
    /// Inside the session, or in the clear.
    void write(const QByteArray &bytes);
    /// Bytes exactly as given, below any session (a recording played back).
    void writeRaw(const QByteArray &bytes);
    void endWriting();
    /// Reads until the server closes or refuses the session (true) or `limit` passes (false).
    bool closedByServer(std::chrono::milliseconds limit);
    /// Without waiting: whether the server has closed the connection. What came is read and
    /// dropped (for a peer whose handshake is not going on).
    bool hasEnded();

private:
    void sendOutput();

    int m_fd = -1;
    bool m_handshaken = false;
    std::unique_ptr<TlsChannel> m_tls;
};
