#pragma once

#include <QString>
#include <QVariant>

/// The decisions of the console's start that depend only on settings, kept apart from the
/// window so they are tested on their own.
namespace StartupDecisions {

/// The machine setting that makes the console ask for administrator rights before it opens.
inline const QString kRequireAdminPassword = QStringLiteral("requireAdminPassword");

/// Whether the machine settings demand an administrator password at launch: their
/// "requireAdminPassword" is "1". Read from the machine settings file only (no per-user or
/// environment override), so a user cannot switch the gate off for themselves.
bool requiresAdminPassword();

/// Whether the first-run sheet shows: "firstRun" is not the boolean NO (absent counts as not NO).
bool showsFirstRun(const QVariant &firstRun);

enum class UpdateCheck {
    None,            // "SUCheckAtStartup" is 0
    MarkAvailable,   // a stored "availableUpdateVersion" above the running build: one update, no network
    StartCheck,      // ask the update feed, on a thread
};
UpdateCheck updateCheck(const QVariant &checkAtStartup, const QVariant &availableUpdateVersion,
                        const QVariant &bundleVersion);

} // namespace StartupDecisions
