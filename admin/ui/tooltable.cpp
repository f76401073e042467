/*
 * Holds the console's fixed table of tools and looks tools up by name or position. The table is
 * built once, on first use, and the lookups all go through that one list. A tool's position
 * doubles as its row in the tool list, and its steps are what switchToTool runs, so an edit here
 * changes both the display and the behaviour.
 */
#include "tooltable.h"

namespace ToolTable {
namespace {

using S = Step;

QList<Tool> makeTools()
{
    const auto tool = [](const char *name, const char *icon, const char *view, const char *refresh, int interval,
                         QList<Step> steps) {
        return Tool{QString::fromLatin1(name), QString::fromLatin1(icon), QString::fromLatin1(view),
                    QString::fromLatin1(refresh), interval, std::move(steps)};
    };
    // Order matters twice: entries give the row order, and each step list runs from left to right.
    // Difference Finder, for example, installs its refresh before its panel shows, while
    // Settlewise starts its fetch last. An empty refresh name goes with a step list that has no
    // SetRefresh; keep the two in agreement.
    return {
        tool("Encodemend", "Encodemend_Icon", "viewEncodemend", "", 0, {S::ShowPanel}),
        tool("Faultlens", "Faultlens_Icon", "viewFaultlens", "faultlensRefreshLogs", 300,
             {S::StartFetch, S::ShowPanel, S::SetRefresh}),
        tool("Difference Finder", "Diff_Finder_Icon", "viewDiffFinder", "populateDiffFinderServices", 0,
             {S::StartFetch, S::SetRefresh, S::ShowPanel, S::MainOperation}),
        tool("Tidyhand", "Tidyhand_Icon", "viewTidyhand", "", 0, {S::MainOperation, S::ShowPanel}),
        tool("Mendwick", "Mendwick_Icon", "viewMendwick", "populateMendwickAppInfo", 30,
             {S::MainOperation, S::ShowPanel, S::SetRefresh}),
        tool("Purgewright", "Purgewright_Icon", "viewPurgewright", "", 0, {S::MainOperation, S::ShowPanel}),
        tool("Final Cut Studio", "Final_Cut_Studio_Icon", "viewFinalCutStudio", "populateFinalCutStudioAppInfo", 30,
             {S::MainOperation, S::ShowPanel, S::SetRefresh}),
        tool("Network Client", "Mendwick_Net_Admin", "viewNetworkClient", "refreshNetworkClientSettings", 0,
             {S::StartFetch, S::ShowPanel, S::SetRefresh}),
        tool("Wayfold", "Wayfold_Icon", "viewWayfold", "refreshWayfoldPaths", 0, {S::StartFetch, S::ShowPanel, S::SetRefresh}),
        tool("Extendry", "Extendry_Icon", "viewExtendry", "refreshExtendryPlugins", 0,
             {S::StartFetch, S::ShowPanel, S::SetRefresh}),
        tool("Settlewise", "Settlewise_Icon", "viewSettlewise", "populateSettlewiseBackups", 0,
             {S::ShowPanel, S::MainOperation, S::SetRefresh, S::StartFetch}),
        tool("Qmaster", "Qmaster_Icon", "viewQmaster", "populateQmasterJobs", 60, {S::StartFetch, S::ShowPanel, S::SetRefresh}),
        tool("Swiftcure", "Swiftcure_Icon", "viewSwiftcure", "", 0, {S::ShowPanel}),
        tool("Rigwarden", "Rigwarden_Icon", "viewRigwarden", "", 0, {S::MainOperation, S::ShowPanel}),
        tool("Chorewheel", "Chorewheel_Icon", "viewChorewheel", "refreshChorewheelTasks", 0,
             {S::StartFetch, S::ShowPanel, S::SetRefresh}),
    };
}

} // namespace

const QList<Tool> &tools()
{
    // The list is const and lives until the program exits, so references and pointers into it can
    // be kept.
    static const QList<Tool> all = makeTools();
    return all;
}

// Returns null for an unknown name, so callers must check before they use the result.
const Tool *tool(const QString &name)
{
    const int index = indexOf(name);
    return index < 0 ? nullptr : &tools().at(index);
}

// The match is exact and case-sensitive: "Mendwick" gives 4, "mendwick" gives -1.
int indexOf(const QString &name)
{
    const auto &all = tools();
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).name == name)
            return i;
    }
    return -1;
}

} // namespace ToolTable
