/*
 * Checks on real files below a temporary root how items enter the Trash. Trash::moveToTrash() puts
 * an item into the Trash folder and writes a matching .trashinfo file into the info folder beside
 * it; reserve() and release() are tested alone, as is the naming by date. Names that collide,
 * names that are not text and missing items are covered.
 */
#include "trash.h"
#include "vslocalpaths.h"
#include "temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A fixed time makes the expected stamp exact: 9 March 2024, 07:05:01 becomes 20240309070501, each
// part padded with zeros.
const QDateTime kWhen(QDate(2024, 3, 9), QTime(7, 5, 1));

TEST(Trash, DatedNamesKeepTheExtension)
{
    // The stamp goes before the last dot, so archive.tar.gz splits into archive.tar and gz.
    // Without an extension, or with a leading dot only, the name ends in a bare dot. Attempt 3
    // adds _3, attempt 1 adds nothing.
    const struct { const char *name; int attempt; const char *expected; } cases[] = {
        {"Report.txt", 1, "Report_20240309070501.txt"},
        {"Notes", 1, "Notes_20240309070501."},
        {"archive.tar.gz", 1, "archive.tar_20240309070501.gz"},
        {".profile", 1, ".profile_20240309070501."},
        {"Report.txt", 3, "Report_20240309070501_3.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Trash::datedName(QString::fromUtf8(c.name), kWhen, c.attempt), QString::fromUtf8(c.expected));
}

TEST(Trash, NeverOverwritesAndLeavesRestoreInformation)
{
    TempRoot root;
    const QString trash = VSLocalPaths::trashDirectory();
    const QString first = root.writeFile(QStringLiteral("a/Report 1.txt"), "first");
    const QString second = root.writeFile(QStringLiteral("b/Report 1.txt"), "second");
    const QString third = root.writeFile(QStringLiteral("c/Report 1.txt"), "third");

    const auto one = Trash::moveToTrash(first);
    ASSERT_TRUE(one.ok()) << qPrintable(one.errorText());
    EXPECT_EQ(*one, trash + QStringLiteral("/Report 1.txt"));
    const auto two = Trash::moveToTrash(second);
    const auto three = Trash::moveToTrash(third);
    ASSERT_TRUE(two.ok() && three.ok());
    // Both may be trashed within the same second, when the date alone would give them one name.
    EXPECT_NE(*two, *three);
    EXPECT_TRUE(QFileInfo(*two).fileName().startsWith(QStringLiteral("Report 1_")));
    EXPECT_TRUE(QFileInfo(*two).fileName().endsWith(QStringLiteral(".txt")));

    EXPECT_EQ(TempRoot::readFile(*one), "first");
    EXPECT_EQ(TempRoot::readFile(*two), "second");
    EXPECT_EQ(TempRoot::readFile(*three), "third");
    EXPECT_FALSE(QFileInfo::exists(first));

    // The info file is named after the item's name in the Trash, while its Path line holds the
    // original place, percent-encoded: the space becomes %20.
    const QString info = QFileInfo(trash).path() + QStringLiteral("/info/") + QFileInfo(*two).fileName()
        + QStringLiteral(".trashinfo");
    const QByteArray text = TempRoot::readFile(info);
    EXPECT_TRUE(text.startsWith("[Trash Info]\nPath=")) << text.constData();
    EXPECT_TRUE(text.contains("/b/Report%201.txt\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nDeletionDate=")) << text.constData();
}

TEST(Trash, ANameTakenOnlyByAnInfoFileIsNotReused)
{
    TempRoot root;
    const QString item = root.writeFile(QStringLiteral("Notes/x"), "x");
    const QString info = QFileInfo(VSLocalPaths::trashDirectory()).path() + QStringLiteral("/info");
    // writeFile() is given a path relative to the root, so the absolute info path is converted
    // first.
    root.writeFile(QDir(root.path()).relativeFilePath(info + QStringLiteral("/Notes.trashinfo")), "taken");

    const auto slot = Trash::reserve(QFileInfo(item).path(), kWhen);
    ASSERT_TRUE(slot.ok());
    // No item called Notes lies in the Trash; the info file alone forces the dated name.
    EXPECT_EQ(QFileInfo(slot->path).fileName(), QStringLiteral("Notes_20240309070501."));
    EXPECT_EQ(TempRoot::readFile(info + QStringLiteral("/Notes.trashinfo")), "taken");
    Trash::release(*slot);
    EXPECT_FALSE(QFileInfo::exists(slot->infoPath));
}

// A name that is not text goes under the name it is shown by; putting it back restores its bytes.
TEST(Trash, AnItemWhoseNameIsNotTextKeepsItsBytesInTheRestoreInformation)
{
    TempRoot root;
    const QString folder = QFileInfo(root.writeFile(QStringLiteral("logs/keep"), "")).path();
    // The byte E9 followed by t is not valid UTF-8, so the path is kept as bytes and not as a
    // QString.
    const QByteArray native = QFile::encodeName(folder) + "/Color_\xe9t\xe9.crash";
    QFile file;
    // fopen() takes the raw bytes, and AutoCloseHandle lets close() close its handle too.
    ASSERT_TRUE(file.open(::fopen(native.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    file.write("log");
    file.close();

    const auto moved = Trash::moveToTrash(native, QStringLiteral("Color_%E9t%E9.crash"));
    ASSERT_TRUE(moved.ok()) << qPrintable(moved.errorText());
    EXPECT_EQ(*moved, VSLocalPaths::trashDirectory() + QStringLiteral("/Color_%E9t%E9.crash"));
    EXPECT_EQ(TempRoot::readFile(*moved), "log");
    struct stat info{};
    EXPECT_NE(::lstat(native.constData(), &info), 0);
    const QByteArray text = TempRoot::readFile(QFileInfo(VSLocalPaths::trashDirectory()).path()
                                               + QStringLiteral("/info/Color_%E9t%E9.crash.trashinfo"));
    // Each E9 byte is written as %E9, so decoding the path yields the original bytes.
    EXPECT_TRUE(text.contains("/logs/Color_%E9t%E9.crash\n")) << text.constData();
    EXPECT_FALSE(Trash::moveToTrash(native, QStringLiteral("Color.crash")).ok());
}

TEST(Trash, AMissingItemIsAFailureAndReservesNothing)
{
    TempRoot root;
    EXPECT_FALSE(Trash::moveToTrash(root.path() + QStringLiteral("/nothing")).ok());
    const QString info = QFileInfo(VSLocalPaths::trashDirectory()).path() + QStringLiteral("/info");
    EXPECT_TRUE(QDir(info).isEmpty());
}

} // namespace
