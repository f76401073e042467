#include "clientsettingscontroller.h"

#include "agentcalls.h"
#include "callsequence.h"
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
    abandonJob(m_refresh);   // a newer fetch takes the place of one under way
    FanOutJob *job = m_services.agentCalls().start(AgentCall::fetch(AgentSelector::networkClientSettings),
                                                   m_services.selectedRows(), this);
    m_refresh = job;
    connect(job, &FanOutJob::finished, this, [this, job] {
        if (m_refresh != job)
            return;
        m_refresh.clear();
        QList<QVariantMap> answers;
        for (const QVariant &answer : job->repliesByHost()) {
            if (answer.typeId() == QMetaType::QVariantMap)
                answers << answer.toMap();
        }
        job->deleteLater();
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
