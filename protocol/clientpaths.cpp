/*
 * Composes the client's file locations from the base folders of VSLocalPaths and builds the
 * dictionary of its launchd job. The paths are only put together as text; nothing here looks at
 * the disk.
 */
#include "clientpaths.h"

#include "vslocalpaths.h"

#include <QFileInfo>

namespace ClientPaths {

QString preferencesPath()
{
    return VSLocalPaths::prefsDirectory(true) + QStringLiteral("/com.vellastone.MDWKNetClient.plist");
}

QString globalPreferencesPath()
{
    return VSLocalPaths::prefsDirectory(true) + QStringLiteral("/com.vellastone.global.plist");
}

QString updateHelperPreferencesPath()
{
    return VSLocalPaths::prefsDirectory(true) + QStringLiteral("/com.vellastone.SoftwareUpdate.plist");
}

QStringList bundleSearchFolders()
{
    // Library folders come before application folders, and within each pair the false variant
    // comes first.
    return {
        VSLocalPaths::libraryDirectory(false) + QStringLiteral("/PreferencePanes"),
        VSLocalPaths::libraryDirectory(true) + QStringLiteral("/PreferencePanes"),
        VSLocalPaths::applicationDirectory(false),
        VSLocalPaths::applicationDirectory(true),
    };
}

QString defaultPaneBundlePath()
{
    // The final slash is needed: defaultExecutablePath appends the inner path directly to it.
    return VSLocalPaths::libraryDirectory(false) + QStringLiteral("/PreferencePanes/Mendwick Network Client.prefPane/");
}

QString defaultExecutablePath()
{
    return defaultPaneBundlePath() + kExecutableInBundle;
}

QString jobFilePath()
{
    // The file name and the job's Label both come from kJobLabel, so they cannot drift apart.
    return VSLocalPaths::libraryDirectory(false) + QStringLiteral("/LaunchAgents/") + kJobLabel + QStringLiteral(".plist");
}

QVariantMap jobDictionary(const QString &executablePath)
{
    // With SuccessfulExit false, launchd restarts the program after a failed exit but leaves it
    // stopped after a clean one.
    return {
        {QStringLiteral("Label"), kJobLabel},
        {QStringLiteral("Program"), executablePath},
        {QStringLiteral("WorkingDirectory"), QFileInfo(executablePath).path()},
        {QStringLiteral("RunAtLoad"), true},
        {QStringLiteral("KeepAlive"), QVariantMap{{QStringLiteral("SuccessfulExit"), false}}},
    };
}

} // namespace ClientPaths
