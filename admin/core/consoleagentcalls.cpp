#include "consoleagentcalls.h"

#include "callend.h"
#include "fanoutjob.h"
#include "mainthreadchannel.h"
#include "remotecalls.h"
#include "taskthreadaccounting.h"
#include "vsservice.h"
#include "workerthreads.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {
// One-way messages a worker takes together: their log lines reach the file in one write before
// the first of them goes out, and their ends reach the job in one hand-over.
constexpr qsizetype kPartsPerGroup = 32;

// One part's end on its way to the job.
struct PartEnd
{
    quint64 id = 0;
    CallEnd end = CallEnd::Cancelled;
    QVariant reply;
    QString reason;
};

PartEnd partEnd(quint64 id, const Result<QVariant> &answer)
{
    if (answer)
        return {id, CallEnd::Replied, answer.value(), {}};
    return {id, CallEnd(answer.failure().code), {}, answer.failure().what};
}

// What the workers of one job share with it: the cancel flag (set by the job's cancel or by the
// run's) and the wait of a delayed call, which a cancel cuts short.
struct JobState
{
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;

    void cancel()
    {
        {
            std::scoped_lock lock(mutex);
            cancelled = true;
        }
        wake.notify_all();
    }
    bool isCancelled()
    {
        std::scoped_lock lock(mutex);
        return cancelled;
    }
    /// False when cancelled before the delay ran out.
    bool waitFor(std::chrono::seconds delay)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, delay, [this] { return cancelled; });
    }
};
} // namespace

ConsoleAgentCalls::ConsoleAgentCalls(Parts parts) : m_parts(std::move(parts)) {}

FanOutJob *ConsoleAgentCalls::start(const AgentCall &call, const QList<ClientRow> &targets, QObject *context)
{
    auto *job = new FanOutJob(call, targets, context);
    m_jobs.removeIf([](const QPointer<FanOutJob> &known) { return !known || known->isFinished(); });
    m_jobs.append(job);
    if (targets.isEmpty()) {
        job->finishIfEmpty();
        return job;
    }
    const std::shared_ptr<MainThreadChannel> channel = m_parts.channel;
    const std::shared_ptr<RemoteCalls> calls = m_parts.calls;
    const std::shared_ptr<WorkerThreads> workers = m_parts.workers;
    const std::shared_ptr<TaskThreadAccounting> accounting = m_parts.accounting;
    QList<quint64> ids;
    ids.reserve(targets.size());
    for (const ClientRow &target : targets)
        ids.append(target.id);
    const RunToken run = m_parts.startStatusProgress(ids);
    auto state = std::make_shared<JobState>();
    QObject::connect(job, &FanOutJob::cancelRequested, job, [state] { state->cancel(); });
    QObject::connect(job, &QObject::destroyed, [state] { state->cancel(); });
    if (call.runHold.count() > 0 && accounting->incrementTaskThreadCount(run)) {
        // One unit of the run more, which the job's end (or its going with its context)
        // releases once the hold has passed, however the job ended. A run ended meanwhile by the
        // status progress's Cancel ignores the late release.
        auto released = std::make_shared<bool>(false);
        auto release = [channel, accounting, run, released, hold = call.runHold] {
            if (std::exchange(*released, true))
                return;
            channel->schedule(hold, [accounting, run] { accounting->decrementTaskThreadCount(run); });
        };
        QObject::connect(job, &FanOutJob::finished, job, release);
        QObject::connect(job, &QObject::destroyed, release);
    }

    // Each part's end goes to the job on the main thread; a job gone by then hears nothing.
    const QPointer<FanOutJob> guard(job);
    auto report = [channel, guard](quint64 id, CallEnd end, QVariant reply, QString reason) {
        channel->post([guard, id, end, reply = std::move(reply), reason = std::move(reason)] {
            if (guard)
                guard->endPart(id, end, reply, reason);
        });
    };
    // Parts that were called: their ends and their steps of the status progress in one hand-over.
    auto reportCalled = [channel, guard, increment = m_parts.incrementStatusProgress](QList<PartEnd> ends) {
        channel->post([guard, ends = std::move(ends), increment] {
            for (const PartEnd &part : ends) {
                if (!guard)
                    break;
                guard->endPart(part.id, part.end, part.reply, part.reason);
            }
            increment(int(ends.size()));
        });
    };

    // The clients behind the rows, as they are now; a row whose client has gone ends refused.
    QList<std::pair<quint64, ServicePtr>> parts;
    parts.reserve(targets.size());
    for (const ClientRow &target : targets) {
        const ServicePtr service = m_parts.serviceWithId(target.id);
        if (!service) {
            report(target.id, CallEnd::Refused, {}, QStringLiteral("The workstation has left the list."));
            m_parts.incrementStatusProgress(1);
            continue;
        }
        parts.append({target.id, service});
    }
    if (parts.isEmpty()) {
        accounting->endRunIfIdle(run);
        return job;
    }

    QList<QList<std::pair<quint64, ServicePtr>>> batches;
    const bool oneAtATime = call.form == AgentCall::Form::Authorized || call.form == AgentCall::Form::AuthorizedTask;
    if (oneAtATime && !call.awaitAgents) {
        batches.append(parts);
    } else {
        QList<ServicePtr> services;
        for (const auto &part : parts)
            services.append(part.second);
        qsizetype at = 0;
        const int processors = call.awaitAgents ? int(parts.size()) : calls->processorCount();
        for (const QList<ServicePtr> &batch : RemoteCalls::batchesForCores(services, processors)) {
            batches.append(parts.mid(at, batch.size()));
            at += batch.size();
        }
    }

    // Every end is reported queued, so the caller hears all of them once it has connected.
    int started = 0;
    for (const auto &batch : batches) {
        if (!accounting->incrementTaskThreadCount(run)) {
            for (const auto &part : batch)
                report(part.first, CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
            continue;
        }
        auto body = [calls, call, batch, run, state, report, reportCalled, accountingPtr = accounting] {
            bool delayed = call.delay.count() == 0 || state->waitFor(call.delay);
            const auto goesOn = [&] { return delayed && !state->isCancelled() && !accountingPtr->isCancelled(run); };
            if (!call.awaitAgents && RemoteCalls::sendsWithoutWaiting(call)) {
                // Messages that only need handing to their connections go a few at a time: one
                // wait for the log and one hand-over to the main thread for each group.
                for (qsizetype at = 0; at < batch.size(); at += kPartsPerGroup) {
                    const qsizetype count = std::min(kPartsPerGroup, batch.size() - at);
                    if (!goesOn()) {
                        for (qsizetype i = at; i < at + count; ++i)
                            report(batch.at(i).first, CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
                        continue;
                    }
                    QList<ServicePtr> services;
                    services.reserve(count);
                    for (qsizetype i = at; i < at + count; ++i)
                        services.append(batch.at(i).second);
                    const QList<Result<QVariant>> answers = calls->performEach(call, services, run);
                    QList<PartEnd> ends;
                    ends.reserve(count);
                    for (qsizetype i = 0; i < count; ++i)
                        ends.append(partEnd(batch.at(at + i).first, answers.at(i)));
                    reportCalled(std::move(ends));
                }
                accountingPtr->decrementTaskThreadCount(run);
                return;
            }
            for (const auto &[id, service] : batch) {
                if (!goesOn()) {
                    report(id, CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
                    continue;
                }
                bool awaiting = false;
                if (call.awaitAgents) {
                    awaiting = accountingPtr->awaitAgent(run, service->id());
                    if (!awaiting) {
                        report(id, CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
                        continue;
                    }
                }
                const Result<QVariant> answer = calls->perform(call, service, run);
                reportCalled({partEnd(id, answer)});
                if (awaiting && !answer)
                    accountingPtr->releaseAgent(run, service->id());
            }
            accountingPtr->decrementTaskThreadCount(run);
        };
        if (workers->start(QStringLiteral("vs-job"), std::move(body))) {
            ++started;
            continue;
        }
        accounting->decrementTaskThreadCount(run);
        for (const auto &part : batch)
            report(part.first, CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
    }
    if (started == 0)
        accounting->endRunIfIdle(run);
    return job;
}

FanOutJob *ConsoleAgentCalls::startOne(const AgentCall &call, const ClientRow &target, QObject *context)
{
    // Not in m_jobs: the status progress's Cancel is for runs, and this is none.
    auto *job = new FanOutJob(call, {target}, context);
    const QPointer<FanOutJob> guard(job);
    const std::shared_ptr<MainThreadChannel> channel = m_parts.channel;
    const auto report = [channel, guard, id = target.id](CallEnd end, QVariant reply, QString reason) {
        channel->post([guard, id, end, reply = std::move(reply), reason = std::move(reason)] {
            if (guard)
                guard->endPart(id, end, reply, reason);
        });
    };
    const ServicePtr service = m_parts.serviceWithId(target.id);
    if (!service) {
        report(CallEnd::Refused, {}, QStringLiteral("The workstation has left the list."));
        return job;
    }
    auto state = std::make_shared<JobState>();
    QObject::connect(job, &FanOutJob::cancelRequested, job, [state] { state->cancel(); });
    QObject::connect(job, &QObject::destroyed, [state] { state->cancel(); });
    auto body = [calls = m_parts.calls, call, service, state, report] {
        if ((call.delay.count() > 0 && !state->waitFor(call.delay)) || state->isCancelled()) {
            report(CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
            return;
        }
        const Result<QVariant> answer = calls->perform(call, service);
        if (answer)
            report(CallEnd::Replied, answer.value(), {});
        else
            report(CallEnd(answer.failure().code), {}, answer.failure().what);
    };
    if (!m_parts.workers->start(QStringLiteral("vs-call"), std::move(body)))
        report(CallEnd::Cancelled, {}, QStringLiteral("cancelled"));
    return job;
}

void ConsoleAgentCalls::cancelAll()
{
    const QList<QPointer<FanOutJob>> jobs = m_jobs;
    m_jobs.clear();
    for (const QPointer<FanOutJob> &job : jobs) {
        if (job)
            job->cancel();
    }
}

Result<QVariant> ConsoleAgentCalls::callAndWait(const AgentCall &call, const ClientRow &target)
{
    const ServicePtr service = m_parts.serviceWithId(target.id);
    if (!service)
        return Failure{QStringLiteral("The workstation has left the list."), int(CallEnd::Refused)};
    return m_parts.calls->perform(call, service);
}
