/*
 * Gives items a free name in the user's Trash and moves them there. reserveNamed() claims a name
 * by creating its info file, and both forms of moveToTrash() then rename the item to the claimed
 * path. When that move fails the slot has to go back through release(), or an info file without an
 * item would stay behind. A caller that moves with other rights can put reserve() and release()
 * around its own move. removeSetIdPrograms() is a separate step to run before the move, since
 * moveToTrash() does not call it.
 */
#include "trash.h"

#include "filecopy.h"
#include "fullio.h"
#include "systemtools.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat looks at the name itself, so a link whose target is gone still counts as an item and its
// name as taken.
bool itemExists(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

Failure failureFromErrno(int error)
{
    return Failure{QString::fromLocal8Bit(std::strerror(error)), error};
}

// The extension as the system reads it: after the last dot, unless that dot starts the name.
qsizetype extensionDot(const QString &name)
{
    // "a.txt" gives 1, while ".profile" gives -1, because a leading dot belongs to the name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? dot : -1;
}

// The item's original path by its bytes, percent-encoded as the info file's "Path" key is.
QByteArray infoText(const QByteArray &nativePath, const QDateTime &now)
{
    // The slash is exempt from the encoding so that the path keeps its shape: "/home/a b" becomes
    // "/home/a%20b".
    return "[Trash Info]\nPath=" + nativePath.toPercentEncoding("/") + "\nDeletionDate="
        + now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

} // namespace

QString Trash::datedName(const QString &name, const QDateTime &now, int attempt)
{
    const qsizetype dot = extensionDot(name);
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    QString stem = base + u'_' + now.toString(QStringLiteral("yyyyMMddHHmmss"));
    // Attempt 1 has no number, so the first numbered form is "_2", as in
    // "Report_20240101120000_2.txt".
    if (attempt > 1)
        stem += u'_' + QString::number(attempt);
    return stem + u'.' + extension;
}

Result<Trash::Slot> Trash::reserve(const QString &itemPath, const QDateTime &now)
{
    // Cleaning drops a trailing slash; without that "/data/old/" would have an empty file name
    // instead of "old".
    const QString absolute = QDir::cleanPath(QFileInfo(itemPath).absoluteFilePath());
    return reserveNamed(QFileInfo(absolute).fileName(), QFile::encodeName(absolute), now);
}

Result<Trash::Slot> Trash::reserveNamed(const QString &name, const QByteArray &nativePath, const QDateTime &now)
{
    // Reached for the root folder too, whose path has no last component.
    if (name.isEmpty())
        return Failure{QStringLiteral("no item name"), EINVAL};
    const QString files = VSLocalPaths::trashDirectory();
    const QString info = QFileInfo(files).path() + QStringLiteral("/info");
    for (const QString &folder : {files, info}) {
        if (QFileInfo(folder).isDir())
            continue;
        if (!QDir().mkpath(folder))
            return failureFromErrno(errno ? errno : EACCES);
        // Applies to a folder created just now; one that already existed keeps its permissions.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray text = infoText(nativePath, now);

    // Attempt 0 is the item's own name, attempt 1 the dated one, and 2 to 1000 add the number. The
    // time stays the same throughout, so the number alone tells later candidates apart.
    for (int attempt = 0; attempt <= 1000; ++attempt) {
        const QString candidate = attempt == 0 ? name : datedName(name, now, attempt);
        Slot slot{files + u'/' + candidate, info + u'/' + candidate + QStringLiteral(".trashinfo")};
        if (itemExists(slot.path))
            continue;
        // O_EXCL makes the creation itself the claim: of two processes that try the same name, one
        // gets EEXIST and goes on to the next candidate.
        const int fd = ::open(QFile::encodeName(slot.infoPath).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failureFromErrno(errno);
        }
        const bool written = FullIo::writeFully(fd, text.constData(), size_t(text.size()));
        ::close(fd);
        // A half-written info file must not keep the name taken. The error is a fixed EIO because
        // close and unlink may have changed errno by now.
        if (!written) {
            ::unlink(QFile::encodeName(slot.infoPath).constData());
            return failureFromErrno(EIO);
        }
        if (itemExists(slot.path)) {   // appeared meanwhile, without an info file of its own
            release(slot);
            continue;
        }
        return slot;
    }
    return Failure{QStringLiteral("no free name in the Trash"), EEXIST};
}

void Trash::release(const Slot &slot)
{
    if (!slot.infoPath.isEmpty())
        ::unlink(QFile::encodeName(slot.infoPath).constData());
}

Result<QString> Trash::moveToTrash(const QString &itemPath)
{
    if (itemPath.isEmpty() || !itemExists(itemPath))
        return failureFromErrno(ENOENT);
    const auto slot = reserve(itemPath);
    if (!slot)
        return slot.failure();
    if (::rename(QFile::encodeName(itemPath).constData(), QFile::encodeName(slot->path).constData()) == 0)
        return slot->path;
    // Saved at once, since the calls below, release() included, may overwrite errno.
    int error = errno;
    if (error == EXDEV) {
        // Another file system: mv copies and removes; -n never replaces what may have appeared.
        const QString mv = SystemTools::path(QStringLiteral("mv"));
        if (!mv.isEmpty()) {
            // With -T the slot's path is the item's new name even if a folder has appeared there;
            // without it mv would put the item inside that folder.
            VSTask::terminationCodeFromTask(mv, {QStringLiteral("-n"), QStringLiteral("-T"), QStringLiteral("--"),
                                                 itemPath, slot->path}, Seconds(3600));
            // The outcome is read from the file system and not from mv's exit code, as -n may skip
            // the move without reporting an error.
            if (!itemExists(itemPath) && itemExists(slot->path))
                return slot->path;
        }
        error = EXDEV;
    }
    release(*slot);
    return failureFromErrno(error);
}

Result<QString> Trash::moveToTrash(const QByteArray &nativePath, const QString &name)
{
    struct stat info{};
    if (nativePath.isEmpty() || ::lstat(nativePath.constData(), &info) != 0)
        return failureFromErrno(ENOENT);
    // A slash would make the name point into a subfolder or out of the Trash. An empty name is
    // turned down by reserveNamed().
    if (name.contains(u'/'))
        return Failure{QStringLiteral("not an item name"), EINVAL};
    const auto slot = reserveNamed(name, nativePath, QDateTime::currentDateTime());
    if (!slot)
        return slot.failure();
    if (::rename(nativePath.constData(), QFile::encodeName(slot->path).constData()) == 0)
        return slot->path;
    const int error = errno;
    release(*slot);
    return failureFromErrno(error);
}

// The walk runs on the path's bytes, so names that are not valid text are still entered. The item
// is examined before its contents, and a plain file is a walk of one step. The list is returned
// even when `complete` turns false.
QStringList Trash::setIdPrograms(const QString &itemPath, bool *complete)
{
    QStringList found;
    bool whole = true;
    // Walked by hand, without following a link, so that a folder that cannot be read is known.
    std::function<void(const QByteArray &)> walk = [&](const QByteArray &path) {
        struct stat info{};
        if (::lstat(path.constData(), &info) != 0)
            return;
        if (S_ISREG(info.st_mode) && (info.st_mode & (S_ISUID | S_ISGID)))
            found << QFile::decodeName(path);
        if (!S_ISDIR(info.st_mode))
            return;
        DIR *folder = ::opendir(path.constData());
        if (!folder) {
            // The walk goes on with the other folders; one unreadable folder marks the whole list
            // as partial.
            whole = false;
            return;
        }
        while (const dirent *entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                walk(path + '/' + name);
        }
        ::closedir(folder);
    };
    walk(QFile::encodeName(itemPath));
    if (complete)
        *complete = whole;
    return found;
}

// The search ends before the first removal, so an unreadable folder leaves the item untouched.
// After that the first program that cannot be removed stops the loop, and those removed earlier
// stay removed.
Result<void> Trash::removeSetIdPrograms(const QString &itemPath, const std::function<bool(const QString &)> &removeWithRights)
{
    bool complete = true;
    const QStringList programs = setIdPrograms(itemPath, &complete);
    if (!complete) {
        // What cannot be looked into cannot be known to hold none.
        VSLog::appendLog(QStringLiteral("Unable to look for privileged programs inside %@; it stays where it is"), itemPath);
        return Failure{QStringLiteral("%1 holds a folder that cannot be read").arg(itemPath), EACCES};
    }
    for (const QString &program : programs) {
        // The rights are asked for just when the user may not remove the program or the attempt
        // failed. An empty `removeWithRights` counts as a failure.
        const bool removed = (FileCopy::userMayRemove(program) && FileCopy::removeItem(program).ok())
                             || (removeWithRights && removeWithRights(program));
        if (!removed) {
            VSLog::appendLog(QStringLiteral("Unable to remove the privileged program %@; %@ stays where it is"), program,
                             itemPath);
            return Failure{QStringLiteral("the privileged program %1 could not be removed").arg(program), EPERM};
        }
        VSLog::appendLog(QStringLiteral("Removed the privileged program %@"), program);
    }
    return {};
}
