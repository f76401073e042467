#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

/// Who this agent is: its client bundle and the facts read from it, and the host name it gives
/// in names, messages and reports. Stateless; any thread.
namespace AgentIdentity {

/// The client bundle that holds the agent, with a trailing "/": the bundle the workspace knows
/// by the client's identifier, else the one two levels above the working folder (where the
/// launch job starts the agent), else the default place of the pane. Empty only after an error.
QString bundlePath();
/// The executable of the agent inside bundlePath().
QString bundledExecutablePath();
/// `key` of the client bundle's information file, or nothing.
QVariant objectForInfoDictionaryKey(const QString &key);
/// The bundle version ("CFBundleVersion"), "Unknown" when there is none.
QString clientVersion();
/// The short version ("CFBundleShortVersionString"), "Unknown" when there is none.
QString clientVersionString();

/// This host's name for names, messages and reports, ending in ".".
QString hostName();
/// The first ".local" name with capitals, else the last ".local" name, else `primaryName`;
/// with "." appended.
QString hostNameFrom(const QStringList &names, const QString &primaryName);

} // namespace AgentIdentity
