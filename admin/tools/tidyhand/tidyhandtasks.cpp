/*
 * Holds the table of housekeeping tasks and turns it into rows, ticks and finally the call for the
 * agents. The rows are plain variant maps that the controller keeps in its model and passes back
 * in, so the functions here share keys but no state. rows() writes `presetGroups`, applyPreset()
 * compares it with an index and sets `selected`, and runCall() collects the `uniqueid` of the rows
 * where that is 1. Row order is kept throughout, so identifiers go out in the order of the table.
 */
#include "tidyhandtasks.h"

#include "agentselector.h"
#include "wirevalue.h"

#include <QVariantList>

namespace TidyhandTasks {
namespace {

struct Line
{
    // Becomes the row's `uniqueid` and is the only one of these fields that goes into the call.
    const char *id;
    const char *title;
    const char *icon;
    bool everyday;   // ticked by the everyday preset too (index 0), not only by "everything" (1)
};

// The identifiers are the Tidyhand tool's own vocabulary: sent exactly so, in this order.
constexpr Line kLines[] = {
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

} // namespace

// Builds new rows at each call, so a caller may change them without touching the table. All of
// them start ticked; a caller that wants a preset applies it afterwards, as the controller's
// populate() does.
QList<QVariantMap> rows()
{
    QList<QVariantMap> rows;
    rows.reserve(qsizetype(std::size(kLines)));
    for (const Line &line : kLines) {
        // Each task is in group 1 and `everyday` adds group 0, so fcpThumbnail gets {0, 1} and
        // fcpWeb gets {1}. `selected` is the number 1, the value tickedIdentifiers() looks for.
        rows.append({{QStringLiteral("title"), QString::fromLatin1(line.title)},
                     {QStringLiteral("uniqueid"), QString::fromLatin1(line.id)},
                     {QStringLiteral("icon"), QString::fromLatin1(line.icon)},
                     {QStringLiteral("selected"), 1},
                     {QStringLiteral("presetGroups"), line.everyday ? QVariantList{0, 1} : QVariantList{1}}});
    }
    return rows;
}

// Sets each tick from the row's groups alone, so earlier ticks are lost, whether made by hand or
// by a preset. An index found in no group, such as the -1 of a combo box without a current item,
// clears every row.
void applyPreset(QList<QVariantMap> &rows, int index)
{
    for (QVariantMap &row : rows) {
        const QVariantList groups = listOf(row.value(QStringLiteral("presetGroups")));
        // Index 0 is found in {0, 1} but not in {1}, so it ticks fcpWaveform and clears fcpWeb;
        // index 1 is found in both and ticks both.
        const bool ticked = std::any_of(groups.begin(), groups.end(), [index](const QVariant &group) {
            return wholeNumberOf(group) == qint64(index);
        });
        // `row` is a reference and insert() replaces the value under an existing key, so the
        // caller's list changes in place and keeps its order.
        row.insert(QStringLiteral("selected"), ticked ? 1 : 0);
    }
}

QStringList tickedIdentifiers(const QList<QVariantMap> &rows)
{
    QStringList identifiers;
    for (const QVariantMap &row : rows) {
        const QString identifier = textOf(row.value(QStringLiteral("uniqueid")));
        // Only a value that reads as the number 1 is a tick; the text "yes" is not. A ticked row
        // with an empty identifier is passed over, as it would name no task to the tool.
        if (wholeNumberOf(row.value(QStringLiteral("selected"))) == 1 && !identifier.isEmpty())
            identifiers << identifier;
    }
    return identifiers;
}

std::optional<AgentCall> runCall(const QList<QVariantMap> &rows)
{
    const QStringList identifiers = tickedIdentifiers(rows);
    // No value, in place of a call with an empty list, is what lets the controller's run() return
    // before it logs or starts anything.
    if (identifiers.isEmpty())
        return std::nullopt;
    // The identifiers are rewrapped as variants for the call: with rows 0 and 46 ticked the list
    // is fcpWaveform, hiToolbox.
    QVariantList list;
    for (const QString &identifier : identifiers)
        list << identifier;
    // One call carries the whole list, however many tasks are ticked; the workstations it goes to
    // are chosen by the caller.
    return AgentCall::execute(AgentSelector::tidyhandRunTasks, list);
}

} // namespace TidyhandTasks
