/*
 * Gathers the console's own logs and the files workstations answered with into one folder tree,
 * then zips it. The gather function drives the run: it makes a private run folder, copies the
 * console logs, writes the workstation files, archives the tree and removes the run folder. A Stop
 * from either collecting step ends the run before anything is archived. Names from workstations
 * pass through hostFolderName and relativePathFor before writeNewFile creates anything, so each
 * file lands below its own host's folder.
 */
#include "loggathering.h"

#include "fullio.h"
#include "servicename.h"
#include "trash.h"
#include "vslocalpaths.h"
#include "textformat.h"
#include "vslog.h"
#include "wirevalue.h"
#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogGathering {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// Control characters (and "/") made "_": what is left is one plain name.
QString safeComponent(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text)
        safe.append(c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(u'_') : c);
    return safe;
}

/// "name.ext" -> "name 2.ext" ...
QString numbered(const QString &name, int number)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 does not count as an extension: "a.crash" becomes "a 2.crash", but
    // ".log" becomes ".log 2".
    if (dot <= 0)
        return name + QStringLiteral(" %1").arg(number);
    return name.left(dot) + QStringLiteral(" %1").arg(number) + name.mid(dot);
}

/// Makes each folder of `relative` below `root` (which exists) without following links.
/// The descriptor of the last folder, or why not.
Result<int> openFolders(const QString &root, const QStringList &folders)
{
    // Only the root may be reached through a link. Each further folder is opened relative to the
    // descriptor before it, so renaming a parent meanwhile cannot redirect the walk. On success
    // the caller owns the returned descriptor and must close it.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Failure{errnoText(errno), errno};
    for (const QString &folder : folders) {
        const QByteArray name = QFile::encodeName(folder);
        // A folder that already exists is fine, since several files of one host share folders;
        // whether it really is a folder is settled by the open below.
        if (::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(fd);
            return Failure{errnoText(error), error};
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may overwrite errno. The parent is closed whether or not the
        // open succeeded, so one descriptor at most is held between rounds.
        const int error = errno;
        ::close(fd);
        if (next < 0)
            return Failure{errnoText(error), error};
        fd = next;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray &data)
{
    return FullIo::writeFully(fd, data.constData(), size_t(data.size()));
}

} // namespace

// The user's log folder comes first, then the other domain's, each with a place for logs and one
// for crash reports. Prefix and suffix together pick out the console's own files in folders that
// other programs may write to as well.
QList<SourceFolder> consoleSourceFolders()
{
    QList<SourceFolder> folders;
    for (const bool userDomain : {true, false}) {
        const QString logs = VSLocalPaths::logDirectory(userDomain);
        folders.append({logs + QStringLiteral("/Vellastone"), QStringLiteral("Mendwick Network Admin"), QStringLiteral(".log")});
        folders.append({logs + QStringLiteral("/CrashReporter"), QStringLiteral("Mendwick Network Admin_"), QStringLiteral(".crash")});
    }
    return folders;
}

// Returns how many files were copied, or a Stop at the first file that fails; copies made before
// it stay in the destination for the caller to remove.
std::variant<int, Stop> copyConsoleLogs(const QString &destination, const QList<SourceFolder> &folders)
{
    int copied = 0;
    for (const SourceFolder &folder : folders) {
        const QDir dir(folder.path);
        const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        for (const QString &name : names) {
            if (!name.startsWith(folder.prefix) || !name.endsWith(folder.suffix))
                continue;
            const QString entry = dir.absoluteFilePath(name);
            const QFileInfo info(entry);
            // A link is taken as what it leads to; one that leads nowhere holds nothing to gather.
            const QString source = info.isSymLink() ? info.symLinkTarget() : entry;
            if (source.isEmpty() || !QFileInfo(source).isFile())
                continue;
            // The source's whole absolute path is repeated below the destination: /var/log/x.log
            // goes to destination/var/log/x.log. Files of the same name from the two domains
            // therefore do not meet, which matters because QFile::copy refuses to overwrite.
            const QString folderCopy = destination + QDir::cleanPath(dir.absolutePath());
            QString error;
            if (!QDir().mkpath(folderCopy)) {
                error = QStringLiteral("The folder %1 could not be created.").arg(folderCopy);
            } else {
                QFile file(source);
                // The copy keeps the name of the entry, even when the contents come from a link's
                // target with another name.
                if (!file.copy(folderCopy + u'/' + name))
                    error = file.errorString();
            }
            if (!error.isEmpty()) {
                return Stop{formatTextOf(QStringLiteral("Error copying file %@ - %@"), entry, error),
                            QStringLiteral("Error copying file"), error};
            }
            ++copied;
        }
    }
    // Finding nothing is a Stop and not a count of zero, so a successful result is at least 1.
    if (copied == 0) {
        return Stop{QStringLiteral("No logs found."), QStringLiteral("No logs found"),
                    QStringLiteral("There were no logs available to gather.")};
    }
    return copied;
}

// Gives each host a folder name not yet in the list and adds it there, so one list must be passed
// for all hosts of a run.
QString hostFolderName(const QString &hostName, QStringList &taken)
{
    QString name = safeComponent(friendlyServiceName(hostName)).trimmed();
    // A leading dot would hide the folder, and a name of "." or ".." would be refused by
    // writeNewFile; ".." becomes "_.".
    while (name.startsWith(u'.'))
        name.replace(0, 1, u'_');
    if (name.isEmpty())
        name = QStringLiteral("Workstation");
    QString unique = name;
    // Compared without case so the folders stay apart where an archive is unpacked on a
    // case-insensitive disk: with "Edit" taken, "edit" becomes "edit 2".
    for (int number = 2; taken.contains(unique, Qt::CaseInsensitive); ++number)
        unique = name + QStringLiteral(" %1").arg(number);
    taken.append(unique);
    return unique;
}

// Turns a workstation's absolute path into one below its host folder: "/h/../a//b.crash" becomes
// "h/_/a/b.crash". A path with no usable part, such as "/" or "/./", gives nothing, and the caller
// skips that file.
std::optional<QString> relativePathFor(const QString &remotePath)
{
    QStringList components;
    for (const QString &part : remotePath.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        components.append(part == QLatin1String("..") ? QStringLiteral("_") : safeComponent(part));
    }
    if (components.isEmpty())
        return std::nullopt;
    return components.join(u'/');
}

// Creates the file and any folders it needs, never replacing an existing one, and returns the path
// actually used, which may carry a number.
Result<QString> writeNewFile(const QString &root, const QString &relative, const QByteArray &data)
{
    QStringList folders = relative.split(u'/', Qt::SkipEmptyParts);
    if (folders.isEmpty())
        return Failure{QStringLiteral("No file name."), EINVAL};
    // Checked over the whole path before the first folder is made, so a refused name leaves
    // nothing behind.
    for (const QString &part : std::as_const(folders)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return Failure{QStringLiteral("The name %1 leads out of its folder.").arg(relative), EINVAL};
    }
    const QString name = folders.takeLast();
    const Result<int> folder = openFolders(root, folders);
    if (!folder.ok())
        return folder.failure();
    const int dirfd = folder.value();
    // The plain name is tried first, then "name 2" up to "name 999"; only a taken name moves on to
    // the next number, any other error ends the attempt.
    for (int number = 1; number < 1000; ++number) {
        const QString candidate = number == 1 ? name : numbered(name, number);
        const QByteArray encoded = QFile::encodeName(candidate);
        // With O_EXCL a link of this name counts as taken, even one that leads nowhere, so data
        // never goes through it.
        const int fd = ::openat(dirfd, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            const int error = errno;
            ::close(dirfd);
            return Failure{errnoText(error), error};
        }
        const bool written = writeAll(fd, data);
        const int error = errno;
        // The result of close counts too, because some file systems report a failed write only
        // then. A file that fails either way is removed so that no partial log is archived.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlinkat(dirfd, encoded.constData(), 0);
            ::close(dirfd);
            return Failure{errnoText(written ? errno : error), error};
        }
        ::close(dirfd);
        QStringList path = folders;
        path.append(candidate);
        return root + u'/' + path.join(u'/');
    }
    ::close(dirfd);
    return Failure{QStringLiteral("Every name for %1 is taken.").arg(relative), EEXIST};
}

// No value means cancelled, a number is the count of files written, and a Stop describes the first
// file that failed. Cancellation is asked before each host and each file, so a file being written
// is finished first.
std::optional<std::variant<int, Stop>> writeWorkstationLogs(const QString &gatheringFolder, const QVariantMap &answersByHost,
                                                            const std::function<bool()> &cancelled)
{
    int written = 0;
    QStringList taken;
    for (auto host = answersByHost.cbegin(); host != answersByHost.cend(); ++host) {
        if (cancelled())
            return std::nullopt;
        if (host.value().typeId() != QMetaType::QVariantMap)
            continue;   // no logs on that workstation
        // The map runs in key order, so the same hosts get the same numbered folders in each run.
        // The folder itself is made only with its first file; a host with an empty map leaves
        // none.
        const QString hostFolder = hostFolderName(host.key(), taken);
        const QVariantMap files = host.value().toMap();
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            if (cancelled())
                return std::nullopt;
            if (file.value().typeId() != QMetaType::QByteArray)
                continue;
            const std::optional<QString> relative = relativePathFor(file.key());
            if (!relative)
                continue;
            const QString target = hostFolder + u'/' + *relative;
            const Result<QString> done = writeNewFile(gatheringFolder, target, file.value().toByteArray());
            if (!done.ok()) {
                const QString shown = gatheringFolder + u'/' + target;
                return Stop{formatTextOf(QStringLiteral("Error creating file %@"), shown) + QStringLiteral(" - ")
                                + done.errorText(),
                            QStringLiteral("Error creating file"),
                            QStringLiteral("The file %1 could not be created.").arg(shown)};
            }
            ++written;
        }
    }
    return written;
}

// The archive appears under its final name only when complete: it is zipped under a temporary
// name, an older archive is moved to the trash, then the new one is renamed into place.
Result<void> makeArchive(const QString &folder, const QString &archivePath)
{
    const QFileInfo archive(archivePath);
    // A fresh account may have no desktop folder yet.
    if (!QDir().mkpath(archive.absolutePath()))
        return Failure{QStringLiteral("Unable to create the folder %1").arg(archive.absolutePath()), 1};
    // Kept in the target's own folder because a rename cannot cross file systems; the random part
    // keeps two runs from sharing a temporary file.
    const QString beside = archive.absolutePath() + QStringLiteral("/.") + archive.fileName() + u'.'
                           + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    const Result<void> zipped = ZipArchive::create(folder, beside, true);
    if (!zipped.ok()) {
        QFile::remove(beside);
        return zipped.failure();
    }
    // Reached only after zipping succeeded, so a failed zip leaves the older archive where it was.
    // The link test is needed because exists() follows links and is false for one that leads
    // nowhere, which would still block the rename.
    if (QFileInfo::exists(archivePath) || QFileInfo(archivePath).isSymLink()) {
        const Result<QString> trashed = Trash::moveToTrash(archivePath);
        if (!trashed.ok()) {
            QFile::remove(beside);
            return trashed.failure();
        }
    }
    // Never over a file that appeared meanwhile.
    if (::renameat2(AT_FDCWD, QFile::encodeName(beside).constData(), AT_FDCWD, QFile::encodeName(archivePath).constData(),
                    RENAME_NOREPLACE)
        != 0) {
        const int error = errno;
        QFile::remove(beside);
        return Failure{errnoText(error), error};
    }
    return {};
}

Outcome gather(const QString &workFolder, const QList<SourceFolder> &consoleFolders, const QVariantMap &answersByHost,
               const QString &archivePath, const std::function<bool()> &cancelled)
{
    // A folder of this run's own: two gatherings at once never share one.
    const QString runFolder = workFolder + QStringLiteral("/gathering-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString gathering = runFolder + u'/' + QLatin1String(kFolderName);
    Outcome outcome;
    if (!QDir().mkpath(gathering)) {
        outcome.kind = Outcome::Kind::Stopped;
        outcome.stop = {formatTextOf(QStringLiteral("Error creating file %@"), gathering), QStringLiteral("Error creating file"),
                        QStringLiteral("The file %1 could not be created.").arg(gathering)};
        return outcome;
    }
    // Every return below goes through this, so the run's copies are removed whatever the outcome.
    // The archive must therefore lie outside the run folder.
    const auto finish = [&runFolder](Outcome result) {
        QDir(runFolder).removeRecursively();
        return result;
    };

    const std::variant<int, Stop> console = copyConsoleLogs(gathering, consoleFolders);
    if (const Stop *stop = std::get_if<Stop>(&console)) {
        outcome.kind = Outcome::Kind::Stopped;
        outcome.stop = *stop;
        return finish(outcome);
    }
    const auto workstations = writeWorkstationLogs(gathering, answersByHost, cancelled);
    // The outcome keeps the kind it was constructed with, as neither Stopped nor an archive result
    // applies.
    if (!workstations)
        return finish(outcome);   // cancelled
    if (const Stop *stop = std::get_if<Stop>(&*workstations)) {
        outcome.kind = Outcome::Kind::Stopped;
        outcome.stop = *stop;
        return finish(outcome);
    }
    // Set before archiving, so the count is there even when the archive fails.
    outcome.workstationFiles = std::get<int>(*workstations);
    const Result<void> archived = makeArchive(gathering, archivePath);
    outcome.kind = archived.ok() ? Outcome::Kind::Archived : Outcome::Kind::ArchiveFailed;
    if (!archived.ok())
        VSLog::appendLog(QStringLiteral("Logs could not be gathered: %@"), archived.errorText());
    return finish(outcome);
}

} // namespace LogGathering
