#include "reservedport.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the tests' claims live: one lock file per port, shared by every user of the host.
constexpr char kClaims[] = "/tmp/mdwk-test-ports";
constexpr int kRangeSize = 4096;

/// The lowest port the system hands out by itself (32768 unless configured otherwise).
int firstAutomaticPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    const int first = range.readAll().simplified().split(' ').value(0).toInt();
    return first > 1024 + kRangeSize ? first : 32768;
}

/// The lock file of `port`, locked for this process; -1 when another test holds it.
int claim(int port)
{
    const QByteArray path = QByteArray(kClaims) + '/' + QByteArray::number(port);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return -1;
    ::fchmod(fd, 0666);   // whoever comes next may lock it too, whatever their umask
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int boundSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    // No SO_REUSEADDR: no other socket may bind the port while this one is bound.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

ReservedPort::ReservedPort(Hold hold)
{
    if (::mkdir(kClaims, 01777) == 0)
        ::chmod(kClaims, 01777);
    const int last = firstAutomaticPort() - 1;
    const int first = last - kRangeSize + 1;
    // Each program starts its search elsewhere, so that tests side by side rarely meet.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int start = int((quint64(::getpid()) * 7919u + quint64(now)) % kRangeSize);
    for (int i = 0; i < kRangeSize; ++i) {
        const int port = first + (start + i) % kRangeSize;
        const int claimed = claim(port);
        if (claimed < 0)
            continue;
        const int socket = boundSocket(port);
        if (socket < 0) {
            ::close(claimed);   // someone else's, outside this scheme
            continue;
        }
        if (hold == Hold::Listening && ::listen(socket, 1) != 0) {
            ::close(socket);
            ::close(claimed);
            continue;
        }
        m_port = quint16(port);
        m_claim = claimed;
        m_socket = socket;
        if (hold == Hold::Nothing)
            release();
        return;
    }
}

ReservedPort::~ReservedPort()
{
    release();
    if (m_claim >= 0)
        ::close(m_claim);
}

void ReservedPort::release()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}
