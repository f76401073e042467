// The Encodemend repair against a recording console: one authorized task per workstation in
// turn, each with its own callback; results arrive through the callbacks.
#include "encodemendcontroller.h"
#include "fakepanelservices.h"
#include "temproot.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodemendCalls, EachWorkstationRunsTheRepairWithItsOwnCallbackInTurn)
{
    FakePanelServices services;
    // These replies carry no findings; the findings are posted through the callbacks further down.
    for (const ClientRow &row : services.rows)
        services.calls.reply(row.hostName, QByteArray(), QVariant());
    EncodemendController controller(services);
    controller.repair(true);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return services.calls.started().size() == 3; }));
    EXPECT_TRUE(controller.isBusy());
    const auto started = services.calls.started();
    // The raw pointers borrow from the calls held in `started`, so that list has to stay alive
    // while they are used.
    QList<VSCallback *> callbacks;
    for (qsizetype i = 0; i < started.size(); ++i) {
        const AgentCall &call = started.at(i).call;
        EXPECT_EQ(call.form, AgentCall::Form::AuthorizedTask);
        EXPECT_EQ(call.wireSelector(), AgentSelector::authExecuteTaskWithCallback);
        EXPECT_EQ(call.taskID, QStringLiteral("1"));
        EXPECT_EQ(call.bundleID, QStringLiteral("com.vellastone.Encodemend"));
        ASSERT_TRUE(call.callback);
        EXPECT_EQ(call.callback->name(), QStringLiteral("vsEncodemendScanFinished"));
        EXPECT_EQ(call.callback->hostname(), services.rows.at(i).hostName);
        EXPECT_EQ(FakePanelServices::hostsOf(started.at(i)), QStringList{services.rows.at(i).hostName});
        callbacks << call.callback.get();
    }

    // Results come back in any order; a refused password is forgotten for that host.
    callbacks.at(2)->postCallback({{QStringLiteral("output"), QStringLiteral("Error: Unable to authorize. Username and password may be incorrect.")}});
    callbacks.at(0)->postCallback({{QStringLiteral("output"), QStringLiteral("Compressor repaired.")}});
    callbacks.at(1)->postCallback({{QStringLiteral("other"), QStringLiteral("no output")}});
    // Five pieces are the title plus a heading and a text for each of the first and third
    // workstations; the callback without "output" adds none.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.report().pieces().size() == 5; }));
    // waitUntil() returns as soon as the fifth piece is there, so a surplus sixth would go unseen
    // without this extra time.
    TempRoot::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(controller.report().pieces().size(), 5);
    // The pieces stand in order of arrival, not of selection: c posted first and so follows the
    // title at index 1, and the first workstation's text comes last at index 4.
    EXPECT_EQ(controller.report().pieces().at(1).text, QStringLiteral("\n\nResults from c:\n\n"));
    EXPECT_EQ(controller.report().pieces().at(4).text, QStringLiteral("Compressor repaired."));
    EXPECT_EQ(services.forgotten, QStringList{"c.local."});
    // The callback that brought no output must not keep the repair busy.
    EXPECT_FALSE(controller.isBusy());
}

// A repair that brings no results ends: Cancel on a credentials sheet (which cancels the run), or
// every workstation skipped or refused. The busy mark goes and the report says why.
TEST(EncodemendCalls, ARepairWithoutResultsEndsAndSaysWhy)
{
    {
        FakePanelServices services;
        EncodemendController controller(services);
        // No reply is scripted in this block, so the first call stays open and the run waits there
        // until the job is cancelled.
        controller.repair(false);
        ASSERT_TRUE(TempRoot::waitUntil([&] { return services.calls.started().size() == 1; }));
        services.calls.started().first().job->cancel();   // the credentials sheet's Cancel
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); })) << "the repair never ends";
        EXPECT_EQ(controller.report().pieces().last().text, QStringLiteral("\n\nThe repair was cancelled."));
        // Gives a wrongly continued run time to start a second call before the count is checked.
        TempRoot::processEventsFor(std::chrono::milliseconds(50));
        EXPECT_EQ(services.calls.started().size(), 1);   // the others were not asked
    }
    {
        FakePanelServices services;
        for (const ClientRow &row : services.rows)
            services.calls.script(row.hostName, QByteArray(), {CallEnd::Refused, {}, QStringLiteral("credentials skipped")});
        EncodemendController controller(services);
        controller.repair(false);
        // A refusal ends the call of one workstation, not the run: all three are still asked, and
        // only then does the closing text appear.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return services.calls.started().size() == 3; }));
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); })) << "the repair never ends";
        EXPECT_EQ(controller.report().pieces().last().text, QStringLiteral("\n\nNo computer ran the repair."));
    }
}

TEST(EncodemendCalls, NothingSelectedSendsNothing)
{
    FakePanelServices services;
    // With an empty selection the report is still started, so its title exists and counts 0, which
    // takes the plural like any number but 1.
    services.selected.clear();
    EncodemendController controller(services);
    controller.repair(false);
    TempRoot::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(services.calls.started().isEmpty());
    EXPECT_TRUE(controller.report().pieces().first().text.startsWith(QLatin1String("Repairing Compressor on 0 computers.")));
}

} // namespace
