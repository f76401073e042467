#pragma once

#include "consolepanel.h"

class DiffFinderController;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTableView;
class QTreeView;

/// The Difference Finder panel: the selected computers sorted by dragging into Working, Not
/// Working and Unassigned, and Calculate, which lists what sets the failing ones apart (a help
/// text stands in the results' place until then). Thin: the controller does the work. Main
/// thread.
class DiffFinderPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    DiffFinderPanel(PanelContext &context, QWidget *parent);
    ~DiffFinderPanel() override;

    DiffFinderController &controller() { return *m_controller; }
    QTreeView *categories() const { return m_categories; }

private:
    DiffFinderController *m_controller = nullptr;   // child
    QTreeView *m_categories = nullptr;
    QTableView *m_results = nullptr;
    QStackedWidget *m_resultsOrHelp = nullptr;
};
