/*
 * Reduces a peer's address to the unit that limits are counted by, from a socket address to bytes
 * or from text to text. Both ways go through keyOf(), so they group an address alike. The key's
 * length tells its kind: 4 bytes for IPv4, 9 for IPv6, 5 for "local".
 */
#include "peeraddress.h"

#include <QHostAddress>

#include <cstring>

#include <netinet/in.h>

namespace {

constexpr char kIPv6Marker = '6';

/// The one rule: the four bytes of an IPv4 address, the first eight of an IPv6 one and a marker.
QByteArray keyOf(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) {
        const quint32 bigEndian = htonl(v4);
        return QByteArray(reinterpret_cast<const char *>(&bigEndian), 4);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return QByteArray("local");
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(v6.c), 8) + kIPv6Marker;
}

} // namespace

namespace PeerAddress {

QByteArray groupKey(const sockaddr_storage &address)
{
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6)
        return QByteArray("local");
    return keyOf(QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
}

QString groupOf(const QString &peer)
{
    QString text = peer;
    if (peer.startsWith(QLatin1Char('['))) {
        const qsizetype close = peer.indexOf(QLatin1Char(']'));
        if (close > 0)
            text = peer.mid(1, close - 1);
    } else if (peer.count(QLatin1Char(':')) == 1) {
        text = peer.left(peer.indexOf(QLatin1Char(':')));
    }
    QHostAddress address;
    if (!address.setAddress(text))
        return peer;
    const QByteArray key = keyOf(address);
    if (key.size() == 4) {
        quint32 bigEndian = 0;
        std::memcpy(&bigEndian, key.constData(), 4);
        return QHostAddress(ntohl(bigEndian)).toString();
    }
    if (key.size() != 9)
        return peer;
    Q_IPV6ADDR prefix{};
    std::memcpy(prefix.c, key.constData(), 8);
    return QHostAddress(prefix).toString() + QStringLiteral("/64");
}

} // namespace PeerAddress
