#pragma once

// Strangers flooding a listening port: TCP connections that never finish a handshake, from
// source addresses taken in turn. Each one sends nothing (bare), or the opening message of a TLS
// handshake (which a server answers) and nothing after it. `held` of them are kept open at a
// time and the oldest is closed for each new one, as fast as one thread can or at a given pace
// (churn); or, without churn, it stops opening once `held` are open. Ends when it is destroyed. For the tests and
// benchmarks of the listener's fairness; header-only, so that the benchmarks need no testkit.
#include "remoteidentity.h"
#include "tlschannel_p.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HandshakeFlood
{
public:
    enum class Sends { Nothing, Opening };
    struct Options
    {
        QHostAddress to = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;
        QList<QHostAddress> sources{QHostAddress(QStringLiteral("127.0.0.2"))};
        int held = 1000;
        Sends sends = Sends::Nothing;
        bool churn = true;
        int perSecond = 0;   // connections opened a second; 0: as fast as it can
    };

    explicit HandshakeFlood(Options options)
        : m_options(std::move(options)), m_opening(m_options.sends == Sends::Opening ? openingMessage() : QByteArray()),
          m_thread([this] { run(); })
    {
    }
    /// Bare connections from 127.0.0.2 to 127.0.0.1.
    HandshakeFlood(unsigned short port, int held) : HandshakeFlood(Options{.port = port, .held = held}) {}
    ~HandshakeFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    HandshakeFlood(const HandshakeFlood &) = delete;
    HandshakeFlood &operator=(const HandshakeFlood &) = delete;

    /// How many connections it has opened so far.
    long opened() const { return m_opened; }

private:
    /// A client's opening message of a TLS handshake (a server answers each copy anew).
    static QByteArray openingMessage()
    {
        const auto context = TlsContext::create(RemoteIdentity::generate().value(), TlsContext::Side::Connector);
        auto channel = TlsChannel::create(context.value(), [](const QByteArray &) { return Result<void>(); }).value();
        channel->handshake();
        return channel->takeOutput();
    }

    static socklen_t fill(sockaddr_storage &storage, const QHostAddress &host, quint16 port)
    {
        storage = sockaddr_storage{};
        if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = host.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, 16);
            return sizeof(sockaddr_in6);
        }
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(host.toIPv4Address());
        return sizeof(sockaddr_in);
    }

    void run()
    {
        sockaddr_storage to{};
        const socklen_t toLength = fill(to, m_options.to, m_options.port);
        std::deque<int> held;
        const auto began = std::chrono::steady_clock::now();
        for (int next = 0; !m_stop; ++next) {
            if (m_options.perSecond > 0)
                std::this_thread::sleep_until(began + next * std::chrono::microseconds(1000000 / m_options.perSecond));
            if (!m_options.churn && int(held.size()) >= m_options.held) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const QHostAddress &source = m_options.sources.at(next % m_options.sources.size());
            sockaddr_storage from{};
            const socklen_t fromLength = fill(from, source, 0);
            const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&from), fromLength) != 0) {
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ::connect(fd, reinterpret_cast<const sockaddr *>(&to), toLength);
            if (!m_opening.isEmpty()) {
                // The connection completes at once on loopback; a short wait where it does not.
                for (int tries = 0; tries < 100 && !m_stop; ++tries) {
                    if (::send(fd, m_opening.constData(), size_t(m_opening.size()), MSG_NOSIGNAL) >= 0 || (errno != EAGAIN && errno != ENOTCONN))
                        break;
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            held.push_back(fd);
            ++m_opened;
            if (int(held.size()) > m_options.held) {
                ::close(held.front());
                held.pop_front();
            }
        }
        for (const int fd : held)
            ::close(fd);
    }

    const Options m_options;
    const QByteArray m_opening;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::thread m_thread;   // last: it starts once the rest is made
};
