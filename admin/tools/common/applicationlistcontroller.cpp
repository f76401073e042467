#include "applicationlistcontroller.h"

#include "agentcalls.h"
#include "alerts.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "vslog.h"

#include <QTimer>

ApplicationListController::ApplicationListController(PanelServices &services, Alerts &alerts, Setup setup,
                                                     QObject *parent)
    : RowsController(services, parent)
    , m_alerts(alerts)
    , m_setup(std::move(setup))
{
}

void ApplicationListController::populate()
{
    VSLog::appendLog(m_setup.populateLine);
    setRows(ApplicationList::emptyRows(m_setup.entries));
    refresh();
}

ApplicationListController::Fetch ApplicationListController::fetchCall()
{
    VSLog::appendLog(m_setup.refreshLine);
    return {AgentCall::fetch(m_setup.infoSelector), services().selectedRows()};
}

void ApplicationListController::fetched(const FanOutJob &job)
{
    if (job.targets().isEmpty()) {
        VSLog::appendLog(QStringLiteral("Error: no data returned from task."));
        // Rows dropped at a tool switch come back without workstations.
        if (!hasData())
            setRows(ApplicationList::emptyRows(m_setup.entries));
        Q_EMIT listFetched(false);
        return;
    }
    // A cancelled fetch shows the workstations that answered before the cancel.
    setRows(ApplicationList::rowsFromAnswers(m_setup.entries, job.repliesByHost()));
    Q_EMIT listFetched(true);
}

void ApplicationListController::act(ApplicationList::Action action, const QList<ApplicationList::Selected> &selection)
{
    if (selection.isEmpty())
        return;
    const ApplicationList::ActionPlan plan = ApplicationList::planFor(m_setup.panel, action);
    const QStringList identifiers = ApplicationList::bundleIdsOfSelection(model()->rows(), selection);
    VSLog::appendLog(plan.firstLogLine);
    if (identifiers.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No bundle IDs found"));
        return;
    }
    if (!plan.confirm) {
        send(plan, identifiers);
        return;
    }
    const Alerts::Alert question{ApplicationList::forceQuitQuestion(identifiers.size()),
                                 QStringLiteral("This could result in data loss."), QStringLiteral("Force Quit"),
                                 QStringLiteral("Cancel"), QString()};
    m_alerts.show(question, this, [this, plan, identifiers](int answer) {
        if (answer == Alerts::DefaultButton) {
            send(plan, identifiers);
            return;
        }
        // A cancelled force quit still refreshes, as the other buttons do.
        QTimer::singleShot(plan.refreshDelay, this, &ApplicationListController::refresh);
    });
}

void ApplicationListController::send(const ApplicationList::ActionPlan &plan, const QStringList &identifiers)
{
    const QList<ClientRow> targets = services().selectedRows();
    for (const QString &identifier : identifiers) {
        VSLog::appendLog(plan.perApplicationLine, identifier);
        // The identifier is the one the list names, never one made from a path.
        services().agentCalls().start(AgentCall::execute(plan.selector, identifier), targets, this);
    }
    // The refresh does not wait for the calls: a slow workstation shows its change at the next one.
    QTimer::singleShot(plan.refreshDelay, this, &ApplicationListController::refresh);
}
