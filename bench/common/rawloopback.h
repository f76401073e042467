#pragma once

// The plain TCP baseline of the remote benchmarks: a connected loopback pair whose far end runs
// on a thread of its own, and a ping-pong of fixed messages over it, with nothing on top.

#include "fullio.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RawLoopback {

inline void readFully(int fd, char *data, size_t size)
{
    if (FullIo::readFully(fd, data, size) != ssize_t(size))
        std::abort();
}

inline void writeFully(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort();
        data += n;
        size -= size_t(n);
    }
}

// A connected loopback pair whose far end runs `serve` on a thread of its own.
class Pair
{
public:
    explicit Pair(std::function<void(int)> serve)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_client, reinterpret_cast<sockaddr *>(&address), sizeof address);
        m_server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int on = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(m_server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_thread = std::thread([this, serve = std::move(serve)] { serve(m_server); });
    }
    ~Pair()
    {
        ::shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        ::close(m_client);
        ::close(m_server);
    }
    int client() const { return m_client; }

private:
    int m_client = -1;
    int m_server = -1;
    std::thread m_thread;
};

// The far end of a pair that reads `size` bytes at a time and answers each time with `reply`,
// until the near end goes.
inline std::function<void(int)> answerEach(qsizetype size, QByteArray reply)
{
    return [size, reply = std::move(reply)](int fd) {
        QByteArray in(size, Qt::Uninitialized);
        for (;;) {
            if (FullIo::readFully(fd, in.data(), size_t(in.size())) != ssize_t(in.size()))
                return;
            writeFully(fd, reply.constData(), size_t(reply.size()));
        }
    };
}

// `request` out and `reply` back, once per iteration.
inline void pingPong(benchmark::State &state, const QByteArray &request, const QByteArray &reply)
{
    Pair pair(answerEach(request.size(), reply));
    QByteArray in(reply.size(), Qt::Uninitialized);
    for (auto _ : state) {
        writeFully(pair.client(), request.constData(), size_t(request.size()));
        readFully(pair.client(), in.data(), size_t(in.size()));
    }
}

} // namespace RawLoopback
