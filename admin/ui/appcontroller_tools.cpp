// The tool list and the panel host: choosing a tool clears every panel, shows the tool's panel
// and runs its steps, and installs its refresh.
#include "appcontroller.h"

#include "autorefresh.h"
#include "consolepanel.h"
#include "mainwindow.h"
#include "panelregistry.h"
#include "panelservices.h"
#include "toollistmodel.h"

#include <QListView>
#include <QStackedWidget>

PanelServices &AppController::services()
{
    // Built from the core at the first call and then reused, so m_core has to be set before a
    // panel asks for its services.
    if (!m_panelServices)
        m_panelServices = std::make_unique<CorePanelServices>(*m_core);
    return *m_panelServices;
}

void AppController::selectTool(const QString &name)
{
    // An unknown name gives a negative index and leaves the present selection as it is.
    const int index = ToolTable::indexOf(name);
    if (index >= 0)
        selectToolRow(index);
}

void AppController::selectToolRow(int index)
{
    QListView *list = m_window->taskCollectionView();
    // A view without a model has no selection model either, and the calls below would go through a
    // null pointer.
    if (!list->model())
        return;
    const QModelIndex row = list->model()->index(index, 0);
    // The selection is touched only when the row is not already the one selected, which spares the
    // list a needless change.
    if (!list->selectionModel()->isSelected(row) || list->selectionModel()->selectedIndexes().size() != 1)
        list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
}

void AppController::toolSelectionChanged()
{
    const QModelIndexList selected = m_window->taskCollectionView()->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        switchToTool(*this, std::nullopt);
        return;
    }
    const int row = selected.first().row();
    // The name is compared because showPanel() records it. showNoPanel() empties it, so after a
    // deselection the same tool can be chosen again and is switched to in full.
    if (row < ToolTable::tools().size() && ToolTable::tools().at(row).name == m_currentTool)
        return;   // the same tool again (the list re-announcing its selection)
    switchToTool(*this, row);
}

void AppController::clearData()
{
    // Running fan-outs stop before their next workstation; every panel drops what it shows.
    m_core->setProcessingCancelled();
    // The map holds only panels that have been built, so tools not opened so far cost nothing
    // here.
    for (ConsolePanel *panel : std::as_const(m_panels))
        panel->clearData();
}

void AppController::showNoPanel()
{
    m_currentTool.clear();
    m_window->settingsBox()->setCurrentWidget(m_window->emptyPanel());
}

// Returns the tool's panel, building it on first request and keeping it in the stacked widget and
// in m_panels. Null means that no factory is registered or that it made nothing; this is not
// remembered, so the next call tries again.
ConsolePanel *AppController::panelFor(const QString &tool)
{
    if (ConsolePanel *panel = m_panels.value(tool))
        return panel;
    const PanelRegistry::Factory factory = PanelRegistry::instance().factory(tool);
    if (!factory)
        return nullptr;
    ConsolePanel *panel = factory(*this, m_window->settingsBox());
    if (!panel)
        return nullptr;
    // The lookup relies on the name being in ToolTable; the callers here pass the name of a Tool.
    panel->setObjectName(ToolTable::tool(tool)->panelView);
    m_window->settingsBox()->addWidget(panel);
    m_panels.insert(tool, panel);
    return panel;
}

void AppController::showPanel(const ToolTable::Tool &tool)
{
    // Recorded before the panel is looked up, so a tool without a panel counts as the current one
    // too.
    m_currentTool = tool.name;
    // A tool whose panel is not built yet shows an empty panel.
    ConsolePanel *panel = panelFor(tool.name);
    m_window->settingsBox()->setCurrentWidget(panel ? static_cast<QWidget *>(panel) : m_window->emptyPanel());
}

void AppController::runMainOperation(const ToolTable::Tool &tool)
{
    if (ConsolePanel *panel = panelFor(tool.name))
        panel->populate();
}

void AppController::startFetch(const ToolTable::Tool &tool)
{
    if (ConsolePanel *panel = panelFor(tool.name))
        panel->refresh();
}

void AppController::setRefresh(const ToolTable::Tool *tool)
{
    if (!tool) {
        m_autoRefresh->clear();
        return;
    }
    ConsolePanel *panel = panelFor(tool->name);
    if (!panel) {
        // No panel yet: nothing to refresh.
        m_autoRefresh->clear();
        return;
    }
    // The installed operation can outlive the panel. The guarded pointer turns null when the panel
    // is destroyed, and a later tick then does nothing.
    QPointer<ConsolePanel> target = panel;
    m_autoRefresh->setupAutoRefresh(
        [target] {
            if (target)
                target->refresh();
        },
        tool->refreshInterval);
}

void AppController::refresh()
{
    // False marks a request by hand: it skips the tests for the active application and the
    // autoRefresh default, but is still refused during a run or an update installation.
    m_autoRefresh->autoRefreshData(false);
}
