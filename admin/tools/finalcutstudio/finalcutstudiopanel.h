#pragma once

#include "consolepanel.h"

class ApplicationListController;
class ApplicationListView;

/// The studio applications panel: which of the studio's applications the selected workstations
/// have installed and running, in which versions, with Force Quit, Quit and Launch for the
/// selected applications. Thin: the controller does the work. Main thread.
class FinalCutStudioPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    FinalCutStudioPanel(PanelContext &context, QWidget *parent);
    ~FinalCutStudioPanel() override;

    void populate() override;

    ApplicationListController &controller() { return *m_controller; }
    ApplicationListView *list() const { return m_list; }

private:
    ApplicationListController *m_controller = nullptr;   // child
    ApplicationListView *m_list = nullptr;
};
