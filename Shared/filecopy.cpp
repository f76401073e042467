/*
 * Copies, moves, measures and removes trees by looking at each item with lstat(), so that links
 * are handled as links. copyItem() checks the destination, lets a Copier walk the tree recursively
 * and clears away a partial result on failure. moveItem() tries a rename first and falls back to
 * copyItem() followed by removeItem(). Failures carry the errno value as their code, and the
 * functions base decisions on it. A Progress, when given, is updated during the copy and can
 * cancel it.
 */
#include "filecopy.h"

#include "fullio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileCopy {
namespace {

using Clock = std::chrono::steady_clock;

Failure failureFromErrno(int error, const QString &path)
{
    return Failure{path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)), error};
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Hidden and System bring in dot files, dangling links and special files, which QDir leaves out by
// default; a copy would otherwise lose them silently.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the times of a link itself, not of its target. The result is ignored: a copy whose times
// could not be set still counts as done.
void keepTimes(const QByteArray &path, const struct stat &info)
{
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Serves one copyItem() call; m_started is the zero point from which throttle() paces the whole
// tree.
class Copier
{
public:
    explicit Copier(Progress *progress) : m_progress(progress), m_started(Clock::now()) {}

    // Calls itself for each entry of a folder and stops at the first failure, leaving the partial
    // tree for copyItem() to remove.
    Result<void> copy(const QString &source, const QString &destination)
    {
        if (m_progress && m_progress->cancelled)
            return Failure{QStringLiteral("cancelled"), ECANCELED};
        const QByteArray from = native(source);
        const QByteArray to = native(destination);
        struct stat info{};
        if (::lstat(from.constData(), &info) != 0)
            return failureFromErrno(errno, source);
        Result<void> done;
        if (S_ISDIR(info.st_mode)) {
            // Made with owner-only access at first, because a source folder of mode 0555 would not
            // let its entries be created. The real mode follows once the entries are in.
            if (::mkdir(to.constData(), 0700) != 0)
                return failureFromErrno(errno, destination);
            for (const QString &entry : entriesOf(source)) {
                done = copy(source + u'/' + entry, destination + u'/' + entry);
                if (!done)
                    break;
            }
            ::chmod(to.constData(), info.st_mode & 07777);
        } else if (S_ISLNK(info.st_mode)) {
            // Some file systems report a size of 0 for links, hence PATH_MAX as the fallback. The
            // extra byte is for the terminator, which readlink() does not write.
            std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
            const ssize_t length = ::readlink(from.constData(), target.data(), target.size() - 1);
            if (length < 0)
                return failureFromErrno(errno, source);
            target[size_t(length)] = '\0';
            if (::symlink(target.data(), to.constData()) != 0)
                return failureFromErrno(errno, destination);
        } else if (S_ISREG(info.st_mode)) {
            done = copyFile(from, to, info, source, destination);
        } else {
            // A pipe, socket or device anywhere in the tree fails the whole copy.
            return Failure{source + QStringLiteral(": not a file, folder or link"), ENOTSUP};
        }
        if (!done)
            return done;
        // Must come after the contents: creating entries in a folder or writing to a file would
        // set a new modification time.
        keepTimes(to, info);
        // A folder counts after its entries, so a folder with two files ends at 3, as measure()
        // reports it.
        if (m_progress)
            ++m_progress->items;
        return {};
    }

private:
    Result<void> copyFile(const QByteArray &from, const QByteArray &to, const struct stat &info, const QString &source,
                          const QString &destination)
    {
        // If the file was replaced by a link since lstat(), the open fails instead of copying the
        // link's target.
        const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return failureFromErrno(errno, source);
        const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            // Saved first, since close() may change errno.
            const int error = errno;
            ::close(in);
            return failureFromErrno(error, destination);
        }
        // Smaller pieces keep a throttled copy responsive: at 65536 bytes per second each piece
        // takes one second, where 1 MiB would take 16 between checks for cancelling.
        const size_t chunk = m_progress && m_progress->bytesPerSecond ? 65536 : 1 << 20;
        std::vector<char> buffer(chunk);
        Result<void> result;
        for (;;) {
            if (m_progress && m_progress->cancelled) {
                result = Failure{QStringLiteral("cancelled"), ECANCELED};
                break;
            }
            const ssize_t n = FullIo::readSome(in, buffer.data(), buffer.size());
            if (n < 0) {
                result = failureFromErrno(errno, source);
                break;
            }
            if (n == 0)
                break;
            if (!FullIo::writeFully(out, buffer.data(), size_t(n))) {
                result = failureFromErrno(errno, destination);
                break;
            }
            if (m_progress) {
                m_progress->bytes += std::uint64_t(n);
                throttle();
            }
        }
        // Set only on a complete file; until then it stays at 0600. Doing it after the writes also
        // matters because writing can clear the set-user-id and set-group-id bits.
        if (result)
            ::fchmod(out, info.st_mode & 07777);
        ::close(in);
        // Some file systems report a failed write only at close. An earlier failure is kept, as it
        // is nearer to the cause.
        if (::close(out) != 0 && result)
            result = failureFromErrno(errno, destination);
        return result;
    }

    void throttle()
    {
        if (!m_progress->bytesPerSecond)
            return;
        // The due time comes from the total so far, not from the last piece: 131072 bytes at 65536
        // per second are due 2 s after the start, so at 1.5 s this sleeps for 0.5 s. A copy that
        // is behind does not sleep.
        const auto due = m_started + std::chrono::microseconds(m_progress->bytes * 1000000 / m_progress->bytesPerSecond);
        const auto now = Clock::now();
        if (due > now)
            QThread::usleep(std::chrono::duration_cast<std::chrono::microseconds>(due - now).count());
    }

    Progress *m_progress;
    Clock::time_point m_started;
};

} // namespace

bool itemExists(const QString &path)
{
    struct stat info{};
    return !path.isEmpty() && ::lstat(native(path).constData(), &info) == 0;
}

// Nothing at the path gives zeros. A folder with a 10-byte file and a link gives 10 bytes and 3
// items.
Size measure(const QString &path)
{
    Size size;
    struct stat info{};
    if (::lstat(native(path).constData(), &info) != 0)
        return size;
    ++size.items;
    if (S_ISREG(info.st_mode))
        size.bytes += std::uint64_t(info.st_size);
    if (S_ISDIR(info.st_mode)) {
        for (const QString &entry : entriesOf(path)) {
            const Size inner = measure(path + u'/' + entry);
            size.bytes += inner.bytes;
            size.items += inner.items;
        }
    }
    return size;
}

Result<void> copyItem(const QString &source, const QString &destination, Progress *progress)
{
    if (itemExists(destination))
        return failureFromErrno(EEXIST, destination);
    Copier copier(progress);
    Result<void> done = copier.copy(source, destination);
    // EEXIST means that an item this copy did not make stood in the way, so the destination is
    // left as it is.
    if (!done && done.failure().code != EEXIST)
        (void)removeItem(destination);
    return done;
}

Result<void> moveItem(const QString &source, const QString &destination)
{
    if (!itemExists(source))
        return failureFromErrno(ENOENT, source);
    // RENAME_NOREPLACE makes the check and the rename one step, so an item that appears meanwhile
    // is not replaced.
    if (::renameat2(AT_FDCWD, native(source).constData(), AT_FDCWD, native(destination).constData(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;
    if (error != EXDEV && error != EINVAL)   // EINVAL: a file system without RENAME_NOREPLACE
        return failureFromErrno(error, destination);
    if (error == EINVAL && !itemExists(destination)
        && ::rename(native(source).constData(), native(destination).constData()) == 0)
        return {};
    if (auto copied = copyItem(source, destination); !copied)
        return copied;
    // Reached only after a complete copy. A failure here leaves the new item in place and the
    // source wholly or partly there.
    return removeItem(source);
}

// Removing an entry changes its folder, so the folder's permissions count and not the item's. In a
// folder of mode 1777 owned by root, a file of user 1000 may be removed by user 1000 but not by
// user 1001.
bool userMayRemove(const QString &path)
{
    // cleanPath() drops a trailing slash; otherwise "/a/b/" would give "/a/b" as the folder
    // instead of "/a".
    const QByteArray folder = native(QFileInfo(QDir::cleanPath(path)).path());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return false;
    struct stat folderInfo{};
    struct stat itemInfo{};
    if (::stat(folder.constData(), &folderInfo) != 0 || ::lstat(native(path).constData(), &itemInfo) != 0)
        return false;
    const uid_t me = ::geteuid();
    return !(folderInfo.st_mode & S_ISVTX) || me == 0 || me == folderInfo.st_uid || me == itemInfo.st_uid;
}

Result<void> removeItem(const QString &path)
{
    // remove_all() treats a missing path as success, so it is reported here.
    if (!itemExists(path))
        return failureFromErrno(ENOENT, path);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(native(path).toStdString()), error);
    if (error)
        return Failure{path + QStringLiteral(": ") + QString::fromStdString(error.message()), error.value()};
    return {};
}

} // namespace FileCopy
