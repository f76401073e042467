#pragma once

#include "applicationlist.h"
#include "applicationlistmodel.h"
#include "panelcontroller.h"

class Alerts;

/// The work of an application panel without widgets: the list's rows, the fetch of the
/// workstations' answers into them, and the force quit, quit and launch buttons, each followed
/// by the panel's refresh after the delay its plan gives.
///
/// Main thread; nothing here waits for a workstation. `services` and `alerts` are not owned and
/// outlive the controller.
class ApplicationListController final : public RowsController<ApplicationList::Row, ApplicationListModel>
{
    Q_OBJECT
public:
    struct Setup
    {
        ApplicationList::Panel panel;
        QList<ApplicationList::Entry> entries;
        AgentSelector::Values<0> infoSelector;   // the agent operation that lists the applications
        QString populateLine;      // logged when the rows are built
        QString refreshLine;       // logged at each refresh
    };

    ApplicationListController(PanelServices &services, Alerts &alerts, Setup setup, QObject *parent = nullptr);

    /// The rows without workstations (the panel was chosen), then the first refresh.
    void populate();

    /// A button: the applications of the selected lines, on every selected workstation.
    void act(ApplicationList::Action action, const QList<ApplicationList::Selected> &selection);
    /// The console's services (the view's pictures of the workstations).
    using PanelController::services;

Q_SIGNALS:
    /// A refresh ended; `answered` is false when there was no workstation to ask (the rows are
    /// left as they were).
    void listFetched(bool answered);

private:
    Fetch fetchCall() override;
    void fetched(const FanOutJob &job) override;
    void send(const ApplicationList::ActionPlan &plan, const QStringList &identifiers);

    Alerts &m_alerts;   // not owned
    const Setup m_setup;
};
