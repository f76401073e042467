#pragma once

#include "consolepanel.h"

class QCheckBox;
class SwiftcureController;

/// The Swiftcure panel: one button runs the quick fix on every selected workstation; the box
/// chooses the variant without administrator rights. Thin. Main thread.
class SwiftcurePanel final : public ConsolePanel
{
    Q_OBJECT
public:
    SwiftcurePanel(PanelContext &context, QWidget *parent);
    ~SwiftcurePanel() override;

    SwiftcureController &controller() { return *m_controller; }
    QCheckBox *skipAdminCheck() const { return m_skipAdmin; }

private:
    SwiftcureController *m_controller = nullptr;   // child
    QCheckBox *m_skipAdmin = nullptr;
};
