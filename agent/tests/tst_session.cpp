// The console-user rule against a logind stand-in on a private bus: the agent serves only while
// its own user holds the console, stops for sleep, starts again on waking and quits at power-off.
#include "agentfixture.h"
#include "logindstandin.h"
#include "systemfacts.h"
#include "vslog.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class SessionRule : public AgentFixture
{
protected:
    void SetUp() override
    {
        const QString why = logind.start(root.path());
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // This user at the console in session "1"; another user's "2"; the log-in screen's "3".
        call("AddSession", {QStringLiteral("1"), me, QStringLiteral("user"), uint(::geteuid())});
        call("AddSession", {QStringLiteral("2"), QStringLiteral("bob"), QStringLiteral("user"), uint(::geteuid() + 1)});
        call("AddSession", {QStringLiteral("3"), QStringLiteral("gdm"), QStringLiteral("greeter"), uint(::geteuid() + 2)});
        call("SetDisplay", {uint(::geteuid()), QStringLiteral("1")});
    }

    void call(const char *member, const QVariantList &arguments) { logind.call(member, arguments); }

    /// Waits until the agent serves (or stops serving), its status says so, and it stays so for a
    /// moment: one switch can reach the agent twice (console user and session), each a stop and
    /// maybe a start.
    bool serving(bool expected)
    {
        auto holds = [&] {
            const QString status = controller->statusString();
            return controller->isConnected() == expected
                && (expected ? status.startsWith(QLatin1String("Listening on ")) : status == QLatin1String("Disconnected"));
        };
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (TempRoot::waitUntil(holds, kPatience) && !TempRoot::waitUntil([&] { return !holds(); }, 700ms))
                return true;
        }
        return false;
    }

    QString log()
    {
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }

    const QString me = SystemFacts::userName();
    LogindStandIn logind;   // stops after TearDown() has ended the controller
};

TEST_F(SessionRule, TheServiceFollowsTheConsoleUserSleepAndWake)
{
    call("Activate", {QStringLiteral("1")});
    start();
    controller->applicationDidFinishLaunching();
    EXPECT_EQ(controller->lifeCycle().currentConsoleUser(), me);
    ASSERT_TRUE(serving(true));

    call("Activate", {QStringLiteral("2")});   // bob switched in
    EXPECT_TRUE(serving(false)) << controller->statusString().toStdString();
    EXPECT_TRUE(log().contains(QLatin1String("User logged out: bob")));

    call("Activate", {QStringLiteral("1")});   // back to this user
    EXPECT_TRUE(serving(true)) << controller->statusString().toStdString();
    EXPECT_TRUE(log().contains(QLatin1String("User logged in: ") + me));

    call("Activate", {QStringLiteral("3")});   // the log-in screen: nobody
    EXPECT_TRUE(serving(false)) << controller->statusString().toStdString();
    call("Activate", {QStringLiteral("1")});
    ASSERT_TRUE(serving(true));

    call("Sleep", {true});
    EXPECT_TRUE(serving(false)) << controller->statusString().toStdString();
    EXPECT_TRUE(log().contains(QLatin1String("System event: entering sleep mode...")));
    call("Sleep", {false});
    EXPECT_TRUE(serving(true)) << controller->statusString().toStdString();
    EXPECT_TRUE(log().contains(QLatin1String("System event: woke from sleep")));

    EXPECT_FALSE(terminated);
    call("Shutdown", {true});
    EXPECT_TRUE(TempRoot::waitUntil([&] { return terminated; }, kPatience));
    EXPECT_FALSE(controller->isConnected());
}

TEST_F(SessionRule, AnAgentStartedWithNobodyAtTheConsoleIgnoresSwitches)
{
    call("Activate", {QStringLiteral("3")});
    start();
    controller->applicationDidFinishLaunching();
    EXPECT_EQ(controller->lifeCycle().currentConsoleUser(), QString());

    call("Activate", {QStringLiteral("2")});
    TempRoot::processEventsFor(1s);
    EXPECT_EQ(controller->lifeCycle().currentConsoleUser(), QStringLiteral("bob"));
    EXPECT_TRUE(controller->isConnected());
    EXPECT_FALSE(log().contains(QLatin1String("User logged out: bob")));
}

} // namespace
