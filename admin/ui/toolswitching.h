#pragma once

#include "tooltable.h"

#include <optional>

/// What choosing a tool in the tool list does, in the order the tool's steps give. The window
/// implements the host; tests record what it is asked.
class ToolSwitchingHost
{
public:
    virtual ~ToolSwitchingHost() = default;
    /// Every panel drops its data; the running fan-out's workers stop before their next client.
    virtual void clearData() = 0;
    /// The tool row becomes the list's only selection.
    virtual void selectToolRow(int index) = 0;
    /// The panel area shows nothing; the refresh stays as it is.
    virtual void showNoPanel() = 0;
    virtual void showPanel(const ToolTable::Tool &tool) = 0;
    virtual void runMainOperation(const ToolTable::Tool &tool) = 0;
    virtual void startFetch(const ToolTable::Tool &tool) = 0;
    /// Installs the tool's refresh (null: none; the timer stops and the Refresh item is disabled).
    virtual void setRefresh(const ToolTable::Tool *tool) = 0;
};

/// The tool list's selection changed to row `selected` of the tool table (nothing: no row).
/// Main thread.
void switchToTool(ToolSwitchingHost &host, std::optional<int> selected);
