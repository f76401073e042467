// The launchctl stand-in, run the way the programs run it (VSTask), on real job files and real
// processes, with the supervisor backend (there is no systemd user manager in the test).
#include "processes.h"
#include "propertylist.h"
#include "systemtools.h"
#include "temproot.h"
#include "vstask.h"

#include <QDir>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Letters and dots only, so escapedLabel leaves it as it is and the test can build the lock file's
// name from the plain label.
const QString kLabel = QStringLiteral("com.vellastone.MendwickNetClient");

// Gives each test its own home, runtime folder and program copy, and drives launchctl as a
// separate process. What happened is then judged from outside: by exit codes, the list output, the
// running processes and the files a job writes.
class LaunchControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        runtime = root.path() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("MDWK_LAUNCH_BACKEND", "direct");
        launchctl = SystemTools::path(QStringLiteral("launchctl"));
        // Stops the test before a launchctl of the system could be run on real jobs. A fatal
        // failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(launchctl.startsWith(SystemTools::ownToolsFolder())) << launchctl.toStdString();
        // A copy of its own, so that no other test's processes can be taken for the job's.
        agent = root.path() + QStringLiteral("/bin/MDWKNetClient");
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        ASSERT_TRUE(QFile::copy(TempRoot::standInTool(), agent));
        QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        jobFolder = root.home() + QStringLiteral("/Library/LaunchAgents");
    }

    // The order matters: the jobs are removed while the environment still points at this test's
    // runtime folder, and before stray programs are killed, since a supervisor still at work could
    // start a killed program again. Exit codes are ignored because a test may have unloaded its
    // jobs already.
    void TearDown() override
    {
        run({QStringLiteral("remove"), kLabel});
        run({QStringLiteral("remove"), QStringLiteral("com.example.second")});
        Processes::forceQuit(Processes::findByPath(agent, ::geteuid()));
        qunsetenv("MDWK_LAUNCH_BACKEND");
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; only the first is unset again.
        if (m_savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    // Entries in extra replace the defaults given here. One second for both intervals, against 10
    // and 20 in LaunchJob, keeps restarts and forced stops short. The file is named after the
    // label, so a second job with the same label overwrites the first.
    QString writeJob(const QString &label, const QVariantMap &extra)
    {
        QVariantMap job{{QStringLiteral("Label"), label}, {QStringLiteral("ThrottleInterval"), qint64(1)},
                        {QStringLiteral("ExitTimeOut"), qint64(1)}};
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            job.insert(it.key(), it.value());
        const QString path = jobFolder + u'/' + label + QStringLiteral(".plist");
        EXPECT_TRUE(PropertyList::writeFile(path, job).ok());
        return path;
    }

    int run(const QStringList &arguments) { return VSTask::terminationCodeFromTask(launchctl, arguments, Seconds(30)); }
    QString output(const QStringList &arguments) { return VSTask::stringFromTask(launchctl, arguments, Seconds(30)); }

    QList<RunningProcess> agents() const { return Processes::findByPath(agent, ::geteuid()); }

    // Skipping empty parts drops the piece after the last newline: "run\nrun\n" counts as 2, not
    // 3.
    int countLines(const QString &path) const
    {
        return int(QString::fromUtf8(TempRoot::readFile(path)).split(u'\n', Qt::SkipEmptyParts).size());
    }

    TempRoot root;
    QString runtime;
    QString launchctl;
    QString agent;
    QString jobFolder;
    QByteArray m_savedRuntime;
};

// Builds a QVariantList, the type fromPropertyList asks for; a QStringList in a QVariant has a
// different type id.
QVariant argv(std::initializer_list<QString> items)
{
    QVariantList list;
    for (const QString &item : items)
        list << item;
    return QVariant(list);
}

} // namespace

TEST_F(LaunchControlTest, JobRunsAtLoadIsRestartedAfterACrashAndEndsAtUnload)
{
    // The agent's own job form; the program ignores SIGTERM, so the unload must escalate.
    const QString job = writeJob(kLabel, {{QStringLiteral("ProgramArguments"),
                                           argv({agent, QStringLiteral("ignore-term"), QStringLiteral("60")})},
                                          {QStringLiteral("WorkingDirectory"), QVariant(root.path() + QStringLiteral("/bin"))},
                                          {QStringLiteral("RunAtLoad"), QVariant(true)},
                                          {QStringLiteral("KeepAlive"), QVariant(QVariantMap{{QStringLiteral("SuccessfulExit"), false}})}});
    ASSERT_EQ(run({QStringLiteral("load"), job}), 0);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return agents().size() == 1; }));
    const RunningProcess first = agents().first();
    EXPECT_NE(run({QStringLiteral("load"), job}), 0) << "a loaded job is refused, not started twice";
    EXPECT_EQ(agents().size(), 1);

    // The supervisor keeps none of the caller's descriptors: a caller reading launchctl's output
    // must see its end when launchctl ends.
    const int supervisor = TempRoot::readFile(runtime + QStringLiteral("/mdwk-launch/") + kLabel + QStringLiteral(".lock"))
                               .split('\n').first().toInt();
    // toInt gives 0 when the text does not begin with a number line, as with an empty file, so
    // this guards the /proc paths below.
    ASSERT_GT(supervisor, 0);
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(supervisor).arg(fd)), QStringLiteral("/dev/null"));

    // SIGABRT: the sanitizers of the test build turn a SIGSEGV into an exit with status 1.
    ASSERT_EQ(Processes::sendSignal({first}, SIGABRT), 1);
    // The pid tells the new process from the old one: right after the signal the count alone may
    // still be 1 for the dying program. SIGABRT ends it by a signal, so AfterFailure restarts it.
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        const auto now = agents();
        return now.size() == 1 && now.first().pid != first.pid;
    })) << "restarted after the crash";
    const QString record = output({QStringLiteral("list"), kLabel});
    // SIGABRT is signal 6, and a death by signal is listed as a negative number. The status
    // belongs to the run that ended, the PID to the one started since.
    EXPECT_TRUE(record.contains(QStringLiteral("LastExitStatus = -6;"))) << record.toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("PID = %1;").arg(agents().first().pid))) << record.toStdString();

    // SIGTERM has no effect on this program, so it is killed once the ExitTimeOut of one second is
    // over. The unload blocks until then, and the next check can look without waiting.
    EXPECT_EQ(run({QStringLiteral("unload"), job}), 0);
    EXPECT_TRUE(agents().isEmpty()) << "unload returns once the program is gone";
    EXPECT_FALSE(QFile::exists(runtime + QStringLiteral("/mdwk-launch/") + kLabel + QStringLiteral(".lock")));
    EXPECT_NE(run({QStringLiteral("list"), kLabel}), 0);
    EXPECT_NE(run({QStringLiteral("unload"), job}), 0) << "not loaded any more";
}

struct KeepAliveCase
{
    const char *name;
    QVariant keepAlive;   // invalid: no KeepAlive key
    int exitStatus;
    bool restarts;
};

// LaunchControlTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LaunchKeepAlive : public LaunchControlTest, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(LaunchKeepAlive, RestartsOnlyAsTheJobAsks)
{
    const QString runs = root.path() + QStringLiteral("/runs.txt");
    // Each start appends one line, so the line count is the number of runs even when the program
    // is gone too soon to be seen. The path comes through the environment, which spares quoting it
    // in the script.
    QVariantMap extra{{QStringLiteral("ProgramArguments"),
                       argv({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                             QStringLiteral("echo run >> \"$RUNS\"; exit %1").arg(GetParam().exitStatus)})},
                      {QStringLiteral("EnvironmentVariables"), QVariant(QVariantMap{{QStringLiteral("RUNS"), runs}})},
                      {QStringLiteral("RunAtLoad"), QVariant(true)}};
    if (GetParam().keepAlive.isValid())
        extra.insert(QStringLiteral("KeepAlive"), GetParam().keepAlive);
    ASSERT_EQ(run({QStringLiteral("load"), writeJob(kLabel, extra)}), 0);
    if (GetParam().restarts) {
        // At least 2, because a job that keeps restarting may have run a third time between two
        // looks.
        EXPECT_TRUE(TempRoot::waitUntil([&] { return countLines(runs) >= 2; }));
    } else {
        ASSERT_TRUE(TempRoot::waitUntil([&] { return countLines(runs) == 1; }));
        // The supervisor has seen the end once it reports the exit status, however long that takes.
        const QString ended = QStringLiteral("LastExitStatus = %1;").arg(GetParam().exitStatus);
        EXPECT_TRUE(TempRoot::waitUntil([&] { return output({QStringLiteral("list"), kLabel}).contains(ended); }))
            << output({QStringLiteral("list"), kLabel}).toStdString();
        // Then two throttle intervals without a second run.
        TempRoot::processEventsFor(2500ms);
        EXPECT_EQ(countLines(runs), 1);
    }
}

// With SuccessfulExit false, status 3 is a failure and restarts, status 0 is not and stays ended.
// Without the key the job is Never, so even status 3 ends it; true restarts after 0 as well.
INSTANTIATE_TEST_SUITE_P(Cases, LaunchKeepAlive, ::testing::Values(
    KeepAliveCase{"failureOnlyAfterNonZero", QVariant(QVariantMap{{QStringLiteral("SuccessfulExit"), false}}), 3, true},
    KeepAliveCase{"failureOnlyNotAfterZero", QVariant(QVariantMap{{QStringLiteral("SuccessfulExit"), false}}), 0, false},
    KeepAliveCase{"absentNotAfterNonZero", QVariant(), 3, false},
    KeepAliveCase{"alwaysAfterZero", QVariant(true), 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LaunchControlTest, WithoutRunAtLoadTheJobWaitsForStart)
{
    const QString job = writeJob(kLabel, {{QStringLiteral("ProgramArguments"),
                                           argv({agent, QStringLiteral("sleep"), QStringLiteral("60")})}});
    ASSERT_EQ(run({QStringLiteral("load"), job}), 0);
    EXPECT_TRUE(output({QStringLiteral("list")}).contains(QStringLiteral("-\t-\t") + kLabel));
    // An absence cannot be waited for, so this leaves time for an unwanted start to show.
    TempRoot::processEventsFor(300ms);
    EXPECT_TRUE(agents().isEmpty());
    ASSERT_EQ(run({QStringLiteral("start"), kLabel}), 0);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return agents().size() == 1; }));
    EXPECT_EQ(run({QStringLiteral("remove"), kLabel}), 0);
    EXPECT_TRUE(agents().isEmpty());
}

TEST_F(LaunchControlTest, FoldersLoadEveryJobAndBadFilesAreRefused)
{
    writeJob(kLabel, {{QStringLiteral("ProgramArguments"), argv({agent, QStringLiteral("sleep"), QStringLiteral("60")})},
                      {QStringLiteral("RunAtLoad"), QVariant(true)}});
    writeJob(QStringLiteral("com.example.second"),
             {{QStringLiteral("ProgramArguments"), argv({agent, QStringLiteral("sleep"), QStringLiteral("60")})},
              {QStringLiteral("RunAtLoad"), QVariant(true)}});
    ASSERT_EQ(run({QStringLiteral("load"), jobFolder}), 0);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return agents().size() == 2; }));
    const QString listing = output({QStringLiteral("list")});
    EXPECT_TRUE(listing.contains(kLabel) && listing.contains(QStringLiteral("com.example.second"))) << listing.toStdString();
    EXPECT_EQ(run({QStringLiteral("unload"), jobFolder}), 0);
    EXPECT_TRUE(agents().isEmpty());

    const QString bad = root.writeFile(QStringLiteral("bad.plist"), "<plist><dict><key>Label</key></dict>");
    EXPECT_NE(run({QStringLiteral("load"), bad}), 0);
    // Written after the folder was loaded and unloaded, so it takes no part in that. "bin/tool"
    // has no leading slash, and the message must name the key.
    const QString relative = writeJob(QStringLiteral("com.example.relative"),
                                      {{QStringLiteral("Program"), QVariant(QStringLiteral("bin/tool"))}});
    EXPECT_TRUE(VSTask::dataFromTask(launchctl, {QStringLiteral("load"), relative}, Seconds(30)).contains("Program"));
    EXPECT_EQ(run({QStringLiteral("load"), root.path() + QStringLiteral("/missing.plist")}), 1);
    EXPECT_EQ(run({QStringLiteral("frobnicate")}), 64);
}

TEST_F(LaunchControlTest, TheJobsProgramStartsCleanWhereAndHowTheJobSays)
{
    // The supervisor blocks the signals it waits for; its program must not inherit that, nor
    // anything else of the supervisor's.
    const QString report = root.path() + QStringLiteral("/start-report");
    const QString folder = root.path() + QStringLiteral("/bin");
    const QString job = writeJob(kLabel, {{QStringLiteral("ProgramArguments"), argv({agent, QStringLiteral("print-start")})},
                                          {QStringLiteral("WorkingDirectory"), folder},
                                          {QStringLiteral("StandardOutPath"), report},
                                          {QStringLiteral("EnvironmentVariables"),
                                           QVariantMap{{QStringLiteral("MDWK_PROBE"), QStringLiteral("from the job")}}},
                                          {QStringLiteral("RunAtLoad"), QVariant(true)}});
    ASSERT_EQ(run({QStringLiteral("load"), job}), 0);
    // The output file can exist before the program has written to it, so the wait is for text in
    // it.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return TempRoot::readFile(report).contains("probe:"); }));
    const QString text = QString::fromUtf8(TempRoot::readFile(report));
    // A newline right after "fds: " means no descriptor was listed; a single leaked one would
    // break the match. The zero mask shows that no signal is blocked.
    const QStringList expected{QStringLiteral("fds: \n"), QStringLiteral("blocked: 0000000000000000\n"),
                               QStringLiteral("group: own\n"), QStringLiteral("folder: ") + folder + u'\n',
                               QStringLiteral("probe: from the job\n")};
    for (const QString &line : expected)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " in\n" << text.toStdString();
    // The program has ended by now or soon will, but its job stays loaded until this unload, which
    // therefore succeeds.
    EXPECT_EQ(run({QStringLiteral("unload"), job}), 0);
}
