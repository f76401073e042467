/*
 * Tracks each target workstation from its call to its end and gathers the results into one
 * outcome. A target moves from Calling to Waiting when partEnded() brings a reply, and to Ended
 * through end(), which files its host name under one of the outcome's lists. Reports, the
 * connection check, the deadline and a cancel all lead to finish(), which closes the run and emits
 * the outcome once. AgentRunOutcome can then merge the parts of a run and word the problems for
 * display.
 */
#include "agentrunwatch.h"

AgentRunWatch::AgentRunWatch(AgentReports &reports, const QList<ClientRow> &targets, std::chrono::milliseconds deadline,
                             QObject *parent)
    : QObject(parent)
    , m_reports(&reports)
    , m_targets(targets)
{
    for (const ClientRow &row : targets)
        m_states.insert(row.id, State::Calling);
    // The finish report can arrive before the call's own end. It is then only remembered, and
    // partEnded() completes the workstation once the reply is in.
    connect(&reports, &AgentReports::taskFinished, this, [this](quint64 id) {
        const auto state = m_states.constFind(id);
        if (state == m_states.constEnd())
            return;
        if (*state == State::Waiting)
            end(id, &AgentRunOutcome::finished);
        else if (*state == State::Calling)
            m_reportedFinished.insert(id);
    });
    connect(&reports, &AgentReports::progressStep, this, [this](quint64 id) {
        if (m_states.value(id, State::Ended) != State::Ended)
            Q_EMIT progressStep();
    });
    connect(&reports, &AgentReports::errorReported, this, [this](const QString &host, const QString &description) {
        for (const ClientRow &row : m_targets) {
            if (!host.isEmpty() && row.hostName == host && m_states.value(row.id) != State::Ended) {
                // finish() leaves the states of unfinished workstations as they were, so a late
                // error can still get here. The check keeps it from changing an outcome that has
                // already been emitted.
                if (!m_over)
                    m_outcome.reasons.insert(host, description);
                end(row.id, &AgentRunOutcome::failed);
            }
        }
    });
    connect(&reports, &AgentReports::runCancelled, this, &AgentRunWatch::cancel);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
    m_deadline.start(deadline);
    // Only Waiting workstations are looked at; one still in Calling gets its result through
    // partEnded().
    connect(&m_connections, &QTimer::timeout, this, [this] {
        for (const ClientRow &row : std::as_const(m_targets)) {
            if (m_states.value(row.id) == State::Waiting && m_reports && !m_reports->isConnected(row.id))
                end(row.id, &AgentRunOutcome::unfinished);
        }
    });
    m_connections.start(std::chrono::seconds(1));
    // With no targets nothing else would end the run before the deadline. The zero timer defers
    // the end to the event loop, so the creator can connect to finished() first.
    if (targets.isEmpty())
        QTimer::singleShot(0, this, [this] { finishIfDone(); });
}

void AgentRunWatch::partEnded(const CallOutcome &outcome)
{
    const quint64 id = outcome.client.id;
    // An unknown id reads as Ended and is ignored, as is a workstation that an error has already
    // ended.
    if (m_states.value(id, State::Ended) != State::Calling)
        return;
    if (!outcome.replied()) {
        end(id, outcome.end == CallEnd::Cancelled ? &AgentRunOutcome::unfinished : &AgentRunOutcome::notReached);
        return;
    }
    m_states.insert(id, State::Waiting);
    if (m_reportedFinished.contains(id))
        end(id, &AgentRunOutcome::finished);
}

void AgentRunWatch::cancel()
{
    finish(true);
}

// `list` selects the outcome list that receives the host name. The name must be filed before
// finishIfDone(), since that call may emit the outcome.
void AgentRunWatch::end(quint64 id, QStringList AgentRunOutcome::*list)
{
    if (m_over)
        return;
    const State before = m_states.value(id, State::Ended);
    m_states.insert(id, State::Ended);
    for (const ClientRow &row : m_targets) {
        if (row.id == id)
            (m_outcome.*list).append(row.hostName);
    }
    // An agent that failed without reporting its end is not waited for any longer.
    if (before == State::Waiting && list != &AgentRunOutcome::finished && m_reports)
        m_reports->stopWaitingFor(id);
    finishIfDone();
}

void AgentRunWatch::finishIfDone()
{
    for (const State state : std::as_const(m_states)) {
        if (state != State::Ended)
            return;
    }
    finish(false);
}

void AgentRunWatch::finish(bool cancelled)
{
    if (m_over)
        return;
    // Set before the signal goes out, so a slot that calls cancel() cannot end the run a second
    // time.
    m_over = true;
    m_deadline.stop();
    m_connections.stop();
    m_outcome.cancelled = cancelled;
    // If A has ended, B is Waiting and C is Calling, B and C are named as unfinished, but
    // stopWaitingFor() is called for B alone.
    for (const ClientRow &row : m_targets) {
        const State state = m_states.value(row.id);
        if (state == State::Ended)
            continue;
        m_outcome.unfinished.append(row.hostName);
        if (state == State::Waiting && m_reports)
            m_reports->stopWaitingFor(row.id);
    }
    Q_EMIT finished(m_outcome);
}

void AgentRunOutcome::add(const AgentRunOutcome &part)
{
    // If both sides hold a reason for the same host, the part's text replaces the existing one.
    // The cancelled flag stays as it was.
    finished += part.finished;
    failed += part.failed;
    notReached += part.notReached;
    unfinished += part.unfinished;
    reasons.insert(part.reasons);
}

QString AgentRunOutcome::describe(const std::function<QString(const QString &hostName)> &nameOf) const
{
    const auto names = [&nameOf](const QStringList &hosts) {
        QStringList shown;
        for (const QString &host : hosts)
            shown << (nameOf ? nameOf(host) : host);
        return shown.join(QStringLiteral(", "));
    };
    QStringList lines;
    QStringList unexplained;
    for (const QString &host : failed) {
        // A failed host with a reason gets its own line, while those without one share a single
        // line after them. Both texts go in through one arg() call, so a "%1" inside a reason is
        // not taken for a placeholder.
        const QString reason = reasons.value(host);
        if (reason.isEmpty())
            unexplained << host;
        else
            lines << QStringLiteral("Failed on %1: %2").arg(names({host}), reason);
    }
    if (!unexplained.isEmpty())
        lines << QStringLiteral("Failed on %1 (see the error log).").arg(names(unexplained));
    if (!notReached.isEmpty())
        lines << QStringLiteral("Not reached: %1.").arg(names(notReached));
    if (!unfinished.isEmpty())
        lines << QStringLiteral("Never finished: %1.").arg(names(unfinished));
    return lines.join(QLatin1Char('\n'));
}
