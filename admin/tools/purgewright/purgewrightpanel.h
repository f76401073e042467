#pragma once

#include "consolepanel.h"

class PurgewrightController;
class QComboBox;

/// The Purgewright panel: the components with their check boxes, the preset pop-up and the
/// Remove button with its confirmation, and the progress sheet while the removal runs. Thin:
/// the controller holds the list and runs the removal.
class PurgewrightPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    explicit PurgewrightPanel(PanelContext &context, QWidget *parent = nullptr);
    ~PurgewrightPanel() override;

    void populate() override;
    PurgewrightController *controller() const { return m_controller; }

private:
    void confirmRemoval();

    PurgewrightController *m_controller = nullptr;   // a child
    QComboBox *m_preset = nullptr;                   // a child
};
