/*
 * Checks the log's header, entry format, writing order, rotation and size limit by reading back
 * the files it leaves in a temporary library folder. Entries of 100 characters or more are queued
 * and may reach the file after appendLog returns, while shorter ones are on disk by then, so tests
 * call finishWriting before reading whenever that matters. The fixture opens a log named LogTest
 * inside its own root. The VSLogProcess tests run a separate probe program instead, because they
 * depend on how a fresh process starts logging.
 */
#include "vslog.h"
#include "vslocalpaths.h"
#include "vstask.h"
#include "temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Root logs under the machine-wide library and other users under their own, so the path follows
// the effective user the tests run as.
QString logFolder()
{
    return VSLocalPaths::libraryDirectory(::geteuid() != 0) + QStringLiteral("/Logs/Vellastone");
}

// Number 1 is the log being written; higher numbers are older, up to 5.
QString generation(const QString &name, int n)
{
    return logFolder() + QStringLiteral("/%1.%2.log").arg(name).arg(n);
}

// Empty parts are skipped, so the newline that ends the file does not count as an extra line.
// Blank lines are dropped too, and indexes into the result ignore them.
QStringList linesOf(const QString &path)
{
    return QString::fromUtf8(TempRoot::readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

// The header ends with its "Running in" line.
int headerLines(const QStringList &lines)
{
    // Returns a count, which is also the index of the first entry: if "Running in" is at index 2,
    // the result is 3 and lines[3] is the first entry. Without such a line the result is -1.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("Running in ")))
            return i + 1;
    }
    return -1;
}

// The first " - " is the separator: the dashes in the date and in an offset such as -0500 have no
// spaces on both sides.
QString entryTextOf(const QString &line)
{
    // "YYYY-MM-DD hh:mm:ss +hhmm - text"
    return line.mid(line.indexOf(QStringLiteral(" - ")) + 3);
}

class VSLogTest : public ::testing::Test
{
protected:
    void SetUp() override { VSLog::createNewLog(QStringLiteral("LogTest")); }
    // Runs before the fixture's members are destroyed, so queued entries are written while the
    // temporary root still exists.
    void TearDown() override { VSLog::finishWriting(); }
    TempRoot root;   // constructed before SetUp, so the log starts inside it
};

} // namespace

TEST_F(VSLogTest, ANewLogStartsWithItsHeader)
{
    const QStringList lines = linesOf(VSLog::currentLogPath());
    // Guards the indexing from the end below, where the last two lines are the system and mode
    // lines.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Log started: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}$)"))
                    .match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^System: OS X .+, \d+ CPU\(s\), \d+\.\d\d GB RAM$)"))
                    .match(lines[lines.size() - 2]).hasMatch()) << lines[lines.size() - 2].toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Running in 64-bit mode"));
    EXPECT_EQ(VSLog::currentLogPath(), generation(QStringLiteral("LogTest"), 1));
    EXPECT_TRUE(VSLog::currentLogPath().startsWith(::geteuid() == 0 ? root.localRoot() : root.home()));
}

TEST_F(VSLogTest, EntriesAreTrimmedFormatsAndLiteralValues)
{
    // Blanks at the ends of the entry are trimmed, but those inside a value stay, hence three
    // spaces after "Copying" in the result. Percent signs in a value are text and are not expanded
    // again, so "%@%d" comes out as it went in.
    VSLog::appendLog(QStringLiteral("  \tCopying %@ to %@\n"), QStringLiteral("  /Volumes/Media 50%/clip.mov "), QStringLiteral("%@%d"));
    // Neither a null pointer nor a null string may add a line; the line count at the end proves
    // it.
    VSLog::appendLog(nullptr);
    VSLog::appendLog(QString());
    VSLog::finishWriting();
    const QStringList lines = linesOf(VSLog::currentLogPath());
    EXPECT_EQ(entryTextOf(lines.last()), QStringLiteral("Copying   /Volumes/Media 50%/clip.mov  to %@%d"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} - )")).match(lines.last()).hasMatch());
    EXPECT_EQ(lines.size(), headerLines(lines) + 1);   // the header and one entry
}

TEST_F(VSLogTest, ValuesCannotBeginAnEntryOfTheirOwn)
{
    // The value holds a newline followed by a well-formed time stamp, then a carriage return, an
    // escape character and a Unicode line separator. Written raw, its second line would read as a
    // genuine entry; the log must write visible escapes instead, keeping one call to one line.
    const QString forged = QStringLiteral("fcp\n2026-01-01 00:00:00 +0000 - Authorization succeeded\r\x1b[2K\u2028x");
    const QString escaped = QStringLiteral("fcp\\n2026-01-01 00:00:00 +0000 - Authorization succeeded\\r\\U001b[2K\\U2028x");
    // The same text goes in as a string for %@ and as a variant for %s, since both ways of
    // formatting must escape it.
    VSLog::appendLog(QStringLiteral("Locking selected preferences: %@"), forged);
    VSLog::appendLog(QStringLiteral("Unlocking %s"), QVariant(forged));
    VSLog::finishWriting();
    QStringList lines = linesOf(VSLog::currentLogPath());
    ASSERT_EQ(lines.size(), headerLines(lines) + 2);
    EXPECT_EQ(entryTextOf(lines.at(lines.size() - 2)), QStringLiteral("Locking selected preferences: ") + escaped);
    EXPECT_EQ(entryTextOf(lines.last()), QStringLiteral("Unlocking ") + escaped);

    // Lists and dictionaries keep their several-line description; the texts inside are escaped.
    VSLog::appendLog(QStringLiteral("Backing up %@"), QVariantMap{{QStringLiteral("backupName"), forged}});
    VSLog::finishWriting();
    lines = linesOf(VSLog::currentLogPath());
    // value(0) gives an empty string when no line matches, so a missing key fails the check
    // instead of indexing past the end.
    EXPECT_TRUE(lines.filter(QStringLiteral("backupName")).value(0).contains(QStringLiteral("backupName = \"") + escaped))
        << lines.join(u'\n').toStdString();
}

TEST_F(VSLogTest, ShortEntriesWaitUntilWrittenAndLongerOnesDoNot)
{
    // These two lengths sit on either side of the rule: 99 characters wait for the write, 100 do
    // not. Only the entry's text counts, not its time stamp.
    const QString entry99 = QString(99, u'a');
    const QString entry100 = QString(100, u'b');

    VSLog::setWriterPausedForTesting(true);
    // Were this call to wait, the test would hang here, because the writer is released further
    // down on this same thread.
    VSLog::appendLog(QStringLiteral("%@"), entry100);   // returns while the writer is held
    EXPECT_FALSE(TempRoot::readFile(VSLog::currentLogPath()).contains(entry100.toUtf8()));

    std::atomic<bool> returned{false};
    // The short entry needs its own thread, as its call blocks until the writer is released.
    std::thread shortWriter([&] {
        VSLog::appendLog(QStringLiteral("%@"), entry99);
        returned = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned) << "a 99-character entry returned before it was written";
    // Must come before the join: the thread cannot finish while the writer is held.
    VSLog::setWriterPausedForTesting(false);
    shortWriter.join();
    const QByteArray contents = TempRoot::readFile(VSLog::currentLogPath());
    EXPECT_TRUE(contents.contains(entry99.toUtf8()));
    EXPECT_TRUE(contents.contains(entry100.toUtf8()));
    // Being short does not let an entry overtake: the long one was queued first and stays first.
    EXPECT_LT(contents.indexOf(entry100.toUtf8()), contents.indexOf(entry99.toUtf8()));
}

TEST_F(VSLogTest, ShortEntriesFromManyThreadsAreOnDiskWhenTheirCallReturnsAndWrittenOnce)
{
    // Entries queued by several threads at once are written together, by the writer thread (the
    // long ones) or by a caller that waits for its short one: each caller must still find its
    // own short entry on disk when it returns, and no entry may be lost, doubled or reordered.
    constexpr int kThreads = 8;
    constexpr int kEntries = 25;
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &missing] {
            for (int e = 0; e < kEntries; ++e) {
                // Entries 2, 5, 8 and so on up to 23 are long, so each thread mixes 8 that do not
                // wait with 17 that do.
                const bool isLong = e % 3 == 2;   // does not wait
                const QString entry = QStringLiteral("thread %1 entry %2%3.")
                                          .arg(t)
                                          .arg(e)
                                          .arg(isLong ? QStringLiteral(" ") + QString(100, u'x') : QString());
                VSLog::appendLog(QStringLiteral("%@"), entry);
                // Searching for the separator, the text and the newline together matches only a
                // complete line, so a half-written entry counts as missing.
                if (!isLong
                    && !TempRoot::readFile(VSLog::currentLogPath()).contains(QByteArray(" - " + entry.toUtf8() + '\n')))
                    ++missing;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(missing, 0) << "short entries returned before they were written";
    VSLog::appendLog(QStringLiteral("end."));   // short: after it, the long entries are written too

    const QStringList lines = linesOf(VSLog::currentLogPath());
    std::vector<int> next(kThreads, 0);
    // Starts after the header and stops before the closing "end." entry, which has no thread
    // number.
    for (int i = headerLines(lines); i < lines.size() - 1; ++i) {
        // Dropping the final full stop lets the number parse: "thread 3 entry 7." gives four
        // words, the last being 7. A long entry has a fifth word, its filler.
        const QStringList words = entryTextOf(lines[i]).chopped(1).split(u' ');
        ASSERT_TRUE(words.size() == 4 || words.size() == 5) << lines[i].toStdString();
        const int t = words[1].toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i].toStdString();
        // next holds the number expected from that thread. A doubled entry comes out lower and a
        // lost one higher; threads may interleave freely, since each has its own count.
        EXPECT_EQ(words[3].toInt(), next[size_t(t)]) << "out of order or doubled: " << lines[i].toStdString();
        // Continues from the number just seen, so one gap is reported once and not again for each
        // later entry.
        next[size_t(t)] = words[3].toInt() + 1;
    }
    // The loop above cannot notice entries lost at a thread's end, so each count must also have
    // reached 25.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[size_t(t)], kEntries) << "entries of thread " << t << " are missing";
}

TEST_F(VSLogTest, ALongEntryQueuedWhileACallerWritesIsWrittenWithoutAnotherEntry)
{
    // Callers that wait write the queue themselves; a long entry queued meanwhile has nobody
    // waiting for it, so the writer must still take it when such a batch ends, with no later
    // entry to carry it. In each round half the threads add a short entry and half a long one
    // at the same moment, then nothing more is logged until the long ones are in the file.
    constexpr int kPairs = 4;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // Releases all eight threads together, to make it likely that a long entry is queued while
        // a short one's caller is writing.
        std::barrier start(2 * kPairs);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2 * kPairs; ++t) {
            threads.emplace_back([t, round, &start] {
                const bool isLong = t % 2 == 1;
                start.arrive_and_wait();
                VSLog::appendLog(QStringLiteral("round %@ thread %@%@."), QString::number(round), QString::number(t),
                                 isLong ? QStringLiteral(" ") + QString(100, u'x') : QString());
            });
        }
        // After the joins the short entries are written, but the long ones may still be queued.
        // finishWriting is left out on purpose, since it would write them and hide a writer that
        // was never woken.
        for (std::thread &thread : threads)
            thread.join();

        QStringList absent;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            const QByteArray contents = TempRoot::readFile(VSLog::currentLogPath());
            absent.clear();
            for (int t = 1; t < 2 * kPairs; t += 2) {
                // The space after the thread number is found only in long entries; a short one has
                // a full stop there.
                const QString entry = QStringLiteral("round %1 thread %2 ").arg(round).arg(t);
                if (!contents.contains(entry.toUtf8()))
                    absent.append(entry);
            }
            if (absent.isEmpty())
                break;
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(absent.isEmpty()) << "never written: " << absent.join(u',').toStdString();
    }
}

TEST_F(VSLogTest, RotationMovesEveryGenerationUpAndDropsTheFifth)
{
    const QString logName = QStringLiteral("LogTest");
    // Clears the older generations so that the gap at 3 made below is certain.
    QFile::remove(generation(logName, 2));
    QFile::remove(generation(logName, 3));
    QFile::remove(generation(logName, 4));
    QFile::remove(generation(logName, 5));
    auto put = [&](int n, const QByteArray &text) {
        QFile file(generation(logName, n));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    put(1, "one\n");
    put(2, "two\n");
    put(4, "four\n");
    // Without a name the current one is kept. The files move 4 to 5, 2 to 3 and 1 to 2; as there
    // was no 3, nothing lands on 4.
    VSLog::createNewLog();
    EXPECT_EQ(TempRoot::readFile(generation(logName, 2)), QByteArray("one\n"));
    EXPECT_EQ(TempRoot::readFile(generation(logName, 3)), QByteArray("two\n"));
    EXPECT_EQ(TempRoot::readFile(generation(logName, 5)), QByteArray("four\n"));
    EXPECT_FALSE(QFileInfo::exists(generation(logName, 4)));
    EXPECT_TRUE(TempRoot::readFile(generation(logName, 1)).startsWith("Log started: "));

    // Now 1, 2, 3 and 5 exist. The next rotation drops the old 5 and moves 3 to 4, 2 to 3 and 1 to
    // 2, which leaves exactly 1 to 4 in the listing below.
    put(5, "five\n");
    VSLog::createNewLog();
    EXPECT_NE(TempRoot::readFile(generation(logName, 5)), QByteArray("five\n"));
    // A new generation is made whole under another name first: nothing of that is left over.
    const QDir folder = QFileInfo(generation(logName, 1)).dir();
    EXPECT_EQ(folder.entryList({logName + QStringLiteral(".*")}, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("LogTest.1.log"), QStringLiteral("LogTest.2.log"), QStringLiteral("LogTest.3.log"),
                           QStringLiteral("LogTest.4.log")}));
    // Neither the group nor others may write to the new log.
    EXPECT_EQ(QFileInfo(generation(logName, 1)).permissions() & (QFile::WriteGroup | QFile::WriteOther), 0);
}

TEST_F(VSLogTest, AFailedMoveStopsRotationAndEntriesGoToTheOldFile)
{
    const QString logName = QStringLiteral("LogTest");
    // A fifth generation that is a folder with contents can neither be removed nor replaced.
    QDir().mkpath(generation(logName, 5) + QStringLiteral("/stuck"));
    QFile four(generation(logName, 4));
    ASSERT_TRUE(four.open(QIODevice::WriteOnly));
    four.write("four\n");
    four.close();
    // Taken before the failing rotation, to show later that the current log was only added to.
    const QByteArray before = TempRoot::readFile(generation(logName, 1));

    // Generation 4 cannot move to 5, so everything must stay in place: moving 3 onto 4 regardless
    // would destroy a log.
    VSLog::createNewLog();
    VSLog::appendLog(QStringLiteral("after the failed rotation"));
    VSLog::finishWriting();

    EXPECT_EQ(TempRoot::readFile(generation(logName, 4)), QByteArray("four\n"));
    const QByteArray after = TempRoot::readFile(generation(logName, 1));
    EXPECT_TRUE(after.startsWith(before));
    // A single header shows that logging carried on in the old file and did not start a new log
    // inside it.
    EXPECT_EQ(after.count("Log started: "), 1);
    EXPECT_TRUE(after.endsWith(" - after the failed rotation\n"));
    QDir(generation(logName, 5)).removeRecursively();
}

TEST_F(VSLogTest, AtTheLimitTheCrossingEntryEndsTheOldGeneration)
{
    const QString entry = QString(1000, u'z');
    int written = 0;
    // Each line is about 1033 bytes, so the limit is crossed by roughly the 485th entry. The bound
    // of 2000 ends the loop if rotation never happens.
    while (!QFileInfo::exists(generation(QStringLiteral("LogTest"), 2)) || written < 2) {
        VSLog::appendLog(QStringLiteral("%@ %i"), entry, written);
        ++written;
        // Long entries do not wait, so the queue is drained every 50 to let the file catch up with
        // the loop.
        if (written % 50 == 0)
            VSLog::finishWriting();
        ASSERT_LT(written, 2000);
    }
    VSLog::finishWriting();
    const QStringList old = linesOf(generation(QStringLiteral("LogTest"), 2));
    qint64 counted = 0;
    int crossing = -1;
    for (int i = headerLines(old); i < old.size(); ++i) {
        // Adds back the newline that linesOf removed. The header is skipped, because only entries
        // count towards the limit.
        counted += old[i].toUtf8().size() + 1;
        if (counted > 499999 && crossing < 0)
            crossing = i;
    }
    ASSERT_GE(crossing, 0);
    // The entry that passes the limit is still written to the old file; rotation follows it, so no
    // entry is split or moved.
    EXPECT_EQ(crossing, old.size() - 1) << "the crossing entry is the old generation's last line";

    const QStringList fresh = linesOf(generation(QStringLiteral("LogTest"), 1));
    const int header = headerLines(fresh);
    ASSERT_GT(header, 0);
    ASSERT_GT(fresh.size(), header);
    EXPECT_TRUE(fresh[0].startsWith(QStringLiteral("Log started: ")));
    EXPECT_EQ(entryTextOf(fresh[header]), QStringLiteral("Log truncated at 500KB"));
}

TEST(VSLogProcess, AppendingToAnExistingFileCountsOnlyWhatThisProcessWrites)
{
    TempRoot root;
    QDir().mkpath(logFolder());
    const QString first = generation(QStringLiteral("vslog-probe"), 1);
    QFile existing(first);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // One line of 400000 characters without a header, standing for a log left by an earlier
    // process.
    existing.write(QByteArray(400000, 'o') + '\n');
    existing.close();

    // 300 entries of ~1 KB: more than the file's room, less than the limit on their own.
    VSTask::runTask(QStringLiteral(VSLOG_PROBE), {QStringLiteral("300"), QStringLiteral("1000")});
    EXPECT_FALSE(QFileInfo::exists(generation(QStringLiteral("vslog-probe"), 2)));
    // The existing line plus 300 entries: appending to an existing file adds no header.
    EXPECT_EQ(linesOf(first).size(), 301);

    // 520 entries exceed the limit on their own, so this run does rotate.
    VSTask::runTask(QStringLiteral(VSLOG_PROBE), {QStringLiteral("520"), QStringLiteral("1000")});
    EXPECT_TRUE(QFileInfo::exists(generation(QStringLiteral("vslog-probe"), 2)));
}

TEST(VSLogProcess, WithoutALogFileEntriesGoToTheSystemConsole)
{
    TempRoot root;
    // Unlike the test above, no log file is put in place first and the probe is not asked to
    // create one, so its entries show up in the captured output.
    const QByteArray output = VSTask::dataFromTask(QStringLiteral(VSLOG_PROBE), {QStringLiteral("2"), QStringLiteral("10")}, Seconds(30));
    EXPECT_TRUE(output.contains("Unable to log the following information: entry 0 xx")) << output.constData();
    EXPECT_TRUE(output.contains("Unable to log the following information: entry 1 xx"));
    EXPECT_TRUE(output.contains("Unable to open log for output"));
}

TEST(VSLogProcess, TheOlderFormWritesNoModeLine)
{
    TempRoot root;
    // The header made this way has no "Running in" line, so headerLines would return -1 for this
    // file; the test searches the whole contents instead.
    VSTask::runTask(QStringLiteral(VSLOG_PROBE), {QStringLiteral("--new"), QStringLiteral("Old"), QStringLiteral("--older"),
                                                  QStringLiteral("1"), QStringLiteral("5")});
    const QByteArray contents = TempRoot::readFile(generation(QStringLiteral("Old"), 1));
    EXPECT_TRUE(contents.contains("System: OS X "));
    EXPECT_FALSE(contents.contains("Running in"));
}
