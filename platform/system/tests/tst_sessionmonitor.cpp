// The session monitor against a logind stand-in that owns org.freedesktop.login1 on a private
// D-Bus daemon started here with a configuration of ours.
#include "sessionmonitor.h"
#include "systemfacts.h"
#include "temproot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class SessionMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown() still runs, so it has to cope with
        // a null control connection and processes that never started.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus)";
        // With unix:dir= the daemon picks the socket name itself inside the temporary folder, so
        // the real address is known only from the line it prints on standard output. --nofork
        // keeps it our direct child, which lets TearDown() stop it.
        m_bus.start(daemon, {QStringLiteral("--config-file=") + QStringLiteral(LOGIND_BUS_CONFIG),
                             QStringLiteral("--address=unix:dir=") + root.path(), QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForStarted());
        // Waits for a whole line, as a partial read would give a cut-off address.
        ASSERT_TRUE(TempRoot::waitUntil([&] {
            m_bus.waitForReadyRead(10);
            return m_bus.canReadLine();
        }));
        address = QString::fromUtf8(m_bus.readLine().trimmed());
        ASSERT_FALSE(address.isEmpty());
        qputenv("MDWK_LOGIND_BUS_ADDRESS", address.toUtf8());
        control = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("test-control")));
        ASSERT_TRUE(control->isConnected());
    }

    void TearDown() override
    {
        qunsetenv("MDWK_LOGIND_BUS_ADDRESS");
        // Our reference goes first, since Qt closes a named connection only when the last one is
        // gone. Removing the name matters too: connectToBus() would otherwise hand the next test
        // the old connection instead of one to its new bus.
        control.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test-control"));
        for (QProcess *process : {&m_logind, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
    }

    void startLogind()
    {
        m_logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_logind.start(QStringLiteral(LOGIND_STANDIN), {address});
        ASSERT_TRUE(m_logind.waitForStarted());
        // A started process does not own its bus name yet, and a call sent too early would fail. A
        // failed ASSERT in this helper returns from the helper only, not from the test.
        ASSERT_TRUE(TempRoot::waitUntil([&] {
            return control->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value();
        }));
    }

    void call(const char *member, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.mdwk.test.LogindControl"), QLatin1String(member));
        message.setArguments(arguments);
        // Blocks for up to five seconds without running the event loop. An error reply fails with
        // the member's name and the error text.
        const QDBusMessage reply = control->call(message, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << member << ": " << reply.errorMessage().toStdString();
    }

    // The seat with this user's session "1", another user's "2" and the log-in screen's "3".
    void seatWithThreeSessions()
    {
        // The explicit uint fixes the D-Bus argument type as unsigned 32-bit. For user id 1000 the
        // three sessions belong to 1000, 1001 and 1002.
        call("AddSession", {QStringLiteral("1"), me, QStringLiteral("user"), uint(::geteuid())});
        call("AddSession", {QStringLiteral("2"), QStringLiteral("bob"), QStringLiteral("user"), uint(::geteuid() + 1)});
        call("AddSession", {QStringLiteral("3"), QStringLiteral("gdm"), QStringLiteral("greeter"), uint(::geteuid() + 2)});
        call("SetDisplay", {uint(::geteuid()), QStringLiteral("1")});
        call("Activate", {QStringLiteral("1")});
    }

    void record(SessionMonitor &monitor)
    {
        // All signals go into one list, so their order relative to each other is checked as well.
        // The lambdas hold the fixture, which outlives a monitor that is local to the test body.
        QObject::connect(&monitor, &SessionMonitor::consoleUserChanged, [this](const QString &user) {
            events << QStringLiteral("console:") + user;
        });
        QObject::connect(&monitor, &SessionMonitor::sessionBecameActive, [this] { events << QStringLiteral("active"); });
        QObject::connect(&monitor, &SessionMonitor::sessionResignedActive, [this] { events << QStringLiteral("inactive"); });
        QObject::connect(&monitor, &SessionMonitor::sessionLocked, [this] { events << QStringLiteral("locked"); });
        QObject::connect(&monitor, &SessionMonitor::sessionUnlocked, [this] { events << QStringLiteral("unlocked"); });
        QObject::connect(&monitor, &SessionMonitor::willSleep, [this] { events << QStringLiteral("sleep"); });
        QObject::connect(&monitor, &SessionMonitor::didWake, [this] { events << QStringLiteral("wake"); });
        QObject::connect(&monitor, &SessionMonitor::willPowerOff, [this] { events << QStringLiteral("power-off"); });
    }

    bool eventsBecome(const QStringList &expected)
    {
        // Stops at "at least as many" and then compares exactly: with two events expected, a third
        // one within the next 100 ms makes the result false. The list is not cleared here, so a
        // test clears it between steps.
        const bool reached = TempRoot::waitUntil([&] { return events.size() >= expected.size(); });
        TempRoot::processEventsFor(100ms);   // nothing more may follow
        return reached && events == expected;
    }

    TempRoot root;
    QString address;
    const QString me = SystemFacts::userName();
    // Held by pointer because QDBusConnection has no default constructor and must be released
    // before the name is disconnected.
    std::unique_ptr<QDBusConnection> control;
    QStringList events;
    QProcess m_bus;
    QProcess m_logind;
};

} // namespace

TEST_F(SessionMonitorTest, FollowsWhoHoldsTheConsoleAndTheOwnSession)
{
    startLogind();
    seatWithThreeSessions();
    SessionMonitor monitor;
    record(monitor);
    // Recording began before start(), and the first list expected below holds only the switch to
    // bob, so start() itself must announce nothing.
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(monitor.consoleUser(), me);

    call("Activate", {QStringLiteral("2")});   // another user switched in
    EXPECT_TRUE(eventsBecome({QStringLiteral("console:bob"), QStringLiteral("inactive")})) << events.join(u',').toStdString();
    EXPECT_EQ(monitor.consoleUser(), QStringLiteral("bob"));
    events.clear();

    call("Activate", {QStringLiteral("3")});   // the log-in screen: nobody
    // No second "inactive" is expected, since the own session already lost the seat when bob came
    // in.
    EXPECT_TRUE(eventsBecome({QStringLiteral("console:")})) << events.join(u',').toStdString();
    EXPECT_EQ(monitor.consoleUser(), QString());
    events.clear();

    call("Activate", {QStringLiteral("1")});
    EXPECT_TRUE(eventsBecome({QStringLiteral("console:") + me, QStringLiteral("active")})) << events.join(u',').toStdString();
}

TEST_F(SessionMonitorTest, ReportsSleepWakePowerOffAndLocksOfTheOwnSession)
{
    startLogind();
    seatWithThreeSessions();
    SessionMonitor monitor;
    record(monitor);
    ASSERT_TRUE(monitor.start());

    call("Sleep", {true});
    call("Sleep", {false});
    call("Shutdown", {false});   // a power-off that was called off
    call("Lock", {QStringLiteral("2")});   // someone else's session
    call("Lock", {QStringLiteral("1")});
    call("Unlock", {QStringLiteral("1")});
    call("Shutdown", {true});
    // Seven calls, five events. A called-off shutdown reported by mistake would show up between
    // "wake" and "locked", and a lock of session "2" as an extra "locked".
    EXPECT_TRUE(eventsBecome({QStringLiteral("sleep"), QStringLiteral("wake"), QStringLiteral("locked"),
                              QStringLiteral("unlocked"), QStringLiteral("power-off")}))
        << events.join(u',').toStdString();
}

TEST_F(SessionMonitorTest, WithoutLogindTheOwnUserHoldsTheConsole)
{
    // The bus runs, but nobody owns org.freedesktop.login1.
    SessionMonitor monitor;
    record(monitor);
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.isWatching());
    EXPECT_EQ(monitor.consoleUser(), me);
    EXPECT_EQ(monitor.ownUser(), me);

    // No bus at all behaves the same.
    qputenv("MDWK_LOGIND_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root.path()) + "/no-such-socket");
    SessionMonitor busless;
    EXPECT_FALSE(busless.start());
    EXPECT_EQ(busless.consoleUser(), me);
    // Gives late signals of the first monitor time to arrive; the second one is not recorded.
    TempRoot::processEventsFor(100ms);
    EXPECT_TRUE(events.isEmpty());
}
