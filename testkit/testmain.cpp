// The main of every test program: a Qt application object (widgets only where asked), then
// GoogleTest. A test that leaves a child process running fails at the end of the program; a soft
// check that breaks fails the test that is running, and the program.

#include "check.h"
#include "reachablefolder.h"
#include "remoteserver.h"
#include "temproot.h"
#include "testkeys.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifdef MDWK_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {
int g_leakingTests = 0;
int g_checkBreakingTests = 0;

// Runs on the thread that broke the check; GoogleTest's assertions are thread-safe.
void failOnBrokenCheck(const char *condition, const char *file, int line)
{
    ADD_FAILURE_AT(file, line) << "Broken soft check: " << condition;
}

// A child process still running when a test ends is a leak of that test: it is named, and the
// program fails even when every assertion passed.
class NoLeftoverChildren : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        if (TempRoot::runningChildren() == 0)
            return;
        ++g_leakingTests;
        std::fprintf(stderr, "LEAK: a child process outlived %s.%s\n", info.test_suite_name(), info.name());
    }
};

// Counts the soft checks each test broke; a count that grew fails the program even where the
// failure itself landed outside the test (a check broken on a thread after its test ended).
class NoBrokenChecks : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { m_before = brokenCheckCount(); }
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        const int broken = brokenCheckCount() - m_before;
        if (broken == 0)
            return;
        ++g_checkBreakingTests;
        std::fprintf(stderr, "BROKEN CHECK: %d soft check(s) broke during %s.%s\n", broken, info.test_suite_name(),
                     info.name());
    }
    int m_before = 0;
};
// A session bus of the program's own, where its test asks for one (MDWK_TEST_OWN_SESSION_BUS=1,
// see mdwk_add_test): a starting agent tells every agent of its session bus to quit, so test
// programs that run agents side by side must not share one. Open to every user (agents run as
// the test users too); it ends with the program.
class OwnSessionBus
{
public:
    OwnSessionBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (qgetenv("MDWK_TEST_OWN_SESSION_BUS") != "1" || daemon.isEmpty())
            return;
        m_folder = std::make_unique<ReachableFolder>();
        if (m_folder->path().isEmpty())
            return;
        QFile config(m_folder->path() + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                     "<listen>unix:path="
                     + QFile::encodeName(m_folder->path()) + "/bus.socket</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n");
        config.close();
        QProcess bus;
        bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--fork"),
                           QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!bus.waitForFinished(60000) || bus.exitCode() != 0) {
            std::fprintf(stderr, "No session bus of the program's own: %s\n", bus.readAllStandardError().constData());
            return;
        }
        const QList<QByteArray> lines = bus.readAllStandardOutput().trimmed().split('\n');
        if (lines.size() < 2)
            return;
        m_pid = lines.at(1).trimmed().toInt();
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines.at(0).trimmed());
        qputenv("MDWK_SESSION_BUS", lines.at(0).trimmed());
    }
    ~OwnSessionBus()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    OwnSessionBus(const OwnSessionBus &) = delete;
    OwnSessionBus &operator=(const OwnSessionBus &) = delete;

private:
    std::unique_ptr<ReachableFolder> m_folder;
    pid_t m_pid = 0;
};
} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    // Local connection names of the program's own (the agent's callback name is one per user and
    // machine otherwise), which every process it starts shares, so that test programs that run
    // agents can run side by side.
    if (qEnvironmentVariableIsEmpty("MDWK_LOCAL_NAME_SCOPE")) {
        qputenv("MDWK_LOCAL_NAME_SCOPE",
                "mdwk-test/" + QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()) + '/'
                    + QByteArray::number(::getpid()));
    }
    const OwnSessionBus ownBus;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TestApplication app(argc, argv);
    TestKeys::console();   // made before any child starts, so that every child finds the same keys
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoLeftoverChildren);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoBrokenChecks);
    setBrokenCheckHandler(&failOnBrokenCheck);
    const int failed = RUN_ALL_TESTS();
    setBrokenCheckHandler(nullptr);
    // As the programs do: the serving threads of the last test's servers and connections end
    // now, before the exit clean-up takes OpenSSL's per-thread state away from under them (a
    // thread that ended after it would leave its error state behind, unfreed).
    RemoteServer::waitForServingThreads(std::chrono::seconds(30));
    return failed != 0 || g_leakingTests != 0 || g_checkBreakingTests != 0 ? 1 : 0;
}
