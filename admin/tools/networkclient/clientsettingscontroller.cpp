#include "clientsettingscontroller.h"

#include "agentcalls.h"
#include "paneljobs.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "panelservices.h"

ClientSettingsController::ClientSettingsController(PanelServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

void ClientSettingsController::refresh()
{
    startFetch(m_services.agentCalls(), AgentCall::fetch(AgentSelector::networkClientSettings), m_services.selectedRows(),
               this, m_refresh, [this](const FanOutJob &job) {
                   QList<QVariantMap> answers;
                   for (const QVariant &answer : job.repliesByHost()) {
                       if (answer.typeId() == QMetaType::QVariantMap)
                           answers << answer.toMap();
                   }
                   Q_EMIT boxesFolded(ClientSettings::fold(answers));
               });
}

void ClientSettingsController::send(const ClientSettings::States &states)
{
    FanOutJob *job = m_services.agentCalls().start(
        AgentCall::execute(AgentSelector::setNetworkClientSettings, ClientSettings::settingsToSend(states)),
        m_services.selectedRows(), this);
    connect(job, &FanOutJob::finished, job, &QObject::deleteLater);
}
