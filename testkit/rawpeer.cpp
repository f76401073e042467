#include "rawpeer.h"

#include "socketio_p.h"
#include "testkeys.h"
#include "tlschannel_p.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawPeer::RawPeer(quint16 port, Speaks speaks, RemoteIdentityPtr identity)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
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
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
        if (!m_tls || !m_tls->state().established)
            continue;
        m_tls->takeInput(buffer, n);
        QByteArrayView none;   // what came is kept in the session
        bool drained = false;
        for (qsizetype got = 1; got > 0;)
            got = m_tls->decrypt(none, buffer, sizeof buffer, &drained);
        if (m_tls->state().failure)
            return true;
    }
    return false;
}

void RawPeer::sendOutput()
{
    writeRaw(m_tls->takeOutput());
}
