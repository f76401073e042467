#pragma once

#include <QString>
#include <QVariantMap>

/// Application information and control: which applications of two fixed lists (the maker's
/// tools, the studio's applications) are installed, running and in which version, and
/// launching, quitting and force-quitting them in the agent's session. Quitting reaches only the
/// application's own processes of the agent's user. Stateless; serving threads.
class ApplicationArea final
{
public:
    QVariantMap mendwickAppInfo();
    QVariantMap finalCutStudioAppInfo();
    /// The application bundle the workspace finds for the identifier in the user's and the
    /// computer's Applications folders; empty when none.
    static QString applicationLocation(const QString &bundleIdentifier);
    static void launchApp(const QString &bundleIdentifier);
    /// Quit (SIGTERM) and force quit (SIGKILL).
    static void terminateApp(const QString &bundleIdentifier);
    static void forceQuitApp(const QString &bundleIdentifier);
};
