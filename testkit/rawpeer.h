#pragma once

#include "remoteidentity.h"

#include <QByteArray>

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
    ~RawPeer();
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    /// Whether the handshake (Speaks::Tls) got through on our side.
    bool handshaken() const;
    /// Inside the session, or in the clear.
    void write(const QByteArray &bytes);
    /// Bytes exactly as given, below any session (a recording played back).
    void writeRaw(const QByteArray &bytes);
    void endWriting();
    /// Reads until the server closes or refuses the session (true) or `limit` passes (false).
    bool closedByServer(std::chrono::milliseconds limit);

private:
    void sendOutput();

    int m_fd = -1;
    bool m_handshaken = false;
    std::unique_ptr<TlsChannel> m_tls;
};
