/*
 * Checks the folder lookups, the system-folder guard and the temporary folder of VSLocalPaths.
 * Each test builds a TempRoot before its first lookup and derives expected paths from it, because
 * the lookups read the roots in effect at the moment of the call. The desktop and guard tests run
 * tables of cases; the test for root's folders replaces environment variables and is skipped for
 * other users.
 */
#include "vslocalpaths.h"
#include "temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(VSLocalPaths, FoldersLieUnderTheirRoots)
{
    TempRoot root;
    EXPECT_EQ(VSLocalPaths::libraryDirectory(true), root.home() + QStringLiteral("/Library"));
    EXPECT_EQ(VSLocalPaths::prefsDirectory(true), root.home() + QStringLiteral("/Library/Preferences"));
    EXPECT_EQ(VSLocalPaths::libraryDirectory(false), root.localRoot() + QStringLiteral("/Library"));
    EXPECT_EQ(VSLocalPaths::cacheDirectory(false), root.localRoot() + QStringLiteral("/Library/Caches"));
    EXPECT_EQ(VSLocalPaths::applicationDirectory(false), root.localRoot() + QStringLiteral("/Applications"));
    EXPECT_EQ(VSLocalPaths::adminApplicationDirectory(true), root.home() + QStringLiteral("/Applications/Utilities"));
    EXPECT_EQ(VSLocalPaths::systemLibraryDirectory(), root.systemRoot() + QStringLiteral("/System/Library"));
    EXPECT_EQ(VSLocalPaths::trashDirectory(), root.home() + QStringLiteral("/.local/share/Trash/files"));
    EXPECT_EQ(VSLocalPaths::desktopDirectory(), root.home() + QStringLiteral("/Desktop"));
    // Documents has no local path in pathForDirectory, so the answer is empty and not a path under
    // the local root.
    EXPECT_TRUE(VSLocalPaths::documentDirectory(false).isEmpty());
    EXPECT_FALSE(VSLocalPaths::username().isEmpty());
}

TEST(VSLocalPaths, TheDesktopIsWhereTheUsersFolderSettingsPutIt)
{
    const struct
    {
        const char *name;
        QByteArray settings;   // user-dirs.dirs; empty: no file
        QString desktop;       // below the home folder, or absolute when it begins with "/"
    } cases[] = {
        {"no settings", {}, QStringLiteral("Desktop")},
        {"a translated name", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         QStringLiteral("Schreibtisch")},
        {"a name with a quote in it", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", QStringLiteral("My \"Desk\"")},
        {"an absolute path", "XDG_DESKTOP_DIR=\"/srv/desks/edit\"\n", QStringLiteral("/srv/desks/edit")},
        {"the home folder itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", QString()},
        {"another variable only", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", QStringLiteral("Desktop")},
        {"a relative path is not taken", "XDG_DESKTOP_DIR=\"Desk\"\n", QStringLiteral("Desktop")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so that each case has a home folder of its own and writes its
        // settings there.
        TempRoot root;
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(root.home() + QStringLiteral("/.config")));
            QFile file(root.home() + QStringLiteral("/.config/user-dirs.dirs"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.settings);
        }
        // "$HOME/Schreibtisch" loses its first five characters and the rest is appended to the
        // home folder. "$HOME/" leaves only a slash, which cleaning removes, so the empty entry in
        // the table stands for the home folder without a trailing slash.
        const QString expected = c.desktop.startsWith(u'/') ? c.desktop
                                 : c.desktop.isEmpty()      ? root.home()
                                                            : root.home() + u'/' + c.desktop;
        EXPECT_EQ(VSLocalPaths::desktopDirectory(), expected);
    }
}

TEST(VSLocalPaths, RootsUserFoldersAreRootsOwnEvenWithTheCallersHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempRoot root;
    const passwd *entry = ::getpwuid(0);
    ASSERT_NE(entry, nullptr);
    // Copied at once: getpwuid may reuse its storage, and userDirectory() calls it again below.
    const QString rootsHome = QString::fromLocal8Bit(entry->pw_dir);
    // What "su" without "-" leaves: the invoking user's home and data folder.
    const QString callers = root.path() + QStringLiteral("/alice");
    QDir().mkpath(callers + QStringLiteral("/.local/share"));
    // Any owner other than root makes userDirectory() turn this home down. Only the folder that
    // $HOME names is examined, so the folders below it can stay root's. Giving a folder away needs
    // root, hence the skip above.
    ASSERT_EQ(::chown(QFile::encodeName(callers).constData(), 65534, 65534), 0);
    qputenv("HOME", QFile::encodeName(callers));
    qputenv("XDG_DATA_HOME", QFile::encodeName(callers + QStringLiteral("/.local/share")));
    EXPECT_EQ(VSLocalPaths::userDirectory(), rootsHome);
    EXPECT_EQ(VSLocalPaths::prefsDirectory(true), rootsHome + QStringLiteral("/Library/Preferences"));
    // $XDG_DATA_HOME is set and absolute here, yet it does not lie below root's home, so the
    // default inside that home is used.
    EXPECT_EQ(VSLocalPaths::trashDirectory(), rootsHome + QStringLiteral("/.local/share/Trash/files"));

    // A home of root's own is root's home, with its data folder inside it.
    qputenv("HOME", QFile::encodeName(root.home()));
    // The data folder now begins with the accepted home plus a slash, which is the condition for
    // root to use it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.home() + QStringLiteral("/data")));
    EXPECT_EQ(VSLocalPaths::userDirectory(), root.home());
    EXPECT_EQ(VSLocalPaths::trashDirectory(), root.home() + QStringLiteral("/data/Trash/files"));
}

TEST(VSLocalPaths, TheGuardRefusesEverySpellingOfAGuardedFolder)
{
    TempRoot root;
    const QString apps = VSLocalPaths::applicationDirectory(false);
    const QString userPrefs = VSLocalPaths::prefsDirectory(true);
    // With exact set, only "/" and the listed folders match after cleaning. Without it, a few
    // prefixes are compared as plain text too, so "/usr/local" changes from false to true, and
    // "/variety" matches through "/var". "/a" is turned down by its length before the list is
    // consulted.
    const struct { QString path; bool exact; bool expected; } cases[] = {
        {QStringLiteral("/"), true, true},
        {QStringLiteral("/"), false, true},
        {QStringLiteral("//"), true, true},
        {QStringLiteral("/."), true, true},
        {QStringLiteral("/a"), false, false},
        {QString(), false, false},
        {apps, true, true},
        {apps + u'/', true, true},
        {apps + QStringLiteral("//"), true, true},
        {apps + QStringLiteral("/./"), true, true},
        {apps + QStringLiteral("/Motion.app/.."), true, true},
        {root.localRoot() + QStringLiteral("//Applications"), true, true},
        {apps.toLower(), true, false},
        {VSLocalPaths::adminApplicationDirectory(false) + QStringLiteral("/Disk Utility.app"), true, false},
        {userPrefs, true, true},
        {userPrefs + QStringLiteral("/com.vellastone.global.plist"), true, false},
        {VSLocalPaths::userDirectory(), true, true},
        {VSLocalPaths::systemLibraryDirectory(), true, true},
        {VSLocalPaths::localDocumentationDirectory(), true, true},
        {root.localRoot() + QStringLiteral("/Volumes"), true, true},
        {root.localRoot() + QStringLiteral("/Volumes/Media"), true, false},
        {root.localRoot() + QStringLiteral("/Users/Shared/"), true, true},
        {QStringLiteral("/usr"), true, true},
        {QStringLiteral("/usr/"), true, true},
        {QStringLiteral("/usr/bin/.."), true, true},
        {QStringLiteral("/etc"), true, true},
        {QStringLiteral("/var/./"), true, true},
        {QStringLiteral("/boot"), true, true},
        {QStringLiteral("/usr/local"), true, false},
        {QStringLiteral("/usr/local"), false, true},
        {QStringLiteral("/variety"), true, false},
        {QStringLiteral("/variety"), false, true},
        {QStringLiteral("/System/Library/Extensions"), false, true},
        {QStringLiteral("/srv/media"), false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VSLocalPaths::isPathSystemDirectory(c.path, c.exact), c.expected)
            << c.path.toStdString() << " exact=" << c.exact;
    }
}

TEST(VSLocalPaths, TheTemporaryFolderIsPrivateAndTempFilesAreUnique)
{
    TempRoot root;
    const QString temp = VSLocalPaths::tempDirectory();
    // lstat describes a link itself, so a link at this place would fail the folder check below
    // instead of passing for its target.
    struct stat info{};
    ASSERT_EQ(::lstat(QFile::encodeName(temp).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    // Masks the group and other bits: 0700 leaves 0, while 0755 would leave 055.
    EXPECT_EQ(info.st_mode & 077, 0u);

    QSet<QString> names;
    // tempFile() only composes a name and creates nothing, so each path must still be free. A
    // repeated name would leave the set smaller than the number of rounds.
    for (int i = 0; i < 100; ++i) {
        const QString file = VSLocalPaths::tempFile();
        EXPECT_TRUE(file.startsWith(temp + u'/'));
        EXPECT_FALSE(QFileInfo::exists(file));
        names.insert(file);
    }
    EXPECT_EQ(names.size(), 100);
}

TEST(VSLocalPaths, AFolderOthersCanReachIsNeverTheTemporaryFolder)
{
    TempRoot root;
    const QString usual = root.home() + QStringLiteral("/Library/Caches/TemporaryItems");
    const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    // Creates only the parent, leaving the last component free for the link.
    QDir().mkpath(QFileInfo(usual).path());
    // The link leads to an existing folder, so tempDirectory() does not try to create one there.
    // Its lstat check then sees a link instead of a folder and moves on to the next candidate.
    ASSERT_TRUE(QFile::link(elsewhere, usual));   // a planted link

    const QString temp = VSLocalPaths::tempDirectory();
    // Which candidate follows depends on $XDG_RUNTIME_DIR, so the test asks only for a different
    // folder with private permissions.
    EXPECT_NE(temp, usual);
    struct stat info{};
    ASSERT_EQ(::lstat(QFile::encodeName(temp).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    // The folder need not lie under the TempRoot, so it is removed here. A later tempDirectory()
    // call checks its remembered fallback again and makes a new one if it is gone.
    QDir(temp).removeRecursively();
}

TEST(VSLocalPaths, TimeMachineVolumes)
{
    TempRoot root;
    const QString volumes = root.localRoot() + QStringLiteral("/Volumes");
    // The backup folder must be a whole component below the local "Volumes" folder. The second
    // path has a longer name that merely begins the same way, the third has the right name in
    // another place.
    EXPECT_TRUE(VSLocalPaths::isPathOnTimeMachineVolume(volumes + QStringLiteral("/TM/Backups.backupdb/mac")));
    EXPECT_FALSE(VSLocalPaths::isPathOnTimeMachineVolume(volumes + QStringLiteral("/TM/Backups.backupdb2")));
    EXPECT_FALSE(VSLocalPaths::isPathOnTimeMachineVolume(QStringLiteral("/data/Backups.backupdb")));
}
