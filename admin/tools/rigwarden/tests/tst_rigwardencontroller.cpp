// The Rigwarden panel's run against a recording console: the call that goes out, and how the
// run ends with reports, refusals and a workstation that never reports.
#include "agentselector.h"
#include "fakepanelservices.h"
#include "rigwardencontroller.h"
#include "temproot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class RigwardenRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller.populate();
        // Three ticked caches.
        QList<QVariantMap> rows = controller.model()->rows();
        for (int i = 0; i < rows.size(); ++i)
            rows[i].insert(QStringLiteral("selected"), i == 2 || i == 8 || i == 13 ? 1 : 0);
        controller.model()->setRows(rows);
    }

    FakePanelServices services;
    RigwardenController controller{services};
};

TEST_F(RigwardenRun, EndsWhenEveryWorkstationReportedOrLeftAtOnceNamingThoseThatLeft)
{
    services.calls.reply(QStringLiteral("a.local."), {}, QVariant());
    services.calls.script(QStringLiteral("b.local."), {}, {CallEnd::Refused, {}, QStringLiteral("Credentials were refused")});
    services.calls.reply(QStringLiteral("c.local."), {}, QVariant());
    QSignalSpy started(&controller, &RigwardenController::runStarted);
    QSignalSpy ended(&controller, &RigwardenController::runEnded);
    controller.clean();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 9);   // three caches on three workstations
    ASSERT_EQ(services.calls.started().size(), 1);
    const auto call = services.calls.started().first().call;
    EXPECT_EQ(call.form, AgentCall::Form::Authorized);
    EXPECT_EQ(call.selector, AgentSelector::rigwardenTrashCachesSettings);
    EXPECT_EQ(call.obj1, QStringLiteral("boot,qt,whatis"));
    EXPECT_TRUE(call.awaitAgents);

    // The refused workstation is in the error log at once; the run waits for the other two.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !services.errors.isEmpty(); }));
    EXPECT_EQ(services.errors.first().second, QStringLiteral("b.local."));
    EXPECT_TRUE(services.errors.first().first.contains(QLatin1String("Credentials were refused")));
    services.reportTaskFinished(QStringLiteral("c.local."));
    services.reportTaskFinished(QStringLiteral("z.local."));   // not in the run
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_TRUE(controller.isBusy());
    services.reportTaskFinished(QStringLiteral("a.local."));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.at(0).at(0).toStringList(), QStringList{"b.local."});
    EXPECT_EQ(services.errors.size(), 1);
}

TEST_F(RigwardenRun, TheDeadlineNamesTheWorkstationThatNeverReported)
{
    for (const ClientRow &row : services.rows)
        services.calls.reply(row.hostName, {}, QVariant());
    controller.setDeadline(300ms);
    QSignalSpy ended(&controller, &RigwardenController::runEnded);
    controller.clean();
    controller.clean();   // a second press while it runs starts nothing
    EXPECT_EQ(services.calls.started().size(), 1);
    services.reportTaskFinished(QStringLiteral("a.local."));
    services.reportTaskFinished(QStringLiteral("b.local."));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended.at(0).at(0).toStringList(), QStringList{"c.local."});
    ASSERT_EQ(services.errors.size(), 1);
    EXPECT_EQ(services.errors.first().second, QStringLiteral("c.local."));
}

TEST_F(RigwardenRun, NothingTickedNothingSelectedOrCancelled)
{
    QSignalSpy ended(&controller, &RigwardenController::runEnded);
    QList<QVariantMap> rows = controller.model()->rows();
    for (QVariantMap &row : rows)
        row.insert(QStringLiteral("selected"), 0);
    controller.model()->setRows(rows);
    controller.clean();
    EXPECT_TRUE(services.calls.started().isEmpty());

    controller.populate();   // the panel chosen again: all ticked
    EXPECT_EQ(controller.cacheList().count(u',') + 1, 14);
    services.selected.clear();
    controller.clean();
    EXPECT_TRUE(services.calls.started().isEmpty());

    services.selected = services.rows;
    controller.clean();   // nothing scripted: every call stays pending
    ASSERT_TRUE(controller.isBusy());
    controller.cancel();
    EXPECT_FALSE(controller.isBusy());
    ASSERT_EQ(ended.size(), 1);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return services.calls.started().first().job.isNull() || services.calls.started().first().job->isFinished(); }));
    EXPECT_TRUE(services.errors.isEmpty());   // a cancel is no error
}

} // namespace
