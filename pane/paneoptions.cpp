/*
 * Translates between PaneOptions and the two preference maps. Reading applies one of two rules to
 * each box, and the two store methods write the boxes back as the integers 0 and 1, which both
 * rules read as the same state again. The maps belong to the caller; nothing here opens a file.
 */
#include "paneoptions.h"

#include "clientpreferences.h"
#include "wirevalue.h"

#include <optional>

namespace {

const QString kAutoUpdateCheck = ClientPreference::autoUpdateCheck;
const QString kUpdateCheckAtStartup = QStringLiteral("SUCheckAtStartup");
const QString kShowMenuBarIcon = ClientPreference::showMenuBarIcon;
const QString kEnableMaintenanceRequests = ClientPreference::enableMaintenanceRequests;
const QString kCustomPortSet = QStringLiteral("customPortSet");
const QString kCustomPort = QStringLiteral("customPort");
const QString kDisableBonjour = QStringLiteral("disableBonjour");
const QString kSelectedMACAddress = QStringLiteral("selectedMACAddress");

/// A stored number or boolean by value; a text (even "0") or anything else is no number.
std::optional<qint64> numberOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? std::nullopt : wholeNumberOf(value);
}

// A missing key or a text gives no number, and an empty optional differs from 0, so both count as
// on; a stored 0 or false is off.
bool onUnlessZero(const QVariantMap &file, const QString &key)
{
    return numberOf(file.value(key)) != std::optional<qint64>(0);
}

// The opposite default: a missing key, the text "1" or a number such as 2 counts as off.
bool onWhenOne(const QVariantMap &file, const QString &key)
{
    return numberOf(file.value(key)) == std::optional<qint64>(1);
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
    const std::optional<qint64> port = numberOf(client.value(kCustomPort));
    // A stored 0 or a negative number leaves the field blank, while 40000 shows as "40000".
    if (port && *port > 0)
        options.customPortText = QString::number(*port);
    options.disableBonjour = onWhenOne(client, kDisableBonjour);
    const QVariant address = client.value(kSelectedMACAddress);
    // A value of another type leaves the address empty, which means any interface.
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
    // An empty field is stored as 0, which fromPreferences turns back into an empty field.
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
