/*
 * Finds a temporary folder that other users can pass into, makes a private subfolder there and
 * puts programs in it. The constructor tries the candidates in order and sets either m_path or
 * m_why, so an empty m_path makes both copy methods return an empty string. The destructor removes
 * the subfolder with its contents.
 */
#include "reachablefolder.h"

#include "removetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool honoursSetUserId(const QString &folder)
{
    struct statvfs volume{};
    return ::statvfs(QFile::encodeName(folder).constData(), &volume) == 0 && !(volume.f_flag & ST_NOSUID);
}

/// Whether every folder from `folder` up to "/" lets others pass.
bool othersCanReach(const QString &folder)
{
    QString path = QDir::cleanPath(folder);
    while (true) {
        struct stat info{};
        // Passing through a folder takes its execute bit, not its read bit, and one closed
        // ancestor is enough to block the way.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
        if (path == QLatin1String("/"))
            return true;
        // Climbs one level a turn: /var/tmp, /var, then /, where the loop ends.
        path = QFileInfo(path).path();
    }
}

} // namespace

ReachableFolder::ReachableFolder(SetUserId setUserId)
{
    QStringList parents{QDir::tempPath()};
    if (QDir::tempPath() != QLatin1String("/tmp"))
        parents << QStringLiteral("/tmp");
    parents << QStringLiteral("/var/tmp");
    for (const QString &parent : parents) {
        if (!othersCanReach(parent) || (setUserId == SetUserId::Needed && !honoursSetUserId(parent)))
            continue;
        QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/mdwk-reachable-XXXXXX"));
        // mkdtemp writes the final name into pattern and makes the folder with mode 0700, which is
        // why the mode is widened afterwards.
        if (!::mkdtemp(pattern.data()))
            continue;
        ::chmod(pattern.constData(), 0755);
        m_path = QFile::decodeName(pattern);
        return;
    }
    m_why = setUserId == SetUserId::Needed
                ? QStringLiteral("no temporary folder that every user can reach honours set-user-id")
                : QStringLiteral("no temporary folder that every user can reach");
}

ReachableFolder::~ReachableFolder()
{
    removeTree(m_path);
}

QString ReachableFolder::reachableCopyOf(const QString &program, const QString &name) const
{
    if (m_path.isEmpty())
        return {};
    const QString copy = m_path + u'/' + (name.isEmpty() ? QFileInfo(program).fileName() : name);
    // link fails when the name is already taken.
    QFile::remove(copy);
    // A hard link shares the mode of the original, so it serves only if others may already execute
    // that file; changing the mode here would change the original too.
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(copy).constData()) == 0
        && (QFileInfo(program).permissions() & QFile::ExeOther))
        return copy;
    // Drops just the extra name, not the program. Left in place, it would be the original file
    // under the name the copy needs.
    QFile::remove(copy);
    return copyOf(program, name);
}

QString ReachableFolder::copyOf(const QString &program, const QString &name) const
{
    if (m_path.isEmpty())
        return {};
    const QString copy = m_path + u'/' + (name.isEmpty() ? QFileInfo(program).fileName() : name);
    QFile::remove(copy);
    // QFile::copy carries over the permissions of the source, so the mode is set explicitly.
    if (!QFile::copy(program, copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
        return {};
    return copy;
}
