#pragma once

#include <QtGlobal>

/// A TCP port of this host that one test has to itself while the object lives, also between two
/// programs of the test that listen on it one after the other (an agent and the one that takes
/// its place): the port lies below the range the system hands out by itself
/// (/proc/sys/net/ipv4/ip_local_port_range), so that no socket bound to "any port" and no
/// outgoing connection of another program gets it, and a lock file claims it from the other
/// tests that reserve their ports this way. Main thread.
class ReservedPort
{
public:
    enum class Hold {
        Nothing,     // only claimed: free for the test's own program to listen on
        Bound,       // bound, listening not: connections are refused, and no one else can listen
        Listening,   // listened on, never accepted: a program that wants to listen there cannot
    };

    explicit ReservedPort(Hold hold = Hold::Nothing);
    ~ReservedPort();
    ReservedPort(const ReservedPort &) = delete;
    ReservedPort &operator=(const ReservedPort &) = delete;

    /// 0 when no port could be reserved.
    quint16 port() const { return m_port; }
    /// Closes the socket: the test's own program may listen on the port now; the claim stays.
    void release();

private:
    quint16 m_port = 0;
    int m_socket = -1;
    int m_claim = -1;
};
