#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

/// Carries one TCP connection on loopback between a client and a server (say, a console and an
/// agent) on a thread of its own, and can stop carrying one side's bytes: the bytes stay
/// unread, so that to the other side the peer behind the relay looks like one that no longer
/// answers (or asks) while its connection stays open.
class TcpRelay
{
public:
    enum class From { Client, Server };

    /// Listens on a free loopback port and relays its first connection to `serverPort`.
    explicit TcpRelay(quint16 serverPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    /// The port a client connects to; 0 when the relay could not listen.
    quint16 port() const { return m_port; }
    /// From its return on, nothing more that `side` sends is passed on (the relay thread has
    /// seen it, or 10 s have passed).
    void hold(From side);
    /// From its return on, both sides' bytes are passed on again.
    void release();

private:
    void run();

    const quint16 m_serverPort;
    int m_listening = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_held{-1};       // the From held, -1 for none
    std::atomic<int> m_heldSeen{-1};   // what the relay thread last looked at
    std::thread m_thread;
};
