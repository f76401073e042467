#pragma once

#include "agentselector.h"
#include "consolepanel.h"

class QmasterController;
class QProgressBar;
class SortableHeader;
class VSOutlineView;

/// The Qmaster panel: the render jobs the selected workstations see, with Pause, Resume and
/// Terminate for the selected jobs and the sharing actions for the selected workstations.
/// Thin: the controller does the work. Main thread.
class QmasterPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    QmasterPanel(PanelContext &context, QWidget *parent);
    ~QmasterPanel() override;

    QmasterController &controller() { return *m_controller; }
    VSOutlineView *outline() const { return m_outline; }

private:
    void controlSelected(const AgentSelector::Values<1> &operation);

    QmasterController *m_controller = nullptr;   // child
    VSOutlineView *m_outline = nullptr;
};
