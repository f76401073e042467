#pragma once

#include "result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/// One interface of the network profile that the system profiler prints for
/// "SPNetworkDataType" with "-xml".
struct NetworkProfileEntry
{
    QString name;             // "_name": the interface's display name ("Ethernet")
    QString interfaceName;    // "interface": the BSD-style name ("en0", "eth0"); may be empty
    QString macAddress;       // "Ethernet" / "MAC Address"; empty when the item has none
    QStringList ipAddresses;  // "ip_address", texts only, in order

    /// "_name", or "_name - interface" when the item names its interface.
    QString displayName() const;
    /// The first address that contains a "." (the IPv4 one); empty when there is none.
    QString ipv4Address() const;
};

/// Reads the output of `system_profiler SPNetworkDataType -xml`, whichever program printed it.
/// The agent and the control pane both read it through this, so they see the same interfaces.
/// Thread-safe; never crashes on bad output.
class NetworkProfile
{
public:
    /// Why output was refused. The failure's text is the message the programs log.
    enum Error {
        NoOutput = 1,        // "Unable to get system profile data"
        NotAnArray,          // "Error 1 - Invalid system profile data": not a property list, or not an array
        NoFirstDictionary,   // "Error 3 - Invalid system profile data": empty, or the first element no dictionary
        WrongFormat,         // "Invalid system profile data format": not "SPNetworkDataType", or no "_items" array
    };

    /// The dictionary items of "_items" that have a text "_name", in order; other items are
    /// skipped. An item without an "Ethernet" dictionary or "MAC Address" has an empty MAC.
    static Result<QList<NetworkProfileEntry>> parse(const QByteArray &output);
};
