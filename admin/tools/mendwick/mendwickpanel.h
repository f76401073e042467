#pragma once

#include "consolepanel.h"

class ApplicationListView;
class MendwickController;
class QCheckBox;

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

    MendwickController &controller() { return *m_controller; }
    ApplicationListView *list() const { return m_list; }

private:
    MendwickController *m_controller = nullptr;   // child
    ApplicationListView *m_list = nullptr;
    QCheckBox *m_passwordProtect = nullptr;
    QCheckBox *m_autoUpdateCheck = nullptr;
    QCheckBox *m_betaUpdateCheck = nullptr;
};
