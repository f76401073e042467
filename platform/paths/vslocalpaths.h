#pragma once

#include <QString>

/// The folders every program uses, in the Mac layout the system's files follow, rooted so that
/// tests never touch the real machine:
/// - user domain: under the home folder ($HOME; for a set-user-id root process, root's own home),
/// - local domain: under the local root (environment MDWK_LOCAL_ROOT, default "/"),
/// - system domain: under the system root (environment MDWK_SYSTEM_ROOT, default "/").
/// This is the only place that knows the roots. All operations are thread-safe class operations.
class VSLocalPaths
{
public:
    enum class Directory {
        Applications,
        AdminApplications,
        Library,
        Documents,
        Caches,
        ApplicationSupport,
        Desktop,
        Documentation,
    };

    /// The folder of `kind` in the user domain (true) or the local domain (false); empty when
    /// the domain has no such folder (local Documents, user Documentation).
    static QString pathForDirectory(Directory kind, bool userDomain);

    static QString libraryDirectory(bool userDomain);
    static QString prefsDirectory(bool userDomain);
    static QString logDirectory(bool userDomain);
    static QString cacheDirectory(bool userDomain);
    static QString appSupportDirectory(bool userDomain);
    static QString documentDirectory(bool userDomain);
    static QString applicationDirectory(bool userDomain);
    static QString adminApplicationDirectory(bool userDomain);
    /// The user's desktop folder as the user's folder settings name it (XDG_DESKTOP_DIR in
    /// ~/.config/user-dirs.dirs), else ~/Desktop. It may not exist yet.
    static QString desktopDirectory();
    static QString localDocumentationDirectory();
    static QString systemLibraryDirectory();
    static QString userDirectory();
    /// "~" and "~/..." with userDirectory() in place of the "~"; any other path unchanged.
    static QString expandTildeInPath(const QString &path);
    static QString username();
    /// The user's Trash: the freedesktop Trash's "files" folder ($XDG_DATA_HOME/Trash/files,
    /// by default ~/.local/share/Trash/files). Items moved there get their ".trashinfo".
    static QString trashDirectory();
    /// The user's private temporary folder (mode 0700, owned by the user), created on first use.
    /// Never a fixed name in a folder that other users can write.
    static QString tempDirectory();
    static QString uuid();
    /// A path in tempDirectory() that does not exist yet.
    static QString tempFile();

    /// The system-folder guard. Paths are compared cleaned ("." and ".." resolved, doubled and
    /// trailing slashes removed), whole and case-sensitive.
    static bool isPathSystemDirectory(const QString &path, bool exactMatch);
    static bool isPathSystemDirectory(const QString &path);
    static bool isPathOnTimeMachineVolume(const QString &path);

    /// The local and system roots in effect ("/" in production).
    static QString localRoot();
    static QString systemRoot();

    /// Overrides the roots for this process (tests); an empty text returns to the environment.
    static void setRootsForTesting(const QString &home, const QString &localRoot, const QString &systemRoot);
};
