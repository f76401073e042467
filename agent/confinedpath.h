#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

/// Paths that arrive from outside (a console) and may only name items inside given folders.
/// Thread-safe; reads the file system (links are resolved) but never changes it.
namespace ConfinedPath {

/// FolderConfinement::isInside and hasFolderPrefix (platform/paths), the rule that the tool
/// runners check again immediately before a tool starts on such a path.
bool isInside(const QString &path, const QStringList &folders);
bool hasFolderPrefix(const QString &path, const QString &prefix);

/// Whether `path` itself (a link at its place is not followed) is a regular file with one link.
/// A second hard link would let whoever made it have another file, one outside the folder, served
/// or archived as if it were this one.
bool isSingleLinkFile(const QString &path);
/// The same for a path given by its bytes (a name that is not text).
bool isSingleLinkFile(const QByteArray &nativePath);

/// The contents of `path` when isSingleLinkFile() holds for what is opened (checked on the open
/// file, so nothing swapped in after a check is read); nothing otherwise. Never blocks on a pipe
/// or a device.
std::optional<QByteArray> readSingleLinkFile(const QString &path);
std::optional<QByteArray> readSingleLinkFile(const QByteArray &nativePath);

/// A file name of the file system (any bytes but '/' and NUL) as text that a console can show
/// and send back: valid UTF-8 stays as it is, every byte of a sequence that is not UTF-8 becomes
/// "%XX" (two upper-case hex digits), and so does "%" itself ("%25"). One name, one text.
QString escapedName(const QByteArray &name);
/// The bytes of a name escapedName() gave: nothing for a text it never gives (a "%" without
/// two hex digits after it, an escape of a byte that needs none, lower-case hex digits), nor for
/// a name that is no single entry of a folder (empty, ".", "..", holding '/' or NUL).
std::optional<QByteArray> unescapedName(const QString &text);

} // namespace ConfinedPath
