/*
 * Finds a setting by asking the environment first and a property-list file second. value() and
 * list() both go through lookup() and differ in what they make of a failure: value() hides it
 * behind the fallback, list() hands it on. isSecureExecution() decides in two places whether the
 * environment counts, once for the key and once for the path of the file. No setting is kept
 * between calls.
 */
#include "machinesettings.h"

#include "propertylist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <sys/auxv.h>
#include <sys/stat.h>

namespace MachineSettings {
namespace {

// Only root may have written it: owned by root, not writable by group or others.
bool isRootControlled(const QString &path)
{
    struct stat info{};
    // stat() follows links, so the owner and mode judged are those of the target. A path that
    // cannot be examined counts as not controlled.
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

Result<QVariant> lookup(const QString &key, const char *environmentName)
{
    const bool secure = isSecureExecution();
    if (!secure && environmentName) {
        const QString fromEnvironment = qEnvironmentVariable(environmentName);
        if (!fromEnvironment.isEmpty())
            return QVariant(fromEnvironment);
    }
    const QString file = settingsFile();
    if (!QFileInfo::exists(file))
        return QVariant();
    // The folder matters as much as the file: whoever may write to it could rename another file
    // over a root-owned one.
    if (secure && !(isRootControlled(file) && isRootControlled(QFileInfo(file).absolutePath())))
        return Failure{QStringLiteral("the settings file %1 may be changed by users other than root").arg(file), EPERM};
    const auto settings = PropertyList::readDictionary(file, 1024 * 1024);
    if (!settings)
        return Failure{QStringLiteral("cannot read the settings file %1: %2").arg(file, settings.errorText()), EIO};
    return settings->value(key);
}

QString value(const QString &key, const char *environmentName, const QString &fallback)
{
    const auto stored = lookup(key, environmentName);
    // The type is tested first because toString() would turn a stored number 5 into the text "5".
    if (!stored || stored->typeId() != QMetaType::QString || stored->toString().isEmpty())
        return fallback;
    return stored->toString();
}

Result<QStringList> list(const QString &key, const char *environmentName)
{
    const auto stored = lookup(key, environmentName);
    if (!stored)
        return stored.failure();
    QStringList entries;
    if (stored->typeId() == QMetaType::QString) {
        // A line end of \r\n splits twice and leaves an empty entry, which the trimming below
        // drops.
        static const QRegularExpression separators(QStringLiteral("[\\n\\r,]"));
        entries = stored->toString().split(separators);
    } else if (stored->typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : stored->toList()) {
            if (entry.typeId() == QMetaType::QString)
                entries << entry.toString();
        }
    } else if (stored->isValid()) {
        // An absent key gives an invalid variant, which passes this branch by and ends as an empty
        // list.
        return Failure{QStringLiteral("the setting %1 of %2 is neither a text nor a list of texts").arg(key, settingsFile()),
                       EINVAL};
    }
    QStringList trimmed;
    for (const QString &entry : std::as_const(entries)) {
        if (const QString text = entry.trimmed(); !text.isEmpty())
            trimmed << text;
    }
    return trimmed;
}

} // namespace MachineSettings
