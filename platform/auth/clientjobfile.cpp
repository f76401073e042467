/*
 * Validates, reads and installs the launch job of the client agent. The intended order is
 * readFrom, check, install, with the same byte array handed along, so that what was examined is
 * what gets written and the source is not opened again. Reading judges the opened descriptor
 * rather than the path, checking refuses whatever it does not recognise, and installing replaces
 * the destination by renaming a finished file. The steps share no state, and install does not
 * repeat the check, so its caller must have done it.
 */
#include "clientjobfile.h"

#include "fullio.h"
#include "propertylist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ClientJobFile {
namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

/// The folder's real path (links resolved), empty when it does not exist.
QString realFolder(const QString &folder)
{
    // Comparing resolved paths lets a folder reached through a link equal its real location.
    // Callers must handle the empty result, since two missing folders would otherwise compare
    // equal.
    return QFileInfo(folder).canonicalFilePath();
}

bool isBoolean(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool;
}

} // namespace

Result<void> check(const QByteArray &bytes, const QString &destination, const QString &installationFolder)
{
    if (bytes.size() > kMaxBytes)
        return Failure{QStringLiteral("the job file is too large")};
    const Result<QVariant> parsed = PropertyList::fromBytes(bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return Failure{QStringLiteral("the job is not a property-list dictionary")};
    const QVariantMap job = parsed->toMap();

    static const QSet<QString> kKnownKeys{QStringLiteral("Label"), QStringLiteral("Program"),
                                          QStringLiteral("WorkingDirectory"), QStringLiteral("RunAtLoad"),
                                          QStringLiteral("KeepAlive")};
    // An allow list: a launch job can hold other keys that change what is run or how, so an
    // unfamiliar key refuses the whole job instead of being ignored.
    for (auto it = job.cbegin(); it != job.cend(); ++it) {
        if (!kKnownKeys.contains(it.key()))
            return Failure{QStringLiteral("the job has a key the client's job does not have: %1").arg(it.key())};
    }
    const QString label = QString::fromLatin1(kLabel);
    // A missing label gives an invalid variant, which does not equal the expected string, so
    // absence needs no test of its own.
    if (job.value(QStringLiteral("Label")) != QVariant(label))
        return Failure{QStringLiteral("the job's label is not %1").arg(label)};
    // Both the file name and the name of its direct parent are fixed: "/Library/LaunchAgents/"
    // followed by the label and ".plist" passes, while the same file one folder deeper does not.
    const QFileInfo target(destination);
    if (!QDir::isAbsolutePath(destination) || target.fileName() != label + QStringLiteral(".plist")
        || QFileInfo(target.path()).fileName() != QLatin1String("LaunchAgents"))
        return Failure{QStringLiteral("the destination is not the job's file in a LaunchAgents folder")};

    const QVariant program = job.value(QStringLiteral("Program"));
    const QString programPath = program.toString();
    const QString installation = realFolder(installationFolder);
    // The path must already be in its simplest form, which rules out ".." and doubled slashes. The
    // program's folder is then compared with links resolved, and an installation folder that does
    // not exist is refused before that comparison.
    if (program.typeId() != QMetaType::QString || !QDir::isAbsolutePath(programPath)
        || QDir::cleanPath(programPath) != programPath || QFileInfo(programPath).fileName() != QLatin1String(kProgramName)
        || installation.isEmpty() || realFolder(QFileInfo(programPath).path()) != installation)
        return Failure{QStringLiteral("the job's program is not the client in this installation")};
    if (job.contains(QStringLiteral("WorkingDirectory"))) {
        const QVariant folder = job.value(QStringLiteral("WorkingDirectory"));
        if (folder.typeId() != QMetaType::QString || realFolder(folder.toString()) != installation)
            return Failure{QStringLiteral("the job's working folder is not the installation")};
    }
    if (job.contains(QStringLiteral("RunAtLoad")) && !isBoolean(job.value(QStringLiteral("RunAtLoad"))))
        return Failure{QStringLiteral("the job's RunAtLoad is not a boolean")};
    if (job.contains(QStringLiteral("KeepAlive"))) {
        const QVariant keepAlive = job.value(QStringLiteral("KeepAlive"));
        const QVariantMap conditions = keepAlive.toMap();
        const bool plain = isBoolean(keepAlive);
        // {SuccessfulExit: false} passes, but a second condition beside it fails the size test.
        // For a plain boolean the map is empty and the other branch decides.
        const bool onExit = keepAlive.typeId() == QMetaType::QVariantMap && conditions.size() == 1
            && isBoolean(conditions.value(QStringLiteral("SuccessfulExit")));
        if (!plain && !onExit)
            return Failure{QStringLiteral("the job's KeepAlive is neither a boolean nor {SuccessfulExit}")};
    }
    return {};
}

Result<QByteArray> readFrom(const QString &source, uint ownerUid)
{
    // O_NOFOLLOW makes the open fail when the last component is a link. O_NONBLOCK keeps the open
    // from hanging on a pipe without a writer; the type test on the descriptor then refuses the
    // pipe.
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Failure{QStringLiteral("cannot open the job file: %1").arg(errnoText()), errno};
    QByteArray bytes;
    struct stat info{};
    Result<QByteArray> result = Failure{QStringLiteral("cannot read the job file")};
    if (::fstat(fd, &info) != 0) {
        result = Failure{QStringLiteral("cannot read the job file: %1").arg(errnoText()), errno};
    } else if (!S_ISREG(info.st_mode) || info.st_uid != ownerUid) {
        result = Failure{QStringLiteral("the job file is not a file of the caller's own"), EPERM};
    } else if (info.st_size > kMaxBytes) {
        result = Failure{QStringLiteral("the job file is too large"), EFBIG};
    } else {
        // One byte more than the reported size, so growth since fstat shows: a file that was
        // exactly at the 65536-byte limit and has grown yields 65537 bytes and is refused below.
        bytes.resize(qsizetype(info.st_size) + 1);
        const qsizetype done = std::max<qsizetype>(0, FullIo::readFully(fd, bytes.data(), size_t(bytes.size())));
        bytes.truncate(done);
        if (done > kMaxBytes)
            result = Failure{QStringLiteral("the job file is too large"), EFBIG};
        else
            result = bytes;
    }
    ::close(fd);
    return result;
}

Result<void> install(const QByteArray &bytes, const QString &destination)
{
    const QString folder = QFileInfo(destination).path();
    if (!QFileInfo(folder).isDir()) {
        // With this mask a new folder gets mode 0755 whatever mask the process inherited. The mask
        // belongs to the whole process, so it is restored before the result is looked at.
        const mode_t previous = ::umask(022);
        const bool made = QDir().mkpath(folder);
        ::umask(previous);
        if (!made)
            return Failure{QStringLiteral("cannot create %1").arg(folder), EACCES};
    }
    // The temporary file is created in the destination's folder because rename replaces a file in
    // one step only within the same file system.
    QByteArray staging = QFile::encodeName(destination) + ".XXXXXX";
    const int fd = ::mkostemp(staging.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure{QStringLiteral("cannot create a file in %1: %2").arg(folder, errnoText()), errno};
    // The chain stops at the first failure. Owner, mode, content and sync are all finished before
    // the rename, so the final name never refers to a partly prepared file.
    const bool written = ::fchown(fd, 0, 0) == 0 && ::fchmod(fd, 0644) == 0
        && FullIo::writeFully(fd, bytes.constData(), size_t(bytes.size())) && ::fsync(fd) == 0;
    // close may change errno, so the reason for a failed step is kept first; a failed rename is
    // described by the current errno instead.
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(staging.constData(), QFile::encodeName(destination).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(written ? errno : savedErrno));
        ::unlink(staging.constData());
        // The code is EIO whichever step failed; the actual reason is in the text.
        return Failure{QStringLiteral("cannot write %1: %2").arg(destination, why), EIO};
    }
    return {};
}

} // namespace ClientJobFile
