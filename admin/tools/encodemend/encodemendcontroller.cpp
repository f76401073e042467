/*
 * Sends one repair request to each selected workstation, in sequence, and brings together two
 * things that come back separately: how each request ended, from the call sequence, and the
 * findings, through a named callback. Awaiting starts with the repair and ends when the report
 * accepts results, or when the sequence finishes cancelled or without a single reply. Both paths
 * write to the same report and announce the change afterwards.
 */
#include "encodemendcontroller.h"

#include "agentcalls.h"
#include "callend.h"
#include "fanoutjob.h"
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
    // The pointer is a QPointer, so it reads as null once an earlier sequence has been destroyed.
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
    m_ran = 0;
    m_repair = CallSequence::start(m_services.agentCalls(), steps, this);
    // A workstation whose request was not done (skipped or cancelled credentials, no connection)
    // sends no results.
    connect(m_repair, &CallSequence::stepEnded, this, [this](const FanOutJob &job) {
        // A step holds one row. With three workstations selected and one without a connection,
        // m_ran ends at 2, and the repair goes on waiting for results.
        for (const CallOutcome &outcome : job.outcomes())
            m_ran += outcome.end == CallEnd::Replied ? 1 : 0;
    });
    connect(m_repair, &CallSequence::finished, this, [this](bool cancelled) {
        // Results keep coming after the last request; a cancelled repair, or one that no
        // workstation ran, waits for none and says so.
        if (!cancelled && m_ran > 0)
            return;
        // Results may have ended the wait before the sequence finished; the report then gets no
        // closing note.
        if (m_awaiting) {
            m_report.endWithoutResults(cancelled);
            Q_EMIT reportChanged();
        }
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
    // Comes last because it may release the final reference: the callback must not be used after
    // this, and its host and info were copied out above.
    m_callbacks.removeIf([callback](const std::shared_ptr<VSCallback> &held) { return held.get() == callback; });
}

void EncodemendController::setAwaiting(bool awaiting)
{
    if (m_awaiting == awaiting)
        return;
    m_awaiting = awaiting;
    Q_EMIT busyChanged(awaiting);
}
