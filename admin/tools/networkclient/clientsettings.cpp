/*
 * Folds the workstations' settings into check box states and turns the boxes back into settings to
 * send. Both directions loop over the Setting values and use keyOf(), so the enum's order is also
 * the index into the states.
 */
#include "clientsettings.h"

#include "clientpreferences.h"
#include "folding.h"
#include "plistvalues.h"

namespace ClientSettings {

QString keyOf(Setting setting)
{
    switch (setting) {
    case AutoUpdateCheck:
        return ClientPreference::autoUpdateCheck;
    case ShowMenuBarIcon:
        return ClientPreference::showMenuBarIcon;
    case EnableMaintenanceRequests:
        return ClientPreference::enableMaintenanceRequests;
    case GlobalUpdateCheck:
        return QStringLiteral("globalUpdateCheck");
    case SettingCount:
        break;
    }
    return QString();
}

Folded fold(const QList<QVariantMap> &answers)
{
    Folded folded;
    for (int setting = 0; setting < SettingCount; ++setting) {
        const QVariant value = Folding::aggregatedValueForKey(keyOf(Setting(setting)), answers);
        // No number leaves the state empty, and the box then keeps what it showed.
        if (!isPlistNumber(value))
            continue;
        const qint64 number = integerOf(value);
        // Mixed is tested first, because -1 is also not 0 and would otherwise become on. A value
        // of 5 becomes 1.
        folded.states[size_t(setting)] = number == Folding::kMixed ? Folding::kMixed : number != 0 ? 1 : 0;
    }
    // Tests whether the icon's state is known, not whether it is on: a known 0 disables the
    // maintenance box.
    if (const auto shown = folded.states[ShowMenuBarIcon])
        folded.maintenanceEnabled = maintenanceEnabledFor(*shown);
    return folded;
}

int stateAfterClick(int previous, int clicked)
{
    return previous == Folding::kMixed ? 1 : clicked;
}

bool maintenanceEnabledFor(int showMenuBarIconState)
{
    return showMenuBarIconState != 0;
}

QVariantMap settingsToSend(const States &states)
{
    QVariantMap settings;
    for (int setting = 0; setting < SettingCount; ++setting)
        settings.insert(keyOf(Setting(setting)), states[size_t(setting)]);
    return settings;
}

} // namespace ClientSettings
