#pragma once

#include "consolepanel.h"
#include "panelservices.h"

class ApplicationListController;
class ApplicationListView;
class QProgressBar;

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
    void refresh() override;
    void clearData() override;
    bool isBusy() const override;

    ApplicationListController &controller() { return *m_controller; }
    ApplicationListView *list() const { return m_list; }

private:
    CorePanelServices m_services;
    ApplicationListController *m_controller = nullptr;   // child
    ApplicationListView *m_list = nullptr;
    QProgressBar *m_spinner = nullptr;
};
