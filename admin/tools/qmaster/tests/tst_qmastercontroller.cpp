// The Qmaster panel's calls against a recording console.
#include "fakepanelservices.h"
#include "qmastercontroller.h"
#include "temproot.h"

#include <gtest/gtest.h>

namespace {

using Started = RecordingAgentCalls::Started;

// One workstation's answer: cluster "This Computer", batch "7" named "Trailer", jobs "71" and
// "72". It makes two rows. Job "72" has no status, which does not keep it from being listed.
QVariantMap tree()
{
    const QVariantMap jobs{{QStringLiteral("71"), QVariantMap{{QStringLiteral("jobid"), QStringLiteral("71")},
                                                              {QStringLiteral("status"), QStringLiteral("Processing")}}},
                           {QStringLiteral("72"), QVariantMap{{QStringLiteral("jobid"), QStringLiteral("72")}}}};
    return {{QStringLiteral("This Computer"),
             QVariantMap{{QStringLiteral("7"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Trailer")},
                                                           {QStringLiteral("jobs"), jobs}}}}}};
}

class QmasterCalls : public ::testing::Test
{
protected:
    // Prepares a reply for every workstation, so that calls without one of their own, such as the
    // pause and sharing calls, can end and the refresh after them can come.
    void SetUp() override
    {
        for (const ClientRow &row : services.rows)
            services.calls.reply(row.hostName, QByteArray(), QVariant());
    }

    // Runs one refresh to its end. The connection is made before refresh() so that the signal
    // cannot be missed, and it is cut at the end because the handler writes to a local variable
    // that is gone after the return.
    void refreshed()
    {
        bool done = false;
        const auto connection = QObject::connect(&controller, &QmasterController::refreshed, [&] { done = true; });
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }));
        QObject::disconnect(connection);
    }

    // Counts the job list fetches among the calls from position skip on. Tests note the number of
    // calls before an action and pass it here, so earlier fetches do not count.
    qsizetype refreshesSince(qsizetype skip) const
    {
        const auto all = services.calls.started();
        return std::count_if(all.cbegin() + skip, all.cend(),
                             [](const Started &s) { return s.call.selector == AgentSelector::qmasterJobs; });
    }

    // Must stand before the controller, which keeps using it until its own destruction.
    FakePanelServices services;
    QmasterController controller{services};
};

TEST_F(QmasterCalls, JobsOfTwoWorkstationsGoBackEachToItsOwnWorkstation)
{
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::qmasterJobs, tree());
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::qmasterJobs, tree());
    services.calls.reply(QStringLiteral("c.local."), AgentSelector::qmasterJobs, QVariantMap());   // sees no cluster
    refreshed();
    const auto rows = controller.model()->rows();
    // Two workstations with two jobs each make four rows; the empty tree of c.local. adds none.
    ASSERT_EQ(rows.size(), 4);   // each job once per workstation that sees it

    const qsizetype before = services.calls.started().size();
    controller.controlJobs(AgentSelector::qmasterJobPause, rows);
    // The refresh starts only after the pause calls have finished, so once it is recorded the list
    // of pauses is complete.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshesSince(before) == 1; }));
    const auto all = services.calls.started();
    QList<Started> pauses;
    for (qsizetype i = before; i < all.size(); ++i) {
        if (all.at(i).call.selector == AgentSelector::qmasterJobPause)
            pauses << all.at(i);
    }
    // Four rows, but one call per workstation: a.local. and b.local. get two rows each, and
    // c.local., which has no job, gets no call.
    ASSERT_EQ(pauses.size(), 2);
    for (const Started &pause : pauses) {
        ASSERT_EQ(pause.targets.size(), 1);
        EXPECT_EQ(pause.call.form, AgentCall::Form::Execute);
        const QVariantList sent = pause.call.obj1.toList();
        ASSERT_EQ(sent.size(), 2);
        for (const QVariant &row : sent)
            EXPECT_EQ(row.toMap().value(QStringLiteral("hostname")), pause.targets.first().hostName);
    }
}

TEST_F(QmasterCalls, SharingGoesToEverySelectedWorkstationAndAGoneOneGetsNoJobAction)
{
    const qsizetype before = services.calls.started().size();
    controller.changeSharing(AgentSelector::qmasterStopSharing);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshesSince(before) == 1; }));
    // The first call after the mark is the sharing call itself; the fetch follows a second after
    // it has finished.
    const Started stop = services.calls.started().at(before);
    EXPECT_EQ(stop.call.selector, AgentSelector::qmasterStopSharing);
    EXPECT_EQ(FakePanelServices::hostsOf(stop), (QStringList{"a.local.", "b.local.", "c.local."}));

    // A row of a workstation the console no longer has: nothing is sent, the list is refreshed.
    const qsizetype later = services.calls.started().size();
    controller.controlJobs(AgentSelector::qmasterJobTerminate,
                           {QVariantMap{{QStringLiteral("hostname"), QStringLiteral("gone.local.")}, {QStringLiteral("jobid"), "1"}}});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshesSince(later) == 1; }));
    // The single new call is the refresh. A job call to the unknown workstation would have made it
    // two.
    EXPECT_EQ(services.calls.started().size(), later + 1);
}

TEST_F(QmasterCalls, WithoutWorkstationsTheListStaysAndWithoutAnswersItEmpties)
{
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::qmasterJobs, tree());
    refreshed();
    // Only a.local. answers with a tree. The prepared replies of the other two hold no dictionary
    // and add no rows.
    ASSERT_EQ(controller.model()->rowCount(), 2);
    // With no workstation selected the fetch has no targets, and fetched() leaves the two rows
    // alone.
    services.selected.clear();
    refreshed();
    EXPECT_EQ(controller.model()->rowCount(), 2);
    services.selected = services.rows;
    // Here there are targets but no tree from any of them, so an empty list replaces the rows.
    services.calls.timeOut(QStringLiteral("a.local."), AgentSelector::qmasterJobs);
    refreshed();
    EXPECT_EQ(controller.model()->rowCount(), 0);
}

// Qmaster's list consults no cancel flag: a fetch the status Cancel ended shows what arrived.
TEST(QmasterCancel, ACancelledRefreshStillShowsTheJobsThatArrived)
{
    // Uses its own services instead of the fixture, whose prepared replies would let every part
    // end. Here b.local. and c.local. have no reply, so the fetch is still open when it is
    // cancelled.
    FakePanelServices services;
    QmasterController controller{services};
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::qmasterJobs, tree());
    bool done = false;
    QObject::connect(&controller, &QmasterController::refreshed, [&] { done = true; });
    controller.refresh();
    FanOutJob *job = services.calls.started().last().job;
    // The answer of a.local. must have arrived before the cancel, or there would be nothing to
    // show.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return job->endedCount() == 1; }));
    job->cancel();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }));
    EXPECT_EQ(controller.model()->rowCount(), 2);
}

} // namespace
