#include "ziparchive.h"

#include "systemtools.h"
#include "vstask.h"
#include "temproot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ArchiveEntry
{
    QString name;
    mode_t type = AE_IFREG;
    QByteArray contents;   // a link's target for AE_IFLNK
    mode_t permissions = 0644;
};

// Crafts an archive entry by entry, as a hostile peer could.
void writeZip(const QString &path, const QList<ArchiveEntry> &entries)
{
    archive *zip = archive_write_new();
    archive_write_set_format_zip(zip);
    ASSERT_EQ(archive_write_open_filename(zip, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const ArchiveEntry &item : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.name.toUtf8().constData());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, item.permissions);
        if (item.type == AE_IFLNK)
            archive_entry_set_symlink_utf8(entry, item.contents.constData());
        else if (item.type == AE_IFREG)
            archive_entry_set_size(entry, item.contents.size());
        EXPECT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << archive_error_string(zip);
        if (item.type == AE_IFREG)
            archive_write_data(zip, item.contents.constData(), size_t(item.contents.size()));
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
}

// Zip writers refuse pipes and devices, but a crafted archive may still claim them: the Unix
// mode lives in the central directory's external attributes.
void claimUnixMode(const QString &path, quint32 mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        const quint32 attributes = mode << 16;
        for (int i = 0; i < 4; ++i)
            bytes[at + 38 + i] = char((attributes >> (8 * i)) & 0xff);
    }
    file.seek(0);
    file.write(bytes);
}

QStringList namesIn(const QString &path)
{
    QStringList names;
    archive *zip = archive_read_new();
    archive_read_support_format_zip(zip);
    if (archive_read_open_filename(zip, QFile::encodeName(path).constData(), 65536) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(zip, &entry) == ARCHIVE_OK)
            names << QString::fromUtf8(archive_entry_pathname_utf8(entry));
    }
    archive_read_free(zip);
    names.sort();
    return names;
}

// What a tree holds: relative path -> type, contents or link target, and whether it is executable.
QMap<QString, QString> describeTree(const QString &folder)
{
    QMap<QString, QString> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString description;
        if (info.isSymLink())
            description = QStringLiteral("link -> ") + QFile::symLinkTarget(path).section(u'/', -1);
        else if (info.isDir())
            description = QStringLiteral("folder");
        else
            description = QString::fromUtf8(TempRoot::readFile(path)) + (info.isExecutable() ? QStringLiteral(" (x)") : QString());
        tree.insert(QDir(folder).relativeFilePath(path), description);
    }
    return tree;
}

QString makeBundle(const TempRoot &root)
{
    root.writeFile(QStringLiteral("src/Plugin.bundle/Contents/Info.plist"), "<plist/>");
    const QString tool = root.writeFile(QStringLiteral("src/Plugin.bundle/Contents/MacOS/Plugin"), "#!/bin/sh\n");
    QFile::setPermissions(tool, QFile::permissions(tool) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    root.writeFile(QStringLiteral("src/Plugin.bundle/Contents/Resources/Grüße.txt"), "hello");
    QDir().mkpath(root.path() + QStringLiteral("/src/Plugin.bundle/Contents/Empty"));
    const QString bundle = root.path() + QStringLiteral("/src/Plugin.bundle");
    QFile::link(QStringLiteral("MacOS/Plugin"), bundle + QStringLiteral("/Contents/Current"));
    return bundle;
}

TEST(ZipArchive, RoundTripsKeepTheTreeWithOrWithoutItsParent)
{
    TempRoot root;
    const QString bundle = makeBundle(root);
    const QString single = root.writeFile(QStringLiteral("src/notes.txt"), "notes");
    const struct { const char *name; QString source; bool keepParent; QString topEntry; } cases[] = {
        {"folder with its parent", bundle, true, QStringLiteral("Plugin.bundle/")},
        {"folder contents", bundle, false, QStringLiteral("Contents/")},
        {"file with its parent", single, true, QStringLiteral("notes.txt")},
        {"file", single, false, QStringLiteral("notes.txt")},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = root.path() + QStringLiteral("/out%1.zip").arg(++round);
        const QString into = root.path() + QStringLiteral("/unpacked%1/deeper").arg(round);
        ASSERT_TRUE(ZipArchive::create(c.source, zip, c.keepParent).ok());
        const QStringList names = namesIn(zip);
        EXPECT_TRUE(names.contains(c.topEntry)) << qPrintable(names.join(u' '));
        for (const QString &name : names)
            EXPECT_TRUE(name.startsWith(c.topEntry)) << qPrintable(name);

        ASSERT_TRUE(ZipArchive::extract(zip, into).ok());
        const QString unpacked = c.keepParent ? into + u'/' + QFileInfo(c.source).fileName()
                                              : (QFileInfo(c.source).isDir() ? into : into + u'/' + QFileInfo(c.source).fileName());
        if (QFileInfo(c.source).isDir())
            EXPECT_EQ(describeTree(unpacked), describeTree(c.source));
        else
            EXPECT_EQ(TempRoot::readFile(unpacked), "notes");
    }
    EXPECT_EQ(describeTree(bundle).value(QStringLiteral("Contents/MacOS/Plugin")), QStringLiteral("#!/bin/sh\n (x)"));
    EXPECT_EQ(describeTree(bundle).value(QStringLiteral("Contents/Current")), QStringLiteral("link -> Plugin"));
}

TEST(ZipArchive, CreatingReplacesAnOldArchiveAndFailsCleanly)
{
    TempRoot root;
    const QString zip = root.writeFile(QStringLiteral("out.zip"), "old contents");
    const QString source = root.writeFile(QStringLiteral("a.txt"), "a");
    ASSERT_TRUE(ZipArchive::create(source, zip, true).ok());
    EXPECT_EQ(namesIn(zip), QStringList{QStringLiteral("a.txt")});

    EXPECT_FALSE(ZipArchive::create(root.path() + QStringLiteral("/missing"), zip, true).ok());
    EXPECT_FALSE(ZipArchive::create(source, root.path() + QStringLiteral("/no/such/folder/x.zip"), true).ok());
    EXPECT_EQ(namesIn(zip), QStringList{QStringLiteral("a.txt")}) << "a failed run leaves the old archive";
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files).filter(QStringLiteral("partial")), QStringList());
}

TEST(ZipArchive, AFileWithASecondHardLinkFailsTheWholeArchive)
{
    TempRoot root;
    const QString outside = root.writeFile(QStringLiteral("outside/secret"), "secret");
    root.writeFile(QStringLiteral("src/Folder/plain.txt"), "plain");
    const QString source = root.path() + QStringLiteral("/src/Folder");
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(source + QStringLiteral("/Sub-secret")).constData()), 0);
    const QString zip = root.path() + QStringLiteral("/out.zip");
    for (const bool keepParent : {true, false}) {
        const Result<void> made = ZipArchive::create(source, zip, keepParent);
        ASSERT_FALSE(made.ok());
        EXPECT_TRUE(made.errorText().contains(QLatin1String("Sub-secret"))) << made.errorText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(zip));
    }
    // The file alone, by its second name, is refused as well.
    EXPECT_FALSE(ZipArchive::create(source + QStringLiteral("/Sub-secret"), zip, true).ok());
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files).filter(QStringLiteral("partial")), QStringList());
}

TEST(ZipArchive, HostileArchivesAreRefusedWholeAndWriteNothing)
{
    const ArchiveEntry harmless{QStringLiteral("harmless.txt"), AE_IFREG, "fine"};
    const struct { const char *name; QList<ArchiveEntry> entries; } cases[] = {
        {"parent component", {harmless, {QStringLiteral("../escaped.txt"), AE_IFREG, "x"}}},
        {"parent further in", {harmless, {QStringLiteral("a/../../escaped.txt"), AE_IFREG, "x"}}},
        {"absolute path", {harmless, {QStringLiteral("ABSOLUTE/escaped.txt"), AE_IFREG, "x"}}},
        {"link to an absolute path", {{QStringLiteral("link"), AE_IFLNK, "/etc"}, harmless}},
        {"link climbing out", {harmless, {QStringLiteral("sub/up"), AE_IFLNK, "../../outside"}}},
        {"write through a link of the archive", {{QStringLiteral("in"), AE_IFLNK, "sub"}, {QStringLiteral("in/file"), AE_IFREG, "x"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        QList<ArchiveEntry> entries = c.entries;
        for (ArchiveEntry &entry : entries)
            entry.name.replace(QStringLiteral("ABSOLUTE"), root.path() + QStringLiteral("/outside"));
        const QString zip = root.path() + QStringLiteral("/hostile.zip");
        writeZip(zip, entries);
        const QString into = root.path() + QStringLiteral("/a/b/target");
        EXPECT_FALSE(ZipArchive::extract(zip, into).ok());
        EXPECT_TRUE(QDir(root.path() + QStringLiteral("/a")).isEmpty() || QDir(into).isEmpty()) << "nothing written";
        EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/a/escaped.txt")));
        EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/outside")));
    }
}

TEST(ZipArchive, ArchivesThatUnpackPastTheirLimitsAreRefusedWhole)
{
    // Bytes that deflate cannot shrink, and bytes it shrinks about a thousandfold.
    QByteArray noise(400 << 10, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    const QByteArray zeros(64 << 20, '\0');
    const ZipArchive::UnpackLimits oneMiB{1 << 20, 200, 16 << 20};
    const struct { const char *name; QList<ArchiveEntry> entries; ZipArchive::UnpackLimits limits; bool allowed; } cases[] = {
        {"files within the total", {{QStringLiteral("a"), AE_IFREG, noise}, {QStringLiteral("b"), AE_IFREG, noise}}, oneMiB, true},
        {"files past the total", {{QStringLiteral("a"), AE_IFREG, noise}, {QStringLiteral("b"), AE_IFREG, noise},
                                  {QStringLiteral("c"), AE_IFREG, noise}}, oneMiB, false},
        {"a small file of zeros, under the ratio's floor", {{QStringLiteral("z"), AE_IFREG, zeros.left(4 << 20)}}, {}, true},
        {"a bomb of zeros past the ratio", {{QStringLiteral("ok.txt"), AE_IFREG, "fine"}, {QStringLiteral("z"), AE_IFREG, zeros}}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const QString zip = root.path() + QStringLiteral("/archive.zip");
        writeZip(zip, c.entries);
        const QString into = root.path() + QStringLiteral("/into");
        const Result<void> unpacked = ZipArchive::extract(zip, into, c.limits);
        EXPECT_EQ(unpacked.ok(), c.allowed) << unpacked.errorText().toStdString();
        if (c.allowed) {
            EXPECT_EQ(QDir(into).entryList(QDir::Files).size(), c.entries.size());
        } else {
            EXPECT_EQ(unpacked.failure().code, E2BIG);
            EXPECT_FALSE(QFileInfo::exists(into)) << "nothing written";
        }
    }
}

TEST(ZipArchive, ClaimedPipesAndDevicesNeverBecomeOne)
{
    for (const quint32 mode : {quint32(S_IFIFO | 0644), quint32(S_IFCHR | 0644), quint32(S_IFSOCK | 0644)}) {
        SCOPED_TRACE(mode);
        TempRoot root;
        const QString zip = root.path() + QStringLiteral("/special.zip");
        writeZip(zip, {{QStringLiteral("special"), AE_IFREG, ""}});
        claimUnixMode(zip, mode);
        const bool extracted = ZipArchive::extract(zip, root.path() + QStringLiteral("/into")).ok();
        struct stat info{};
        const bool exists = ::lstat(QFile::encodeName(root.path() + QStringLiteral("/into/special")).constData(), &info) == 0;
        EXPECT_EQ(extracted, exists);
        if (exists) {
            EXPECT_TRUE(S_ISREG(info.st_mode)) << "refused, or a plain file";
        }
    }
}

TEST(ZipArchive, ExtractingNeverFollowsALinkAlreadyInTheFolder)
{
    TempRoot root;
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    const QString into = root.path() + QStringLiteral("/target");
    QDir().mkpath(into);
    QFile::link(outside, into + QStringLiteral("/inner"));
    const QString target = root.writeFile(QStringLiteral("precious"), "precious");
    QFile::link(target, into + QStringLiteral("/file.txt"));

    const QString zip = root.path() + QStringLiteral("/a.zip");
    writeZip(zip, {{QStringLiteral("file.txt"), AE_IFREG, "replaced"}, {QStringLiteral("inner/planted"), AE_IFREG, "x"}});
    (void)ZipArchive::extract(zip, into);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(TempRoot::readFile(target), "precious");
}

TEST(ZipArchive, BadInputIsAFailureAndPrivilegeBitsAreDropped)
{
    TempRoot root;
    const QString garbage = root.writeFile(QStringLiteral("garbage.zip"), QByteArray(5000, 'g'));
    EXPECT_FALSE(ZipArchive::extract(garbage, root.path() + QStringLiteral("/g")).ok());
    EXPECT_FALSE(ZipArchive::extract(root.path() + QStringLiteral("/missing.zip"), root.path() + QStringLiteral("/m")).ok());

    const QString zip = root.path() + QStringLiteral("/suid.zip");
    writeZip(zip, {{QStringLiteral("tool"), AE_IFREG, "#!/bin/sh\n", 06755}});
    ASSERT_TRUE(ZipArchive::extract(zip, root.path() + QStringLiteral("/s")).ok());
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(root.path() + QStringLiteral("/s/tool")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
}

TEST(Ditto, TheStandInZipsAndUnzipsInTheSystemsForms)
{
    TempRoot root;
    const QString ditto = SystemTools::path(QStringLiteral("ditto"));
    ASSERT_TRUE(ditto.startsWith(SystemTools::ownToolsFolder())) << qPrintable(ditto);
    const QString bundle = makeBundle(root);
    const QString zip = root.path() + QStringLiteral("/Plugin.zip");
    const QString plainZip = root.path() + QStringLiteral("/contents.zip");
    const QString into = root.path() + QStringLiteral("/into");

    const struct { const char *name; QStringList arguments; int status; } cases[] = {
        {"zip keeping the parent", {QStringLiteral("-ck"), QStringLiteral("--keepParent"), bundle, zip}, 0},
        {"zip with separate flags", {QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("--sequesterRsrc"), bundle, plainZip}, 0},
        {"unzip", {QStringLiteral("-x"), QStringLiteral("-k"), zip, into}, 0},
        {"unknown option", {QStringLiteral("-ck"), QStringLiteral("--frobnicate"), bundle, zip}, 1},
        {"not zip", {QStringLiteral("-c"), bundle, zip}, 1},
        {"both directions", {QStringLiteral("-cxk"), bundle, zip}, 1},
        {"missing operand", {QStringLiteral("-xk"), zip}, 1},
        {"missing archive", {QStringLiteral("-xk"), root.path() + QStringLiteral("/none.zip"), into}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VSTask::terminationCodeFromTask(ditto, c.arguments, Seconds(60)), c.status);
    }
    EXPECT_EQ(describeTree(into + QStringLiteral("/Plugin.bundle")), describeTree(bundle));
    EXPECT_TRUE(namesIn(plainZip).contains(QStringLiteral("Contents/Info.plist")));
}

} // namespace
