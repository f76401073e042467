#pragma once

#include "systemfacts.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

/// This machine's facts as reports of named data types, in the layout the system profiler
/// writes: each report is a dictionary {"_dataType": name, "_items": [item dictionaries], ...};
/// "-xml" prints an array of reports as a property list, the text form prints them for people.
/// Data types: "SPNetworkDataType" (interfaces other than loopback: "_name", "interface",
/// "type", "hardware", "has_ip_assigned", "ip_address", "Ethernet" {"MAC Address"}, "IPv4",
/// "IPv6"), "SPHardwareDataType" (model, processor, memory, serial number) and
/// "SPSoftwareDataType" (system version, kernel, computer name, user, time since boot).
/// Thread-safe; reads the facts afresh on every call.
namespace SystemProfile {

inline constexpr char kNetworkDataType[] = "SPNetworkDataType";
inline constexpr char kHardwareDataType[] = "SPHardwareDataType";
inline constexpr char kSoftwareDataType[] = "SPSoftwareDataType";

QStringList dataTypes();

/// The report of `dataType`; nothing for a name it does not know.
std::optional<QVariantMap> report(const QString &dataType);

/// The network report of the given interfaces (report() passes this machine's).
QVariantMap networkReport(const QList<NetworkInterfaceFacts> &interfaces);

/// The text form of reports: a title line per data type, then each item with its fields.
QString toText(const QVariantList &reports);

} // namespace SystemProfile
