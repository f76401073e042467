/*
 * Tests the file operations on real trees built in a TempRoot, from emptiness, locking and
 * trashing to wildcards, copying, mirroring and zipping, and the texts for sizes and names without
 * one. Symbolic links that point out of a tree appear in several tests, because an operation that
 * followed one would touch files it was not given. Small helpers read modes and list the Trash, so
 * the tests can check what happened on disk besides the returned values.
 */
#include "vsfilemanager.h"

#include "vsauthorization.h"
#include "vslocalpaths.h"
#include "temproot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission bits; a path that cannot be read gives 0, which no file in these tests is given as
// its mode.
mode_t modeOf(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void setMode(const QString &path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

QStringList trashed()
{
    return QDir(VSLocalPaths::trashDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(VSFileManager, FormatsSizesInTheLargestFittingUnit)
{
    // Below 1024 the number has no decimals; above, 1536 / 1024 gives 1.50 KB. GB is the largest
    // unit, so 5.5 * 1024 GB reads 5632.00 GB.
    const struct { double size; const char *expected; } cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.00 KB"}, {1536, "1.50 KB"},
        {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}, {5.5 * 1099511627776.0, "5632.00 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VSFileManager::formatFileSize(c.size), QString::fromLatin1(c.expected)) << c.size;
}

TEST(VSFileManager, CleansFileNames)
{
    // Leading dots go, while abc.txt keeps its own, and slashes vanish without a substitute. "."
    // and ".." leave nothing, so a caller must expect an empty name. The letter e with a separate
    // accent comes back in the same two code points and is not composed.
    const struct { const char *name; const char *expected; } cases[] = {
        {".profile", "profile"}, {"-My/Name-", "MyName"}, {".", ""}, {"..", ""},
        {"  Ünïcode – Näme!! ", "Ünïcode – Näme"}, {"e\u0301", "e\u0301"}, {"a/b/c.txt", "abc.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VSFileManager::validateFilename(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(VSFileManager, EmptinessIgnoresDesktopFilesAndEmptyFolders)
{
    TempRoot root;
    const QString outside = QFileInfo(root.writeFile(QStringLiteral("outside/file"), "x")).path();
    const struct { const char *name; QStringList files; QStringList folders; QString link; bool empty; } cases[] = {
        {"nothing", {}, {}, {}, true},
        {"desktop file and empty folder", {QStringLiteral(".DS_Store"), QStringLiteral("sub/.DS_Store")}, {QStringLiteral("sub/deeper")}, {}, true},
        {"a small file deep down", {QStringLiteral(".DS_Store"), QStringLiteral("sub/deeper/x")}, {}, {}, false},
        {"a hidden file", {QStringLiteral(".hidden")}, {}, {}, false},
        {"a link to a full folder", {}, {}, outside, false},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.path() + QStringLiteral("/case%1").arg(++round);
        QDir().mkpath(folder);
        for (const QString &file : c.files)
            root.writeFile(QDir(root.path()).relativeFilePath(folder + u'/' + file), "x");
        for (const QString &sub : c.folders)
            QDir().mkpath(folder + u'/' + sub);
        if (!c.link.isEmpty())
            QFile::link(c.link, folder + QStringLiteral("/link"));
        // Checked before the removal, which deletes the folder; the two must agree, and a full
        // folder has to stay.
        EXPECT_EQ(VSFileManager::isFolderEmpty(folder), c.empty);
        EXPECT_EQ(VSFileManager::removeFolderIfEmpty(folder), c.empty);
        EXPECT_EQ(QFileInfo::exists(folder), !c.empty);
    }
    EXPECT_TRUE(VSFileManager::isFolderEmpty(root.path() + QStringLiteral("/missing")));
    // Neither the check nor the removal may reach through the link.
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/file")));
}

TEST(VSFileManager, LocksFilesOfATreeButNeverFoldersOrLinkTargets)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/tree");
    const QString writable = root.writeFile(QStringLiteral("tree/a.txt"), "a");
    const QString readOnly = root.writeFile(QStringLiteral("tree/sub/b.txt"), "b");
    // The two modes differ so that the lock has to remember them: 0664 becomes 0444 while locked
    // and comes back, and 0444 looks the same before and after, so the bits alone cannot tell
    // whether a file is locked.
    setMode(writable, 0664);
    setMode(readOnly, 0444);
    const QString outside = root.writeFile(QStringLiteral("outside.txt"), "o");
    QFile::link(outside, folder + QStringLiteral("/sub/link"));
    const mode_t folderMode = modeOf(folder + QStringLiteral("/sub"));

    VSFileManager::lockFolder(folder);
    EXPECT_TRUE(VSFileManager::isFileLocked(writable));
    EXPECT_TRUE(VSFileManager::isFileLocked(readOnly));
    EXPECT_EQ(modeOf(writable), 0444u);
    EXPECT_FALSE(VSFileManager::isFileLocked(folder));
    EXPECT_FALSE(VSFileManager::isFileLocked(folder + QStringLiteral("/sub")));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/sub")), folderMode);
    EXPECT_FALSE(VSFileManager::isFileLocked(outside));
    EXPECT_EQ(modeOf(outside) & 0200, 0200u) << "the link's target outside the tree is not touched";

    VSFileManager::unlockFolder(folder);
    EXPECT_FALSE(VSFileManager::isFileLocked(writable));
    EXPECT_EQ(modeOf(writable), 0664u) << "unlocking gives back the bits the file had";
    EXPECT_EQ(modeOf(readOnly), 0444u);

    VSFileManager::unlockFile(readOnly);
    EXPECT_EQ(modeOf(readOnly), 0444u) << "unlocking an unlocked file changes nothing";
    VSFileManager::lockFile(writable);
    EXPECT_TRUE(VSFileManager::trashFile(writable, false));
    const QString inTrash = VSLocalPaths::trashDirectory() + QStringLiteral("/a.txt");
    EXPECT_FALSE(VSFileManager::isFileLocked(inTrash)) << "trashing unlocks first";
    EXPECT_FALSE(VSFileManager::isFileLocked(root.path() + QStringLiteral("/missing")));
}

TEST(VSFileManager, TrashesFilesOfOneExtensionThroughoutATree)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/logs");
    // A.LOG matches "log" whatever its case, and the search goes into the package. The file named
    // .log has a leading dot but no extension, and d.log can be reached only through the link.
    const QString upper = root.writeFile(QStringLiteral("logs/A.LOG"), "a");
    const QString inPackage = root.writeFile(QStringLiteral("logs/Tool.bundle/Contents/b.log"), "b");
    const QString other = root.writeFile(QStringLiteral("logs/c.txt"), "c");
    const QString hidden = root.writeFile(QStringLiteral("logs/.log"), "not an extension");
    const QString elsewhere = root.writeFile(QStringLiteral("elsewhere/d.log"), "d");
    QFile::link(QFileInfo(elsewhere).path(), folder + QStringLiteral("/linked"));

    QStringList result = VSFileManager::trashFilesOfType(QStringLiteral("log"), folder);
    // Sorted, as the test does not rely on the order in which the tree is walked. The list holds
    // the old paths, not those in the Trash.
    result.sort();
    EXPECT_EQ(result, (QStringList{upper, inPackage}));
    EXPECT_EQ(trashed(), (QStringList{QStringLiteral("A.LOG"), QStringLiteral("b.log")}));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(hidden));
    EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "links to folders are not followed";
    EXPECT_TRUE(VSFileManager::trashFilesOfType(QStringLiteral("log"), root.path() + QStringLiteral("/missing")).isEmpty());
}

TEST(VSFileManager, ExpandsWildcardPaths)
{
    TempRoot root;
    const QString logs = root.path() + QStringLiteral("/Library/Logs");
    for (const char *name : {"a.log", "b.log", "c.txt", "ab.log"})
        root.writeFile(QStringLiteral("Library/Logs/") + QString::fromLatin1(name), "x");
    root.writeFile(QStringLiteral("Library/Logs/Sub1/x.log"), "x");
    root.writeFile(QStringLiteral("Library/Logs/Sub2/x.log"), "x");
    // The link's target does not exist, and *.log below leaves it out.
    QFile::link(root.path() + QStringLiteral("/nowhere"), logs + QStringLiteral("/dangling.log"));

    // A ? stands for one character, so ?.log* takes a.log and b.log but not ab.log. Wildcards work
    // in folder names too, as Sub* shows. A relative pattern without wildcards comes back with the
    // base, if there is one, in front, though no such file exists.
    const struct { const char *name; QString pattern; QString base; QStringList expected; } cases[] = {
        {"absolute", logs + QStringLiteral("/*.log"), QString(),
         {logs + QStringLiteral("/a.log"), logs + QStringLiteral("/ab.log"), logs + QStringLiteral("/b.log")}},
        {"relative to a base", QStringLiteral("Library/Logs/?.log*"), root.path(),
         {logs + QStringLiteral("/a.log"), logs + QStringLiteral("/b.log")}},
        {"case matters", QStringLiteral("Library/Logs/*.LOG"), root.path(), {}},
        {"in every folder", QStringLiteral("Library/Logs/Sub*/x.log"), root.path(),
         {logs + QStringLiteral("/Sub1/x.log"), logs + QStringLiteral("/Sub2/x.log")}},
        {"absolute pattern ignores the base", logs + QStringLiteral("/c*"), QStringLiteral("/elsewhere"), {logs + QStringLiteral("/c.txt")}},
        {"no wildcard comes back as it is", QStringLiteral("Library/none.txt"), root.path(),
         {root.path() + QStringLiteral("/Library/none.txt")}},
        {"no wildcard, no base", QStringLiteral("relative/none"), QString(), {QStringLiteral("relative/none")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList matches = VSFileManager::filesMatchingWildcardPath(c.pattern, c.base);
        matches.sort();
        EXPECT_EQ(matches, c.expected);
    }
    // c.txt is the single match, so the result does not hang on the order. With no match the
    // pattern itself comes back behind the base, and a caller has to expect a path with a * in it.
    EXPECT_EQ(VSFileManager::decodeWildcardPath(QStringLiteral("Library/Logs/*.txt"), root.path()), logs + QStringLiteral("/c.txt"));
    EXPECT_EQ(VSFileManager::decodeWildcardPath(QStringLiteral("Library/*.none"), root.path()),
              root.path() + QStringLiteral("/Library/*.none"));
}

TEST(VSFileManager, CopiesMovesAndRemovesTreesAsTheUser)
{
    TempRoot root;
    const QString source = root.path() + QStringLiteral("/src");
    const QString tool = root.writeFile(QStringLiteral("src/bin/tool"), "#!/bin/sh\n");
    setMode(tool, 0750);
    // A date far in the past cannot be mistaken for the time of the copy; the block below closes
    // the file before the tree is copied.
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
    {
        QFile file(tool);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(old, QFileDevice::FileModificationTime);
    }
    // The link is relative, so a copy that keeps it as a link points to its own bin/tool and not
    // back into the source.
    QFile::link(QStringLiteral("bin/tool"), source + QStringLiteral("/current"));

    const QString copy = root.path() + QStringLiteral("/copy");
    ASSERT_TRUE(VSFileManager::copyFile(source, copy, false));
    EXPECT_EQ(TempRoot::readFile(copy + QStringLiteral("/bin/tool")), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(copy + QStringLiteral("/bin/tool")), 0750u);
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/bin/tool")).lastModified(), old);
    EXPECT_EQ(QFile::symLinkTarget(copy + QStringLiteral("/current")), copy + QStringLiteral("/bin/tool"));
    EXPECT_EQ(VSFileManager::fileSize(copy), VSFileManager::fileSize(source));

    EXPECT_FALSE(VSFileManager::copyFile(source, copy, false)) << "an existing destination is never replaced";
    EXPECT_FALSE(VSFileManager::moveFile(tool, copy + QStringLiteral("/bin/tool"), false));
    EXPECT_TRUE(QFileInfo::exists(tool));

    const QString moved = root.path() + QStringLiteral("/moved");
    EXPECT_TRUE(VSFileManager::moveFile(copy, moved, false));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(VSFileManager::removeFile(moved, false));
    EXPECT_FALSE(QFileInfo::exists(moved));
    // Already gone: removing a missing path is reported as a failure.
    EXPECT_FALSE(VSFileManager::removeFile(moved, false));
    EXPECT_TRUE(VSFileManager::createDirectory(root.path() + QStringLiteral("/new/deep/folder"), false));
    EXPECT_TRUE(VSFileManager::isDirectoryAtPath(root.path() + QStringLiteral("/new/deep/folder")));
}

TEST(VSFileManager, SizesCountFilesOnceAndLinksAsLinks)
{
    TempRoot root;
    root.writeFile(QStringLiteral("tree/a"), QByteArray(1000, 'a'));
    root.writeFile(QStringLiteral("tree/sub/b"), QByteArray(24, 'b'));
    const QString big = root.writeFile(QStringLiteral("big"), QByteArray(100000, 'c'));
    QFile::link(big, root.path() + QStringLiteral("/tree/link"));
    // 1000 + 24 bytes of files, plus the link itself, whose size is the length of the path it
    // holds; the 100000 bytes behind it are not counted.
    EXPECT_EQ(VSFileManager::fileSize(root.path() + QStringLiteral("/tree")), 1024u + quint64(big.toUtf8().size()));
    EXPECT_EQ(VSFileManager::fileSize(big), 100000u);
    EXPECT_EQ(VSFileManager::fileSize(root.path() + QStringLiteral("/missing")), 0u);
}

TEST(VSFileManager, MirrorsFoldersBelowARoot)
{
    TempRoot root;
    const QString folder = QFileInfo(root.writeFile(QStringLiteral("A/B/file.txt"), "x")).path();
    QDir().mkpath(root.path() + QStringLiteral("/A/Tool.app/Contents"));
    const QString mirror = root.path() + QStringLiteral("/mirror");
    // The whole absolute path is rebuilt below the mirror. For a file that means its folder, and a
    // package counts as a file, so Tool.app leads to A. The second case meets folders that the
    // first has made, which must not be an error.
    const struct { QString path; QString expected; } cases[] = {
        {folder, mirror + folder},
        {folder + QStringLiteral("/file.txt"), mirror + folder},
        {root.path() + QStringLiteral("/A/Tool.app"), mirror + root.path() + QStringLiteral("/A")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VSFileManager::createDirectoryStructure(c.path, mirror), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
    }
    EXPECT_TRUE(VSFileManager::isPackageAtPath(root.path() + QStringLiteral("/A/Tool.app")));
    EXPECT_FALSE(VSFileManager::isPackageAtPath(folder));
}

TEST(VSFileManager, CompressingTrashesAnOldArchiveAndReportsOnlyARealOne)
{
    TempRoot root;
    const QString source = QFileInfo(root.writeFile(QStringLiteral("Logs/agent.log"), "log")).path();
    const QString zip = root.writeFile(QStringLiteral("Logs.zip"), "old archive");
    // The old archive has to make room first, as its text in the Trash shows below; a zip file
    // starts with the letters PK.
    ASSERT_TRUE(VSFileManager::compressFile(source, zip));
    EXPECT_TRUE(TempRoot::readFile(zip).startsWith("PK"));
    EXPECT_EQ(TempRoot::readFile(VSLocalPaths::trashDirectory() + QStringLiteral("/Logs.zip")), "old archive");

    EXPECT_FALSE(VSFileManager::compressFile(root.path() + QStringLiteral("/missing"), zip));
    EXPECT_FALSE(QFileInfo::exists(zip)) << "the previous archive went to the Trash; none was made";
}

TEST(VSFileManager, FailuresFallBackToAdministratorRights)
{
    if (!VSAuthorization::runsAsRoot())
        GTEST_SKIP() << "without rights the fall-back would ask for a password";
    TempRoot root;
    const QString source = root.writeFile(QStringLiteral("new.txt"), "new");
    const QString target = root.writeFile(QStringLiteral("target.txt"), "old");
    // Passing false switches the fall-back off, so the plain copy fails on the existing target.
    EXPECT_FALSE(VSFileManager::copyFile(source, target, false));
    EXPECT_EQ(TempRoot::readFile(target), "old");
    // The result true only says that the command was started, so the content is polled. The last
    // wait lets the child end before the test returns and root is destroyed.
    EXPECT_TRUE(VSFileManager::copyFile(source, target)) << "cp -f was started";
    EXPECT_TRUE(TempRoot::waitUntil([&] { return TempRoot::readFile(target) == "new"; }));
    EXPECT_TRUE(TempRoot::waitUntil([] { return TempRoot::runningChildren() == 0; }));
}

} // namespace
