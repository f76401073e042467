// The housekeeping task list, its presets and the identifiers a run sends.
#include "agentselector.h"
#include "tidyhandtasks.h"

#include <gtest/gtest.h>

namespace {

const QStringList kOnlyInEverything{
    QStringLiteral("fcpWeb"),         QStringLiteral("fceWeb"),          QStringLiteral("motionWeb"),
    QStringLiteral("stpLayout"),      QStringLiteral("stpWeb"),          QStringLiteral("colorWeb"),
    QStringLiteral("dvdspMPEGCache"), QStringLiteral("dvdspCompilerCache"), QStringLiteral("dvdspWeb"),
    QStringLiteral("dvdspConfigReset"), QStringLiteral("livetypeWeb"),   QStringLiteral("qmasterSpool"),
    QStringLiteral("qmasterLogs"),    QStringLiteral("compressorWeb"),   QStringLiteral("ctLayout"),
    QStringLiteral("ctWeb"),          QStringLiteral("qtWeb"),           QStringLiteral("hiToolbox")};

QStringList allIdentifiers()
{
    QStringList ids;
    for (const QVariantMap &row : TidyhandTasks::rows())
        ids << row.value(QStringLiteral("uniqueid")).toString();
    return ids;
}

TEST(TidyhandTasks, TheListIsFixedAndUnique)
{
    const QList<QVariantMap> rows = TidyhandTasks::rows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first().value(QStringLiteral("uniqueid")), QStringLiteral("fcpWaveform"));
    EXPECT_EQ(rows.at(13).value(QStringLiteral("title")), QStringLiteral("Audio Unit Cache"));
    // Express uses Pro's icon.
    EXPECT_EQ(rows.at(4).value(QStringLiteral("icon")), QStringLiteral("Final_Cut_Pro_Icon_Small"));
    EXPECT_EQ(rows.last().value(QStringLiteral("title")), QStringLiteral("User Interface Preferences (HIToolbox)"));
    const QStringList ids = allIdentifiers();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(TidyhandTasks::tickedIdentifiers(rows), ids);
}

TEST(TidyhandTasks, PresetsTickTheirGroupsAndClearTheRest)
{
    const QStringList everything = allIdentifiers();
    QStringList everyday;
    for (const QString &id : everything) {
        if (!kOnlyInEverything.contains(id))
            everyday << id;
    }
    const struct
    {
        const char *name;
        int index;
        QStringList ticked;
    } cases[] = {
        {"everyday clean-up", 0, everyday},
        {"every task", 1, everything},
        {"no choice", -1, {}},
        {"an item without a group", 2, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QVariantMap> rows = TidyhandTasks::rows();
        // Ticks from before the preset do not survive it.
        for (qsizetype i = 0; i < rows.size(); i += 2)
            rows[i].insert(QStringLiteral("selected"), 0);
        TidyhandTasks::applyPreset(rows, c.index);
        EXPECT_EQ(TidyhandTasks::tickedIdentifiers(rows), c.ticked);
    }
}

TEST(TidyhandTasks, ARunSendsTheTickedIdentifiersInTableOrder)
{
    QList<QVariantMap> rows = TidyhandTasks::rows();
    TidyhandTasks::applyPreset(rows, -1);
    EXPECT_FALSE(TidyhandTasks::runCall(rows).has_value());   // nothing ticked: nothing sent

    // A tick stored by the table is a number; anything but 1 is not a tick.
    rows[5].insert(QStringLiteral("selected"), QStringLiteral("yes"));
    rows.last().insert(QStringLiteral("selected"), 1);
    auto call = TidyhandTasks::runCall(rows);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->form, AgentCall::Form::Execute);
    EXPECT_EQ(call->selector, AgentSelector::tidyhandRunTasks);
    EXPECT_EQ(call->obj1, QVariant(QVariantList{QStringLiteral("hiToolbox")}));
    EXPECT_FALSE(call->obj2.isValid());

    // Ticked last, first, then the middle: sent in table order.
    rows[20].insert(QStringLiteral("selected"), 1);
    rows[0].insert(QStringLiteral("selected"), 1);
    call = TidyhandTasks::runCall(rows);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->obj1, QVariant(QVariantList{QStringLiteral("fcpWaveform"), QStringLiteral("colorWeb"),
                                                QStringLiteral("hiToolbox")}));
}

} // namespace
