#include "startupdecisions.h"

#include "machinesettings.h"
#include "wirevalue.h"

namespace StartupDecisions {

bool requiresAdminPassword()
{
    return MachineSettings::value(kRequireAdminPassword, nullptr, QString()).trimmed() == QStringLiteral("1");
}

bool showsFirstRun(const QVariant &firstRun)
{
    // Only a stored NO (a boolean false, or the number 0 as the defaults file may hold it) stops it.
    if (firstRun.typeId() == QMetaType::Bool)
        return firstRun.toBool();
    if (firstRun.typeId() == QMetaType::Int || firstRun.typeId() == QMetaType::LongLong)
        return firstRun.toLongLong() != 0;
    return true;
}

UpdateCheck updateCheck(const QVariant &checkAtStartup, const QVariant &availableUpdateVersion,
                        const QVariant &bundleVersion)
{
    const bool isNumber = checkAtStartup.typeId() != QMetaType::QString && checkAtStartup.isValid();
    if (isNumber && integerOf(checkAtStartup) == 0)
        return UpdateCheck::None;
    if (integerOf(availableUpdateVersion) > integerOf(bundleVersion))
        return UpdateCheck::MarkAvailable;
    return UpdateCheck::StartCheck;
}

} // namespace StartupDecisions
