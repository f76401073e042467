#pragma once

#include <QString>

class AdminCore;
class Alerts;
class FileChooser;
class ProgressSheet;
class QWidget;

/// What the window offers its tool panels: the console's core (clients, selection, remote calls
/// through core().agentCalls(), defaults), the main window as the parent of their sheets, alerts
/// and file choosers on it, and the progress sheet for runs the administrator waits for. Main
/// thread only; owned by the window and alive as long as every panel.
class PanelContext
{
public:
    virtual ~PanelContext() = default;
    virtual AdminCore &core() = 0;
    /// The main window: the parent of a panel's sheets and alerts.
    virtual QWidget *window() = 0;
    /// Alert sheets on the main window.
    virtual Alerts &alerts() = 0;
    /// Open and save panels on the main window.
    virtual FileChooser &fileChooser() = 0;
    /// The modal progress sheet of runs the administrator waits for (restores, removals, ...).
    virtual ProgressSheet &progressSheet() = 0;
    /// The workstation's display name for a host name (without ".local." or ".virtual.").
    virtual QString friendlyServiceName(const QString &hostname) = 0;
};
