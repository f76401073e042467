// The Tidyhand panel's run against a recording console: what goes to which workstation, and
// what a change of panel or preset does to the ticks.
#include "fakepanelservices.h"
#include "rowtablemodel.h"
#include "tidyhandcontroller.h"

#include <gtest/gtest.h>

namespace {

QVariantList sentIdentifiers(const RecordingAgentCalls::Started &started)
{
    return started.call.obj1.toList();
}

void tick(RowTableModel *model, int row, bool on)
{
    model->setData(model->index(row, model->columnOf(QStringLiteral("selected"))), on ? Qt::Checked : Qt::Unchecked,
                   Qt::CheckStateRole);
}

TEST(TidyhandController, ARunSendsTheTicksOfTheClickToEverySelectedWorkstation)
{
    FakePanelServices services;
    services.selected = {services.rows.at(0), services.rows.at(2)};
    TidyhandController controller(services);
    controller.populate(1);
    for (int row = 0; row < controller.model()->rowCount(); ++row)
        tick(controller.model(), row, row == 46 || row == 3);

    controller.run();
    // A tick after the click belongs to the next run.
    tick(controller.model(), 0, true);
    ASSERT_EQ(services.calls.started().size(), 1);
    const auto started = services.calls.started().first();
    EXPECT_EQ(started.call.form, AgentCall::Form::Execute);
    EXPECT_EQ(started.call.selector, AgentSelector::tidyhandRunTasks);
    EXPECT_EQ(sentIdentifiers(started), (QVariantList{QStringLiteral("fcpRecentDirs"), QStringLiteral("hiToolbox")}));
    EXPECT_EQ(FakePanelServices::hostsOf(started), (QStringList{QStringLiteral("a.local."), QStringLiteral("c.local.")}));
    EXPECT_TRUE(controller.isBusy());

    // Nothing ticked: nothing goes out.
    for (int row = 0; row < controller.model()->rowCount(); ++row)
        tick(controller.model(), row, false);
    controller.run();
    EXPECT_EQ(services.calls.started().size(), 1);
}

TEST(TidyhandController, ChoosingThePanelAgainDropsTheTicksAndKeepsThePreset)
{
    FakePanelServices services;
    TidyhandController controller(services);
    controller.populate(0);
    tick(controller.model(), 2, true);   // "fcpWeb", not in the everyday preset
    controller.populate(0);
    controller.run();
    ASSERT_EQ(services.calls.started().size(), 1);
    const QVariantList sent = sentIdentifiers(services.calls.started().first());
    EXPECT_FALSE(sent.contains(QStringLiteral("fcpWeb")));
    EXPECT_TRUE(sent.contains(QStringLiteral("fcpWaveform")));

    controller.changePreset(1);
    controller.run();
    ASSERT_EQ(services.calls.started().size(), 2);
    EXPECT_EQ(sentIdentifiers(services.calls.started().at(1)).size(), controller.model()->rowCount());
}

} // namespace
