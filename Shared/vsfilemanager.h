#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class VSFileOperation;

/// The file operations the programs share. Class operations only; no state; any thread, the
/// waiting ones block it. Operations on the same paths from several threads are not coordinated.
///
/// The changing operations first try as the user the process runs as; with `shouldAuth` (the
/// short forms pass true) a failure falls back to administrator rights through
/// VSAuthorization::sharedController(), which only starts a tool: true from a fall-back means the
/// tool was started, and a program with a user interface may ask the user for an administrator's
/// password.
///
/// The lock flag: Linux has no user-settable immutable flag. A locked item has its write bits
/// cleared and carries the extended attribute "user.mendwick.locked" (holding the bits it had);
/// unlocking gives them back. Walks through folder trees never follow links.
class VSFileManager
{
public:
    static bool moveFile(const QString &source, const QString &destination, bool shouldAuth);
    static bool moveFile(const QString &source, const QString &destination);
    static bool copyFile(const QString &source, const QString &destination, bool shouldAuth);
    static bool copyFile(const QString &source, const QString &destination);
    static bool createDirectory(const QString &path, bool shouldAuth);
    static bool createDirectory(const QString &path);
    static bool removeFile(const QString &path, bool shouldAuth);
    static bool removeFile(const QString &path);
    /// Into the user's Trash (see Trash), never over an item already there.
    static bool trashFile(const QString &path, bool shouldAuth);
    static bool trashFile(const QString &path);
    static bool removeFolderIfEmpty(const QString &folder);
    /// The folder of `path` (the path itself when it is a folder and not a package) created below
    /// `destinationRoot` when missing; returns it.
    static QString createDirectoryStructure(const QString &path, const QString &destinationRoot);
    /// Zips with ditto -ck --keepParent and waits; an existing destination goes to the Trash first.
    /// True only when ditto succeeded and the archive is there.
    static bool compressFile(const QString &source, const QString &destination);
    /// Trashes every file of the tree whose extension, in lower case, is `extension`; returns the
    /// paths it tried.
    static QStringList trashFilesOfType(const QString &extension, const QString &folder);

    static void lockFile(const QString &path);
    static void unlockFile(const QString &path);
    static bool isFileLocked(const QString &path);
    /// Every file of the tree; the folders keep their flags.
    static void lockFolder(const QString &folder);
    static void unlockFolder(const QString &folder);

    static bool fileExistsAtPath(const QString &path);
    static bool isDirectoryAtPath(const QString &path);
    /// A folder with a bundle's extension (".app", ".bundle", ".plugin", ...).
    static bool isPackageAtPath(const QString &path);
    /// No entries but ".DS_Store" files and folders that are empty by the same rule.
    static bool isFolderEmpty(const QString &folder);
    /// A file's size, or the sum over a folder tree; 0 for a missing item.
    static quint64 fileSize(const QString &path);
    /// "1023 B", "1.00 KB", "1.50 MB", "2.00 GB".
    static QString formatFileSize(double size);

    /// The paths matching a path whose components may hold "*" (any run) and, beside a "*", "?"
    /// (one character); case-sensitive. A path without "*" comes back as it is.
    static QStringList filesMatchingWildcardPath(const QString &wildcardPath, const QString &basePath);
    static QStringList filesMatchingWildcardPath(const QString &wildcardPath);
    /// The first match, or the base joined with the wildcard path.
    static QString decodeWildcardPath(const QString &wildcardPath, const QString &basePath);
    /// Strips characters other than letters, marks and digits from both ends and every "/".
    static QString validateFilename(const QString &name);

    /// The extension: after the last ".", unless that dot begins the name.
    static QString pathExtension(const QString &path);

    /// A background copy reporting to `delegate` (a QObject deriving from
    /// VSFileOperationDelegate) about once a second; see VSFileOperation. Whether it started.
    static bool copyFileWithProgress(const QString &source, const QString &destination, QObject *delegate,
                                     const QVariant &object, const QVariant &object2);
    static bool copyFileWithProgress(const QString &source, const QString &destination, QObject *delegate,
                                     const QVariant &object);
    static void cancelFileOperation(VSFileOperation *operation);
    /// Tells file browsers that the contents at `path` changed. Linux file browsers watch their
    /// folders themselves, so there is nothing to send: this does nothing.
    static void notifyFileSystemChanged(const QString &path);
};
