/*
 * Turns the network report of system_profiler into the entries of the interface pop-up and finds
 * the saved choice among them. fromSystemProfiler runs the tool and hands its output to
 * fromProfile, which rejects a wrong outer structure but merely skips unusable items. choices puts
 * the fixed first entry before the result, and selectedIndex searches that list, so its index fits
 * only the list it was given. No state is kept between calls.
 */
#include "networkinterfaces.h"

#include "propertylist.h"
#include "systemconsole.h"
#include "systemtools.h"
#include "vstask.h"

#include <QVariantList>
#include <QVariantMap>

using namespace std::chrono_literals;

namespace NetworkInterfaces {

Result<QList<NetworkInterfaceEntry>> fromProfile(const QByteArray &profile)
{
    const Result<QVariant> parsed = PropertyList::fromBytes(profile);
    if (!parsed || parsed->typeId() != QMetaType::QVariantList)
        return Failure{QStringLiteral("Error 1 - Invalid system profile data")};
    const QVariantList reports = parsed->toList();
    // The emptiness test must come first, because first() needs a non-empty list. Only the first
    // report is read.
    if (reports.isEmpty() || reports.first().typeId() != QMetaType::QVariantMap)
        return Failure{QStringLiteral("Error 3 - Invalid system profile data")};
    const QVariantMap report = reports.first().toMap();
    const QVariant items = report.value(QStringLiteral("_items"));
    if (report.value(QStringLiteral("_dataType")) != QVariant(QStringLiteral("SPNetworkDataType"))
        || items.typeId() != QMetaType::QVariantList)
        return Failure{QStringLiteral("Invalid system profile data format")};

    QList<NetworkInterfaceEntry> interfaces;
    for (const QVariant &element : items.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap item = element.toMap();
        const QVariant ethernet = item.value(QStringLiteral("Ethernet"));
        // toMap() gives an empty map for any other type, so the lookup is harmless before the type
        // checks below.
        const QVariant address = ethernet.toMap().value(QStringLiteral("MAC Address"));
        const QVariant name = item.value(QStringLiteral("_name"));
        if (ethernet.typeId() != QMetaType::QVariantMap || address.typeId() != QMetaType::QString
            || name.typeId() != QMetaType::QString)
            continue;
        NetworkInterfaceEntry entry{name.toString(), address.toString()};
        const QVariant interface = item.value(QStringLiteral("interface"));
        // The suffix is optional: "Wi-Fi" with interface "en0" becomes "Wi-Fi - en0", and without
        // one it stays "Wi-Fi".
        if (interface.typeId() == QMetaType::QString)
            entry.name += QStringLiteral(" - ") + interface.toString();
        interfaces << entry;
    }
    return interfaces;
}

std::optional<QList<NetworkInterfaceEntry>> fromSystemProfiler()
{
    const QString tool = SystemTools::path(QStringLiteral("system_profiler"));
    const QByteArray profile = tool.isEmpty()
        ? QByteArray()
        : VSTask::stringFromTask(tool, {QStringLiteral("SPNetworkDataType"), QStringLiteral("-xml")},
                                 TextEncoding::UTF8, 10s)
              .toUtf8();
    // A tool that was not found and one that printed nothing both end here.
    if (profile.isEmpty()) {
        writeToSystemConsole(QStringLiteral("Unable to get system profile data"));
        return std::nullopt;
    }
    Result<QList<NetworkInterfaceEntry>> interfaces = fromProfile(profile);
    if (!interfaces) {
        writeToSystemConsole(interfaces.errorText());
        return std::nullopt;
    }
    return std::move(interfaces).value();
}

QList<InterfaceChoice> choices(const QList<NetworkInterfaceEntry> &interfaces)
{
    QList<InterfaceChoice> items{{QStringLiteral("Any (recommended)"), QString()}};
    for (const NetworkInterfaceEntry &entry : interfaces)
        items << InterfaceChoice{entry.name, entry.macAddress};
    return items;
}

int selectedIndex(const QList<InterfaceChoice> &choices, const QString &selectedMACAddress)
{
    if (selectedMACAddress.isEmpty())
        return 0;
    // Starts after the fixed entry; with duplicate addresses the first match wins.
    for (qsizetype i = 1; i < choices.size(); ++i) {
        if (choices.at(i).macAddress == selectedMACAddress)
            return int(i);
    }
    // A saved address whose interface is absent shows as the first entry; the saved option itself
    // is not changed here.
    return 0;
}

} // namespace NetworkInterfaces
