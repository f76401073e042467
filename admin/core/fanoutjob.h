#pragma once

#include "agentcall.h"
#include "callend.h"
#include "clientrow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>

/// One remote call over several workstations, as the window and the tool panels see it: a job
/// that lives on the main thread, reports the end of each workstation's part exactly once
/// (replied, refused, timed out, connection lost, cancelled), then the end of the whole run
/// exactly once, and can be cancelled at any time.
///
/// Main thread only. The job ends itself: after finished() (however the run ended, by its
/// parts or by a cancel) it deletes itself once control is back in the event loop, so a caller
/// reads it in its finished() handler and keeps at most a QPointer to it. Until then it is a
/// child of the context its caller named: deleting the context cancels what is still pending and
/// nothing more is reported. Work on other threads reaches the job only through the main thread.
class FanOutJob final : public QObject
{
    Q_OBJECT
public:
    FanOutJob(AgentCall call, QList<ClientRow> targets, QObject *context);
    ~FanOutJob() override;

    const AgentCall &call() const { return m_call; }
    /// The workstations of the run, in the order they were given.
    const QList<ClientRow> &targets() const { return m_targets; }
    int total() const { return int(m_targets.size()); }
    int endedCount() const { return int(m_outcomes.size()); }
    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelled; }
    /// What has ended so far, by client id.
    const QHash<quint64, CallOutcome> &outcomes() const { return m_outcomes; }
    /// Host name -> answer of every workstation that replied with a value (the result
    /// dictionary of the value-returning fan-out).
    QVariantMap repliesByHost() const;

    /// Ends every part still pending as Cancelled, then the run. Idempotent; nothing after the
    /// end. Also what the implementations' workers see before their next workstation.
    void cancel();

    /// For the implementations of AgentCalls (main thread): the end of one part. The first end
    /// of a part counts; a later end of the same part is dropped (after a cancel that is the
    /// normal race with a late answer; otherwise a broken soft check). The last part's end
    /// ends the run.
    void endPart(quint64 clientId, CallEnd end, const QVariant &reply = {}, const QString &reason = {});
    /// For the implementations: a run with no workstation ends at once (queued, so the caller
    /// can connect first).
    void finishIfEmpty();

Q_SIGNALS:
    /// One workstation's part ended; once per workstation.
    void partEnded(const CallOutcome &outcome);
    /// `ended` of `total` parts are over; after every partEnded().
    void progressChanged(int ended, int total);
    /// The run is over: every part has ended. Once, after the last partEnded(); the job deletes
    /// itself after this (deleteLater).
    void finished();
    /// cancel() was called while the run was still going (before its parts end as Cancelled).
    void cancelRequested();

private:
    void finish();

    const AgentCall m_call;
    const QList<ClientRow> m_targets;
    QHash<quint64, qsizetype> m_rowOf;   // client id -> its row in m_targets
    QHash<quint64, CallOutcome> m_outcomes;
    bool m_cancelled = false;
    bool m_finished = false;
};
