#pragma once

#include <QString>

/// The machine-wide settings of an installation: one property-list dictionary, by default
/// /etc/mendwick/settings.plist, written by the installer. An environment variable may override a
/// key for one process. Thread-safe; reads the file at every call (it is small and rarely read).
///
/// Danger: a set-user-id process (the root helper) must not trust its caller. There, the
/// environment is ignored and the file is read only when root owns it and only root may change
/// it and its folder.
namespace MachineSettings {

/// The settings file: $MDWK_SETTINGS_FILE when set (never in a set-user-id process), else
/// /etc/mendwick/settings.plist.
QString settingsFile();

/// `key` of the settings: the environment variable `environmentName` when set and not empty,
/// else the file's text value of `key`, else `fallback`.
QString value(const QString &key, const char *environmentName, const QString &fallback);

/// Whether the process runs set-user-id or set-group-id (its environment is its caller's).
bool isSecureExecution();

} // namespace MachineSettings
