#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

/// Why a workstation refused the connection's keys: it does not list this console among the
/// consoles it serves, or it showed another key than the one pinned for it.
enum class TrustRefusal : quint8 { None, ConsoleNotAuthorized, KeyChanged };

/// One client as the window, the outline and the tool panels see it: an immutable picture that
/// the client publishes whole after every change (VSService::row()), so any thread reads a
/// consistent set of fields without the client's lock. A plain value: copy freely (the maps and
/// texts are shared, not copied).
struct ClientRow
{
    /// The client's number in this run of the console (VSService::id()); 0 names none.
    quint64 id = 0;
    QString name;            // display name: the DNS-SD service name or the typed name
    QString hostName;        // empty until known (a manual client learns it from its agent)
    QString ipAddress;       // the DNS-SD service's first IPv4 address, empty for none
    QString manualIP;        // the typed address of a manual client
    int port = 0;
    bool isManual = false;
    QByteArray icon;         // 16 x 16 computer icon as image data; empty for none
    bool isConnected = false;
    bool needsMaintenance = false;
    bool isProcessing = false;   // the row's spinner runs (connecting or fetching the configuration)
    bool enabled = true;         // takes part in operations (the row's check box)
    int errorCode = 0;           // last local or connection error; 0 none
    TrustRefusal trust = TrustRefusal::None;   // the last connection's refusal of a key
    QString groupName;           // the group that holds the client; empty at the top level
    QVariantMap configuration;   // the agent's last configuration; empty before the first

    bool isValid() const { return id != 0; }
    bool operator==(const ClientRow &other) const = default;
};
Q_DECLARE_METATYPE(ClientRow)
