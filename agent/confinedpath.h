#pragma once

#include <QString>
#include <QStringList>

/// Paths that arrive from outside (a console) and may only name items inside given folders.
/// Thread-safe; reads the file system (links are resolved) but never changes it.
namespace ConfinedPath {

/// Whether `path` names an entry strictly inside one of `folders`: absolute, no "." or ".."
/// in its last component, and its folder (links resolved) lying in or below the folder (links
/// resolved). The entry itself may be missing or a link: what is acted on is the entry in that
/// folder, never what a link in front of it would lead to.
bool isInside(const QString &path, const QStringList &folders);

/// Whether `path` begins with the folder `prefix` as whole components ("/a/b" holds "/a/b"
/// and "/a/b/c", not "/a/bc"). Text only; nothing is resolved.
bool hasFolderPrefix(const QString &path, const QString &prefix);

} // namespace ConfinedPath
