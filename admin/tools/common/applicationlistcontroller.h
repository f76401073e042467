#pragma once

#include "applicationlist.h"
#include "applicationlistmodel.h"

#include <QObject>
#include <QPointer>

class Alerts;
class FanOutJob;
class PanelServices;

/// The work of an application panel without widgets: the list's rows, the fetch of the
/// workstations' answers into them, and the force quit, quit and launch buttons, each followed
/// by the panel's refresh after the delay its plan gives.
///
/// Main thread; nothing here waits for a workstation. `services` and `alerts` are not owned and
/// outlive the controller.
class ApplicationListController final : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        ApplicationList::Panel panel;
        QList<ApplicationList::Entry> entries;
        QByteArray infoSelector;   // the agent operation that lists the applications
        QString populateLine;      // logged when the rows are built
        QString refreshLine;       // logged at each refresh
    };

    ApplicationListController(PanelServices &services, Alerts &alerts, Setup setup, QObject *parent = nullptr);

    ApplicationListModel *model() { return &m_model; }

    /// The rows without workstations (the panel was chosen), then the first refresh.
    void populate();
    /// Asks every selected workstation for its applications; the rows are replaced when all
    /// have ended. A refresh under way is dropped for the new one.
    void refresh();
    /// Drops the rows and any refresh under way (another tool was chosen).
    void clear();
    bool isBusy() const { return !m_refresh.isNull(); }

    /// A button: the applications of the selected lines, on every selected workstation.
    void act(ApplicationList::Action action, const QList<ApplicationList::Selected> &selection);

Q_SIGNALS:
    /// A refresh ended; `answered` is false when there was no workstation to ask.
    void listFetched(bool answered);
    /// The spinner: on while a first fetch runs (nothing shown yet).
    void busyChanged(bool busy);

private:
    void send(const ApplicationList::ActionPlan &plan, const QStringList &identifiers);

    PanelServices &m_services;   // not owned
    Alerts &m_alerts;            // not owned
    const Setup m_setup;
    ApplicationListModel m_model;
    QPointer<FanOutJob> m_refresh;
};
