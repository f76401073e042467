#include "propertylistlock.h"

#include "fullio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PropertyListLock::PropertyListLock(const QString &plistPath)
{
    const QString lockPath = lockPathFor(plistPath);
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    // Read access is enough for flock, so a lock file that another user of the folder (root)
    // made still serves.
    m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        return;
    if (FullIo::retryInterrupted([&] { return ::flock(m_fd, LOCK_EX); }) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

PropertyListLock::~PropertyListLock()
{
    if (m_fd >= 0)
        ::close(m_fd);   // closing the last descriptor of the open file releases the lock
}

QString PropertyListLock::lockPathFor(const QString &plistPath)
{
    return QFileInfo(plistPath).absoluteFilePath() + QStringLiteral(".lock");
}
