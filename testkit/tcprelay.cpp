/*
 * Relays one TCP connection between a client and a server on the loopback interface, from a thread
 * that run() occupies. The thread accepts a single client, connects to the server port and passes
 * bytes both ways until either side ends or the destructor sets m_stop. hold() and release() steer
 * it through m_held, and the thread confirms through m_heldSeen.
 */
#include "tcprelay.h"

#include "fullio.h"
#include "temproot.h"

#include <chrono>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Reads what `from` has and writes all of it to `to`; false once either end is done.
bool pass(int from, int to)
{
    char buffer[65536];
    const ssize_t got = FullIo::readSome(from, buffer, sizeof buffer);
    return got > 0 && FullIo::writeFully(to, buffer, size_t(got));
}

} // namespace

TcpRelay::TcpRelay(quint16 serverPort) : m_serverPort(serverPort)
{
    m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose a free port, which getsockname() then reports.
    if (::bind(m_listening, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_listening, 1) == 0
        && ::getsockname(m_listening, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay()
{
    // Set before the join, or the thread might not end; it still uses m_listening until then.
    m_stop = true;
    m_thread.join();
    ::close(m_listening);
}

void TcpRelay::hold(From side)
{
    // One value holds one side, so holding the other side lets the first go.
    m_held = int(side);
    TempRoot::waitUntil([this, side] { return m_heldSeen.load() == int(side); });
}

void TcpRelay::release()
{
    m_held = -1;
    TempRoot::waitUntil([this] { return m_heldSeen.load() == -1; });
}

void TcpRelay::run()
{
    int client = -1;
    while (!m_stop && client < 0) {
        pollfd waiting{m_listening, POLLIN, 0};
        if (::poll(&waiting, 1, 50) > 0)
            client = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (client < 0)
        return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(m_serverPort);
    bool open = ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    while (open && !m_stop) {
        const int held = m_held;
        // Confirmed only between passes, so no chunk from the held side is still under way.
        m_heldSeen = held;
        const bool carryClient = held != int(From::Client);
        const bool carryServer = held != int(From::Server);
        pollfd ends[2] = {{client, short(carryClient ? POLLIN : 0), 0}, {server, short(carryServer ? POLLIN : 0), 0}};
        if (::poll(ends, 2, 50) <= 0)
            continue;
        if (carryClient && (ends[0].revents & (POLLIN | POLLHUP | POLLERR)))
            open = pass(client, server);
        // Testing `open` first keeps a successful pass here from hiding a failed one above.
        if (open && carryServer && (ends[1].revents & (POLLIN | POLLHUP | POLLERR)))
            open = pass(server, client);
    }
    ::close(server);
    ::close(client);
}
