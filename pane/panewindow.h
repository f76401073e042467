#pragma once

#include "panecontroller.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class VSSwitch;

/// The control pane's window: the version line, the large on/off switch with its captions, the
/// status line with its spinner, the option boxes and the network settings. It draws the
/// controller's state and hands every user action to the controller; it decides nothing itself.
/// Main thread only.
class PaneWindow final : public QWidget, public PaneUserInterface
{
    Q_OBJECT
public:
    explicit PaneWindow(PaneController::Timing timing = {}, QWidget *parent = nullptr);
    ~PaneWindow() override;

    PaneController &controller() { return *m_controller; }

    void showAlert(const QString &messageText, const QString &informativeText) override;
    std::optional<VSAuthorization::Credentials> askForAdministrator() override;

private:
    void applyState();

    QLabel *m_versionLabel = nullptr;   // the widgets are children of the window
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_statusSpinner = nullptr;
    QLabel *m_masterOffLabel = nullptr;
    VSSwitch *m_masterSwitch = nullptr;
    QLabel *m_masterOnLabel = nullptr;
    QCheckBox *m_autoUpdateCheck = nullptr;
    QCheckBox *m_preventUpdateDialogsCheck = nullptr;
    QCheckBox *m_showMenuBarIconCheck = nullptr;
    QCheckBox *m_enableMaintenanceCheck = nullptr;
    QComboBox *m_networkInterfacePopUp = nullptr;
    QCheckBox *m_networkCustomPortCheck = nullptr;
    QLineEdit *m_networkCustomPortText = nullptr;
    QCheckBox *m_networkDisableBonjour = nullptr;
    QList<InterfaceChoice> m_shownInterfaces;
    std::unique_ptr<PaneController> m_controller;   // declared last: goes first, before the widgets
};
