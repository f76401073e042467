/*
 * Drives one blocking TCP socket by hand, with or without a TLS session on top. The constructor
 * connects and takes the session as far as the chosen mode asks: not at all, the opening message
 * only, or the whole handshake. A null m_tls marks the clear mode, and the other methods branch on
 * it. Outgoing bytes all leave through writeRaw(), encrypted first by write() when there is a
 * session. finishHandshake() continues a half-made handshake on the same socket and session.
 */
#include "rawpeer.h"

#include "socketio_p.h"
#include "testkeys.h"
#include "tlschannel_p.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawPeer::RawPeer(quint16 port, Speaks speaks, RemoteIdentityPtr identity)
    : RawPeer(QHostAddress(QHostAddress::LocalHost), port, QHostAddress(), speaks, std::move(identity))
{
}

RawPeer::RawPeer(const QHostAddress &to, quint16 port, const QHostAddress &from, Speaks speaks, RemoteIdentityPtr identity)
{
    const QHostAddress target = to.isNull() ? QHostAddress(QHostAddress::LocalHost) : to;
    const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
    m_fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    sockaddr_storage source{};
    socklen_t length = 0;
    // Also sets length, which bind and connect below pass on, so it has to run before each of
    // them. Source and target share the family chosen from the target.
    auto fill = [&](sockaddr_storage &storage, const QHostAddress &host, quint16 hostPort) {
        if (v6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(hostPort);
            const Q_IPV6ADDR bytes = host.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, 16);
            length = sizeof(sockaddr_in6);
        } else {
            auto *in = reinterpret_cast<sockaddr_in *>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(hostPort);
            in->sin_addr.s_addr = htonl(host.toIPv4Address());
            length = sizeof(sockaddr_in);
        }
    };
    if (!from.isNull()) {
        // Port 0 fixes only the source address and leaves the choice of the source port to the
        // system.
        fill(source, from, 0);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr *>(&source), length), 0) << from.toString().toStdString();
    }
    fill(address, target, port);
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr *>(&address), length), 0);
    if (speaks == Speaks::Clear)
        return;
    const auto context = TlsContext::create(identity ? identity : TestKeys::console(), TlsContext::Side::Connector);
    m_tls = TlsChannel::create(context.value(), [](const QByteArray &) { return Result<void>(); }).value();
    if (speaks == Speaks::HalfHandshake) {
        m_tls->handshake();   // the opening message, and nothing after it
        sendOutput();
        return;
    }
    m_handshaken = SocketIo::handshake(m_fd, *m_tls, std::chrono::steady_clock::now() + std::chrono::seconds(5)).ok();
}

bool RawPeer::answered(std::chrono::milliseconds limit)
{
    // poll only looks and takes nothing from the socket, so finishHandshake() still finds the
    // answer there.
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, int(limit.count())) > 0;
}

bool RawPeer::finishHandshake(std::chrono::milliseconds limit)
{
    if (!m_tls)
        return false;
    // One deadline covers both steps: of a limit of 5000 ms, a handshake that takes 2000 leaves
    // 3000 for the greeting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);   // as the layer's own sockets
    m_handshaken = SocketIo::handshake(m_fd, *m_tls, deadline).ok();
    if (!m_handshaken)
        return false;
    FrameAssembler input(qint64(1) << 20);
    return SocketIo::readGreeting(m_fd, input, deadline, m_tls.get()).ok();
}

RawPeer::~RawPeer()
{
    ::close(m_fd);
}

bool RawPeer::handshaken() const
{
    return m_handshaken;
}

void RawPeer::write(const QByteArray &bytes)
{
    if (!m_tls) {
        writeRaw(bytes);
        return;
    }
    QByteArray cipher;
    m_tls->encrypt(bytes.constData(), bytes.size(), cipher);
    writeRaw(cipher);
}

void RawPeer::writeRaw(const QByteArray &bytes)
{
    ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

void RawPeer::endWriting()
{
    ::shutdown(m_fd, SHUT_WR);
}

bool RawPeer::closedByServer(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{m_fd, POLLIN, 0};
        // Short slices let the loop look at the clock again, so a silent server holds it at most
        // about 50 ms past the limit.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close; a failed read, such as a reset connection, counts as closed as
        // well.
        if (n <= 0)
            return true;
        // Without an established session the bytes are dropped and only the end of the connection
        // counts. A half-made handshake cannot be finished after this, since its answer is gone.
        if (!m_tls || !m_tls->state().established)
            continue;
        m_tls->takeInput(buffer, n);
        QByteArrayView none;   // what came is kept in the session
        bool drained = false;
        // Starts at 1 only to enter the loop, then decrypts until nothing more comes out. The
        // plain text is overwritten each time; the point is to make the session process what
        // arrived.
        for (qsizetype got = 1; got > 0;)
            got = m_tls->decrypt(none, buffer, sizeof buffer, &drained);
        // A refusal may arrive as a message within the session while the socket is still open.
        if (m_tls->state().failure)
            return true;
    }
    return false;
}

bool RawPeer::hasEnded()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Earlier data can stand before the end of the stream, so it is read away until recv
        // reports something else.
        if (n > 0)
            continue;
        // EAGAIN means open but quiet, so false; ECONNRESET means gone, so true.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

void RawPeer::sendOutput()
{
    // The session's output is already in wire form; write() would encrypt it a second time.
    writeRaw(m_tls->takeOutput());
}
