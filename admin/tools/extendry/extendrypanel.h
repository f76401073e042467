#pragma once

#include "consolepanel.h"

class ExtendryController;
class QLabel;
class VSOutlineView;

/// The Extendry panel: the plug-ins of the selected workstations in one outline, with Sync,
/// Enable All and Disable All, the "Disabled" check boxes and the access pop-ups. Thin: the
/// controller does the work. Main thread.
class ExtendryPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    ExtendryPanel(PanelContext &context, QWidget *parent);
    ~ExtendryPanel() override;

    ExtendryController &controller() { return *m_controller; }
    VSOutlineView *outline() const { return m_outline; }

private:
    ExtendryController *m_controller = nullptr;   // child
    VSOutlineView *m_outline = nullptr;
    QLabel *m_status = nullptr;
};
