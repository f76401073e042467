/*
 * Stands in for real agent calls in tests: it records what was called and replays answers scripted
 * beforehand by host and selector. script() must come before the call it is meant for, since
 * start() and callAndWait() look the answers up at once; start() merely delivers them later, from
 * the event loop. The script and the record share m_mutex.
 */
#include "recordingagentcalls.h"

#include <QTimer>

FanOutJob *RecordingAgentCalls::start(const AgentCall &call, const QList<ClientRow> &targets, QObject *context)
{
    auto *job = new FanOutJob(call, targets, context);
    QList<std::pair<QString, Answer>> scripted;
    {
        // The lock ends with this block because answerFor() below takes m_mutex itself.
        std::scoped_lock lock(m_mutex);
        m_started.append(Started{call, targets, job});
    }
    for (const ClientRow &target : targets) {
        // A target without a scripted answer is left out, so nothing here ends its part of the
        // job, whereas callAndWait() reports Refused in that case.
        if (const auto answer = answerFor(target.hostName, call.wireSelector()))
            scripted.append({target.hostName, *answer});
    }
    // Answers arrive later on the main thread, as real ones do, in the order of the targets.
    QTimer::singleShot(0, job, [job, scripted] {
        for (const auto &[host, answer] : scripted)
            endPart(job, host, answer);
    });
    job->finishIfEmpty();
    return job;
}

Result<QVariant> RecordingAgentCalls::callAndWait(const AgentCall &call, const ClientRow &target)
{
    {
        std::scoped_lock lock(m_mutex);
        m_started.append(Started{call, {target}, nullptr});
    }
    const auto answer = answerFor(target.hostName, call.wireSelector());
    if (!answer)
        return Failure{QStringLiteral("no answer scripted"), int(CallEnd::Refused)};
    if (answer->end != CallEnd::Replied)
        return Failure{answer->reason, int(answer->end)};
    return answer->reply;
}

void RecordingAgentCalls::script(const QString &hostName, const QByteArray &selector, Answer answer)
{
    std::scoped_lock lock(m_mutex);
    m_script[hostName].insert(selector, std::move(answer));
}

QList<RecordingAgentCalls::Started> RecordingAgentCalls::started() const
{
    std::scoped_lock lock(m_mutex);
    return m_started;
}

void RecordingAgentCalls::endPart(FanOutJob *job, const QString &hostName, const Answer &answer)
{
    if (!job)
        return;
    for (const ClientRow &target : job->targets()) {
        // When two rows share a host name, the first answer ends the first row; the second answer
        // passes over it, as it already has an outcome, and ends the other.
        if (target.hostName == hostName && !job->outcomes().contains(target.id)) {
            job->endPart(target.id, answer.end, answer.reply, answer.reason);
            return;
        }
    }
}

std::optional<RecordingAgentCalls::Answer> RecordingAgentCalls::answerFor(const QString &hostName,
                                                                          const QByteArray &selector) const
{
    std::scoped_lock lock(m_mutex);
    const auto host = m_script.constFind(hostName);
    if (host == m_script.cend())
        return std::nullopt;
    if (const auto exact = host->constFind(selector); exact != host->cend())
        return *exact;
    // The entry under QByteArray() answers for selectors of this host that have no entry of their
    // own.
    if (const auto any = host->constFind(QByteArray()); any != host->cend())
        return *any;
    return std::nullopt;
}
