/*
 * Makes stream sockets for TCP and for local names, and carries a new connection through its TLS
 * handshake and greeting. Connecting and listening both build a socket address first; the two
 * connect functions then share connectTo() for the wait. A descriptor returned in a Result belongs
 * to the caller, one that fails while being set up is closed here, and functions that are handed a
 * descriptor leave it open. With TLS, handshake() comes first, then writeAll() and readGreeting()
 * work through the same session. Waits take an absolute deadline, so one deadline can span several
 * calls; pollTimeout() turns what is left of it into a poll() timeout.
 */
#include "socketio_p.h"

#include "errnotext_p.h"
#include "fullio.h"
#include "tlschannel_p.h"

#include <QCryptographicHash>
#include <QHostInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SocketIo {
namespace {

// A socket address of either IP family with the length that bind() and connect() need beside it,
// since the storage is larger than the address in it.
struct SocketAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Fills in the address by family; whatever is not IPv4 takes the IPv6 branch. Qt gives an IPv4
// address as a number in host order, hence htonl(), while the 16 IPv6 bytes are in network order
// already and are copied as they are.
SocketAddress fromHostAddress(const QHostAddress &address, quint16 port)
{
    SocketAddress result;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&result.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        result.length = sizeof(sockaddr_in);
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&result.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        // A link-local address means nothing without its interface. In "fe80::1%2" the scope is
        // the index 2 itself; in "fe80::1%eth0" the name is looked up, and an unknown name gives
        // 0, which is no scope.
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            in6->sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        result.length = sizeof(sockaddr_in6);
    }
    return result;
}

// The text for logs and failures. A local socket has no address worth showing, so it gets a fixed
// word.
QString describe(const sockaddr_storage &storage)
{
    if (storage.ss_family == AF_UNIX)
        return QStringLiteral("local");
    // QHostAddress takes only the address from the sockaddr, so the port is read separately, by
    // family; it stays 0 for a family that has none.
    QHostAddress address(reinterpret_cast<const sockaddr *>(&storage));
    quint16 port = 0;
    if (storage.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port);
    else if (storage.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port);
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// A host name lookup that the caller can stop waiting for: the lookup itself cannot be cut
// short, so it runs on a thread of its own that owns its share of the result.
Result<QList<QHostAddress>> resolve(const QString &host, Clock::time_point deadline)
{
    // Address text needs no lookup, so it costs neither a thread nor any waiting.
    QHostAddress literal;
    if (literal.setAddress(host))
        return QList<QHostAddress>{literal};
    // Shared by the waiting caller and the lookup thread; the mutex guards both `finished` and
    // `info`.
    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        QHostInfo info;
    };
    // Held by both sides: when the caller gives up at the deadline, the detached thread still has
    // somewhere to put its late result, and the last holder frees it.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        // Done without the mutex: the waiting caller must get it back before wait_until() can
        // return, so a lookup that held it would also hold up the timeout.
        QHostInfo info = QHostInfo::fromName(host);
        {
            std::scoped_lock lock(lookup->mutex);
            lookup->info = std::move(info);
            lookup->finished = true;
        }
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate covers a lookup that finished before this wait began, and wakeups without a
    // result. The lock stays held afterwards, while `info` is read.
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; }))
        return Failure{QStringLiteral("looking up %1 took too long").arg(host), ETIMEDOUT};
    if (lookup->info.error() != QHostInfo::NoError || lookup->info.addresses().isEmpty())
        return Failure{QStringLiteral("cannot find the host %1: %2").arg(host, lookup->info.errorString()), ENXIO};
    return lookup->info.addresses();
}

// Starts a non-blocking connect and waits for its outcome until the deadline. The descriptor it
// returns is connected and still non-blocking.
Result<int> connectTo(const sockaddr *address, socklen_t length, Clock::time_point deadline)
{
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure{QStringLiteral("cannot make a socket: %1").arg(errnoText(errno)), errno};
    if (::connect(fd, address, length) != 0) {
        // An interrupted connect goes on in the background like one in progress (calling it
        // again would fail with EALREADY): both are waited for below.
        if (errno != EINPROGRESS && errno != EINTR) {
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            return Failure{errnoText(error), error};
        }
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = FullIo::retryInterrupted([&] { return ::poll(&p, 1, pollTimeout(deadline)); });
            // pollTimeout() gives at most an hour, so poll() can return 0 long before the
            // deadline; only the clock decides that time is up.
            if (ready == 0 && Clock::now() < deadline)
                continue;
            if (ready <= 0) {
                ::close(fd);
                return Failure{QStringLiteral("no answer in time"), ETIMEDOUT};
            }
            break;
        }
        // A socket becomes writable when its connect fails as well as when it succeeds. SO_ERROR
        // tells which: 0 is connected, anything else is the errno of the failed attempt.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
            ::close(fd);
            return Failure{errnoText(error), error};
        }
    }
    return fd;
}

// Builds an abstract address: a NUL, then the name's bytes with no terminator. The length marks
// where the name ends, so passing the whole structure's size would make the trailing zeros part of
// the name. For a name of 20 bytes it is the offset of sun_path + 1 + 20. When `tooLong` is set
// the name was not copied, and the address must not be used.
sockaddr_un localAddressFor(const QString &name, socklen_t *length, bool *tooLong)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = localSocketName(name);
    *tooLong = bytes.size() + 1 > qsizetype(sizeof(address.sun_path));
    if (!*tooLong)
        std::memcpy(address.sun_path + 1, bytes.constData(), size_t(bytes.size()));   // abstract: leading NUL
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + bytes.size());
    return address;
}

} // namespace

int pollTimeout(Clock::time_point deadline)
{
    // Rounded up, so that 0.4 ms left gives 1 rather than 0; rounding down would make callers spin
    // through zero timeouts just before the deadline. A deadline in the past gives 0, and one
    // three hours away gives 3600000, after which the caller has to look at the clock and wait
    // again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, 60 * 60 * 1000));
}

Clock::time_point deadlineAfter(Clock::time_point start, std::chrono::milliseconds span)
{
    // A very long span added to the start could overflow the clock's range and land in the past,
    // so it becomes the latest time point instead.
    if (span == RemoteSettings::kNoLimit || span > std::chrono::hours(24 * 365))
        return Clock::time_point::max();
    return start + span;
}

QByteArray localSocketName(const QString &name)
{
    // The listening and the connecting side each work out the name here, so both must run with the
    // same scope to meet.
    const QByteArray scope = qgetenv("MDWK_LOCAL_NAME_SCOPE");
    if (scope.isEmpty())
        return QByteArrayLiteral("mdwk-remote/") + name.toUtf8();
    // A scope may be a long path: its digest keeps the name within the socket address.
    const QByteArray digest = QCryptographicHash::hash(scope, QCryptographicHash::Sha256).toHex().left(16);
    return QByteArrayLiteral("mdwk-remote/") + digest + '/' + name.toUtf8();
}

// Tries the host's addresses in the order of the lookup until one connects. The lookup and all
// attempts share one deadline, so an address that never answers can use up the time of those after
// it. `peer` is set only on success.
Result<int> connectTcp(const QString &host, quint16 port, Clock::time_point deadline, QString *peer)
{
    const auto addresses = resolve(host, deadline);
    if (!addresses.ok())
        return addresses.failure();
    // Each failed attempt replaces this, so the caller hears about the last address tried.
    Failure last{QStringLiteral("no address for %1").arg(host), EHOSTUNREACH};
    for (const QHostAddress &address : addresses.value()) {
        const SocketAddress target = fromHostAddress(address, port);
        auto fd = connectTo(reinterpret_cast<const sockaddr *>(&target.storage), target.length, deadline);
        if (fd.ok()) {
            *peer = describe(target.storage);
            return fd;
        }
        last = Failure{QStringLiteral("cannot connect to %1: %2").arg(describe(target.storage), fd.failure().what),
                       fd.failure().code};
        // With no time left, a further attempt could only replace a telling failure by a timeout.
        if (Clock::now() >= deadline)
            break;
    }
    return last;
}

// Only the text of a failure is changed here; its code stays that of the connect, so callers can
// still tell causes apart.
Result<int> connectLocal(const QString &name, Clock::time_point deadline)
{
    socklen_t length = 0;
    bool tooLong = false;
    const sockaddr_un address = localAddressFor(name, &length, &tooLong);
    if (tooLong)
        return Failure{QStringLiteral("the local name %1 is too long").arg(name), ENAMETOOLONG};
    auto fd = connectTo(reinterpret_cast<const sockaddr *>(&address), length, deadline);
    if (!fd.ok())
        return Failure{QStringLiteral("cannot connect to the local name %1: %2").arg(name, fd.failure().what),
                       fd.failure().code};
    return fd;
}

namespace {
// Makes one listening socket. Port 0 lets the system pick a port, which localPort() then tells.
// `dualStack` matters only for an IPv6 address.
Result<int> listenOn(const QHostAddress &address, quint16 port, bool reusePort, bool dualStack)
{
    const SocketAddress target = fromHostAddress(address, port);
    const int fd = ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure{QStringLiteral("cannot make a socket: %1").arg(errnoText(errno)), errno};
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Only a port asked for by number is shared with a socket of ours that still holds it: a
    // port the system picked may later be asked for by number by another program of the same
    // user (its restart on the port it had), which would then take half of this one's peers.
    if (reusePort && port != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    if (target.storage.ss_family == AF_INET6) {
        // Set either way, so that the system's default does not decide. With 1 the socket leaves
        // IPv4 alone, and another socket can take the same port there.
        const int v6only = dualStack ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    // The longest queue of connections waiting to be accepted that the system allows: one that
    // is full drops a new peer's first packet, so a burst of strangers must not fill it.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&target.storage), target.length) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        // Kept before close() and describe() can change errno.
        const int error = errno;
        ::close(fd);
        return Failure{QStringLiteral("cannot listen on %1: %2").arg(describe(target.storage), errnoText(error)),
                       error};
    }
    return fd;
}
} // namespace

Result<int> listenTcp(const QHostAddress &address, quint16 port, bool reusePort)
{
    if (address == QHostAddress::Any) {
        // Both families on one socket where the host has IPv6, else IPv4 alone.
        auto dual = listenOn(QHostAddress(QHostAddress::AnyIPv6), port, reusePort, true);
        // A taken port is final: falling back would leave a listener that serves IPv4 only. The
        // second attempt is for other failures, such as a host without IPv6.
        if (dual.ok() || dual.failure().code == EADDRINUSE)
            return dual;
        return listenOn(QHostAddress(QHostAddress::AnyIPv4), port, reusePort, false);
    }
    return listenOn(address, port, reusePort, false);
}

// An abstract name disappears with the socket that holds it, so there is no stale file to remove
// before bind(), and EADDRINUSE means that a socket holds the name now.
Result<int> listenLocal(const QString &name)
{
    socklen_t length = 0;
    bool tooLong = false;
    const sockaddr_un address = localAddressFor(name, &length, &tooLong);
    if (tooLong)
        return Failure{QStringLiteral("the local name %1 is too long").arg(name), ENAMETOOLONG};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure{QStringLiteral("cannot make a socket: %1").arg(errnoText(errno)), errno};
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        return Failure{error == EADDRINUSE ? QStringLiteral("the local name %1 is taken").arg(name)
                                           : QStringLiteral("cannot listen on the local name %1: %2")
                                                 .arg(name, errnoText(error)),
                       error};
    }
    return fd;
}

// Results of setsockopt() are not looked at: an option the system refuses leaves its default in
// force and the connection usable.
void tuneTcp(int fd, const RemoteSettings &settings)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // The system refuses 0 for these options, so each is at least 1. With idle 30, interval 10 and
    // 3 probes, a silent peer is given up after 30 + 10 * 3 = 60 seconds; the user timeout below
    // takes milliseconds, so it becomes 60000.
    const int idle = int(std::max<qint64>(1, settings.keepAliveIdle.count()));
    const int interval = int(std::max<qint64>(1, settings.keepAliveInterval.count()));
    const int probes = std::max(1, settings.keepAliveProbes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // Unacknowledged data also ends the connection after as long as keepalive would take.
    const unsigned userTimeout = unsigned((idle + interval * probes) * 1000);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

// The lookup can fail for a socket whose peer has already gone, so the result is always some text
// fit for a log.
QString describePeer(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return QStringLiteral("unknown peer");
    return describe(storage);
}

// 0 when the system does not tell, or when the socket's family has no ports, as with a local one.
quint16 localPort(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port);
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port);
    return 0;
}

// A null address when the system does not tell.
QHostAddress localAddress(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&storage));
}

// The system recorded these credentials when the connection was made; a later change of user in
// the peer does not show here.
std::optional<uid_t> localPeerUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// Compares with the effective user of this process. When the peer's user is unknown the answer is
// false.
bool localPeerIsTrusted(int fd)
{
    const std::optional<uid_t> user = localPeerUser(fd);
    return user && (*user == ::geteuid() || *user == 0);
}

namespace {
// Sends the bytes as they are, plain or already encrypted. After a failure part of them may have
// gone out, so the stream cannot be taken up again from the start of `bytes`.
Result<void> writeRaw(int fd, const QByteArray &bytes, Clock::time_point deadline)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send() may take only a part: if 4096 of 10000 bytes go, the next round starts at offset
        // 4096 with 5904 left. MSG_NOSIGNAL makes a closed peer an EPIPE failure instead of a
        // SIGPIPE that could end the process.
        const ssize_t n = FullIo::retryInterrupted(
            [&] { return ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL); });
        if (n > 0) {
            done += n;
            continue;
        }
        // The socket's buffer is full. Any end of the wait other than a passed deadline, an
        // interrupted poll() included, just leads to another send().
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, pollTimeout(deadline)) == 0 && Clock::now() >= deadline)
                return Failure{QStringLiteral("the peer did not take the greeting in time"), ETIMEDOUT};
            continue;
        }
        return Failure{errnoText(errno), errno};
    }
    return {};
}

// Waits for input before the deadline: false when the deadline passed.
bool waitReadable(int fd, Clock::time_point deadline)
{
    pollfd p{fd, POLLIN, 0};
    return !(::poll(&p, 1, pollTimeout(deadline)) == 0 && Clock::now() >= deadline);
}

// Moves what the socket holds into the session; 0 at the end of the stream, -1 with errno.
ssize_t feed(int fd, TlsChannel &tls)
{
    char buffer[16 * 1024];
    // MSG_DONTWAIT keeps the read from blocking, so that all waiting is done in waitReadable(),
    // which knows the deadline. Nothing is called after a failed read, so errno still holds for
    // the caller.
    const ssize_t n = FullIo::retryInterrupted([&] { return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT); });
    if (n > 0)
        tls.takeInput(buffer, n);
    return n;
}

// Sends what the session has produced for the peer; having nothing to send counts as success.
Result<void> sendOutput(int fd, TlsChannel &tls, Clock::time_point deadline)
{
    const QByteArray output = tls.takeOutput();
    return output.isEmpty() ? Result<void>() : writeRaw(fd, output, deadline);
}
} // namespace

Result<void> writeAll(int fd, const QByteArray &bytes, Clock::time_point deadline, TlsChannel *tls)
{
    if (!tls)
        return writeRaw(fd, bytes, deadline);
    // Everything is encrypted before the first byte is sent, so a failing session puts nothing of
    // this call on the wire.
    QByteArray cipher;
    if (!tls->encrypt(bytes.constData(), bytes.size(), cipher))
        return tls->state().reason();
    return writeRaw(fd, cipher, deadline);
}

// Each round advances the session, sends what that produced, and then waits for more input from
// the peer.
Result<void> handshake(int fd, TlsChannel &tls, Clock::time_point deadline)
{
    for (;;) {
        const TlsChannel::Handshake step = tls.handshake();
        // Our part of the handshake, or the alert with which we end it.
        const auto sent = sendOutput(fd, tls, deadline);
        // Looked at before the result of sending: the session's own reason says more than a write
        // that failed because the peer had gone.
        if (step == TlsChannel::Handshake::Failed)
            return tls.state().reason();
        if (!sent)
            return sent;
        // Only after sending, since the last step may itself produce bytes that the peer needs to
        // finish its side.
        if (step == TlsChannel::Handshake::Done)
            return {};
        // Reads first and waits only when the socket is empty. Any input at all goes back to the
        // session, which decides whether it is enough for the next step.
        for (;;) {
            const ssize_t n = feed(fd, tls);
            if (n > 0)
                break;
            if (n == 0)
                return Failure{QStringLiteral("the peer closed the connection during the handshake"), ECONNRESET};
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return Failure{errnoText(errno), errno};
            if (!waitReadable(fd, deadline))
                return Failure{QStringLiteral("no handshake from the peer in time"), ETIMEDOUT};
        }
    }
}

// Each round first looks for a complete frame in `input`, and reads more only when there is none,
// so bytes that arrived earlier are used before the socket is touched.
Result<RemoteMessage> readGreeting(int fd, FrameAssembler &input, Clock::time_point deadline, TlsChannel *tls)
{
    for (;;) {
        auto frame = input.takeFrame();
        if (!frame.ok())
            return Failure{QStringLiteral("the peer does not speak the remote-objects protocol: %1").arg(frame.failure().what),
                           EPROTO};
        if (frame.value()) {
            // A frame that cannot be decoded and one of another kind end alike: the greeting has
            // to be the first thing the peer says.
            auto greeting = RemoteMessage::decode(*frame.value());
            if (!greeting.ok() || greeting.value().kind != RemoteMessage::Kind::Hello)
                return Failure{QStringLiteral("the peer does not speak the remote-objects protocol"), EPROTO};
            return greeting;
        }
        qsizetype room = 0;
        char *space = input.readSpace(&room);
        ssize_t n = 0;
        if (tls) {
            QByteArrayView none;   // what came is kept in the session (feed())
            bool drained = false;
            // Asked before reading the socket: the session may already hold the greeting, come
            // along with the last bytes of the handshake, and then poll() would wait for input
            // that is already here.
            const qsizetype plain = tls->decrypt(none, space, room, &drained);
            if (plain > 0) {
                input.commit(plain);
                continue;
            }
            if (plain == TlsChannel::kFailed)
                return tls->state().reason();   // a peer that refuses our key says so here
            if (plain == TlsChannel::kClosed)
                return Failure{QStringLiteral("the peer closed the connection during the greeting"), ECONNRESET};
            // Anything the session has to send goes out before the wait, as the peer may be
            // waiting for it.
            if (const auto sent = sendOutput(fd, *tls, deadline); !sent)
                return sent.failure();
            // These bytes are still encrypted, so nothing is committed to `input` here; the next
            // round decrypts them.
            n = feed(fd, *tls);
        } else {
            // Without TLS the bytes go straight into the assembler's own space, and commit() then
            // tells it how many came.
            n = FullIo::retryInterrupted([&] { return ::recv(fd, space, size_t(room), MSG_DONTWAIT); });
            if (n > 0)
                input.commit(n);
        }
        if (n > 0)
            continue;
        if (n == 0)
            return Failure{QStringLiteral("the peer closed the connection during the greeting"), ECONNRESET};
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Failure{errnoText(errno), errno};
        // Reached only when the socket had nothing to give; once input comes, the loop starts over
        // with it.
        if (!waitReadable(fd, deadline))
            return Failure{QStringLiteral("no greeting from the peer in time"), ETIMEDOUT};
    }
}

Result<void> greetingAcceptable(const RemoteMessage &greeting)
{
    // Our single version has to lie within the peer's range, both ends included. If ours were 3, a
    // peer with 2 to 4 or 3 to 3 would do, and one with 4 to 5 would not.
    if (greeting.lowestVersion <= RemoteMessage::kVersion && greeting.highestVersion >= RemoteMessage::kVersion)
        return {};
    return Failure{QStringLiteral("the peer speaks protocol versions %1 to %2, we speak %3")
                       .arg(greeting.lowestVersion)
                       .arg(greeting.highestVersion)
                       .arg(RemoteMessage::kVersion),
                   EPROTO};
}

} // namespace SocketIo
