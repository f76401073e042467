#pragma once

#include "result.h"

#include <QString>
#include <QStringList>
#include <QVariant>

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
/// else the file's text value of `key`, else `fallback` (also when the file cannot be read).
QString value(const QString &key, const char *environmentName, const QString &fallback);

/// `key` of the settings as the file holds it (any property-list value): the environment
/// variable `environmentName` when set and not empty (as text), else the file's value, else a
/// null value when the file or the key is absent. A file that exists but cannot be read as a
/// dictionary is a failure that names it, never taken for an absent key.
Result<QVariant> lookup(const QString &key, const char *environmentName);

/// A setting that lists texts: an array of texts in the file, or one text (the file's or the
/// environment's) whose entries are separated by line ends or commas. Entries are trimmed;
/// empty ones are dropped. Failures as lookup().
Result<QStringList> list(const QString &key, const char *environmentName);

/// Whether the process runs set-user-id or set-group-id (its environment is its caller's).
bool isSecureExecution();

} // namespace MachineSettings
