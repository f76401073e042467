#include "paneoptions.h"

#include "wirevalue.h"

#include <optional>

namespace {

const QString kAutoUpdateCheck = QStringLiteral("autoUpdateCheck");
const QString kUpdateCheckAtStartup = QStringLiteral("SUCheckAtStartup");
const QString kShowMenuBarIcon = QStringLiteral("showMenuBarIcon");
const QString kEnableMaintenanceRequests = QStringLiteral("enableMaintenanceRequests");
const QString kCustomPortSet = QStringLiteral("customPortSet");
const QString kCustomPort = QStringLiteral("customPort");
const QString kDisableBonjour = QStringLiteral("disableBonjour");
const QString kSelectedMACAddress = QStringLiteral("selectedMACAddress");

/// A stored number or boolean by value; nothing for other types.
std::optional<double> numberOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

bool onUnlessZero(const QVariantMap &file, const QString &key)
{
    return numberOf(file.value(key)) != std::optional<double>(0.0);
}

bool onWhenOne(const QVariantMap &file, const QString &key)
{
    return numberOf(file.value(key)) == std::optional<double>(1.0);
}

} // namespace

PaneOptions PaneOptions::fromPreferences(const QVariantMap &client, const QVariantMap &global)
{
    PaneOptions options;
    options.autoUpdateCheck = onUnlessZero(client, kAutoUpdateCheck);
    options.updateCheckAtStartup = onUnlessZero(global, kUpdateCheckAtStartup);
    options.showMenuBarIcon = onUnlessZero(client, kShowMenuBarIcon);
    options.enableMaintenanceRequests = onUnlessZero(client, kEnableMaintenanceRequests);
    options.customPortSet = onWhenOne(client, kCustomPortSet);
    const std::optional<double> port = numberOf(client.value(kCustomPort));
    if (port && *port > 0.0 && *port < 1e15)
        options.customPortText = QString::number(qint64(*port));
    options.disableBonjour = onWhenOne(client, kDisableBonjour);
    const QVariant address = client.value(kSelectedMACAddress);
    if (address.typeId() == QMetaType::QString)
        options.selectedMACAddress = address.toString();
    return options;
}

void PaneOptions::storeInto(QVariantMap &client) const
{
    client.insert(kAutoUpdateCheck, qint64(autoUpdateCheck));
    client.insert(kShowMenuBarIcon, qint64(showMenuBarIcon));
    client.insert(kEnableMaintenanceRequests, qint64(enableMaintenanceRequests));
    client.insert(kCustomPortSet, qint64(customPortSet));
    client.insert(kCustomPort, integerOf(customPortText));
    client.insert(kDisableBonjour, qint64(disableBonjour));
    if (selectedMACAddress.isEmpty())
        client.remove(kSelectedMACAddress);
    else
        client.insert(kSelectedMACAddress, selectedMACAddress);
}

void PaneOptions::storeGlobalInto(QVariantMap &global) const
{
    global.insert(kUpdateCheckAtStartup, qint64(updateCheckAtStartup));
}
