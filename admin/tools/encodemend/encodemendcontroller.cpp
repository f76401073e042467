#include "encodemendcontroller.h"

#include "agentcalls.h"
#include "paneljobs.h"
#include "panelservices.h"
#include "vslog.h"

EncodemendController::EncodemendController(PanelServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

void EncodemendController::repair(bool trashPreferences)
{
    const QList<ClientRow> selected = m_services.selectedRows();
    m_report.start(int(selected.size()));
    Q_EMIT reportChanged();
    if (selected.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Repairing Compressor..."));
    if (m_repair)
        m_repair->cancel();
    QList<CallSequence::Step> steps;
    for (const ClientRow &row : selected) {
        auto callback = VSCallback::callbackWithName(EncodemendReport::kCallbackName, this, row.hostName);
        m_callbacks.append(callback);
        steps.append({AgentCall::authorizedTask(EncodemendReport::repairTask(trashPreferences), EncodemendReport::kBundleID,
                                                QVariant(), callback),
                      {row}});
    }
    setAwaiting(true);
    m_repair = CallSequence::start(m_services.agentCalls(), steps, this);
    connect(m_repair, &CallSequence::finished, this, [this](bool cancelled) {
        // Results keep coming after the last request; a cancelled repair waits for none.
        if (cancelled)
            setAwaiting(false);
    });
}

void EncodemendController::objectDidPostCallback(VSCallback *callback)
{
    VSLog::appendLog(QStringLiteral("Callback received"));
    const QString host = callback->hostname();
    const QVariantMap info = callback->info();
    if (m_report.addResults(callback->name(), info, host)) {
        setAwaiting(false);
        Q_EMIT reportChanged();
        if (EncodemendReport::reportsRefusedCredentials(m_report.pieces().last().text))
            m_services.removeStoredPasswordForHost(host);
    }
    m_callbacks.removeIf([callback](const std::shared_ptr<VSCallback> &held) { return held.get() == callback; });
}

void EncodemendController::setAwaiting(bool awaiting)
{
    if (m_awaiting == awaiting)
        return;
    m_awaiting = awaiting;
    Q_EMIT busyChanged(awaiting);
}
