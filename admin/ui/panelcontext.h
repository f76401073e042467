#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class Alerts;
class ConsoleDefaults;
class FileChooser;
class PanelServices;
class ProgressSheet;
class QAbstractItemModel;
class QMenu;
class QWidget;

/// What the window offers its tool panels, and nothing more: the console's services for their
/// controllers (remote calls, the selected workstations, the workstation of a host name), the
/// console's defaults (remembered sorting), the main window as the parent of their sheets, alerts
/// and file choosers on it, and the progress sheet for runs the administrator waits for. Panels
/// never see the core. Main thread only; owned by the window and alive as long as every panel.
class PanelContext
{
public:
    virtual ~PanelContext() = default;
    /// What a panel's controller uses of the console.
    virtual PanelServices &services() = 0;
    /// The console's defaults (a view's remembered sort, SortableHeader).
    virtual ConsoleDefaults &defaults() = 0;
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
    /// The client menu, for a pop-up that picks a workstation: one entry per workstation (its
    /// name and computer icon), its id as the entry's data, kept current as workstations come and
    /// go. The entries are the window's; a panel only shows the menu, after setting what choosing
    /// an entry does (setSelectorForServiceMenu()).
    virtual QMenu *serviceMenu() = 0;
    /// The same entries as a list model (ClientMenuModel: the id under its IdRole), for a pop-up
    /// button that picks a workstation; the window's, a panel only shows it.
    virtual QAbstractItemModel *serviceMenuModel() = 0;
    /// What choosing an entry of the client menu does: `action` gets the workstation's id.
    /// Replaces the action before; null for none.
    virtual void setSelectorForServiceMenu(std::function<void(quint64 clientId)> action) = 0;
};
