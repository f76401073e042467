#pragma once

#include "result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

/// The user's Trash: the freedesktop Trash of VSLocalPaths::trashDirectory() ("files"), with the
/// ".trashinfo" of each item in the sibling "info" folder so that the desktop can show where the
/// item came from and put it back. Every "move to Trash" of the programs goes through here.
///
/// An item already in the Trash is never overwritten. The name is the item's own when it is free,
/// else "<name>_<YYYYMMDDhhmmss>.<extension>" (local time; a name without an extension ends in the
/// dot), else that name with "_2", "_3", ... before the dot. A name is taken by creating its info
/// file exclusively, so that two processes never pick the same one. Thread-safe.
class Trash
{
public:
    /// A reserved name: the item's path in the Trash and its info file.
    struct Slot
    {
        QString path;
        QString infoPath;
    };

    /// Reserves a free name for `itemPath` and writes its info file. The item itself is not
    /// touched; move it to `path` next, or release() the slot when the move fails.
    static Result<Slot> reserve(const QString &itemPath, const QDateTime &now = QDateTime::currentDateTime());
    /// Gives a reserved name back (removes its info file).
    static void release(const Slot &slot);

    /// Moves the item into the Trash as the user the process runs as; returns its new path.
    /// Across file systems the item is moved with the system's mv (waited for).
    static Result<QString> moveToTrash(const QString &itemPath);
    /// The same for an item whose path is not text (a name that is not UTF-8): it gets `name` in
    /// the Trash, and its info file keeps the path's own bytes. Within one file system only.
    static Result<QString> moveToTrash(const QByteArray &nativePath, const QString &name);

    /// The programs inside `itemPath` (the item itself included) that run with another user's or
    /// group's rights (set-user-id or set-group-id regular files; no link is followed). None of
    /// them may reach the Trash, which its user owns and could reach them through for ever: they
    /// are removed before the item goes there. `complete` (may be null) is false when a folder
    /// inside could not be read, so that the list may miss some.
    static QStringList setIdPrograms(const QString &itemPath, bool *complete = nullptr);
    /// Removes the setIdPrograms() of `itemPath`, the one step before any item that may hold them
    /// goes to the Trash (the updater's old bundle, the uninstaller's items): each as this
    /// process's user where that user may, else with `removeWithRights`; each removal is logged.
    /// The failure names the first that stayed, or a folder that could not be looked into; the
    /// item must then stay where it is.
    static Result<void> removeSetIdPrograms(const QString &itemPath,
                                            const std::function<bool(const QString &)> &removeWithRights);

    /// The dated form of `name` for `now`: "Report.txt" -> "Report_20240101120000.txt",
    /// "Notes" -> "Notes_20240101120000.".
    static QString datedName(const QString &name, const QDateTime &now, int attempt = 1);

private:
    static Result<Slot> reserveNamed(const QString &name, const QByteArray &nativePath, const QDateTime &now);
};
