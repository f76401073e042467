/*
 * Checks the name, address and port typed for a manual connection, converts connections to and
 * from their stored dictionary, and compares them. Typed input is held to stricter rules than
 * stored entries, which need only a name, an address and a port from 1 up. toDefaults() checks
 * nothing itself; validation is a separate call.
 */
#include "manualconnection.h"

#include "errorobject.h"
#include "wirevalue.h"

#include <QHostAddress>
#include <QStringList>

namespace {
constexpr int kLowestPort = 1025;
constexpr int kHighestPort = 65535;
constexpr int kLongestName = 255;

bool isDottedIPv4(const QString &ip)
{
    if (ip.size() < 7 || ip.size() > 15)
        return false;
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        // Equal to the text of its own value: no empty part, no sign, no leading zero.
        if (!number || value < 0 || value > 255 || part != QString::number(value))
            return false;
    }
    return true;
}

bool isIPv6(const QString &ip)
{
    if (!ip.contains(QLatin1Char(':')))
        return false;
    const QHostAddress address(ip);
    // A text that QHostAddress cannot parse has no IPv6 protocol and is refused here too.
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}
} // namespace

bool ManualConnection::isValidAddress(const QString &ip)
{
    // Of host names only "localhost" passes, in exactly this spelling.
    return ip == QLatin1String("localhost") || isDottedIPv4(ip) || isIPv6(ip);
}

std::optional<int> ManualConnection::portValue(const QString &port)
{
    // At most five digits keep the later conversion far from overflow.
    if (port.isEmpty() || port.size() > 5)
        return std::nullopt;
    // Checked by hand because toInt() would also accept a sign or surrounding blanks, as in
    // "+8080".
    for (const QChar c : port) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int value = port.toInt();
    // "1024" is refused and "1025" accepted; a leading zero does no harm, so "01080" gives 1080.
    if (value < kLowestPort || value > kHighestPort)
        return std::nullopt;
    return value;
}

bool ManualConnection::validateManualConnectionSettings(const QString &name, const QString &ip, const QString &port)
{
    // The length counts UTF-16 units, so a character outside the basic plane counts as two.
    return !name.isEmpty() && name.size() <= kLongestName && isValidAddress(ip) && portValue(port).has_value();
}

std::optional<ManualConnection> ManualConnection::fromDefaults(const QVariant &entry)
{
    // A value that is no dictionary gives an empty map, and the empty name then rejects it below.
    const QVariantMap map = entry.toMap();
    ManualConnection connection;
    connection.name = map.value(QStringLiteral("name")).toString();
    connection.ip = map.value(QStringLiteral("ip")).toString();
    connection.port = int(integerOf(map.value(QStringLiteral("port"))));
    if (connection.name.isEmpty() || connection.ip.isEmpty() || connection.port < 1 || connection.port > kHighestPort)
        return std::nullopt;
    return connection;
}

QVariantMap ManualConnection::toDefaults(const QString &name, const QString &ip, const QString &port)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("ip"), ip}, {QStringLiteral("port"), port}};
}

bool ManualConnection::matches(const QVariant &entry) const
{
    const QVariantMap map = entry.toMap();
    // The port is compared as a number, because toDefaults() stores it as text. Name and address
    // must match as spelt.
    return map.value(QStringLiteral("name")).toString() == name && map.value(QStringLiteral("ip")).toString() == ip
        && integerOf(map.value(QStringLiteral("port"))) == port;
}

bool ManualConnection::sameAddress(const QString &otherIp) const
{
    // Equal texts settle it first, which also covers "localhost", a name that does not parse as an
    // address.
    if (otherIp == ip)
        return true;
    const QHostAddress mine(ip);
    const QHostAddress other(otherIp);
    return !mine.isNull() && !other.isNull() && mine.isEqual(other, QHostAddress::StrictConversion);
}
