// The agent program follows the console user from its start: another user taking the console
// stops its service, the return of its own user starts it again (logind stand-in).
#include "logindstandin.h"
#include "clientpaths.h"
#include "probeprocess.h"
#include "propertylist.h"
#include "appcontroller.h"
#include "systemfacts.h"
#include "temproot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Both tests run the agent as a child process against a scripted logind and judge it only by its
// printed lines and its exit status. Sessions, console and preferences are set up before the agent
// starts. A test then waits for a first status line, counts the lines so far as a baseline,
// triggers one event and polls until the count passes that baseline.
TEST(AgentProgramSession, HandsTheServiceOverWhenTheConsoleUserChanges)
{
    TempRoot root;
    LogindStandIn logind;
    const QString why = logind.start(root.path());
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString me = SystemFacts::userName();
    logind.call("AddSession", {QStringLiteral("1"), me, QStringLiteral("user"), uint(::geteuid())});
    // The uid only has to differ from the agent's own. This session exists from the start but
    // stays in the background until it is activated below.
    logind.call("AddSession", {QStringLiteral("2"), QStringLiteral("bob"), QStringLiteral("user"), uint(::geteuid() + 1)});
    logind.call("SetDisplay", {uint(::geteuid()), QStringLiteral("1")});
    logind.call("Activate", {QStringLiteral("1")});

    const QString names = root.path() + QStringLiteral("/names");
    QDir().mkpath(names);
    ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(), QVariantMap{{QStringLiteral("disableBonjour"), 1}}).ok());
    ProbeProcess agent(QStringLiteral(AGENT_PROGRAM), {}, {{QStringLiteral("MDWK_REMOTE_NAMES"), names}});
    ASSERT_TRUE(agent.started());
    // The baselines below need the first start to be over: counted earlier, its own line could
    // later pass for a restart.
    ASSERT_FALSE(agent.waitForLine(QStringLiteral("Listening on "), kPatience).isEmpty())
        << agent.output().toStdString();
    // The newline in front ties the match to the start of a line, and the text after the prefix,
    // such as a port, does not matter. Output's very first line is never counted, which does no
    // harm as counts are only compared with each other.
    auto countOf = [&](const QString &line) { return agent.output().count(QLatin1Char('\n') + line); };
    const auto listened = countOf(QStringLiteral("Listening on "));
    const auto stopped = countOf(QStringLiteral("Disconnected"));

    logind.call("Activate", {QStringLiteral("2")});
    EXPECT_TRUE(TempRoot::waitUntil([&] { return countOf(QStringLiteral("Disconnected")) > stopped; }, kPatience))
        << agent.output().toStdString();
    // The baseline still holds while the other user has the console, so one more such line below
    // can only come from the return.
    EXPECT_EQ(countOf(QStringLiteral("Listening on ")), listened);

    logind.call("Activate", {QStringLiteral("1")});
    EXPECT_TRUE(TempRoot::waitUntil([&] { return countOf(QStringLiteral("Listening on ")) > listened; }, kPatience))
        << agent.output().toStdString();
    EXPECT_EQ(agent.terminate(), 0);
}

// Without the Avahi daemon every start says so in the status, also the one a wake brings while the
// daemon is still gone.
TEST(AgentProgramSession, WithoutTheAvahiDaemonEachStartSaysSoAgain)
{
    TempRoot root;
    LogindStandIn logind;
    const QString why = logind.start(root.path());
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString me = SystemFacts::userName();
    logind.call("AddSession", {QStringLiteral("1"), me, QStringLiteral("user"), uint(::geteuid())});
    logind.call("SetDisplay", {uint(::geteuid()), QStringLiteral("1")});
    logind.call("Activate", {QStringLiteral("1")});

    const QString names = root.path() + QStringLiteral("/names");
    QDir().mkpath(names);
    // Unlike the test above, disableBonjour is left unset here, so the agent does try to publish.
    ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(), QVariantMap{}).ok());
    ProbeProcess agent(QStringLiteral(AGENT_PROGRAM), {},
                       {{QStringLiteral("MDWK_REMOTE_NAMES"), names},
                        {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-bus")}});
    ASSERT_TRUE(agent.started());
    const QString failed = QStringLiteral("Failed to publish. Retrying in 10 seconds...");
    ASSERT_FALSE(agent.waitForLine(failed, kPatience).isEmpty()) << agent.output().toStdString();
    auto countOf = [&](const QString &line) { return agent.output().count(QLatin1Char('\n') + line); };
    const auto listened = countOf(QStringLiteral("Listening on "));

    logind.call("Sleep", {true});
    logind.call("Sleep", {false});
    // This must hold before the order is checked, as the first start's lines alone would already
    // satisfy it.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return countOf(QStringLiteral("Listening on ")) > listened; }, kPatience))
        << agent.output().toStdString();
    // The status after the new start is the failure again, not the listening line.
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        // With listening at 0 and failure at 1, a new listening line at 2 makes the check false (1
        // > 2) until the next failure arrives at 3. The list's search matches whole lines, hence
        // the trailing wildcard.
        const QStringList lines = agent.output().split(u'\n', Qt::SkipEmptyParts);
        return lines.lastIndexOf(failed) > lines.lastIndexOf(QRegularExpression(QStringLiteral("Listening on .*")));
    }, kPatience)) << agent.output().toStdString();
    EXPECT_EQ(agent.terminate(), 0);
}

} // namespace
