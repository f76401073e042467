// The removal panel's components, presets and the number a removal sends.
#include "agentselector.h"
#include "purgewrightcomponents.h"

#include <gtest/gtest.h>

namespace {

// Checks the component list through its sums: a single number shows which rows are ticked, because
// every row has its own bit. The tests cover the six presets, indexes outside their range, and the
// call built from a sum.
TEST(PurgewrightComponents, PresetsGiveTheirSums)
{
    const struct
    {
        int index;
        // Preset 1 is 2047 - 512 = 1535, all but Final Cut Server.
        qint64 sum;
    } cases[] = {{0, 2047}, {1, 1535}, {2, 1856}, {3, 320}, {4, 191}, {5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        // The mask 0x155 holds the bits 1, 4, 16, 64 and 256, so every second row starts ticked,
        // and a tick left over from before would change the sum.
        QList<QVariantMap> rows = PurgewrightComponents::rows();
        // A preset does not depend on the ticks before it.
        for (QVariantMap &row : rows)
            row.insert(QStringLiteral("selected"), (row.value(QStringLiteral("index")).toLongLong() & 0x155) != 0 ? 1 : 0);
        PurgewrightComponents::applyPreset(rows, c.index);
        EXPECT_EQ(PurgewrightComponents::sum(rows), c.sum);
    }
}

TEST(PurgewrightComponents, AFreshListIsAllTickedAndAnUnknownPresetChangesNothing)
{
    QList<QVariantMap> rows = PurgewrightComponents::rows();
    EXPECT_EQ(PurgewrightComponents::sum(rows), 2047);
    EXPECT_EQ(rows.first().value(QStringLiteral("title")), QStringLiteral("Final Cut Pro / Express"));
    EXPECT_EQ(rows.last().value(QStringLiteral("title")), QStringLiteral("Shared Files"));
    // Row 3 has bit 8. With one tick cleared, an index wrongly taken for "everything" would show
    // as 2047 instead of 2039.
    rows[3].insert(QStringLiteral("selected"), 0);
    // -1 and 6 lie just outside the valid range of 0 to 5.
    for (int index : {-1, 6, 42}) {
        PurgewrightComponents::applyPreset(rows, index);
        EXPECT_EQ(PurgewrightComponents::sum(rows), 2047 - 8) << index;
    }
}

TEST(PurgewrightComponents, TheRemovalGoesWithRightsAndWaitsForTheAgent)
{
    const AgentCall call = PurgewrightComponents::removalCall(320);
    EXPECT_EQ(call.form, AgentCall::Form::Authorized);
    EXPECT_EQ(call.selector, AgentSelector::purgewrightRemoveAppsSettings);
    EXPECT_EQ(call.obj1, QVariant(qint64(320)));
    EXPECT_TRUE(call.awaitAgents);
    // With nothing ticked the call still goes out, with 0.
    EXPECT_EQ(PurgewrightComponents::removalCall(0).obj1, QVariant(qint64(0)));
}

} // namespace
