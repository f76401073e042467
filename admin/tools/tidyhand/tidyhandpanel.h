#pragma once

#include "consolepanel.h"

class QComboBox;
class TidyhandController;

/// The Tidyhand panel: the housekeeping tasks with their check boxes, the preset pop-up and the
/// run button. Thin: the controller holds the list and sends the run.
class TidyhandPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    explicit TidyhandPanel(PanelContext &context, QWidget *parent = nullptr);
    ~TidyhandPanel() override;

    void populate() override;
    TidyhandController *controller() const { return m_controller; }

private:
    TidyhandController *m_controller = nullptr;   // a child
    QComboBox *m_preset = nullptr;                // a child
};
