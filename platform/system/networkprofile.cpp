/*
 * Turns the property list that the system profiler prints into plain interface records. parse()
 * goes down the tree level by level, from the outer array to its first dictionary to the "_items"
 * array, and checks the stored type before each conversion, because toMap() and toList() answer a
 * wrong type with an empty container and no error. A fault in the outer levels refuses the whole
 * output with its own error code; inside an item it costs just that item or field.
 */
#include "networkprofile.h"

#include "propertylist.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

// Tests the stored type, not whether a conversion would work: toString() would also turn the
// number 5 into "5", and such a value must not pass as a name or an address.
bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isDictionary(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

bool isArray(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantList;
}

} // namespace

QString NetworkProfileEntry::displayName() const
{
    return interfaceName.isEmpty() ? name : name + QStringLiteral(" - ") + interfaceName;
}

QString NetworkProfileEntry::ipv4Address() const
{
    for (const QString &address : ipAddresses) {
        if (address.contains(u'.'))
            return address;
    }
    return {};
}

Result<QList<NetworkProfileEntry>> NetworkProfile::parse(const QByteArray &output)
{
    if (output.trimmed().isEmpty())
        return Failure{QStringLiteral("Unable to get system profile data"), NoOutput};
    const Result<QVariant> tree = PropertyList::fromBytes(output);
    if (!tree.ok() || !isArray(tree.value()))
        return Failure{QStringLiteral("Error 1 - Invalid system profile data"), NotAnArray};
    const QVariantList reports = tree.value().toList();
    // The empty test must come first, since first() may not be called on an empty list.
    if (reports.isEmpty() || !isDictionary(reports.first()))
        return Failure{QStringLiteral("Error 3 - Invalid system profile data"), NoFirstDictionary};
    const QVariantMap report = reports.first().toMap();
    const QVariant dataType = report.value(QStringLiteral("_dataType"));
    const QVariant items = report.value(QStringLiteral("_items"));
    if (!isText(dataType) || dataType.toString() != QLatin1String("SPNetworkDataType") || !isArray(items))
        return Failure{QStringLiteral("Invalid system profile data format"), WrongFormat};

    QList<NetworkProfileEntry> entries;
    for (const QVariant &itemValue : items.toList()) {
        if (!isDictionary(itemValue))
            continue;
        const QVariantMap item = itemValue.toMap();
        const QVariant name = item.value(QStringLiteral("_name"));
        if (!isText(name))
            continue;
        NetworkProfileEntry entry;
        entry.name = name.toString();
        if (const QVariant interface = item.value(QStringLiteral("interface")); isText(interface))
            entry.interfaceName = interface.toString();
        if (const QVariant ethernet = item.value(QStringLiteral("Ethernet")); isDictionary(ethernet)) {
            if (const QVariant mac = ethernet.toMap().value(QStringLiteral("MAC Address")); isText(mac))
                entry.macAddress = mac.toString();
        }
        if (const QVariant addresses = item.value(QStringLiteral("ip_address")); isArray(addresses)) {
            for (const QVariant &address : addresses.toList()) {
                if (isText(address))
                    entry.ipAddresses << address.toString();
            }
        }
        // A text "_name" is enough to get here, so an interface that is down is still listed, with
        // empty fields.
        entries << entry;
    }
    return entries;
}
