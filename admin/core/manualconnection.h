#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// A workstation added by hand: its display name, the address as typed and the agent's port.
/// The console's default "manualConnections" keeps one dictionary per connection: "name", "ip"
/// and "port" (the port as typed, text). A plain value.
struct ManualConnection
{
    QString name;
    QString ip;
    int port = 0;

    /// The connection sheet's rules: a name of 1 to 255 characters; "localhost", a dotted IPv4
    /// address of four decimal parts from 0 to 255 written without leading zeros, or an IPv6
    /// address; a port from 1025 to 65535 written as a plain number.
    static bool validateManualConnectionSettings(const QString &name, const QString &ip, const QString &port);
    static bool isValidAddress(const QString &ip);
    /// The port's value, or nullopt unless the text is a plain decimal number in range.
    static std::optional<int> portValue(const QString &port);

    /// A stored entry, or nullopt when it lacks a name or an address or its port is not 1 to
    /// 65535 (the defaults file is outside input).
    static std::optional<ManualConnection> fromDefaults(const QVariant &entry);
    /// The stored form, with the port as typed.
    static QVariantMap toDefaults(const QString &name, const QString &ip, const QString &port);
    /// Whether a stored entry is this connection: name, address and port all equal.
    bool matches(const QVariant &entry) const;
    /// Whether `ip` names the same address as this connection's (equal text, or the same IPv6
    /// address written another way).
    bool sameAddress(const QString &otherIp) const;
};
