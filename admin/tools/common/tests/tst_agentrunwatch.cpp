// How a run the console waits for ends on each workstation: finished, failed, not reached or
// never finished, at its deadline or at a Cancel.
#include "agentrunwatch.h"
#include "handreports.h"
#include "temproot.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Ids count from 1 and letters from "a", so rows(3) is 1 "a.local.", 2 "b.local." and 3
// "c.local.". The tests rely on the pairing, because some reports name a workstation by id and
// others by host name.
QList<ClientRow> rows(int count)
{
    QList<ClientRow> list;
    for (int i = 0; i < count; ++i) {
        ClientRow row;
        row.id = quint64(i + 1);
        row.hostName = QString(QChar(u'a' + i)) + QStringLiteral(".local.");
        list.append(row);
    }
    return list;
}

CallOutcome outcome(const ClientRow &row, CallEnd end)
{
    return CallOutcome{row, end, {}, {}};
}

// Gives the outcome, or nothing when `bound` passes first; callers assert on that before reading
// it.
std::optional<AgentRunOutcome> waitForEnd(AgentRunWatch &watch, std::chrono::milliseconds bound = 5s)
{
    std::optional<AgentRunOutcome> ended;
    QObject::connect(&watch, &AgentRunWatch::finished, [&](const AgentRunOutcome &o) { ended = o; });
    // A watch that ended before the connection above was made has already sent its signal, so its
    // outcome is read directly instead of waiting for one.
    if (watch.isOver())
        return watch.outcome();
    // The 5 s default has to outlast the longest deadline a test lets run out, 1500 ms below.
    TempRoot::waitUntil([&] { return ended.has_value(); }, bound);
    return ended;
}

TEST(AgentRunWatch, EachWorkstationEndsByItsCallAndItsAgentsReports)
{
    HandReports reports;
    const QList<ClientRow> targets = rows(5);
    AgentRunWatch watch(reports, targets, 60s);
    int steps = 0;
    QObject::connect(&watch, &AgentRunWatch::progressStep, [&] { ++steps; });

    // Row i has id i + 1, so the ids 1 to 5 reported here stand for a to e.
    Q_EMIT reports.taskFinished(5);                                   // e: its report before its call's end
    watch.partEnded(outcome(targets[0], CallEnd::Replied));
    watch.partEnded(outcome(targets[1], CallEnd::Refused));           // b: credentials refused
    watch.partEnded(outcome(targets[2], CallEnd::Replied));
    watch.partEnded(outcome(targets[3], CallEnd::Replied));
    watch.partEnded(outcome(targets[4], CallEnd::Replied));
    Q_EMIT reports.progressStep(1);
    Q_EMIT reports.progressStep(2);                                   // b's run is over: no step
    // Errors arrive by host name, not by id: this one is c, whose id is 3 in the reports around
    // it.
    Q_EMIT reports.errorReported(QStringLiteral("c.local."), QStringLiteral("Incorrect username or password."));
    Q_EMIT reports.taskFinished(3);                                   // after its error: still failed
    Q_EMIT reports.taskFinished(9);                                   // not of this run
    EXPECT_FALSE(watch.isOver());
    Q_EMIT reports.errorReported(QStringLiteral("elsewhere.local."), QStringLiteral("x"));
    // d is still out after this, so the run may not end before the report for id 4.
    Q_EMIT reports.taskFinished(1);
    EXPECT_FALSE(watch.isOver());
    Q_EMIT reports.taskFinished(4);

    const auto ended = waitForEnd(watch);
    ASSERT_TRUE(ended.has_value());
    // The names stand in the order the runs ended, not in target order: e reported first, then a,
    // then d.
    EXPECT_EQ(ended->finished, (QStringList{QStringLiteral("e.local."), QStringLiteral("a.local."), QStringLiteral("d.local.")}));
    EXPECT_EQ(ended->failed, QStringList{QStringLiteral("c.local.")});
    EXPECT_EQ(ended->notReached, QStringList{QStringLiteral("b.local.")});
    EXPECT_TRUE(ended->unfinished.isEmpty());
    EXPECT_FALSE(ended->succeeded());
    // Of the two steps sent, only a's counts.
    EXPECT_EQ(steps, 1);
    // c failed while the console waited for it: it is not waited for any longer.
    EXPECT_EQ(reports.stopped, QList<quint64>{3});
    EXPECT_EQ(ended->describe([](const QString &host) { return host.left(1).toUpper(); }),
              QStringLiteral("Failed on C: Incorrect username or password.\nNot reached: B."));
    // With its reason removed, c's failure points to the error log instead; the line about b stays
    // the same.
    AgentRunOutcome unexplained = *ended;
    unexplained.reasons.clear();
    EXPECT_EQ(unexplained.describe([](const QString &host) { return host.left(1).toUpper(); }),
              QStringLiteral("Failed on C (see the error log).\nNot reached: B."));
}

TEST(AgentRunWatch, TheDeadlineALostConnectionAndCancelEndTheWait)
{
    const struct
    {
        const char *name;
        std::function<void(HandReports &, AgentRunWatch &)> act;
        bool cancelled;
    } cases[] = {
        {"the deadline passes", [](HandReports &, AgentRunWatch &) {}, false},
        {"the agent's connection ends", [](HandReports &r, AgentRunWatch &) { r.disconnected.insert(2); }, false},
        {"the administrator cancels", [](HandReports &r, AgentRunWatch &) { Q_EMIT r.runCancelled(); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HandReports reports;
        const QList<ClientRow> targets = rows(2);
        // The Cancel case gets 60 s so that its deadline cannot be what ends the run within the 5
        // s wait; the other cases end by 1500 ms at the latest.
        AgentRunWatch watch(reports, targets, c.cancelled ? 60s : 1500ms);
        watch.partEnded(outcome(targets[0], CallEnd::Replied));
        watch.partEnded(outcome(targets[1], CallEnd::Replied));
        Q_EMIT reports.taskFinished(1);
        // The lost connection is only an entry in a set, with no signal sent, so the watch can
        // learn of it only by asking isConnected().
        c.act(reports, watch);
        const auto ended = waitForEnd(watch);
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->finished, QStringList{QStringLiteral("a.local.")});
        EXPECT_EQ(ended->unfinished, QStringList{QStringLiteral("b.local.")});
        EXPECT_EQ(ended->cancelled, c.cancelled);
        // Only b is given up; a had already finished.
        EXPECT_EQ(reports.stopped, QList<quint64>{2});
        Q_EMIT reports.taskFinished(2);   // too late: the run has ended once
        EXPECT_EQ(watch.outcome().finished.size(), 1);
    }
}

TEST(AgentRunWatch, ARunWithoutWorkstationsEndsAtOnce)
{
    HandReports reports;
    AgentRunWatch watch(reports, {}, 60s);
    // With 60 s on the watch and 5 s on the wait, an outcome here cannot come from the deadline.
    const auto ended = waitForEnd(watch);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->succeeded());
}

} // namespace
