#pragma once

#include "consolepanel.h"

#include <memory>

class ChorewheelController;
class NewTaskSheet;
class VSOutlineView;

/// The Chorewheel panel: the scheduled tasks of the selected workstations in one outline, with
/// New Task, Remove, Sync, Enable All and Disable All. Thin: the controller does the work.
/// Main thread.
class ChorewheelPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    ChorewheelPanel(PanelContext &context, QWidget *parent);
    ~ChorewheelPanel() override;

    ChorewheelController &controller() { return *m_controller; }
    VSOutlineView *outline() const { return m_outline; }
    /// New Task...: the sheet, started afresh.
    void openNewTaskSheet();
    NewTaskSheet *newTaskSheet() const { return m_sheet; }

private:
    void removeSelected();

    ChorewheelController *m_controller = nullptr;   // child
    VSOutlineView *m_outline = nullptr;
    NewTaskSheet *m_sheet = nullptr;   // child; made on first use
};
