#include "slotmove.h"

#include "fullio.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SlotMove {

namespace {

/// A descriptor closed when it goes.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

Failure failure(const QString &what, int code)
{
    return Failure{what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)), code};
}

/// The folder part and the name of an absolute path; false when it is not one or holds "."
/// or ".." parts.
bool split(const QByteArray &path, QByteArray *folder, QByteArray *name)
{
    if (!path.startsWith('/'))
        return false;
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray &part : parts) {
        if (part == "." || part == "..")
            return false;
    }
    const qsizetype cut = path.lastIndexOf('/');
    *folder = cut == 0 ? QByteArray("/") : path.left(cut);
    *name = path.mid(cut + 1);
    return !name->isEmpty();
}

/// Opens the folder at the absolute `path` one part at a time, following no link.
Result<int> openFolder(const QByteArray &path)
{
    int current = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return failure(QStringLiteral("cannot open /"), errno);
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        const int next = ::openat(current, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(current);
        if (next < 0)
            return failure(QStringLiteral("cannot open the folder %1 without following links").arg(QFile::decodeName(path)),
                           error);
        current = next;
    }
    return current;
}

/// Owner, mode and times of `info` on the open item `fd`.
bool keepAttributes(int fd, const struct stat &info)
{
    const timespec times[2] = {info.st_atim, info.st_mtim};
    return ::fchown(fd, info.st_uid, info.st_gid) == 0 && ::fchmod(fd, info.st_mode & 07777) == 0
        && ::futimens(fd, times) == 0;
}

/// Copies the item `name` of the folder `from` to the new name `newName` of the folder `to`.
/// errno tells why not.
bool copyItem(int from, const char *name, int to, const char *newName)
{
    struct stat info{};
    if (::fstatat(from, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(from, name, target.data(), size_t(target.size()));
        if (length < 0)
            return false;
        target.truncate(length);
        return ::symlinkat(target.constData(), to, newName) == 0
            && ::fchownat(to, newName, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (S_ISREG(info.st_mode)) {
        const Fd in(::openat(from, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return false;
        const Fd out(::openat(to, newName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return out.valid() && FullIo::copyToEnd(in.get(), out.get()) && keepAttributes(out.get(), info);
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTSUP;   // devices, pipes and sockets stay where they are
        return false;
    }
    // Made for root alone until it is whole: nobody can plant anything inside meanwhile.
    if (::mkdirat(to, newName, 0700) != 0)
        return false;
    const Fd in(::openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Fd out(::openat(to, newName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid() || !out.valid())
        return false;
    DIR *listing = ::fdopendir(::dup(in.get()));
    if (!listing)
        return false;
    bool copied = true;
    while (copied) {
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry) {
            copied = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        copied = copyItem(in.get(), entry->d_name, out.get(), entry->d_name);
    }
    const int error = errno;
    ::closedir(listing);
    errno = error;
    return copied && keepAttributes(out.get(), info);
}

/// Removes the item `name` of the folder `folder` with all it holds, following no link.
bool removeItem(int folder, const char *name)
{
    struct stat info{};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(folder, name, 0) == 0;
    const Fd inside(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inside.valid())
        return false;
    DIR *listing = ::fdopendir(::dup(inside.get()));
    if (!listing)
        return false;
    bool removed = true;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            removed = removeItem(inside.get(), entry->d_name) && removed;
    }
    ::closedir(listing);
    return removed && ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

} // namespace

Result<void> move(const QString &source, const QString &destination)
{
    QByteArray sourceFolder, sourceName, destinationFolder, destinationName;
    if (!split(QFile::encodeName(source), &sourceFolder, &sourceName)
        || !split(QFile::encodeName(destination), &destinationFolder, &destinationName))
        return Failure{QStringLiteral("needs two absolute paths without . or .. parts"), EINVAL};
    const Result<int> from = openFolder(sourceFolder);
    if (!from)
        return from.failure();
    const Fd fromFd(from.value());
    const Result<int> to = openFolder(destinationFolder);
    if (!to)
        return to.failure();
    const Fd toFd(to.value());

    if (::renameat2(fromFd.get(), sourceName.constData(), toFd.get(), destinationName.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EXDEV)
        return failure(QStringLiteral("cannot move %1 to %2").arg(source, destination), errno);

    // Another file system: a copy under the free name, then the original goes.
    struct stat present{};
    if (::fstatat(toFd.get(), destinationName.constData(), &present, AT_SYMLINK_NOFOLLOW) == 0)
        return failure(QStringLiteral("cannot move %1 to %2").arg(source, destination), EEXIST);
    if (!copyItem(fromFd.get(), sourceName.constData(), toFd.get(), destinationName.constData())) {
        const int error = errno;
        if (error != EEXIST)   // else what is there is not ours
            removeItem(toFd.get(), destinationName.constData());
        return failure(QStringLiteral("cannot copy %1 to %2").arg(source, destination), error);
    }
    if (!removeItem(fromFd.get(), sourceName.constData()))
        return failure(QStringLiteral("copied %1 to %2 but cannot remove it").arg(source, destination), errno);
    return {};
}

} // namespace SlotMove
