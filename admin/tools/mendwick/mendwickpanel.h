#pragma once

#include "consolepanel.h"
#include "panelservices.h"

class ApplicationListView;
class MendwickController;
class QCheckBox;
class QProgressBar;

/// The maker's tools panel: which tools the selected workstations have installed and running,
/// in which versions, with Force Quit, Quit and Launch for the selected tools and the three
/// settings the tools share. Thin: the controller does the work. Main thread.
class MendwickPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    MendwickPanel(PanelContext &context, QWidget *parent);
    ~MendwickPanel() override;

    void populate() override;
    void refresh() override;
    void clearData() override;
    bool isBusy() const override;

    MendwickController &controller() { return *m_controller; }
    ApplicationListView *list() const { return m_list; }

private:
    CorePanelServices m_services;
    MendwickController *m_controller = nullptr;   // child
    ApplicationListView *m_list = nullptr;
    QProgressBar *m_spinner = nullptr;
    QCheckBox *m_passwordProtect = nullptr;
    QCheckBox *m_autoUpdateCheck = nullptr;
    QCheckBox *m_betaUpdateCheck = nullptr;
};
