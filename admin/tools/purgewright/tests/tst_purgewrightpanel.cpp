// The Purgewright panel where a fault can hide: the confirmation that comes between the Remove
// button and the removal, and the number it takes when the administrator confirms. Offscreen.
#include "purgewrightpanel.h"
#include "testcontext.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(PurgewrightPanel, RemovesOnlyWhenConfirmedWithTheTicksOfTheConfirmation)
{
    TestContext context;
    PurgewrightPanel panel(context);
    panel.populate();
    auto *preset = panel.findChild<QComboBox *>(QStringLiteral("purgewrightPresetPopUp"));
    auto *remove = panel.findChild<QPushButton *>(QStringLiteral("purgewrightRemoveButton"));
    ASSERT_TRUE(preset && remove);
    preset->setCurrentIndex(3);
    Q_EMIT preset->activated(3);   // Compressor and Qmaster

    context.recordedAlerts().answerWith(Alerts::AlternateButton);   // "Cancel"
    remove->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(context.recordedAlerts().shown().size(), 1);
    const Alerts::Alert asked = context.recordedAlerts().shown().first();
    EXPECT_EQ(asked.message, QStringLiteral("Are you sure you wish to remove these components?"));
    EXPECT_EQ(asked.defaultButton, QStringLiteral("Remove"));
    EXPECT_EQ(asked.alternateButton, QStringLiteral("Cancel"));
    EXPECT_TRUE(context.fake().calls.started().isEmpty());

    context.recordedAlerts().answerWith(Alerts::DefaultButton);   // "Remove"
    remove->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(context.fake().calls.started().size(), 1);
    const auto started = context.fake().calls.started().first();
    EXPECT_EQ(started.call.selector, AgentSelector::purgewrightRemoveAppsSettings);
    EXPECT_EQ(started.call.obj1, QVariant(qint64(320)));
    EXPECT_EQ(FakePanelServices::hostsOf(started), QStringList{QStringLiteral("a.local.")});
    EXPECT_FALSE(remove->isEnabled());   // one removal at a time
}

} // namespace
