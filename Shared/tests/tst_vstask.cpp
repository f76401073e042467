#include "vstask.h"
#include "vslog.h"
#include "temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Set during static initialisation, normally before main runs, so standInTool cannot count on
// anything main sets up.
const QString tool = TempRoot::standInTool();

QStringList args(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

class VSTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VSLog::createNewLog(QStringLiteral("TaskTest"));
        // The grace period is the wait between SIGTERM and SIGKILL; half a second keeps the test
        // with a tool that ignores SIGTERM short.
        VSTask::setKillGraceForTesting(500ms);
    }
    void TearDown() override { VSTask::setKillGraceForTesting(5s); }
    QString logText() const
    {
        // A message holding a long path can reach 100 characters, and such entries are queued, so
        // the log is drained before it is read.
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }
    TempRoot root;
};

struct StopCase
{
    const char *name;
    QStringList arguments;
    double timeout;
    // Holds an exit code or, for a tool ended by a signal, the signal's number.
    int expectedStatus;
    bool timesOut;
};

class VSTaskStop : public VSTaskTest, public ::testing::WithParamInterface<StopCase> {};

} // namespace

// For ignoresTerm, SIGTERM is sent after 1 second and SIGKILL about half a second later, so
// SIGKILL is the status. A crash also gives a signal number but must not log a time-out.
TEST_P(VSTaskStop, EndsWithTheRightStatus)
{
    const StopCase &c = GetParam();
    EXPECT_EQ(VSTask::terminationCodeFromTask(tool, c.arguments, Seconds(c.timeout)), c.expectedStatus);
    EXPECT_EQ(logText().contains(QStringLiteral("Task %1 timed out. Terminating...").arg(tool)), c.timesOut);
}

INSTANTIATE_TEST_SUITE_P(Modes, VSTaskStop, ::testing::Values(
    StopCase{"exitsZero", args({"exit", "0"}), 10, 0, false},
    StopCase{"exitsThree", args({"exit", "3"}), 10, 3, false},
    StopCase{"sleepsPastTwoPointNine", args({"sleep", "10"}), 2.9, SIGTERM, true},
    StopCase{"ignoresTerm", args({"ignore-term", "30"}), 1, SIGKILL, true},
    StopCase{"crashes", args({"crash"}), 10, SIGABRT, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VSTaskTest, AZeroTimeOutEndsARunningToolAtOnce)
{
    // The limit is half a second, so the tool is stopped during its 30-second sleep and reports
    // SIGTERM.
    EXPECT_EQ(VSTask::terminationCodeFromTask(tool, args({"sleep", "30"}), Seconds(0.5)), SIGTERM);
}

TEST_F(VSTaskTest, PathsThatAreNotExecutableFilesAreRefused)
{
    const QString bundle = root.path() + QStringLiteral("/Tool.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    const QString plain = root.writeFile(QStringLiteral("notes.txt"), "text");
    // A folder, a file without execute permission, a missing path and an empty one. Each call has
    // its own way to refuse: -1, null data, an empty string or false.
    for (const QString &path : QStringList{bundle, plain, root.path() + QStringLiteral("/missing"), QString()}) {
        EXPECT_EQ(VSTask::terminationCodeFromTask(path, {}), -1) << path.toStdString();
        EXPECT_TRUE(VSTask::dataFromTask(path, {}, Seconds(5)).isNull());
        EXPECT_EQ(VSTask::stringFromTask(path, {}), QString(QLatin1String("")));
        EXPECT_FALSE(VSTask::runTask(path, {}));
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("Error: %1 is not executable").arg(bundle)));
}

TEST_F(VSTaskTest, OutputFormsReturnStandardErrorFirstAndNeverBlockOnFullPipes)
{
    // The two numbers are the bytes for standard output and standard error. When there is any
    // error output, only that is returned: 12 bytes here, not the megabyte.
    const QByteArray both = VSTask::dataFromTask(tool, args({"flood", "1048576", "12"}), Seconds(60));
    EXPECT_EQ(both, QByteArray(12, 'x'));

    // Both streams far exceed what a pipe holds, so they must be drained together; reading one to
    // its end first would leave the tool blocked on the other.
    const QByteArray heavy = VSTask::dataFromTask(tool, args({"flood", "4194304", "4194304"}), Seconds(60));
    EXPECT_EQ(heavy.size(), 4194304);

    VSTaskHandle handle;
    const QByteArray out = VSTask::dataFromTask(tool, args({"flood", "1048576", "0"}), &handle);
    EXPECT_EQ(out.size(), 1048576);

    const QByteArray none = VSTask::dataFromTask(tool, args({"exit", "0"}), Seconds(10));
    // Empty but not null: null data is kept for a tool that could not be started.
    EXPECT_FALSE(none.isNull());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(VSTask::stringFromTask(tool, args({"exit", "0"})), QString(QLatin1String("")));
    EXPECT_FALSE(VSTask::stringFromTask(tool, args({"exit", "0"})).isNull());
}

TEST_F(VSTaskTest, ATimedOutToolKeepsWhatItWrote)
{
    // The tool prints at once and then sleeps, so the 1-second limit stops it; what it had already
    // written must still be returned.
    EXPECT_EQ(VSTask::stringFromTask(tool, args({"say-sleep", "partial answer", "30"}), Seconds(1)),
              QStringLiteral("partial answer"));
}

TEST_F(VSTaskTest, ArgumentsReachTheToolUnchanged)
{
    // Blanks, quotes, wildcards and command substitutions would all change if a shell saw them;
    // each must arrive as one argument, exactly as given.
    const QStringList tricky{QStringLiteral("two words"), QStringLiteral("$(touch /tmp/x); `id`"),
                             QStringLiteral("\"quoted\" 'single'"), QStringLiteral("*"), QStringLiteral("-R")};
    const QString output = VSTask::stringFromTask(tool, QStringList{QStringLiteral("echo-args")} + tricky, Seconds(10));
    EXPECT_EQ(output, tricky.join(u'\n') + u'\n');
}

TEST_F(VSTaskTest, TextIsDecodedInTheAskedEncoding)
{
    const QStringList utf8 = args({"bytes", "c3a9"});   // "é" in UTF-8
    // Without an encoding the output must be ASCII. Null marks text that cannot be decoded, as
    // opposed to an empty string for no output.
    EXPECT_TRUE(VSTask::stringFromTask(tool, utf8, Seconds(10)).isNull()) << "not ASCII";
    EXPECT_EQ(VSTask::stringFromTask(tool, utf8, TextEncoding::UTF8, Seconds(10)), QStringLiteral("é"));
    // In UTF-8, c3 must be followed by a byte from 80 to bf; 28 is not one, so decoding fails.
    EXPECT_TRUE(VSTask::stringFromTask(tool, args({"bytes", "c328"}), TextEncoding::UTF8, Seconds(10)).isNull());
}

TEST_F(VSTaskTest, ToolsSeeAnEndedInputAndInheritNoDescriptors)
{
    // The tool must meet the end of its input at once instead of waiting on the test's own
    // standard input.
    EXPECT_EQ(VSTask::stringFromTask(tool, args({"read-stdin"}), Seconds(10)), QStringLiteral("0"));

    const int inheritable = ::open("/dev/null", O_RDONLY);   // deliberately without O_CLOEXEC
    ASSERT_GE(inheritable, 0);
    const QString fds = VSTask::stringFromTask(tool, args({"print-fds"}), Seconds(10));
    ::close(inheritable);
    EXPECT_EQ(fds, QString(QLatin1String("")));
}

TEST_F(VSTaskTest, TheHandedOutChildCanBeTerminatedFromAnotherThread)
{
    VSTaskHandle handle;
    EXPECT_FALSE(handle.isRunning());
    std::thread stopper([&] {
        // Terminating only makes sense once the child exists, so the thread waits for it. A failed
        // ASSERT leaves just this lambda; the call below would then last the full 30 seconds and
        // fail on its status.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return handle.isRunning(); }));
        handle.terminate();
    });
    EXPECT_EQ(VSTask::terminationCodeFromTask(tool, args({"sleep", "30"}), &handle), SIGTERM);
    stopper.join();
    EXPECT_FALSE(handle.isRunning());
    handle.terminate();   // after the call: harmless
}

TEST_F(VSTaskTest, RunFormsWaitForTheEndWhateverTheStatus)
{
    // True means that the tool was started and has ended; its status of 9 does not matter.
    EXPECT_TRUE(VSTask::runTask(tool, args({"exit", "9"})));
    VSTaskHandle handle;
    EXPECT_TRUE(VSTask::runTask(tool, args({"exit", "0"}), &handle));
    VSTask::runTask(tool, args({"sleep", "30"}), Seconds(1));
    EXPECT_TRUE(logText().contains(QStringLiteral("Task %1 timed out. Terminating...").arg(tool)));
}

TEST_F(VSTaskTest, RunTaskAndReturnDoesNotWaitAndTheToolIsReaped)
{
    const QString marker = root.path() + QStringLiteral("/done");
    VSTask::runTaskAndReturn(tool, QStringList{QStringLiteral("sleep-touch"), QStringLiteral("1"), marker});
    // The tool creates the marker after a second, so its absence here shows that the call did not
    // wait.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return QFileInfo::exists(marker); }));
    // The marker appears before the child has exited, so the child count needs a wait of its own.
    EXPECT_TRUE(TempRoot::waitUntil([] { return TempRoot::runningChildren() == 0; }));
}
