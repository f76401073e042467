/*
 * Keeps the account of one call sent to several workstations. Each result comes in through
 * endPart(), which records it, reports it and finishes the run once there are as many outcomes as
 * targets. cancel() sends the parts still open down the same path, and finishIfEmpty() covers a
 * run without targets, for which no part would ever end.
 */
#include "fanoutjob.h"

#include "check.h"

#include <QTimer>

#include <algorithm>

const char *callEndName(CallEnd end)
{
    switch (end) {
    case CallEnd::Replied:
        return "replied";
    case CallEnd::Refused:
        return "refused";
    case CallEnd::TimedOut:
        return "timed out";
    case CallEnd::ConnectionLost:
        return "connection lost";
    case CallEnd::Cancelled:
        return "cancelled";
    }
    return "?";
}

FanOutJob::FanOutJob(AgentCall call, QList<ClientRow> targets, QObject *context)
    : QObject(context), m_call(std::move(call)), m_targets(std::move(targets))
{
    // Queued connections can carry the outcome type only once it is registered.
    qRegisterMetaType<CallOutcome>();
    m_rowOf.reserve(m_targets.size());
    m_outcomes.reserve(m_targets.size());
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        if (!m_rowOf.contains(m_targets.at(i).id))
            m_rowOf.insert(m_targets.at(i).id, i);   // a workstation given twice is its first row
    }
}

FanOutJob::~FanOutJob()
{
    // Whoever still waits learns nothing more: the job's signals go with it.
    m_cancelled = true;
}

// Replies without a value are left out, as are workstations without a host name. If two targets
// share a host name, the later one's reply stays.
QVariantMap FanOutJob::repliesByHost() const
{
    QVariantMap replies;
    for (const ClientRow &target : m_targets) {
        const auto outcome = m_outcomes.constFind(target.id);
        if (outcome == m_outcomes.cend() || !outcome->replied() || outcome->reply.isNull() || target.hostName.isEmpty())
            continue;
        replies.insert(target.hostName, outcome->reply);
    }
    return replies;
}

void FanOutJob::cancel()
{
    if (m_cancelled || m_finished)
        return;
    // Set before the signal, so that a handler calling cancel() again returns at once and
    // endPart() takes late answers as expected.
    m_cancelled = true;
    Q_EMIT cancelRequested();
    // The last part ended here runs finish() inside this loop; the targets stay valid because
    // deleteLater() waits for the event loop.
    for (const ClientRow &target : m_targets) {
        if (!m_outcomes.contains(target.id))
            endPart(target.id, CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
    }
}

void FanOutJob::endPart(quint64 clientId, CallEnd end, const QVariant &reply, const QString &reason)
{
    if (m_finished || m_outcomes.contains(clientId)) {
        // A late answer after a cancel is expected; any other second end is our bug.
        VS_CHECK(m_cancelled, return);
        return;
    }
    const auto row = m_rowOf.constFind(clientId);
    VS_CHECK(row != m_rowOf.cend(), return);
    CallOutcome outcome{m_targets.at(*row), end, end == CallEnd::Replied ? reply : QVariant(), reason};
    // Recorded before the signals, so that their handlers already find this part in outcomes() and
    // endedCount().
    m_outcomes.insert(clientId, outcome);
    Q_EMIT partEnded(outcome);
    Q_EMIT progressChanged(endedCount(), total());
    if (endedCount() == total())
        finish();
}

void FanOutJob::finishIfEmpty()
{
    if (!m_targets.isEmpty())
        return;
    // The job as timer context drops the callback if the job is destroyed first. A cancel() in the
    // meantime has no part to end, so the run still finishes here.
    QTimer::singleShot(0, this, [this] {
        if (!m_finished)
            finish();
    });
}

void FanOutJob::finish()
{
    // Set before the signal, so that cancel() called from a finished() handler does nothing.
    m_finished = true;
    Q_EMIT finished();
    deleteLater();
}
