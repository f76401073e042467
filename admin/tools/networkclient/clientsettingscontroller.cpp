/*
 * Bridges one selection of workstations and one set of boxes. fetchCall() names the call and the
 * rows, fetched() folds the replies into a single state, and send() goes the other way, reading
 * the selection afresh.
 */
#include "clientsettingscontroller.h"

#include "agentcalls.h"
#include "paneljobs.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "folding.h"
#include "panelservices.h"

ClientSettingsController::ClientSettingsController(PanelServices &services, QObject *parent)
    : PanelController(services, parent)
{
}

PanelController::Fetch ClientSettingsController::fetchCall()
{
    return {AgentCall::fetch(AgentSelector::networkClientSettings), services().selectedRows()};
}

void ClientSettingsController::fetched(const FanOutJob &job)
{
    QList<QVariantMap> answers;
    for (const QVariant &answer : job.repliesByHost()) {
        // A reply that is not a dictionary takes no part in the folding.
        if (answer.typeId() == QMetaType::QVariantMap)
            answers << answer.toMap();
    }
    m_hasData = true;
    Q_EMIT boxesFolded(ClientSettings::fold(answers));
}

void ClientSettingsController::dropData()
{
    m_hasData = false;
    ClientSettings::Folded unknown;
    unknown.states.fill(Folding::kMixed);
    // Nothing is known about the menu-bar setting here, so the maintenance box is left clickable.
    unknown.maintenanceEnabled = true;
    Q_EMIT boxesFolded(unknown);
}

void ClientSettingsController::send(const ClientSettings::States &states)
{
    services().agentCalls().start(
        AgentCall::execute(AgentSelector::setNetworkClientSettings, ClientSettings::settingsToSend(states)),
        services().selectedRows(), this);
}
