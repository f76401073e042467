#pragma once

#include <QByteArray>
#include <QString>

#include <sys/socket.h>

/// Whose connection a peer's address is, wherever a limit is shared out by address: an IPv4
/// address (also one mapped into IPv6) stands for itself, an IPv6 address for its /64, which one
/// host may hold whole. A server's handshake slots and the agent's password checks count by it,
/// so that neither can be had many times over from one /64. Plain functions; thread-safe.
namespace PeerAddress {

/// The group of `address` as bytes (an IPv4 address, or the /64 of an IPv6 one with a marker);
/// "local" for any other family.
QByteArray groupKey(const sockaddr_storage &address);

/// The group of a peer as the remote layer names it ("address:port", "[IPv6 address]:port", an
/// address alone), as text: "192.0.2.7", "2001:db8:1:2::/64". A text that is no such form (a
/// local peer, "local:name") stands for itself.
QString groupOf(const QString &peer);

} // namespace PeerAddress
