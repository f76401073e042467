#pragma once

#include "consolepanel.h"

class EncodemendController;
class QCheckBox;
class QProgressBar;
class QTextEdit;

/// The Encodemend panel: Repair runs the Compressor repair on every selected workstation (with
/// administrator rights, one after another); each workstation's findings are appended to the
/// report as they arrive. Thin: the controller does the work. Main thread.
class EncodemendPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    EncodemendPanel(PanelContext &context, QWidget *parent);
    ~EncodemendPanel() override;

    EncodemendController &controller() { return *m_controller; }
    QTextEdit *reportView() const { return m_report; }

private:
    void showReport();

    EncodemendController *m_controller = nullptr;   // child
    QTextEdit *m_report = nullptr;
    QCheckBox *m_trashPreferences = nullptr;
};
