// The housekeeping task list, its presets and the identifiers a run sends.
#include "agentselector.h"
#include "tidyhandtasks.h"

#include <gtest/gtest.h>

namespace {

// The housekeeping tasks as the Tidyhand tool knows them, written out here (not taken from the
// panel's own table): identifier, title, icon, and whether the everyday preset ticks it (every
// task is in "every task").
struct Task
{
    const char *id;
    const char *title;
    const char *icon;
    bool everyday;
};
// The position counts as well as the content, as the tests below use it for the row number: row 5
// is fceThumbnail, row 20 colorWeb and row 46, the last of 47, hiToolbox. Of the tasks 29 are
// everyday ones and 18 are not.
const Task kTasks[] = {
    {"fcpWaveform", "Final Cut Pro Waveform Cache", "Final_Cut_Pro_Icon_Small", true},
    {"fcpThumbnail", "Final Cut Pro Thumbnail Cache", "Final_Cut_Pro_Icon_Small", true},
    {"fcpWeb", "Final Cut Pro Network Response Cache", "Final_Cut_Pro_Icon_Small", false},
    {"fcpRecentDirs", "Final Cut Pro Recent Directories", "Final_Cut_Pro_Icon_Small", true},
    {"fceWaveform", "Final Cut Express Waveform Cache", "Final_Cut_Pro_Icon_Small", true},
    {"fceThumbnail", "Final Cut Express Thumbnail Cache", "Final_Cut_Pro_Icon_Small", true},
    {"fceWeb", "Final Cut Express Network Response Cache", "Final_Cut_Pro_Icon_Small", false},
    {"fceRecentDirs", "Final Cut Express Recent Directories", "Final_Cut_Pro_Icon_Small", true},
    {"motionLiveFontCache", "Motion LiveFont Cache", "Motion_Icon_Small", true},
    {"motionRetiming", "Motion Retiming Cache", "Motion_Icon_Small", true},
    {"motionWeb", "Motion Network Response Cache", "Motion_Icon_Small", false},
    {"motionRecentFiles", "Motion Recent Files", "Motion_Icon_Small", true},
    {"motionRecentDirs", "Motion Recent Directories", "Motion_Icon_Small", true},
    {"stpAUCache", "Audio Unit Cache", "Soundtrack_Pro_Icon_Small", true},
    {"stpTemp", "Soundtrack Pro Temporary Files", "Soundtrack_Pro_Icon_Small", true},
    {"stpEffects", "Soundtrack Pro Effects Cache", "Soundtrack_Pro_Icon_Small", true},
    {"stpLayout", "Soundtrack Pro Reset Layout", "Soundtrack_Pro_Icon_Small", false},
    {"stpWeb", "Soundtrack Pro Network Response Cache", "Soundtrack_Pro_Icon_Small", false},
    {"stpRecentFiles", "Soundtrack Pro Recent Files", "Soundtrack_Pro_Icon_Small", true},
    {"stpRecentDirs", "Soundtrack Pro Recent Directories", "Soundtrack_Pro_Icon_Small", true},
    {"colorWeb", "Color Network Response Cache", "Color_Icon_Small", false},
    {"dvdspMPEGCache", "DVD Studio Pro MPEG Cache", "DVDSP_Icon_Small", false},
    {"dvdspCompilerCache", "DVD Studio Pro Compiler Cache", "DVDSP_Icon_Small", false},
    {"dvdspWeb", "DVD Studio Pro Network Response Cache", "DVDSP_Icon_Small", false},
    {"dvdspConfigReset", "DVD Studio Pro Configuration Reset", "DVDSP_Icon_Small", false},
    {"dvdspRecentFiles", "DVD Studio Pro Recent Files", "DVDSP_Icon_Small", true},
    {"dvdspRecentDirs", "DVD Studio Pro Recent Directories", "DVDSP_Icon_Small", true},
    {"livetypeWeb", "LiveType Network Response Cache", "LiveType_Icon_Small", false},
    {"livetypeRecentFiles", "LiveType Recent Files", "LiveType_Icon_Small", true},
    {"livetypeRecentDirs", "LiveType Recent Directories", "LiveType_Icon_Small", true},
    {"qmasterSpool", "Qmaster Job Spool", "Compressor_Icon_Small", false},
    {"compressorHistory", "Compressor Job History", "Compressor_Icon_Small", true},
    {"qmasterLogs", "Qmaster Logs", "Compressor_Icon_Small", false},
    {"compressorWeb", "Compressor Network Response Cache", "Compressor_Icon_Small", false},
    {"qmasterRecentFiles", "Qmaster Recent Files", "Compressor_Icon_Small", true},
    {"qmasterRecentDirs", "Qmaster Recent Directories", "Compressor_Icon_Small", true},
    {"ctLayout", "Cinema Tools Reset Layout", "Cinema_Tools_Icon_Small", false},
    {"ctWeb", "Cinema Tools Network Response Cache", "Cinema_Tools_Icon_Small", false},
    {"ctRecentFiles", "Cinema Tools Recent Files", "Cinema_Tools_Icon_Small", true},
    {"ctRecentDirs", "Cinema Tools Recent Directories", "Cinema_Tools_Icon_Small", true},
    {"qtCache", "QuickTime Cache", "QuickTime_Icon_Small", true},
    {"qtWeb", "QuickTime Network Response Cache", "QuickTime_Icon_Small", false},
    {"qtRecentFiles", "QuickTime Player Recent Files", "QuickTime_Icon_Small", true},
    {"qtRecentDirs", "QuickTime Player Recent Directories", "QuickTime_Icon_Small", true},
    {"qtXRecentFiles", "QuickTime Player X Recent Files", "QuickTime_Icon_Small", true},
    {"qtXRecentDirs", "QuickTime Player X Recent Directories", "QuickTime_Icon_Small", true},
    {"hiToolbox", "User Interface Preferences (HIToolbox)", "Finder_Icon_Small", false},
};

// The expected identifiers, worked out from kTasks alone: the 29 everyday ones with
// `everydayOnly`, all 47 without it, in table order both times.
QStringList identifiers(bool everydayOnly)
{
    QStringList ids;
    for (const Task &task : kTasks) {
        // With `everydayOnly` false the second half holds for each task, so the task's own flag no
        // longer matters.
        if (task.everyday || !everydayOnly)
            ids << QString::fromLatin1(task.id);
    }
    return ids;
}

TEST(TidyhandTasks, TheListIsTheToolsOwnInItsOrderEveryTaskTicked)
{
    const QList<QVariantMap> rows = TidyhandTasks::rows();
    // Ends the test on a different length: the loop indexes kTasks by row number and would read
    // past its end if the list were longer.
    ASSERT_EQ(rows.size(), qsizetype(std::size(kTasks)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Task &task = kTasks[i];
        // Adds the identifier to a failure message, which would otherwise show only the row
        // expression and the values.
        SCOPED_TRACE(task.id);
        EXPECT_EQ(rows.at(i).value(QStringLiteral("uniqueid")), QString::fromLatin1(task.id));
        EXPECT_EQ(rows.at(i).value(QStringLiteral("title")), QString::fromLatin1(task.title));
        EXPECT_EQ(rows.at(i).value(QStringLiteral("icon")), QString::fromLatin1(task.icon));
        EXPECT_EQ(rows.at(i).value(QStringLiteral("selected")), 1);
        // The group numbers are the preset indexes: fcpWaveform carries {0, 1}, while fcpWeb
        // carries {1} because only preset 1 ticks it.
        EXPECT_EQ(rows.at(i).value(QStringLiteral("presetGroups")), (task.everyday ? QVariantList{0, 1} : QVariantList{1}));
    }
    // Fresh rows come with everything ticked, so before a preset is applied the result is the same
    // as for preset 1.
    EXPECT_EQ(TidyhandTasks::tickedIdentifiers(rows), identifiers(false));
}

TEST(TidyhandTasks, PresetsTickTheirGroupsAndClearTheRest)
{
    // -1 is what a combo box gives when it has no current item, and 2 is one past the last group.
    // No row holds either number, so both must leave nothing ticked instead of keeping the ticks
    // of before.
    const struct
    {
        const char *name;
        int index;
        QStringList ticked;
    } cases[] = {
        {"everyday clean-up", 0, identifiers(true)},
        {"every task", 1, identifiers(false)},
        {"no choice", -1, {}},
        {"an item without a group", 2, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no case starts from the ticks the one before it left.
        QList<QVariantMap> rows = TidyhandTasks::rows();
        // Ticks from before the preset do not survive it.
        for (qsizetype i = 0; i < rows.size(); i += 2)
            rows[i].insert(QStringLiteral("selected"), 0);
        // By now the even rows are unticked and the odd ones still ticked, so a preset has to work
        // both ways. Preset 0 must tick row 0 (fcpWaveform) again and clear row 17 (stpWeb), which
        // is not an everyday task.
        TidyhandTasks::applyPreset(rows, c.index);
        EXPECT_EQ(TidyhandTasks::tickedIdentifiers(rows), c.ticked);
    }
}

TEST(TidyhandTasks, ARunSendsTheTickedIdentifiersInTableOrder)
{
    QList<QVariantMap> rows = TidyhandTasks::rows();
    // The rows start with all tasks ticked; an index that matches no group clears them.
    TidyhandTasks::applyPreset(rows, -1);
    EXPECT_FALSE(TidyhandTasks::runCall(rows).has_value());   // nothing ticked: nothing sent

    // A tick stored by the table is a number; anything but 1 is not a tick.
    rows[5].insert(QStringLiteral("selected"), QStringLiteral("yes"));
    // Row 46, hiToolbox, gets the one valid tick, beside the text "yes" in row 5, fceThumbnail.
    rows.last().insert(QStringLiteral("selected"), 1);
    auto call = TidyhandTasks::runCall(rows);
    // Has to come before the lines that dereference `call`, which need a value in the optional.
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->form, AgentCall::Form::Execute);
    EXPECT_EQ(call->selector, AgentSelector::tidyhandRunTasks);
    // fceThumbnail is missing because its "yes" is not the number 1. A single identifier still
    // travels as a list.
    EXPECT_EQ(call->obj1, QVariant(QVariantList{QStringLiteral("hiToolbox")}));
    // The identifiers fill the first object alone; the second stays an unset QVariant.
    EXPECT_FALSE(call->obj2.isValid());

    // Ticked last, first, then the middle: sent in table order.
    rows[20].insert(QStringLiteral("selected"), 1);
    rows[0].insert(QStringLiteral("selected"), 1);
    // The new ticks join those already in the rows, so this call finds rows 0, 20 and 46. Row 5
    // still holds its "yes" and still stays out.
    call = TidyhandTasks::runCall(rows);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->obj1, QVariant(QVariantList{QStringLiteral("fcpWaveform"), QStringLiteral("colorWeb"),
                                                QStringLiteral("hiToolbox")}));
}

} // namespace
