#pragma once

#include "agentrunwatch.h"

#include <QWidget>

class Alerts;
class ChangeListView;
class PanelServices;
class ProgressSheet;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeView;
class SoftwareUpdateController;
class SoftwareUpdateHost;

/// The software update window: the outline of the available updates with their workstations,
/// the selected update's change list, the installation type and the Install button. Opening it
/// lists the updates and places it inside the screen; closing it (also with Escape and the close
/// shortcut) drops the list and has every workstation's configuration fetched again. Thin: the
/// controller lists and installs. Main thread.
class SoftwareUpdateWindow final : public QWidget
{
    Q_OBJECT
public:
    /// `alerts` and `progress` are the console's; with `services` and `host` not owned and alive
    /// as long as the window.
    SoftwareUpdateWindow(PanelServices &services, SoftwareUpdateHost &host, Alerts &alerts,
                         ProgressSheet &progress, std::function<QString(const QString &)> friendlyName,
                         QWidget *parent);
    ~SoftwareUpdateWindow() override;

    /// Opens the window (or brings it to the front) and lists the updates anew.
    void showSoftwareUpdate();

    SoftwareUpdateController *controller() const { return m_controller; }
    QTreeView *outline() const { return m_outline; }
    ChangeListView *changeList() const { return m_changeList; }
    QPushButton *installButton() const { return m_install; }
    QRadioButton *manualType() const { return m_manual; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showChangeList();
    void followInstallButton();
    void listed(bool empty);
    /// Hides the window and drops the list; `refetch`: every configuration is fetched again.
    void closeWindow(bool refetch);

    SoftwareUpdateHost &m_host;   // not owned
    Alerts &m_alerts;             // not owned
    ProgressSheet &m_progress;    // not owned
    std::function<QString(const QString &)> m_friendlyName;
    SoftwareUpdateController *m_controller = nullptr;   // a child
    QTreeView *m_outline = nullptr;
    ChangeListView *m_changeList = nullptr;
    QRadioButton *m_automatic = nullptr;
    QRadioButton *m_manual = nullptr;
    QPushButton *m_install = nullptr;
    QProgressBar *m_spinner = nullptr;
    bool m_closing = false;
};
