#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

/// Paths that arrive from outside (a console) and may only name items inside given folders.
/// Thread-safe; reads the file system (links are resolved) but never changes it.
namespace ConfinedPath {

/// Whether `path` names an entry strictly inside one of `folders`: absolute, no "." or ".."
/// in its last component, and its folder (links resolved) lying in or below the folder (links
/// resolved). The entry itself may be missing; when it is a link, what it leads to (links
/// resolved) must lie strictly inside one of the folders too, since a tool given the path acts
/// on what the link leads to.
bool isInside(const QString &path, const QStringList &folders);

/// Whether `path` begins with the folder `prefix` as whole components ("/a/b" holds "/a/b"
/// and "/a/b/c", not "/a/bc"). Text only; nothing is resolved.
bool hasFolderPrefix(const QString &path, const QString &prefix);

/// Whether `path` itself (a link at its place is not followed) is a regular file with one link.
/// A second hard link would let whoever made it have another file, one outside the folder, served
/// or archived as if it were this one.
bool isSingleLinkFile(const QString &path);

/// The contents of `path` when isSingleLinkFile() holds for what is opened (checked on the open
/// file, so nothing swapped in after a check is read); nothing otherwise. Never blocks on a pipe
/// or a device.
std::optional<QByteArray> readSingleLinkFile(const QString &path);

} // namespace ConfinedPath
