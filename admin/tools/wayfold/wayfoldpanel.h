#pragma once

#include "consolepanel.h"

class VSOutlineView;
class WayfoldController;

/// The Wayfold panel: the applications' path settings of the selected workstations, each
/// unfolded into its workstations, editable in place, with a reset on each workstation's row,
/// Reset All, and Sync From (a workstation's settings to every selected one). Thin: the
/// controller does the work. Main thread.
class WayfoldPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    WayfoldPanel(PanelContext &context, QWidget *parent);
    ~WayfoldPanel() override;

    WayfoldController &controller() { return *m_controller; }
    VSOutlineView *outline() const { return m_outline; }

private:
    void showSyncMenu(QWidget *button);
    void alert(const QString &message, const QString &informative);

    WayfoldController *m_controller = nullptr;   // child
    VSOutlineView *m_outline = nullptr;
};
