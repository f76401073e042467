#pragma once

#include <QString>
#include <QStringList>

/// Whether a path lies inside given folders, the rule by which the agent confines the paths a
/// console sends and by which whoever starts a tool on such a path (the root helper as well)
/// checks it again immediately before the start. Reads the file system (links are resolved),
/// never changes it. Thread-safe.
namespace FolderConfinement {

/// Whether `path` names an entry strictly inside one of `folders`: absolute, no "." or ".."
/// component, and its folder (links resolved) lying in or below the folder (links resolved).
/// The entry itself may be missing; when it is a link, what it leads to (links resolved) must
/// lie strictly inside one of the folders too, since a tool given the path acts on what the link
/// leads to.
bool isInside(const QString &path, const QStringList &folders);

/// Whether `path` begins with the folder `prefix` as whole components ("/a/b" holds "/a/b"
/// and "/a/b/c", not "/a/bc"). Text only; nothing is resolved.
bool hasFolderPrefix(const QString &path, const QString &prefix);

} // namespace FolderConfinement
