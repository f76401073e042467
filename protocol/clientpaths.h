#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

/// Where the workstation's client lives and how it is started: what the agent, the control pane,
/// the uninstaller and the stop tool all need without linking the agent. Paths follow the
/// rooted folder layout of VSLocalPaths (the user domain under $HOME, the local domain under
/// the local root). Plain functions; thread-safe.
namespace ClientPaths {

/// The agent's bundle identifier.
inline const QString kBundleIdentifier = QStringLiteral("com.vellastone.MDWKNetClient");
/// The label of the agent's launch job.
inline const QString kJobLabel = QStringLiteral("com.vellastone.MendwickNetClient");
/// The agent's executable inside its bundle (relative to the bundle folder).
inline const QString kExecutableInBundle = QStringLiteral("Contents/MacOS/MDWKNetClient");

/// The agent's preferences: "com.vellastone.MDWKNetClient.plist" in the user's Preferences.
QString preferencesPath();
/// The suite's shared settings: "com.vellastone.global.plist" in the user's Preferences.
QString globalPreferencesPath();
/// The update helper's settings: "com.vellastone.SoftwareUpdate.plist" in the user's Preferences.
QString updateHelperPreferencesPath();

/// Where the client bundle is looked for by its identifier, in this order: the PreferencePanes
/// folders of the local and the user domain, then their Applications folders.
QStringList bundleSearchFolders();

/// The control pane's bundle where it is installed for everyone, ending in "/".
QString defaultPaneBundlePath();
/// The agent's executable inside the default pane bundle.
QString defaultExecutablePath();

/// The launch job's file: "LaunchAgents/com.vellastone.MendwickNetClient.plist" in the local
/// Library folder.
QString jobFilePath();
/// The launch job for the agent at `executablePath`: its label, the program, the program's
/// folder as working folder, started at load and again after a failed exit.
QVariantMap jobDictionary(const QString &executablePath);

} // namespace ClientPaths
