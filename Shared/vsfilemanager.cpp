/*
 * Moves, copies, creates, removes and trashes files, locks them against writing, and resolves
 * wildcard paths. The changing operations try the plain call first and turn to the shared
 * authorization controller only when that fails and the caller allows it; those that replace or
 * remove something clear its lock beforehand. A lock is an extended attribute that remembers which
 * write bits were taken away, so that unlocking gives back just those. Walks through a tree do not
 * follow links met on the way, which keeps them inside the folder they were given.
 */
#include "vsfilemanager.h"

#include "filecopy.h"
#include "systemtools.h"
#include "trash.h"
#include "vsauthorization.h"
#include "vsfileoperation.h"
#include "vstask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// Its presence is the lock; its value is the removed write bits as octal text, "200" for a file of
// mode 0644.
constexpr char kLockAttribute[] = "user.mendwick.locked";

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Describes a link itself, not its target. On false, `info` holds nothing usable.
bool lstatOf(const QString &path, struct stat &info)
{
    return !path.isEmpty() && ::lstat(native(path).constData(), &info) == 0;
}

// Entries of a folder in listing order, hidden ones included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A folder itself, never a link to one.
bool isRealFolder(const QString &path)
{
    struct stat info{};
    return lstatOf(path, info) && S_ISDIR(info.st_mode);
}

// Joins with a single slash: "/a/" and "/b" give "/a/b", "/" and "b" give "/b". An absolute
// component is thus placed below the base instead of replacing it.
QString joined(const QString &base, const QString &component)
{
    if (base.isEmpty())
        return component;
    QString left = base;
    while (left.size() > 1 && left.endsWith(u'/'))
        left.chop(1);
    QString right = component;
    while (right.startsWith(u'/'))
        right.remove(0, 1);
    if (right.isEmpty())
        return left;
    return left.endsWith(u'/') ? QString(left + right) : QString(left + u'/' + right);
}

// The "like" match of the wildcard paths: "*" any run, "?" one character; case-sensitive.
bool likeMatch(QStringView pattern, QStringView text)
{
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            // After a mismatch the latest star swallows one more character and matching resumes
            // behind it. "*ab" against "aab" fails at the second "a", moves `mark` from 0 to 1 and
            // then succeeds.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest, so "log*" accepts "log".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// Clears the lock of the destination, and of every file of the tree that the item will meet there.
void unlockDestination(const QString &source, const QString &destination)
{
    if (FileCopy::itemExists(destination))
        VSFileManager::unlockFile(destination);
    // An item put into an existing folder lands there under its own name. cleanPath() drops a
    // trailing slash, with which fileName() would be empty.
    const QString inside = destination + u'/' + QFileInfo(QDir::cleanPath(source)).fileName();
    if (isRealFolder(inside))
        VSFileManager::unlockFolder(inside);
}

// Reaches the files at every depth. Folders are only walked through: their own permissions and
// attributes stay as they are.
void setFolderLock(const QString &folder, bool locked)
{
    for (const QString &entry : entriesOf(folder)) {
        const QString path = folder + u'/' + entry;
        if (isRealFolder(path))
            setFolderLock(path, locked);
        else if (locked)
            VSFileManager::lockFile(path);
        else
            VSFileManager::unlockFile(path);
    }
}

} // namespace

// The locks at the destination come off before the first attempt and are not put back when the
// move fails.
bool VSFileManager::moveFile(const QString &source, const QString &destination, bool shouldAuth)
{
    unlockDestination(source, destination);
    if (FileCopy::moveItem(source, destination))
        return true;
    return shouldAuth && VSAuthorization::sharedController().authMoveFile(source, destination);
}

bool VSFileManager::moveFile(const QString &source, const QString &destination)
{
    return moveFile(source, destination, true);
}

bool VSFileManager::copyFile(const QString &source, const QString &destination, bool shouldAuth)
{
    unlockDestination(source, destination);
    if (FileCopy::copyItem(source, destination))
        return true;
    return shouldAuth && VSAuthorization::sharedController().authCopyFile(source, destination);
}

bool VSFileManager::copyFile(const QString &source, const QString &destination)
{
    return copyFile(source, destination, true);
}

// mkpath() also makes missing parents and succeeds when the folder is already there, so calling
// this again is harmless.
bool VSFileManager::createDirectory(const QString &path, bool shouldAuth)
{
    if (!path.isEmpty() && QDir().mkpath(path))
        return true;
    return shouldAuth && VSAuthorization::sharedController().authCreateDir(path);
}

bool VSFileManager::createDirectory(const QString &path)
{
    return createDirectory(path, true);
}

bool VSFileManager::removeFile(const QString &path, bool shouldAuth)
{
    if (!FileCopy::itemExists(path))
        return false;   // nothing to remove: no reason to ask for rights
    // Must precede the removal attempt; if that fails, the item stays behind unlocked.
    unlockFile(path);
    if (FileCopy::removeItem(path))
        return true;
    return shouldAuth && VSAuthorization::sharedController().authRemoveFile(path);
}

bool VSFileManager::removeFile(const QString &path)
{
    return removeFile(path, true);
}

bool VSFileManager::trashFile(const QString &path, bool shouldAuth)
{
    // The item goes to the trash with its write bits restored and without the lock attribute.
    unlockFile(path);
    if (Trash::moveToTrash(path))
        return true;
    return shouldAuth && VSAuthorization::sharedController().authTrashFile(path);
}

bool VSFileManager::trashFile(const QString &path)
{
    return trashFile(path, true);
}

bool VSFileManager::removeFolderIfEmpty(const QString &folder)
{
    return isFolderEmpty(folder) && removeFile(folder);
}

// Rebuilds the folder part of `path` below the root: "/a/b/c.txt" under "/r" gives "/r/a/b". A
// package counts as a file, so "/a/X.app" gives "/r/a". The result is returned whether or not the
// folder could be made.
QString VSFileManager::createDirectoryStructure(const QString &path, const QString &destinationRoot)
{
    const QString relative = isDirectoryAtPath(path) && !isPackageAtPath(path) ? path : QFileInfo(path).path();
    const QString target = QDir::cleanPath(joined(destinationRoot, relative));
    if (!fileExistsAtPath(target))
        createDirectory(target);
    return target;
}

bool VSFileManager::compressFile(const QString &source, const QString &destination)
{
    // An old archive left in place would pass for the new one.
    if (FileCopy::itemExists(destination) && !Trash::moveToTrash(destination))
        return false;
    const QString ditto = SystemTools::path(QStringLiteral("ditto"));
    if (ditto.isEmpty())
        return false;
    const int status = VSTask::terminationCodeFromTask(
        ditto, {QStringLiteral("-ck"), QStringLiteral("--keepParent"), source, destination});
    // An exit code of zero is not enough; the archive must also be there.
    return status == 0 && FileCopy::itemExists(destination);
}

// `extension` must be lower case and without a dot, since only the entry's side is lowered: "log"
// finds "a.LOG", "LOG" finds nothing. A folder whose name has the extension is searched, not
// trashed.
QStringList VSFileManager::trashFilesOfType(const QString &extension, const QString &folder)
{
    QStringList trashed;
    for (const QString &entry : entriesOf(folder)) {
        const QString path = folder + u'/' + entry;
        if (isRealFolder(path)) {
            trashed += trashFilesOfType(extension, path);
        } else if (pathExtension(entry).toLower() == extension) {
            trashFile(path);
            trashed << path;
        }
    }
    return trashed;
}

void VSFileManager::lockFile(const QString &path)
{
    struct stat info{};
    if (!lstatOf(path, info) || S_ISLNK(info.st_mode))
        return;   // a link has no permissions of its own; its target may lie anywhere
    const QByteArray name = native(path);
    // Locking twice would record the already reduced bits, and unlocking would then have nothing
    // to give back.
    if (::lgetxattr(name.constData(), kLockAttribute, nullptr, 0) >= 0)
        return;
    const QByteArray writeBits = QByteArray::number(uint(info.st_mode & 0222), 8);
    // Written before the chmod because setting a "user." attribute needs write permission on the
    // file. XATTR_CREATE fails if another process has locked the file since the check, so its
    // record is not overwritten. On failure the permissions are still untouched.
    if (::lsetxattr(name.constData(), kLockAttribute, writeBits.constData(), size_t(writeBits.size()), XATTR_CREATE) != 0)
        return;
    // Mode 0664 becomes 0444; the mask 07777 keeps the set-id and sticky bits. If the change
    // fails, the attribute is taken back, or a writable file would pass for locked.
    if (::chmod(name.constData(), info.st_mode & 07777 & ~mode_t(0222)) != 0)
        ::lremovexattr(name.constData(), kLockAttribute);
}

void VSFileManager::unlockFile(const QString &path)
{
    struct stat info{};
    if (!lstatOf(path, info) || S_ISLNK(info.st_mode))
        return;
    const QByteArray name = native(path);
    char value[16] = {};
    const ssize_t length = ::lgetxattr(name.constData(), kLockAttribute, value, sizeof value - 1);
    if (length < 0)
        return;   // not locked: its permissions are its owner's business
    bool ok = false;
    // Masked so that the attribute can restore write bits only: "777" would give 222. Text that is
    // no octal number falls back to write permission for the owner.
    mode_t writeBits = mode_t(QByteArray(value, length).toUInt(&ok, 8)) & 0222;
    if (!ok)
        writeBits = S_IWUSR;
    // The reverse of locking: the bits return first, as removing the attribute needs write
    // permission. Mode 0444 with "220" becomes 0664. If the chmod fails, the attribute stays and
    // the file still counts as locked.
    if (::chmod(name.constData(), (info.st_mode & 07777) | writeBits) == 0)
        ::lremovexattr(name.constData(), kLockAttribute);
}

// Asks for the attribute's size only, so the mode plays no part: a file made read-only by other
// means is not locked in this sense.
bool VSFileManager::isFileLocked(const QString &path)
{
    return !path.isEmpty() && ::lgetxattr(native(path).constData(), kLockAttribute, nullptr, 0) >= 0;
}

void VSFileManager::lockFolder(const QString &folder)
{
    setFolderLock(folder, true);
}

void VSFileManager::unlockFolder(const QString &folder)
{
    setFolderLock(folder, false);
}

// Follows links, unlike lstatOf(): a link whose target is gone does not exist here.
bool VSFileManager::fileExistsAtPath(const QString &path)
{
    struct stat info{};
    return !path.isEmpty() && ::stat(native(path).constData(), &info) == 0;
}

bool VSFileManager::isDirectoryAtPath(const QString &path)
{
    struct stat info{};
    return !path.isEmpty() && ::stat(native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Goes by the extension alone, in any letter case, but only for folders; a flat "x.pkg" file is no
// package. The path is cleaned because pathExtension() finds nothing behind a trailing slash.
bool VSFileManager::isPackageAtPath(const QString &path)
{
    static const QStringList packageExtensions = {
        QStringLiteral("app"), QStringLiteral("appex"), QStringLiteral("bundle"), QStringLiteral("component"),
        QStringLiteral("dsym"), QStringLiteral("fcpbundle"), QStringLiteral("framework"), QStringLiteral("fxplug"),
        QStringLiteral("kext"), QStringLiteral("mdimporter"), QStringLiteral("mpkg"), QStringLiteral("pkg"),
        QStringLiteral("plugin"), QStringLiteral("prefpane"), QStringLiteral("qlgenerator"), QStringLiteral("rtfd"),
        QStringLiteral("saver"), QStringLiteral("wdgt"), QStringLiteral("xpc"),
    };
    return isDirectoryAtPath(path) && packageExtensions.contains(pathExtension(QDir::cleanPath(path)).toLower());
}

// Ignores ".DS_Store" and looks into subfolders: a tree made only of such folders counts as empty.
// A link to a folder counts as content, even when its target is empty.
bool VSFileManager::isFolderEmpty(const QString &folder)
{
    const QStringList entries = entriesOf(folder);
    for (const QString &entry : entries) {
        if (entry == QLatin1String(".DS_Store"))
            continue;
        const QString path = folder + u'/' + entry;
        if (!isRealFolder(path) || !isFolderEmpty(path))
            return false;
    }
    return true;
}

// Sums the lengths of the files below a folder, leaving out the folders' own sizes. A link adds
// its own length and is not followed, so linked loops cannot trap the recursion. What cannot be
// examined adds 0.
quint64 VSFileManager::fileSize(const QString &path)
{
    struct stat info{};
    if (!lstatOf(path, info))
        return 0;
    if (!S_ISDIR(info.st_mode))
        return quint64(info.st_size);
    quint64 total = 0;
    for (const QString &entry : entriesOf(path))
        total += fileSize(path + u'/' + entry);
    return total;
}

// Each limit belongs to the larger unit: 1023 gives "1023 B", 1024 gives "1.00 KB" and 1536 gives
// "1.50 KB". Beyond gigabytes the unit no longer changes.
QString VSFileManager::formatFileSize(double size)
{
    constexpr double kilo = 1024.0;
    if (size < kilo)
        return QString::asprintf("%0.0f B", size);
    if (size < kilo * kilo)
        return QString::asprintf("%0.2f KB", size / kilo);
    if (size < kilo * kilo * kilo)
        return QString::asprintf("%0.2f MB", size / kilo / kilo);
    return QString::asprintf("%0.2f GB", size / kilo / kilo / kilo);
}

QStringList VSFileManager::filesMatchingWildcardPath(const QString &wildcardPath, const QString &basePath)
{
    // Without a star the path is returned unchecked, so the one entry may name nothing that
    // exists. A "?" alone does not start a search.
    if (!wildcardPath.contains(u'*'))
        return {basePath.isNull() ? wildcardPath : joined(basePath, wildcardPath)};

    QStringList candidates{basePath.isNull() ? QStringLiteral("/") : basePath};
    QStringList components = wildcardPath.split(u'/', Qt::SkipEmptyParts);
    // The split drops empty parts and with them the leading slash, so the root is put back as a
    // component of its own.
    if (wildcardPath.startsWith(u'/'))
        components.prepend(QStringLiteral("/"));
    for (const QString &component : components) {
        QStringList next;
        // Resets the candidates to the root, so `basePath` has no effect on an absolute pattern
        // with a star.
        if (component == QLatin1String("/")) {
            next << QStringLiteral("/");
        } else if (component.contains(u'*')) {
            for (const QString &candidate : candidates) {
                for (const QString &entry : entriesOf(candidate)) {
                    const QString path = joined(candidate, entry);
                    // The existence test drops links whose target is gone. Entries come sorted by
                    // name, which keeps the matches of one folder in that order.
                    if (likeMatch(component, entry) && fileExistsAtPath(path))
                        next << path;
                }
            }
        } else {
            for (const QString &candidate : candidates) {
                const QString path = joined(candidate, component);
                if (fileExistsAtPath(path))
                    next << path;
            }
        }
        candidates = next;
    }
    return candidates;
}

QStringList VSFileManager::filesMatchingWildcardPath(const QString &wildcardPath)
{
    return filesMatchingWildcardPath(wildcardPath, QString());
}

// Takes the first match in the search order. Without a match the joined pattern itself comes back,
// stars included, so a result is no proof that the file exists.
QString VSFileManager::decodeWildcardPath(const QString &wildcardPath, const QString &basePath)
{
    const QStringList matches = filesMatchingWildcardPath(wildcardPath, basePath);
    return matches.isEmpty() ? joined(basePath, wildcardPath) : matches.first();
}

QString VSFileManager::validateFilename(const QString &name)
{
    if (name == QLatin1String("."))
        return QString();
    // Whole code points are needed because a letter outside the basic plane takes two QChars, and
    // neither half would count as a letter by itself.
    const QList<uint> characters = name.toUcs4();
    auto kept = [](uint c) { return QChar::isLetterOrNumber(char32_t(c)) || QChar::isMark(char32_t(c)); };
    qsizetype first = 0;
    qsizetype last = characters.size();
    // Trims from both ends whatever is not a letter, number or mark, and leaves the inside alone:
    // " .Report v2.0!" becomes "Report v2.0". A name without any such character ends up empty.
    while (first < last && !kept(characters[first]))
        ++first;
    while (last > first && !kept(characters[last - 1]))
        --last;
    QString cleaned = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData() + first), last - first);
    // Slashes within the name are dropped, not replaced: "a/b" becomes "ab".
    cleaned.remove(u'/');
    return cleaned;
}

QString VSFileManager::pathExtension(const QString &path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place marks a hidden file, not an extension: ".profile" has none, "a.tar.gz"
    // has "gz". A name that ends in a dot also yields an empty text.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

bool VSFileManager::copyFileWithProgress(const QString &source, const QString &destination, QObject *delegate,
                                         const QVariant &object, const QVariant &object2)
{
    return VSFileOperation::start(source, destination, delegate, object, object2);
}

bool VSFileManager::copyFileWithProgress(const QString &source, const QString &destination, QObject *delegate,
                                         const QVariant &object)
{
    return VSFileOperation::start(source, destination, delegate, object, QVariant());
}

void VSFileManager::cancelFileOperation(VSFileOperation *operation)
{
    if (operation)
        operation->cancel();
}

void VSFileManager::notifyFileSystemChanged(const QString &)
{
}
