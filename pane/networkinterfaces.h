#pragma once

#include "result.h"

#include <QList>
#include <QString>

/// One network interface the agent can listen and announce on.
struct NetworkInterfaceEntry
{
    QString name;         // as the pop-up shows it: "<_name>" or "<_name> - <interface>"
    QString macAddress;

    bool operator==(const NetworkInterfaceEntry &) const = default;
};

/// One item of the interface pop-up: "Any (recommended)" (no address) first, then each interface.
struct InterfaceChoice
{
    QString title;
    QString macAddress;   // empty for "Any (recommended)"

    bool operator==(const InterfaceChoice &) const = default;
};

/// The network interfaces as the system profiler reports them ("SPNetworkDataType" as XML).
/// Thread-safe; no state.
namespace NetworkInterfaces {

/// The interfaces of a profile (the XML property list the system profiler prints). Malformed
/// profiles are a Failure whose text is the line for the system log. Interfaces without a MAC
/// address or a name are left out.
Result<QList<NetworkInterfaceEntry>> fromProfile(const QByteArray &profile);

/// Runs the system profiler (10 s at most) and reads its profile; a failure goes to the system
/// console and gives nothing. Blocks for the tool.
std::optional<QList<NetworkInterfaceEntry>> fromSystemProfiler();

/// The pop-up's items and the index of the one whose address equals `selectedMACAddress` exactly
/// (0, "Any (recommended)", when none does).
QList<InterfaceChoice> choices(const QList<NetworkInterfaceEntry> &interfaces);
int selectedIndex(const QList<InterfaceChoice> &choices, const QString &selectedMACAddress);

} // namespace NetworkInterfaces
