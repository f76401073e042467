#pragma once

#include "consolepanel.h"

class RigwardenController;
class VSTableView;

/// The Rigwarden panel: the fourteen system caches with a tick each, and Clear Caches, which
/// asks for the applications to be closed and then clears the ticked caches on the selected
/// workstations under one progress sheet. Thin: the controller does the work. Main thread.
class RigwardenPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    RigwardenPanel(PanelContext &context, QWidget *parent);
    ~RigwardenPanel() override;

    void populate() override;

    RigwardenController &controller() { return *m_controller; }
    VSTableView *table() const { return m_table; }

private:
    void confirmAndClean();

    RigwardenController *m_controller = nullptr;   // child
    VSTableView *m_table = nullptr;
};
