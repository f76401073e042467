#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>

/// The client agent's launch job as the root helper installs it for a program that does not run
/// as root (the control pane). The helper trusts nothing of its caller: it reads the job the
/// caller wrote (a file the caller owns, in the caller's private temporary folder), checks what
/// it would run, and writes that very content itself, so the file checked is the file installed.
/// Thread-safe; no state.
namespace ClientJobFile {

inline constexpr char kLabel[] = "com.vellastone.MendwickNetClient";
inline constexpr char kProgramName[] = "MDWKNetClient";
/// A job file is small; anything larger is refused unread.
inline constexpr qint64 kMaxBytes = 64 * 1024;

/// Whether `bytes` are the client's job, to be installed at `destination`, for the client
/// installed in `installationFolder` (the folder of the helper itself). Accepted only: a
/// property-list dictionary with "Label" = kLabel, "Program" = the agent in the installation
/// folder, optionally "WorkingDirectory" = that folder, "RunAtLoad" (a boolean) and "KeepAlive" (a
/// boolean or {"SuccessfulExit": boolean}), nothing else; and a destination named after the
/// label in a "LaunchAgents" folder. The failure says which rule was broken.
Result<void> check(const QByteArray &bytes, const QString &destination, const QString &installationFolder);

/// Reads the job `source`: a regular file (not a link) owned by `ownerUid`, at most kMaxBytes.
Result<QByteArray> readFrom(const QString &source, uint ownerUid);

/// Writes `bytes` to `destination` whole: into a new file beside it that gets owner root (user
/// and group 0) and mode 0644 and is synced, then renamed over the destination (a link there is
/// replaced, never followed). Creates the destination's folder (mode 0755) when missing.
/// Needs root; returns when everything is done.
Result<void> install(const QByteArray &bytes, const QString &destination);

} // namespace ClientJobFile
