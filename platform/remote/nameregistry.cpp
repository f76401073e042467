#include "nameregistry.h"
#include "errnotext_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names this process holds: entry path -> the descriptor that holds its lock.
std::mutex g_heldMutex;
QHash<QString, int> g_held;

QByteArray contentFor(const QString &name, quint16 port)
{
    return QByteArray::number(port) + '\n' + name.toUtf8() + '\n';
}

} // namespace

NameRegistry::NameRegistry(QString folder) : m_folder(std::move(folder)) {}

QString NameRegistry::defaultFolder()
{
    const QByteArray configured = qgetenv("MDWK_REMOTE_NAMES");
    return configured.isEmpty() ? QStringLiteral("/tmp/mdwk-remote-names") : QFile::decodeName(configured);
}

QString NameRegistry::pathFor(const QString &name) const
{
    // Any text may be a name: the entry's file name is its digest, the name is inside.
    return m_folder + QLatin1Char('/')
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

Result<void> NameRegistry::checkFolder() const
{
    const QByteArray folder = QFile::encodeName(m_folder);
    if (::mkdir(folder.constData(), 0700) == 0) {
        // Made here: open it to every user of the host, each keeping to their own entries.
        ::chmod(folder.constData(), 01777);
    } else if (errno != EEXIST) {
        return Failure{QStringLiteral("cannot make the name folder %1: %2").arg(m_folder, errnoText(errno)), errno};
    }
    struct stat info{};
    if (::lstat(folder.constData(), &info) != 0)
        return Failure{QStringLiteral("cannot read the name folder %1: %2").arg(m_folder, errnoText(errno)), errno};
    const bool safe = S_ISDIR(info.st_mode) && (info.st_uid == ::geteuid() || info.st_uid == 0)
                      && (!(info.st_mode & (S_IWGRP | S_IWOTH)) || (info.st_mode & S_ISVTX));
    if (!safe)
        return Failure{QStringLiteral("the name folder %1 is not safe to use").arg(m_folder), EPERM};
    return {};
}

Result<void> NameRegistry::registerName(const QString &name, quint16 port)
{
    if (name.isEmpty())
        return Failure{QStringLiteral("an empty name"), EINVAL};
    if (auto folder = checkFolder(); !folder.ok())
        return folder;
    const QString path = pathFor(name);
    const QByteArray file = QFile::encodeName(path);
    const QString taken = QStringLiteral("the name \"%1\" is taken").arg(name);

    std::scoped_lock lock(g_heldMutex);
    if (g_held.contains(path))
        return Failure{taken, EEXIST};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // An entry of another user: theirs whether it is held or left over.
            if (errno == EACCES || errno == EPERM)
                return Failure{taken, EEXIST};
            return Failure{QStringLiteral("cannot register \"%1\": %2").arg(name, errnoText(errno)), errno};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return Failure{taken, EEXIST};
        }
        // The entry may have been withdrawn (removed) between open and lock: start again.
        struct stat opened{}, current{};
        if (::fstat(fd, &opened) != 0 || ::stat(file.constData(), &current) != 0 || opened.st_ino != current.st_ino
            || opened.st_dev != current.st_dev) {
            ::close(fd);
            continue;
        }
        const QByteArray content = contentFor(name, port);
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, content.constData(), size_t(content.size()), 0) != content.size()) {
            const int error = errno;
            ::unlink(file.constData());
            ::close(fd);
            return Failure{QStringLiteral("cannot register \"%1\": %2").arg(name, errnoText(error)), error};
        }
        g_held.insert(path, fd);
        return {};
    }
    return Failure{QStringLiteral("cannot register \"%1\": the entry keeps changing").arg(name), EAGAIN};
}

Result<quint16> NameRegistry::portForName(const QString &name) const
{
    const QByteArray file = QFile::encodeName(pathFor(name));
    const Failure missing{QStringLiteral("no server is registered as \"%1\"").arg(name), ENOENT};
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return missing;
    // A lock we can share means nobody holds the entry: its owner has gone.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::close(fd);
        return missing;
    }
    // The owner writes right after it locks: give it a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        char buffer[1024];
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            const QList<QByteArray> lines = QByteArray(buffer, n).split('\n');
            bool ok = false;
            const uint port = lines.value(0).toUInt(&ok);
            if (lines.size() == 3 && lines.at(2).isEmpty() && ok && port > 0 && port <= 65535
                && QString::fromUtf8(lines.at(1)) == name) {
                ::close(fd);
                return quint16(port);
            }
        }
        QThread::msleep(2);
    }
    ::close(fd);
    return missing;
}

bool NameRegistry::withdrawName(const QString &name)
{
    const QString path = pathFor(name);
    std::scoped_lock lock(g_heldMutex);
    const auto it = g_held.find(path);
    if (it == g_held.end())
        return false;
    // Removed while still locked, so no other process can lock the old entry and think it
    // registered there.
    ::unlink(QFile::encodeName(path).constData());
    ::close(it.value());
    g_held.erase(it);
    return true;
}
