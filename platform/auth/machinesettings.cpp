#include "machinesettings.h"

#include "propertylist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/auxv.h>
#include <sys/stat.h>

namespace MachineSettings {
namespace {

// Only root may have written it: owned by root, not writable by group or others.
bool isRootControlled(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool isSecureExecution()
{
    return ::getauxval(AT_SECURE) != 0;
}

QString settingsFile()
{
    if (!isSecureExecution()) {
        const QString configured = qEnvironmentVariable("MDWK_SETTINGS_FILE");
        if (!configured.isEmpty())
            return configured;
    }
    return QStringLiteral("/etc/mendwick/settings.plist");
}

QString value(const QString &key, const char *environmentName, const QString &fallback)
{
    const bool secure = isSecureExecution();
    if (!secure && environmentName) {
        const QString fromEnvironment = qEnvironmentVariable(environmentName);
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
    }
    const QString file = settingsFile();
    if (!QFileInfo::exists(file))
        return fallback;
    if (secure && !(isRootControlled(file) && isRootControlled(QFileInfo(file).absolutePath())))
        return fallback;
    const auto settings = PropertyList::readDictionary(file, 1024 * 1024);
    if (!settings)
        return fallback;
    const QVariant stored = settings->value(key);
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty())
        return fallback;
    return stored.toString();
}

} // namespace MachineSettings
