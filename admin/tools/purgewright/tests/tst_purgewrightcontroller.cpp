// The removal against a recording console and hand-made agent reports: one workstation after
// the other, the number taken at the confirmation, and the wait that ends for every workstation.
#include "fakepanelservices.h"
#include "purgewrightcontroller.h"
#include "rowtablemodel.h"
#include "temproot.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives the controller by hand: the recording console keeps each call open until reply() ends it,
// and the agents' reports are emitted by the test through reports. The signal handlers store what
// the controller announced, so a test can wait on ended and then check the outcome.
class PurgewrightRemoval : public ::testing::Test
{
protected:
    PurgewrightRemoval()
    {
        QObject::connect(&controller, &PurgewrightController::progressStarted, [this](int maximum, const QString &status) {
            progressMaximum = maximum;
            progressStatus = status;
        });
        QObject::connect(&controller, &PurgewrightController::removalFinished,
                         [this](const AgentRunOutcome &outcome) { ended = outcome; });
        controller.populate();
    }

    FanOutJob *jobOf(int call) const { return services.calls.started().value(call).job; }
    void reply(int call, const QString &host, CallEnd end = CallEnd::Replied)
    {
        RecordingAgentCalls::endPart(jobOf(call), host, {end, {}, {}});
    }
    // The count covers every call since the fixture was built, not the ones since the last wait.
    bool waitForCalls(qsizetype count)
    {
        return TempRoot::waitUntil([&] { return services.calls.started().size() >= count; });
    }

    // Declaration order matters: reports and controller refer to services, so services must be
    // built before them and destroyed after them.
    FakePanelServices services;
    HandReports &reports = services.reports;
    PurgewrightController controller{services};
    int progressMaximum = 0;
    QString progressStatus;
    std::optional<AgentRunOutcome> ended;
};

TEST_F(PurgewrightRemoval, GoesToOneWorkstationAfterTheOtherAndWaitsForEachAgent)
{
    controller.changePreset(3);   // Compressor and Qmaster
    ASSERT_TRUE(controller.remove(controller.tickedSum()));
    // The three calls are still ahead, so a second removal is turned down and must not disturb the
    // first.
    EXPECT_FALSE(controller.remove(1));   // one removal at a time
    EXPECT_EQ(progressMaximum, 90);
    EXPECT_EQ(progressStatus, QStringLiteral("Removing files..."));
    // A tick after the confirmation changes nothing of this removal.
    controller.changePreset(0);

    ASSERT_EQ(services.calls.started().size(), 1);
    reply(0, QStringLiteral("a.local."));
    ASSERT_TRUE(waitForCalls(2));
    reply(1, QStringLiteral("b.local."), CallEnd::Refused);   // credentials refused: never called
    ASSERT_TRUE(waitForCalls(3));
    reply(2, QStringLiteral("c.local."));
    QList<std::chrono::seconds> delays;
    for (const auto &started : services.calls.started()) {
        EXPECT_EQ(started.call.form, AgentCall::Form::Authorized);
        EXPECT_EQ(started.call.selector, AgentSelector::purgewrightRemoveAppsSettings);
        // 320 is the sum of preset 3. changePreset(0) ran before the second and third calls were
        // made, so finding 320 in all three shows that the number is kept from remove() and not
        // read again for each call.
        EXPECT_EQ(started.call.obj1, QVariant(qint64(320)));
        EXPECT_TRUE(started.call.awaitAgents);
        EXPECT_EQ(started.targets.size(), 1);
        delays << started.call.delay;
    }
    // The first call goes without a delay; each following one carries one second.
    EXPECT_EQ(delays, (QList<std::chrono::seconds>{0s, 1s, 1s}));

    Q_EMIT reports.progressStep(1);
    Q_EMIT reports.taskFinished(1);
    // A reply alone does not finish a workstation: c.local. has replied, but it is this error
    // report that puts it among the failed.
    Q_EMIT reports.errorReported(QStringLiteral("c.local."), QStringLiteral("Application Purgewright not found."));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended->finished, QStringList{QStringLiteral("a.local.")});
    EXPECT_EQ(ended->notReached, QStringList{QStringLiteral("b.local.")});
    EXPECT_EQ(ended->failed, QStringList{QStringLiteral("c.local.")});
    EXPECT_FALSE(controller.isBusy());
}

TEST_F(PurgewrightRemoval, CancelWhileTheFirstCallIsUnderWayAsksNoOther)
{
    ASSERT_TRUE(controller.remove(controller.tickedSum()));
    ASSERT_EQ(services.calls.started().size(), 1);
    // No preset was chosen here, so this is the sum as it stands after populate() in the fixture.
    EXPECT_EQ(services.calls.started().first().call.obj1, QVariant(qint64(2047)));
    controller.cancel();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->cancelled);
    // All three count as unfinished, the two that were never called included.
    EXPECT_EQ(ended->unfinished.size(), 3);
    // Lets queued events run first, so that a further call waiting in the event loop would show up
    // in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(services.calls.started().size(), 1);
}

TEST_F(PurgewrightRemoval, TheDeadlineNamesTheWorkstationsThatNeverFinished)
{
    services.selected = {services.rows.at(0)};
    controller.setDeadline(500ms);
    ASSERT_TRUE(controller.remove(0));   // nothing ticked: the call still goes out, with 0
    EXPECT_EQ(services.calls.started().first().call.obj1, QVariant(qint64(0)));
    // The call is answered but no report follows, so only the deadline can end the wait.
    reply(0, QStringLiteral("a.local."));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(ended->cancelled);
    EXPECT_EQ(ended->unfinished, QStringList{QStringLiteral("a.local.")});
    EXPECT_EQ(reports.stopped, QList<quint64>{1});
}

} // namespace
