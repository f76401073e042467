// Fan-out jobs as a tool panel uses them, through the recording AgentCalls: each workstation's
// end once, the run's end once, an idempotent cancel, late answers after a cancel, and the job
// gone by itself after its end; the selector constants against the protocol table.
#include "agentselector.h"
#include "fanoutjob.h"
#include "recordingagentcalls.h"
#include "temproot.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

namespace {
ClientRow row(quint64 id, const char *host)
{
    ClientRow client;
    client.id = id;
    client.name = QString::fromLatin1(host).section(QLatin1Char('.'), 0, 0);
    client.hostName = QString::fromLatin1(host);
    return client;
}

// What a panel's model does with a job: starts it on the selection, fills its rows as the
// answers come, and shows the run's end (reading the job there: it goes by itself after).
class ProbePanel final : public QObject
{
public:
    explicit ProbePanel(AgentCalls &calls) : m_calls(calls) {}

    void refresh(const QList<ClientRow> &selection)
    {
        job = m_calls.start(AgentCall::fetch(AgentSelector::systemSpecs), selection, this);
        connect(job, &FanOutJob::partEnded, this, [this](const CallOutcome &outcome) {
            ends.append(QStringLiteral("%1 %2").arg(outcome.client.hostName, QString::fromLatin1(callEndName(outcome.end))));
        });
        connect(job, &FanOutJob::progressChanged, this, [this](int ended, int total) { progress.append({ended, total}); });
        connect(job, &FanOutJob::finished, this, [this] {
            ++finished;
            replies = job->repliesByHost();
            cancelled = job->isCancelled();
            // A cancel after the end changes nothing, however often.
            job->cancel();
            job->cancel();
        });
    }

    QPointer<FanOutJob> job;
    QStringList ends;
    QList<std::pair<int, int>> progress;
    int finished = 0;
    QVariantMap replies;
    bool cancelled = false;

private:
    AgentCalls &m_calls;
};

const QList<ClientRow> kThree{row(1, "a.local."), row(2, "b.local."), row(3, "c.local.")};

TEST(FanOutJob, EachWorkstationEndsOnceThenTheRunOnce)
{
    RecordingAgentCalls calls;
    calls.reply(QStringLiteral("a.local."), AgentSelector::systemSpecs, QVariantMap{{QStringLiteral("cpu"), 8}});
    calls.timeOut(QStringLiteral("b.local."));
    calls.loseConnection(QStringLiteral("c.local."));
    ProbePanel panel(calls);
    panel.refresh(kThree);

    ASSERT_TRUE(TempRoot::waitUntil([&] { return panel.finished > 0; }));
    EXPECT_EQ(panel.ends, (QStringList{QStringLiteral("a.local. replied"), QStringLiteral("b.local. timed out"),
                                       QStringLiteral("c.local. connection lost")}));
    EXPECT_EQ(panel.progress, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(panel.replies, (QVariantMap{{QStringLiteral("a.local."), QVariantMap{{QStringLiteral("cpu"), 8}}}}));
    ASSERT_EQ(calls.started().size(), 1);
    EXPECT_EQ(calls.started().first().call.selector, AgentSelector::systemSpecs);

    // The ended job goes by itself; nothing more is reported.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return panel.job.isNull(); }));
    TempRoot::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(panel.ends.size(), 3);
    EXPECT_EQ(panel.finished, 1);
    EXPECT_FALSE(panel.cancelled);
}

TEST(FanOutJob, CancelEndsThePendingPartsOnceAndDropsLateAnswers)
{
    RecordingAgentCalls calls;
    calls.reply(QStringLiteral("a.local."), AgentSelector::systemSpecs, QStringLiteral("a"));
    ProbePanel panel(calls);
    panel.refresh(kThree);   // b and c never answer by themselves
    ASSERT_TRUE(TempRoot::waitUntil([&] { return panel.ends.size() == 1; }));
    EXPECT_EQ(panel.finished, 0);

    panel.job->cancel();
    panel.job->cancel();
    EXPECT_EQ(panel.ends, (QStringList{QStringLiteral("a.local. replied"), QStringLiteral("b.local. cancelled"),
                                       QStringLiteral("c.local. cancelled")}));
    EXPECT_EQ(panel.finished, 1);
    EXPECT_TRUE(panel.cancelled);
    EXPECT_EQ(panel.replies.keys(), QStringList{QStringLiteral("a.local.")});

    // The answer that was already on its way arrives after the cancel, while the job is still
    // there: dropped, no soft check.
    RecordingAgentCalls::endPart(panel.job, QStringLiteral("b.local."), {CallEnd::Replied, QStringLiteral("late"), {}});
    panel.job->endPart(2, CallEnd::Replied, QStringLiteral("late"));
    EXPECT_EQ(panel.ends.size(), 3);
    EXPECT_EQ(panel.finished, 1);
    // The cancelled job goes by itself too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.job.isNull());
}

TEST(FanOutJob, AnEmptySelectionEndsTheRunAtOnceAndAGoneContextSilencesTheJob)
{
    RecordingAgentCalls calls;
    ProbePanel panel(calls);
    panel.refresh({});
    EXPECT_EQ(panel.finished, 0);   // queued: the caller connects first
    ASSERT_TRUE(TempRoot::waitUntil([&] { return panel.finished == 1; }));
    EXPECT_TRUE(panel.ends.isEmpty());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return panel.job.isNull(); }));

    int ends = 0;
    auto *context = new QObject;
    calls.reply(QStringLiteral("a.local."), QByteArray(), QStringLiteral("a"));
    FanOutJob *job = calls.start(AgentCall::execute(AgentSelector::relaunch), kThree, context);
    QObject::connect(job, &FanOutJob::partEnded, [&ends] { ++ends; });
    delete context;   // the job goes with its context before the answer comes
    TempRoot::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(ends, 0);
}

} // namespace
