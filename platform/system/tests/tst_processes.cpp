#include "pidnamespace.h"
#include "processes.h"
#include "systemtools.h"
#include "temproot.h"
#include "vstask.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class ProcessesTest : public ::testing::Test
{
protected:
    // A copy of the stand-in tool at `relativePath`, so that its processes are ours alone.
    QString copyOfStandIn(const QString &relativePath)
    {
        const QString path = root.path() + u'/' + relativePath;
        QDir().mkpath(path.section(u'/', 0, -2));
        EXPECT_TRUE(QFile::copy(TempRoot::standInTool(), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The fixture keeps ownership; the returned pointer stays valid while the vector grows, since
    // only the unique_ptr moves.
    QProcess *start(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted());
        m_children.push_back(std::move(process));
        return m_children.back().get();
    }

    // Reads the kernel's hexadecimal mask of ignored signals, where signal n is bit n - 1: SIGTERM
    // is 15, so a mask of 4000 has bit 14 set and gives true. False when the status cannot be
    // opened, as for a process that is gone.
    static bool ignoresTerm(const QProcess *process)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process->processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigIgn:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
        return false;
    }

    static QList<int> pidsOf(const QList<RunningProcess> &processes)
    {
        QList<int> pids;
        for (const RunningProcess &process : processes)
            pids << process.pid;
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    // SIGKILL also ends the children that ignore SIGTERM, and waiting reaps them before the
    // fixture's members are destroyed.
    void TearDown() override
    {
        for (const auto &child : m_children) {
            child->kill();
            child->waitForFinished();
        }
    }

    TempRoot root;
    std::vector<std::unique_ptr<QProcess>> m_children;
};

} // namespace

TEST_F(ProcessesTest, QuitAndForceQuitReachOnlyTheProcessesOfOnePath)
{
    const QString here = copyOfStandIn(QStringLiteral("a/worker"));
    const QString elsewhere = copyOfStandIn(QStringLiteral("b/worker"));
    QProcess *sleeper = start(here, {QStringLiteral("sleep"), QStringLiteral("60")});
    QProcess *stubborn = start(here, {QStringLiteral("ignore-term"), QStringLiteral("60")});
    QProcess *sameName = start(elsewhere, {QStringLiteral("sleep"), QStringLiteral("60")});
    // A started process may not have reached the code that ignores SIGTERM; without this wait
    // quit() could end it and the test would fail at random.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ignoresTerm(stubborn); }));

    QList<int> expected{int(sleeper->processId()), int(stubborn->processId())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pidsOf(Processes::findByPath(here, ::geteuid())), expected);
    EXPECT_EQ(pidsOf(Processes::findByPath(root.path() + QStringLiteral("/b/../a/./worker"), ::geteuid())), expected);
    EXPECT_EQ(Processes::findByName(QStringLiteral("worker"), ::geteuid()).size(), 3);
    for (const char *notTheName : {"work", "worker ", "Worker", "orker"})
        EXPECT_TRUE(Processes::findByName(QLatin1String(notTheName), ::geteuid()).isEmpty()) << notTheName;
    EXPECT_TRUE(Processes::findByPath(here, ::geteuid() + 1).isEmpty()) << "another user's processes";

    // Both count, as the number is of processes signalled, not of processes ended.
    EXPECT_EQ(Processes::quit(Processes::findByPath(here, ::geteuid())), 2);
    ASSERT_TRUE(sleeper->waitForFinished(10000));
    EXPECT_EQ(sleeper->exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(stubborn->waitForFinished(300)) << "SIGTERM ignored";

    EXPECT_EQ(Processes::forceQuit(Processes::findByPath(here, ::geteuid())), 1);
    ASSERT_TRUE(stubborn->waitForFinished(10000));
    EXPECT_EQ(sameName->state(), QProcess::Running) << "the same name at another path is left alone";
}

// Each altered copy keeps the real id but differs in one other field, which must be enough for
// forceQuit() to leave the process alone; the unaltered entry then ends it, showing that the
// refusals came from the changes.
TEST_F(ProcessesTest, AProcessThatIsNoLongerTheOneListedIsLeftAlone)
{
    const QString worker = copyOfStandIn(QStringLiteral("worker"));
    QProcess *process = start(worker, {QStringLiteral("sleep"), QStringLiteral("60")});
    QList<RunningProcess> listed = Processes::findByPath(worker, ::geteuid());
    ASSERT_EQ(listed.size(), 1);

    RunningProcess recycled = listed.first();
    recycled.startTime += 1;   // the same id, but another process than the one listed
    EXPECT_EQ(Processes::forceQuit({recycled}), 0);
    RunningProcess otherProgram = listed.first();
    otherProgram.executablePath = QStringLiteral("/usr/bin/other");
    EXPECT_EQ(Processes::forceQuit({otherProgram}), 0);
    EXPECT_FALSE(process->waitForFinished(200));

    EXPECT_EQ(Processes::forceQuit(listed), 1);
    ASSERT_TRUE(process->waitForFinished(10000));
    EXPECT_EQ(Processes::forceQuit(listed), 0) << "gone";
}

TEST_F(ProcessesTest, TheSystemKillallMatchesWholeNamesOnly)
{
    // killall reaches every process of the machine that carries the name (as root, every user's),
    // and takes one whose whole name it cannot read (a process starting or ending) by the kernel's
    // command name, its first 15 characters. The two programs and the tool therefore run alone in
    // a process-id namespace, where nothing else carries these names, and the tool runs only once
    // both programs run their own code.
    QString why;
    // The launcher is a command prefix, program first, to which the shell command is appended.
    // Without one the test is skipped with the reason.
    const std::optional<QStringList> alone = PidNamespace::launcher(&why);
    if (!alone)
        GTEST_SKIP() << why.toStdString();
    // Both names share their first 15 characters, all the kernel keeps as a command name.
    const QString admin = copyOfStandIn(QStringLiteral("apps/Mendwick Network Admin"));
    const QString uninstaller = copyOfStandIn(QStringLiteral("apps/Mendwick Network Edition Uninstaller"));
    const QString killall = SystemTools::path(QStringLiteral("killall"));
    ASSERT_FALSE(killall.isEmpty());
    // The loop waits until both background children have replaced the shell's image with their
    // program, as the exe link in /proc shows. The script then tries the first word, the shared 15
    // characters and a whole name. "wait" makes sure the first program has ended before "kill -0"
    // asks, without sending a signal, whether the second still exists.
    const QString script = QStringLiteral(R"sh(
        "$1" sleep 60 & admin=$!
        "$2" sleep 60 & uninstaller=$!
        until [ "$(readlink /proc/$admin/exe)" = "$1" ] && [ "$(readlink /proc/$uninstaller/exe)" = "$2" ]; do
            sleep 0.01
        done
        "$3" Mendwick 2>/dev/null; echo "first word $?"
        "$3" "Mendwick Networ" 2>/dev/null; echo "command name $?"
        "$3" "Mendwick Network Admin"; echo "whole name $?"
        wait $admin
        kill -0 $uninstaller && echo "the other runs on"
        kill -9 $uninstaller
    )sh");
    QProcess run;
    // The second "sh" becomes $0 of the script, so the three paths arrive as $1, $2 and $3.
    run.start(alone->first(), alone->mid(1) << QStringLiteral("sh") << QStringLiteral("-c") << script << QStringLiteral("sh") << admin
                                                << uninstaller << killall);
    ASSERT_TRUE(run.waitForFinished(60000));
    // killall exits with 1 when nothing matched and with 0 when it signalled a process.
    EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("first word 1"), QStringLiteral("command name 1"), QStringLiteral("whole name 0"),
                           QStringLiteral("the other runs on")}))
        << run.readAllStandardError().toStdString();
}
