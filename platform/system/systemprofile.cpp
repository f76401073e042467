/*
 * Gathers machine facts into nested dictionaries and prints such dictionaries as indented text.
 * report() picks a builder by data type name; a builder fills item maps, leaving out most keys
 * that have no value, and reportOf() wraps them with the common keys. toText() works from the maps
 * alone and finds titles, labels and field order through the table in knownDataTypes(). A new data
 * type therefore needs an entry in that table and a branch in report(), and an item key without a
 * label there is printed under its raw name.
 */
#include "systemprofile.h"

#include <QDateTime>

#include <sys/sysinfo.h>

#include <cmath>
#include <utility>
#include <vector>

namespace SystemProfile {
namespace {

using Labels = std::vector<std::pair<const char *, const char *>>;

struct DataTypeInfo
{
    const char *name;
    const char *title;
    Labels labels;   // item keys in the order the text form prints them, with their labels
};

// Built on the first call and kept for the life of the process, so the pointers infoOf() hands out
// stay valid. The entry order is the order dataTypes() returns. Labels also cover keys of nested
// maps, such as "SubnetMasks" inside "IPv4", because appendFields() passes the same list down.
const std::vector<DataTypeInfo> &knownDataTypes()
{
    static const std::vector<DataTypeInfo> types = {
        {kHardwareDataType, "Hardware",
         {{"machine_name", "Model Name"}, {"machine_model", "Model Identifier"}, {"cpu_type", "Processor Name"},
          {"current_processor_speed", "Processor Speed"}, {"number_processors", "Number Of Processors"},
          {"physical_memory", "Memory"}, {"serial_number", "Serial Number"}}},
        {kNetworkDataType, "Network",
         {{"type", "Type"}, {"hardware", "Hardware"}, {"interface", "BSD Device Name"},
          {"has_ip_assigned", "Has IP Assigned"}, {"ip_address", "IPv4 Addresses"}, {"IPv4", "IPv4"},
          {"IPv6", "IPv6"}, {"Ethernet", "Ethernet"}, {"Addresses", "Addresses"},
          {"SubnetMasks", "Subnet Masks"}, {"InterfaceName", "Interface Name"}, {"MAC Address", "MAC Address"}}},
        {kSoftwareDataType, "Software",
         {{"os_version", "System Version"}, {"kernel_version", "Kernel Version"},
          {"local_host_name", "Computer Name"}, {"user_name", "User Name"}, {"uptime", "Time since boot"}}},
    };
    return types;
}

// Null for an unknown name; toText() then falls back to the raw name and no labels.
const DataTypeInfo *infoOf(const QString &name)
{
    for (const DataTypeInfo &info : knownDataTypes()) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

QVariantMap reportOf(const char *dataType, const QVariantList &items)
{
    return {{QStringLiteral("_dataType"), QString::fromLatin1(dataType)},
            {QStringLiteral("_items"), items},
            {QStringLiteral("_detailLevel"), qint64(-2)},
            {QStringLiteral("_timeStamp"), QDateTime::currentDateTimeUtc()}};
}

// An empty fact leaves its key out, so toText() prints no label without a value.
void putText(QVariantMap &item, const char *key, const QString &value)
{
    if (!value.isEmpty())
        item.insert(QLatin1String(key), value);
}

// From 1 GiB up the size is rounded to the nearest whole GiB, below that it is cut to whole MiB:
// 1.5 GiB gives "2 GB", one byte less than 1 GiB gives "1023 MB".
QString memoryText(qint64 bytes)
{
    constexpr double GiB = 1024.0 * 1024.0 * 1024.0;
    if (bytes >= GiB)
        return QStringLiteral("%1 GB").arg(qint64(std::llround(double(bytes) / GiB)));
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

QVariantMap hardwareReport()
{
    QVariantMap item{{QStringLiteral("_name"), QStringLiteral("hardware_overview")}};
    const QString model = SystemFacts::machineModel();
    putText(item, "machine_name", model);
    putText(item, "machine_model", model);
    putText(item, "cpu_type", SystemFacts::processorType());
    // A speed of 0 means it could not be read, and the key is left out; 2800 MHz becomes "2.80
    // GHz".
    if (const int mhz = SystemFacts::processorSpeedMHz(); mhz > 0)
        item.insert(QStringLiteral("current_processor_speed"), QString::asprintf("%0.2f GHz", mhz / 1000.0));
    item.insert(QStringLiteral("number_processors"), qint64(SystemFacts::processorCount()));
    putText(item, "physical_memory", memoryText(SystemFacts::physicalMemory()));
    putText(item, "serial_number", SystemFacts::machineSerial());
    return reportOf(kHardwareDataType, {item});
}

// Days, hours, minutes and seconds since boot, only the last two padded: 93784 seconds give "up
// 1:2:03:04". Empty when the call fails, which makes putText() drop the field.
QString uptimeText()
{
    struct sysinfo info{};
    if (::sysinfo(&info) != 0)
        return {};
    const long seconds = info.uptime;
    return QStringLiteral("up %1:%2:%3:%4")
        .arg(seconds / 86400).arg((seconds / 3600) % 24).arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QVariantMap softwareReport()
{
    QVariantMap item{{QStringLiteral("_name"), QStringLiteral("os_overview")}};
    putText(item, "os_version", SystemFacts::osPrettyName());
    putText(item, "kernel_version", QStringLiteral("Linux ") + SystemFacts::kernelRelease());
    putText(item, "local_host_name", SystemFacts::hostName());
    putText(item, "user_name", SystemFacts::userFullName() + QStringLiteral(" (") + SystemFacts::userName()
                                   + QStringLiteral(")"));
    putText(item, "uptime", uptimeText());
    return reportOf(kSoftwareDataType, {item});
}

// Turns the list into a QVariantList because valueText() tests for that type; a QStringList inside
// a QVariant has another type id and would miss the joining branch.
QVariantList texts(const QStringList &list)
{
    QVariantList values;
    for (const QString &text : list)
        values << text;
    return values;
}

// Hardware and software items carry fixed internal names that get a readable title here; a network
// item is already named after its interface's display name and passes through.
QString itemTitle(const QVariantMap &item)
{
    const QString name = item.value(QStringLiteral("_name")).toString();
    if (name == QLatin1String("hardware_overview"))
        return QStringLiteral("Hardware Overview");
    if (name == QLatin1String("os_overview"))
        return QStringLiteral("System Software Overview");
    return name;
}

// Lists are joined by commas, with a recursive call for each element, so "a" and "b" print as "a,
// b" and an inner list is flattened into the same line.
QString valueText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant &part : value.toList())
            parts << valueText(part);
        return parts.join(QStringLiteral(", "));
    }
    return value.toString();
}

// Prints in two passes: first the labelled keys in table order, then the remaining keys in the
// map's own sorted order. A nested map gets a heading and its fields four columns deeper.
void appendFields(QString &text, const QVariantMap &fields, const Labels &labels, int indent)
{
    const QString pad(indent, u' ');
    QStringList keys;
    for (const auto &[key, label] : labels) {
        if (fields.contains(QLatin1String(key)))
            keys << QLatin1String(key);
    }
    // Keys with a leading underscore or "spnetwork_" are left out of this pass,
    // "spnetwork_service_order" for one; the contains() check keeps labelled keys from appearing
    // twice.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (!it.key().startsWith(u'_') && !it.key().startsWith(QLatin1String("spnetwork_"))
            && !keys.contains(it.key()))
            keys << it.key();
    }
    for (const QString &key : keys) {
        QString label = key;
        for (const auto &[known, name] : labels) {
            if (key == QLatin1String(known))
                label = QLatin1String(name);
        }
        const QVariant value = fields.value(key);
        if (value.metaType().id() == QMetaType::QVariantMap) {
            text += pad + label + QStringLiteral(":\n");
            appendFields(text, value.toMap(), labels, indent + 4);
        } else {
            text += pad + label + QStringLiteral(": ") + valueText(value) + u'\n';
        }
    }
}

} // namespace

QStringList dataTypes()
{
    QStringList names;
    for (const DataTypeInfo &info : knownDataTypes())
        names << QLatin1String(info.name);
    return names;
}

std::optional<QVariantMap> report(const QString &dataType)
{
    if (dataType == QLatin1String(kNetworkDataType))
        return networkReport(SystemFacts::networkInterfaces());
    if (dataType == QLatin1String(kHardwareDataType))
        return hardwareReport();
    if (dataType == QLatin1String(kSoftwareDataType))
        return softwareReport();
    return std::nullopt;
}

// Loopback interfaces are skipped before the counter moves, so lo, eth0, wlan0 give eth0 order 0
// and wlan0 order 1. "has_ip_assigned" looks at IPv4 addresses alone: an interface with only IPv6
// addresses says "no" yet still carries an "IPv6" map.
QVariantMap networkReport(const QList<NetworkInterfaceFacts> &interfaces)
{
    QVariantList items;
    qint64 order = 0;
    for (const NetworkInterfaceFacts &facts : interfaces) {
        if (facts.isLoopback)
            continue;
        QVariantMap item{{QStringLiteral("_name"), facts.displayName},
                         {QStringLiteral("interface"), facts.name},
                         {QStringLiteral("type"), facts.displayName},
                         {QStringLiteral("hardware"), facts.displayName},
                         {QStringLiteral("spnetwork_service_order"), order++},
                         {QStringLiteral("has_ip_assigned"),
                          facts.ipv4Addresses.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")}};
        if (!facts.hardwareAddress.isEmpty())
            item.insert(QStringLiteral("Ethernet"), QVariantMap{{QStringLiteral("MAC Address"), facts.hardwareAddress}});
        // "Addresses" and "SubnetMasks" are parallel lists: the mask at index n belongs to the
        // address at index n.
        if (!facts.ipv4Addresses.isEmpty()) {
            item.insert(QStringLiteral("ip_address"), texts(facts.ipv4Addresses));
            item.insert(QStringLiteral("IPv4"), QVariantMap{{QStringLiteral("Addresses"), texts(facts.ipv4Addresses)},
                                                            {QStringLiteral("SubnetMasks"), texts(facts.ipv4Netmasks)},
                                                            {QStringLiteral("InterfaceName"), facts.name}});
        }
        if (!facts.ipv6Addresses.isEmpty())
            item.insert(QStringLiteral("IPv6"), QVariantMap{{QStringLiteral("Addresses"), texts(facts.ipv6Addresses)}});
        items << item;
    }
    return reportOf(kNetworkDataType, items);
}

QString toText(const QVariantList &reports)
{
    QString text;
    for (const QVariant &reportValue : reports) {
        const QVariantMap report = reportValue.toMap();
        const QString dataType = report.value(QStringLiteral("_dataType")).toString();
        const DataTypeInfo *info = infoOf(dataType);
        static const Labels none;
        text += (info ? QLatin1String(info->title) : dataType) + QStringLiteral(":\n\n");
        for (const QVariant &itemValue : report.value(QStringLiteral("_items")).toList()) {
            const QVariantMap item = itemValue.toMap();
            text += QStringLiteral("    ") + itemTitle(item) + QStringLiteral(":\n\n");
            // Fields start at column 6, two past the item title, and those of a nested map at 10.
            appendFields(text, item, info ? info->labels : none, 6);
            text += u'\n';
        }
    }
    return text;
}

} // namespace SystemProfile
