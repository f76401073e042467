#include "vslocalpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_rootsMutex;
QString g_homeOverride;
QString g_localOverride;
QString g_systemOverride;

QString overrideOr(const QString &override, const char *variable, const QString &fallback)
{
    {
        QMutexLocker lock(&g_rootsMutex);
        if (!override.isEmpty())
            return override;
    }
    const QString fromEnvironment = qEnvironmentVariable(variable);
    return fromEnvironment.isEmpty() ? fallback : fromEnvironment;
}

QString rooted(const QString &root, const QString &path)
{
    if (root.isEmpty() || root == QLatin1String("/"))
        return path;
    return QDir::cleanPath(root + path);
}

QString passwdHome(uid_t uid)
{
    if (const passwd *entry = getpwuid(uid); entry && entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QStringLiteral("/");
}

// The guarded folders, in the order the guard checks them.
QStringList systemDirectoryList()
{
    using D = VSLocalPaths::Directory;
    QStringList list;
    for (const D kind : {D::Applications, D::AdminApplications, D::Documents, D::Library}) {
        list << VSLocalPaths::pathForDirectory(kind, true) << VSLocalPaths::pathForDirectory(kind, false);
    }
    list << VSLocalPaths::prefsDirectory(true) << VSLocalPaths::prefsDirectory(false);
    for (const D kind : {D::Caches, D::ApplicationSupport})
        list << VSLocalPaths::pathForDirectory(kind, true) << VSLocalPaths::pathForDirectory(kind, false);
    list << VSLocalPaths::desktopDirectory() << VSLocalPaths::userDirectory()
         << VSLocalPaths::systemLibraryDirectory() << VSLocalPaths::localDocumentationDirectory()
         << rooted(VSLocalPaths::localRoot(), QStringLiteral("/Users/Shared"))
         << rooted(VSLocalPaths::localRoot(), QStringLiteral("/Volumes"));
    // The top-level folders of the Linux system itself, whatever the roots.
    for (const char *top : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/boot", "/dev", "/proc", "/sys", "/var"})
        list << QString::fromLatin1(top);
    list.removeAll(QString());
    return list;
}

/// The desktop folder the user's folder settings name (XDG_DESKTOP_DIR in "user-dirs.dirs" of
/// the configuration folder: "$HOME/..." or an absolute path), else "Desktop" in `home`. The
/// configuration folder is $XDG_CONFIG_HOME only when `home` is the process's own $HOME (a root
/// process with another user's home never reads that user's settings), else `home`/.config.
QString xdgDesktopFolder(const QString &home)
{
    const QString fallback = home + QStringLiteral("/Desktop");
    QString config = home + QStringLiteral("/.config");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configHome) && QDir::cleanPath(qEnvironmentVariable("HOME")) == home)
        config = QDir::cleanPath(configHome);
    QFile settings(config + QStringLiteral("/user-dirs.dirs"));
    if (!settings.open(QIODevice::ReadOnly | QIODevice::Text))
        return fallback;
    QString found;
    while (!settings.atEnd() && settings.pos() < 64 * 1024) {
        const QString line = QString::fromUtf8(settings.readLine(4096)).trimmed();
        static const QString kKey = QStringLiteral("XDG_DESKTOP_DIR=");
        if (!line.startsWith(kKey))
            continue;
        QString value = line.mid(kKey.size());
        if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
            continue;
        value = value.mid(1, value.size() - 2);
        QString unescaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value.at(i) == u'\\' && i + 1 < value.size())
                ++i;
            unescaped += value.at(i);
        }
        if (unescaped == QLatin1String("$HOME") || unescaped.startsWith(QLatin1String("$HOME/")))
            found = home + unescaped.mid(5);
        else if (unescaped.startsWith(u'/'))
            found = unescaped;
    }
    return found.isEmpty() ? fallback : QDir::cleanPath(found);
}

/// Whether `path` exists (a link at its place is followed: $HOME may be one) and is owned by a
/// user other than this process's.
bool belongsToAnotherUser(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid != ::geteuid();
}

bool isPrivateFolderOfMine(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

QString VSLocalPaths::userDirectory()
{
    // A set-user-id root process keeps the caller's $HOME; its user folders are root's own.
    if (::geteuid() == 0 && ::getuid() != 0)
        return passwdHome(0);
    const QString home = overrideOr(g_homeOverride, "HOME", QString());
    // Root after "su" without "-" (or "sudo -E") still has the invoking user's $HOME: what root
    // writes to its user folders must not land in that user's home, where the user could read or
    // replace it.
    if (::geteuid() == 0 && !home.isEmpty() && belongsToAnotherUser(home))
        return passwdHome(0);
    return home.isEmpty() ? passwdHome(::geteuid()) : QDir::cleanPath(home);
}

QString VSLocalPaths::expandTildeInPath(const QString &path)
{
    if (path == QLatin1String("~"))
        return userDirectory();
    if (path.startsWith(QLatin1String("~/")))
        return userDirectory() + path.mid(1);
    return path;
}

QString VSLocalPaths::localRoot()
{
    return overrideOr(g_localOverride, "MDWK_LOCAL_ROOT", QStringLiteral("/"));
}

QString VSLocalPaths::systemRoot()
{
    return overrideOr(g_systemOverride, "MDWK_SYSTEM_ROOT", QStringLiteral("/"));
}

void VSLocalPaths::setRootsForTesting(const QString &home, const QString &localRoot, const QString &systemRoot)
{
    QMutexLocker lock(&g_rootsMutex);
    g_homeOverride = home;
    g_localOverride = localRoot;
    g_systemOverride = systemRoot;
}

QString VSLocalPaths::pathForDirectory(Directory kind, bool userDomain)
{
    const QString home = userDomain ? userDirectory() : QString();
    const QString local = localRoot();
    auto in = [&](const char *userPath, const char *localPath) -> QString {
        if (userDomain)
            return userPath ? home + QLatin1String(userPath) : QString();
        return localPath ? rooted(local, QLatin1String(localPath)) : QString();
    };
    switch (kind) {
    case Directory::Applications:
        return in("/Applications", "/Applications");
    case Directory::AdminApplications:
        return in("/Applications/Utilities", "/Applications/Utilities");
    case Directory::Library:
        return in("/Library", "/Library");
    case Directory::Documents:
        return in("/Documents", nullptr);
    case Directory::Caches:
        return in("/Library/Caches", "/Library/Caches");
    case Directory::ApplicationSupport:
        return in("/Library/Application Support", "/Library/Application Support");
    case Directory::Desktop:
        return userDomain ? xdgDesktopFolder(home) : QString();
    case Directory::Documentation:
        return in(nullptr, "/Library/Documentation");
    }
    return {};
}

QString VSLocalPaths::libraryDirectory(bool userDomain)
{
    return pathForDirectory(Directory::Library, userDomain);
}

QString VSLocalPaths::prefsDirectory(bool userDomain)
{
    return libraryDirectory(userDomain) + QStringLiteral("/Preferences");
}

QString VSLocalPaths::logDirectory(bool userDomain)
{
    return libraryDirectory(userDomain) + QStringLiteral("/Logs");
}

QString VSLocalPaths::cacheDirectory(bool userDomain)
{
    return pathForDirectory(Directory::Caches, userDomain);
}

QString VSLocalPaths::appSupportDirectory(bool userDomain)
{
    return pathForDirectory(Directory::ApplicationSupport, userDomain);
}

QString VSLocalPaths::documentDirectory(bool userDomain)
{
    return pathForDirectory(Directory::Documents, userDomain);
}

QString VSLocalPaths::applicationDirectory(bool userDomain)
{
    return pathForDirectory(Directory::Applications, userDomain);
}

QString VSLocalPaths::adminApplicationDirectory(bool userDomain)
{
    return pathForDirectory(Directory::AdminApplications, userDomain);
}

QString VSLocalPaths::desktopDirectory()
{
    return pathForDirectory(Directory::Desktop, true);
}

QString VSLocalPaths::localDocumentationDirectory()
{
    return pathForDirectory(Directory::Documentation, false);
}

QString VSLocalPaths::systemLibraryDirectory()
{
    return rooted(systemRoot(), QStringLiteral("/System/Library"));
}

QString VSLocalPaths::username()
{
    if (const passwd *entry = getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString VSLocalPaths::trashDirectory()
{
    // The Linux desktop's Trash (freedesktop), so that users see and restore what was trashed.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // Root honours $XDG_DATA_HOME only inside its own home: after "su" it is the caller's.
    const QString home = userDirectory();
    const bool callersData = ::geteuid() == 0 && (::getuid() != 0 || !QDir::cleanPath(dataHome).startsWith(home + u'/'));
    if (dataHome.startsWith(u'/') && !callersData)
        return QDir::cleanPath(dataHome) + QStringLiteral("/Trash/files");
    return home + QStringLiteral("/.local/share/Trash/files");
}

QString VSLocalPaths::tempDirectory()
{
    static QMutex mutex;
    static QString fallback;   // a private folder of this process when no shared one is safe
    QMutexLocker lock(&mutex);

    auto privateFolder = [](const QString &path) {
        if (!QFileInfo::exists(path)) {
            QDir().mkpath(QFileInfo(path).path());
            ::mkdir(QFile::encodeName(path).constData(), 0700);
        }
        return isPrivateFolderOfMine(path);
    };
    const QString path = cacheDirectory(true) + QStringLiteral("/TemporaryItems");
    if (privateFolder(path))
        return path;
    // The session's runtime folder is private to the user as well; every process of the user
    // then still shares one temporary folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && isPrivateFolderOfMine(runtime)
        && privateFolder(runtime + QStringLiteral("/mendwick-tmp")))
        return runtime + QStringLiteral("/mendwick-tmp");

    // Someone else's folder, a link, or loose permissions: never use it.
    if (fallback.isEmpty() || !isPrivateFolderOfMine(fallback)) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/mdwk-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            fallback = QFile::decodeName(pattern);
    }
    return fallback;
}

QString VSLocalPaths::uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString VSLocalPaths::tempFile()
{
    return tempDirectory() + u'/' + uuid();
}

bool VSLocalPaths::isPathSystemDirectory(const QString &path, bool exactMatch)
{
    if (path.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == QLatin1String("/"))
        return true;
    if (cleaned.size() < 3)
        return false;
    if (systemDirectoryList().contains(cleaned))
        return true;
    if (exactMatch)
        return false;
    for (const char *prefix : {"/usr", "/var", "/private/var", "/System"}) {
        if (cleaned.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool VSLocalPaths::isPathSystemDirectory(const QString &path)
{
    return isPathSystemDirectory(path, false);
}

bool VSLocalPaths::isPathOnTimeMachineVolume(const QString &path)
{
    const QString volumes = rooted(localRoot(), QStringLiteral("/Volumes")) + u'/';
    if (!path.startsWith(volumes))
        return false;
    return path.split(u'/').contains(QStringLiteral("Backups.backupdb"));
}
