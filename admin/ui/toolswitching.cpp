/*
 * Turns a change of selection into calls on the host: a common reset first, then the chosen tool's
 * steps in their table order.
 */
#include "toolswitching.h"

void switchToTool(ToolSwitchingHost &host, std::optional<int> selected)
{
    const auto &tools = ToolTable::tools();
    if (!selected) {
        // No tool: an empty panel area; the refresh of the last tool stays installed.
        host.showNoPanel();
        return;
    }
    // Comes before the range check, so an index outside the table still clears the panels but
    // leaves selection and refresh untouched.
    host.clearData();
    if (*selected < 0 || *selected >= tools.size())
        return;
    const ToolTable::Tool &tool = tools.at(*selected);
    host.selectToolRow(*selected);
    // A tool without a SetRefresh step, such as Tidyhand, therefore ends with no refresh.
    host.setRefresh(nullptr);
    for (const ToolTable::Step step : tool.steps) {
        switch (step) {
        case ToolTable::Step::StartFetch:
            host.startFetch(tool);
            break;
        case ToolTable::Step::ShowPanel:
            host.showPanel(tool);
            break;
        case ToolTable::Step::MainOperation:
            host.runMainOperation(tool);
            break;
        case ToolTable::Step::SetRefresh:
            host.setRefresh(&tool);
            break;
        }
    }
}
