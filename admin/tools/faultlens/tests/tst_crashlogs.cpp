// The crash-log cache and list: the refresh's start, merging, removal, over a real cache file in
// a temporary folder; and the viewer's texts.
#include "crashlogmodels.h"
#include "crashlogs.h"
#include "testhosts.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace Faultlens;

using namespace TestHosts;
// The build that most of these merges stamp into the cache. "411" and "400" below serve as
// differing builds.
const QString kBuild = QStringLiteral("412");

// Days of November 2026, at noon unless an hour is given, and in UTC so that no expectation
// depends on the time zone of the machine running the tests.
QDateTime at(int day, int hour = 12)
{
    return QDateTime(QDate(2026, 11, day), QTime(hour, 0), QTimeZone::utc());
}

// The app is the file name up to its first underscore, so "Motion_1.crash" gives "Motion". Every
// record uses the same folder, so two workstations can hold logs with an identical path and only
// the host name tells them apart.
QVariantMap log(const QString &host, const QString &file, const QDateTime &date, const QString &cause = QStringLiteral("Bad render file"))
{
    return {{"hostname", host},
            {"filename", QString("/Users/edit/Library/Logs/CrashReporter/" + file)},
            {"date", date},
            {"cause", cause},
            {"app", QString(file.section(QChar(0x5f), 0, 0))}};
}

// Keeps the order of the list, so the expectations check order as well as content. A record
// without a file name yields an empty string instead of being dropped.
QStringList filesOf(const QList<QVariantMap> &list)
{
    QStringList files;
    for (const QVariantMap &record : list)
        files << record.value("filename").toString().section('/', -1);
    return files;
}

TEST(CrashLogCache, MergesFileUnderTheConnectionAndDatesByTheConsolesClock)
{
    QTemporaryDir dir;
    const QString path = cacheFilePath(dir.path());
    // mergeLogs adds to this list in place but returns the cache as a new value, so each result
    // has to be passed into the next merge.
    QList<QVariantMap> list;
    // The records' own dates play no part: the date is the console's clock at the merge.
    QVariantMap cache = mergeLogs(readCache(path), QVariantList{log(kA, "Motion_1.crash", at(3)), log(kA, "Motion_2.crash", at(5))}, kA,
                                  kBuild, list, at(20));
    // A record naming another workstation is filed under the connection it came in on; something
    // that is no record is passed over; a record without a file name is kept.
    cache = mergeLogs(cache, QVariantList{log(kB, "Color_1.crash", at(4)), QStringLiteral("junk"), QVariantMap{{"cause", "x"}}}, kA,
                      kBuild, list, at(21));
    // Nothing to merge: the date stays.
    cache = mergeLogs(cache, QVariantList{QStringLiteral("junk")}, kA, kBuild, list, at(22));
    // The refresh below starts from what is read back from disk, so the records and dates must
    // survive the round trip through the file.
    ASSERT_TRUE(writeCache(path, cache));
    EXPECT_EQ(filesOf(list), (QStringList{"Motion_1.crash", "Motion_2.crash", "Color_1.crash", ""}));
    // The record said kB; the merge overwrites that with the connection it arrived on.
    EXPECT_EQ(list.at(2).value("hostname"), kA);
    EXPECT_EQ(list.last(), (QVariantMap{{"cause", "x"}, {"hostname", kA}}));

    // The merges ran at days 20, 21 and 22, but the last one brought no record, so kA is asked for
    // logs since day 21. Moving the date on an empty merge would break this.
    const RefreshStart start = refreshStart(readCache(path), kBuild, {kB, kA});
    EXPECT_EQ(filesOf(start.list), (QStringList{"Motion_1.crash", "Motion_2.crash", "Color_1.crash", ""}));
    EXPECT_EQ(start.since.value(kA), at(21));
    EXPECT_FALSE(start.since.contains(kB));    // never reported: every log
    EXPECT_FALSE(cache.contains(kB));
}

TEST(CrashLogCache, RefreshStartsAfreshFromAnotherBuildOrAnUnreadableFile)
{
    QTemporaryDir dir;
    const QString path = cacheFilePath(dir.path());
    QList<QVariantMap> list;
    // The file is written once, under build 411, and shared by the cases below.
    ASSERT_TRUE(writeCache(path, mergeLogs({}, QVariantList{log(kA, "Motion_1.crash", at(3))}, kA, QStringLiteral("411"), list, at(20))));
    struct Case
    {
        const char *what;
        QString version;
        bool garbage;
        qsizetype listed;
    };
    // The order matters: the garbage case overwrites the shared file, so any case placed after it
    // would no longer find the cached log.
    const QList<Case> cases{
        {"the same build keeps the cache", QStringLiteral("411"), false, 1},
        {"another build discards it", kBuild, false, 0},
        {"an unreadable file counts as none", QStringLiteral("411"), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.garbage) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not a property list");
        }
        const RefreshStart start = refreshStart(readCache(path), c.version, {kA});
        EXPECT_EQ(start.list.size(), c.listed);
        // The listed logs and the start date stand or fall together. Keeping the date after
        // discarding the cache would mean asking only for newer logs, and the older ones would be
        // missing from the list.
        EXPECT_EQ(start.since.contains(kA), c.listed > 0);
    }
    EXPECT_TRUE(readCache(dir.path() + "/missing.plist").isEmpty());
}

TEST(CrashLogCache, MergingNothingOnlyStampsTheVersionAndEveryRecordIsKept)
{
    QList<QVariantMap> list;
    // A reply that is not a list adds no entry for the workstation, not even a date, yet the
    // version still moves from 400 to 412.
    const QVariantMap stamped = mergeLogs({{"version", "400"}}, QVariant(QStringLiteral("no list")), kA, kBuild, list, at(20));
    EXPECT_EQ(stamped, (QVariantMap{{"version", kBuild}}));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(mergeLogs({}, QVariantList(), kA, kBuild, list, at(20)), (QVariantMap{{"version", kBuild}}));

    // Records are not compared: one that arrives twice is listed and cached twice, in order.
    const QVariantMap record = log(kA, "Motion_1.crash", at(3));
    // Two records here and two in the next merge make four, both in the list and under kA in the
    // cache; three of them are the same log.
    QVariantMap cache = mergeLogs({}, QVariantList{record, record}, kA, kBuild, list, at(20));
    cache = mergeLogs(cache, QVariantList{record, log(kA, "Motion_2.crash", at(4))}, kA, kBuild, list, at(20));
    EXPECT_EQ(filesOf(list), (QStringList{"Motion_1.crash", "Motion_1.crash", "Motion_1.crash", "Motion_2.crash"}));
    EXPECT_EQ(cache.value(kA).toMap().value("logs").toList().size(), 4);
    cache = mergeLogs(cache, QVariantList{record}, kB, kBuild, list, at(20));
    EXPECT_EQ(list.size(), 5);
    // This record also named kA, but it came in over kB's connection and is the fifth in the list.
    EXPECT_EQ(list.last().value("hostname"), kB);
}

// Both workstations hold a Motion_1.crash under the same path, so a removal that matched by file
// name alone would also take kB's log.
TEST(CrashLogCache, RemovalTakesTheLogFromListAndCache)
{
    QList<QVariantMap> list;
    const QVariantMap first = log(kA, "Motion_1.crash", at(3));
    const QVariantMap second = log(kA, "Motion_2.crash", at(4));
    QVariantMap cache = mergeLogs({}, QVariantList{first, second}, kA, kBuild, list, at(20));
    cache = mergeLogs(cache, QVariantList{log(kB, "Motion_1.crash", at(3))}, kB, kBuild, list, at(20));

    EXPECT_EQ(filesOf(listWithout(list, first)), (QStringList{"Motion_2.crash", "Motion_1.crash"}));   // b's own stays
    const QVariantMap after = removeFromCache(cache, kA, first.value("filename").toString());
    EXPECT_EQ(after.value(kA).toMap().value("logs").toList(), QVariantList{second});
    // Removal leaves the other workstation's entry untouched, and below, the merge date of kA's
    // own entry too.
    EXPECT_EQ(after.value(kB), cache.value(kB));
    EXPECT_EQ(after.value(kA).toMap().value("date"), cache.value(kA).toMap().value("date"));
}

TEST(CrashLogTexts, CommentsAndTheCrashedThread)
{
    // A comment of 2048 characters passes whole; one character more and it is cut to 2047, not
    // 2048.
    EXPECT_EQ(submittedComment(QString(2048, 'x')).size(), 2048);
    EXPECT_EQ(submittedComment(QString(2049, 'x')).size(), 2047);
    EXPECT_EQ(submittedComment(QString()), QString());

    const QString log = "Process: Motion\n"
                        "Thread 0:\nframe a\n"
                        "Thread 1 Crashed:\nframe b\nframe c\n"
                        "Thread 2:\nframe d\n";
    // The text starts after the "Crashed:" header line and ends before the next thread's header;
    // neither header is included.
    EXPECT_EQ(crashedThreadText(log), "frame b\nframe c\n");
    // A blank line or the "Binary Images:" heading does not end the thread. With no later thread
    // the text runs to the end of the log, and a missing final newline is added.
    EXPECT_EQ(crashedThreadText("Thread 3 Crashed:\nlast\n\nBinary Images:\nx"), "last\n\nBinary Images:\nx\n");
    EXPECT_EQ(crashedThreadText("Thread 0:\nframe\n"), QString());
}

TEST(CrashLogTexts, AVeryLargeLogIsCutAtALineWithANote)
{
    const QString small = "one\ntwo\n";
    EXPECT_EQ(limitedLogText(small, 100), small);
    // Each line is 13 characters with its newline. Seven lines make 91 and an eighth would pass
    // the limit of 100; without the seventh's newline 90 are kept, so 1300 - 90 = 1210 are left
    // out.
    const QString big = QString("line of text\n").repeated(100);   // 1300 characters
    const QString shown = limitedLogText(big, 100);
    EXPECT_TRUE(shown.startsWith(QString("line of text\n").repeated(7).chopped(1)));
    EXPECT_TRUE(shown.contains("the last 1210 characters are left out"));
    // The limit applies to the log text and not to the note, so the result may be longer than 100.
    EXPECT_LT(shown.size(), 200);
}

TEST(CrashLogTexts, SuggestionBodies)
{
    EXPECT_TRUE(unknownCauseHtml().startsWith("<h2>Unknown</h2>"));
    EXPECT_EQ(suggestionBody(QStringLiteral("<p>Bad plug-in</p>")), "<p>Bad plug-in</p>");
    EXPECT_EQ(suggestionBody(QVariant()), "<p>The workstation gave no analysis of this log.</p>");
    // A number could be converted to text, but only a value that really is a string counts as an
    // analysis.
    EXPECT_EQ(suggestionBody(42), "<p>The workstation gave no analysis of this log.</p>");
}

} // namespace

namespace {

// The crash-log table: a crash report's picture beside its file name, the workstation's computer
// icon beside its name, no picture elsewhere.
TEST(CrashLogTable, ShowsTheReportsPictureAndTheWorkstationsIcon)
{
    CrashLogTableModel model;
    // Attached before the rows are set, so it also checks the signals that setRows sends; a breach
    // of the model rules ends the test program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({{{"filename", "/Users/edit/Library/Logs/CrashReporter/Motion_1.crash"}, {"hostname", "edit-1.local."}, {"app", "Motion"}}});
    const auto image = [&](CrashLogTableModel::ColumnIndex column) { return model.index(0, column).data(PanelRoles::ImageName); };
    EXPECT_EQ(image(CrashLogTableModel::FileColumn).toString(), QStringLiteral("crash"));
    EXPECT_EQ(model.index(0, CrashLogTableModel::FileColumn).data().toString(), QStringLiteral("Motion_1.crash"));
    // Compared with the helper's own answer, so the test does not fix which picture a workstation
    // gets.
    EXPECT_EQ(image(CrashLogTableModel::HostColumn).toString(), PanelImages::hostImage(QStringLiteral("edit-1.local.")));
    EXPECT_FALSE(image(CrashLogTableModel::AppColumn).isValid());
    EXPECT_FALSE(image(CrashLogTableModel::DateColumn).isValid());
}

} // namespace
