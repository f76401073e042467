// The quick fix against a recording console: which task goes to whom, with or without rights.
#include "fakepanelservices.h"
#include "swiftcurecontroller.h"
#include "temproot.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(SwiftcureCalls, TheCheckBoxChoosesTheTaskAndItsRights)
{
    const struct
    {
        bool withoutRights;
        AgentCall::Form form;
        const char *task;
        std::chrono::milliseconds runHold;   // the status progress stays after the job
    } cases[] = {
        {true, AgentCall::Form::Task, "1", 0ms},
        {false, AgentCall::Form::AuthorizedTask, "0", 7s},
    };
    for (const auto &c : cases) {
        // Fresh services for each case, so that started() holds this case's call alone.
        FakePanelServices services;
        // Picked out of table order, so the host check below can tell selection order from table
        // order.
        services.selected = {services.rows.at(2), services.rows.at(0)};
        SwiftcureController controller(services);
        controller.run(c.withoutRights);
        ASSERT_EQ(services.calls.started().size(), 1);
        const auto started = services.calls.started().first();
        EXPECT_EQ(started.call.form, c.form);
        EXPECT_EQ(started.call.taskID, QString::fromLatin1(c.task));
        EXPECT_EQ(started.call.bundleID, QStringLiteral("com.vellastone.Swiftcure"));
        EXPECT_FALSE(started.call.callback);
        EXPECT_EQ(started.call.runHold, c.runHold);
        EXPECT_EQ(FakePanelServices::hostsOf(started), (QStringList{"c.local.", "a.local."}));   // selection order
        EXPECT_TRUE(controller.isBusy());
        // The controller turns idle through the job's finished signal, which may need the event
        // loop, so the end is waited for instead of checked at once.
        started.job->cancel();
        EXPECT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
    }
    // With nothing selected run() returns before it asks for a job, so even the variant with
    // rights records no call.
    FakePanelServices none;
    none.selected.clear();
    SwiftcureController controller(none);
    controller.run(false);
    EXPECT_TRUE(none.calls.started().isEmpty());
}

} // namespace
