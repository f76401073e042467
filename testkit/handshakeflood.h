#pragma once

// A stranger flooding a listening port: bare TCP connections from 127.0.0.2 to 127.0.0.1 that
// never start a handshake, `held` of them kept open at a time and the oldest closed for each new
// one, as fast as one thread can. Ends when it is destroyed. For the tests and benchmarks of the
// listener's fairness.
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HandshakeFlood
{
public:
    HandshakeFlood(unsigned short port, int held) : m_thread([this, port, held] { run(port, held); }) {}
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
    void run(unsigned short port, int count)
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        std::deque<int> held;
        while (!m_stop) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0) {
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            held.push_back(fd);
            ++m_opened;
            if (int(held.size()) > count) {
                ::close(held.front());
                held.pop_front();
            }
        }
        for (const int fd : held)
            ::close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::thread m_thread;
};
