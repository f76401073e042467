#pragma once

#include "frameassembler.h"
#include "remotemessage.h"
#include "remotesettings.h"
#include "result.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/types.h>

class TlsChannel;

/// The socket work of the remote layer: connecting with a deadline, listening, tuning and the
/// greeting. Every descriptor made here is close-on-exec and non-blocking.
namespace SocketIo {

using Clock = std::chrono::steady_clock;

/// `host` is an IPv4 or IPv6 address text or a host name (resolved within the deadline).
/// `peer` receives "address:port" for logs.
Result<int> connectTcp(const QString &host, quint16 port, Clock::time_point deadline, QString *peer);
/// Connects to a local server's name on this host.
Result<int> connectLocal(const QString &name, Clock::time_point deadline);

Result<int> listenTcp(const QHostAddress &address, quint16 port, bool reusePort);
/// Fails with code EADDRINUSE when another process serves the name.
Result<int> listenLocal(const QString &name);

/// The local server name as the system knows it (an abstract socket name, without the NUL). With
/// MDWK_LOCAL_NAME_SCOPE set, names live in that scope of their own, so that several stand-in
/// workstations of one user on one machine (the demo's) do not share their local names.
QByteArray localSocketName(const QString &name);

/// No delay for small messages, keepalive as the settings say. TCP sockets only.
void tuneTcp(int fd, const RemoteSettings &settings);
QString describePeer(int fd);
quint16 localPort(int fd);
QHostAddress localAddress(int fd);
/// Whether a local peer runs as our own user or as root.
bool localPeerIsTrusted(int fd);
/// The user a local peer runs as (SO_PEERCRED); nothing when the system does not say.
std::optional<uid_t> localPeerUser(int fd);

/// Writes all of `bytes` before the deadline; through the session `tls` when there is one.
Result<void> writeAll(int fd, const QByteArray &bytes, Clock::time_point deadline, TlsChannel *tls = nullptr);
/// A connector's side of the TLS handshake, done before the deadline.
Result<void> handshake(int fd, TlsChannel &tls, Clock::time_point deadline);
/// Reads the peer's greeting (the first frame) before the deadline, through the session `tls`
/// when there is one; bytes after it stay in `input`.
Result<RemoteMessage> readGreeting(int fd, FrameAssembler &input, Clock::time_point deadline,
                                   TlsChannel *tls = nullptr);
/// Whether the greeting's versions meet ours; the failure (EPROTO) says why not.
Result<void> greetingAcceptable(const RemoteMessage &greeting);

/// Milliseconds until `deadline` for poll(), at least 0, at most an hour.
int pollTimeout(Clock::time_point deadline);
/// `start` + `span`, where RemoteSettings::kNoLimit (or anything beyond a year) is never.
Clock::time_point deadlineAfter(Clock::time_point start, std::chrono::milliseconds span);

} // namespace SocketIo
