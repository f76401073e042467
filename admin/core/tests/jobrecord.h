#pragma once

#include "fanoutjob.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

/// What a fan-out job showed at its end, for a test to read after the job has gone (a finished
/// job deletes itself). A plain value: copies share one record. Main thread.
class JobRecord
{
public:
    explicit JobRecord(FanOutJob *job) : m_job(job), m_ended(std::make_shared<Ended>())
    {
        QObject::connect(job, &FanOutJob::finished, job, [job, ended = m_ended] {
            ended->finished = true;
            ended->cancelled = job->isCancelled();
            ended->outcomes = job->outcomes();
            ended->replies = job->repliesByHost();
        });
    }

    /// The job while it lives; null once it has gone.
    FanOutJob *job() const { return m_job; }
    /// Cancels the job if it still runs.
    void cancel() const
    {
        if (m_job)
            m_job->cancel();
    }
    bool isFinished() const { return m_ended->finished; }
    bool isCancelled() const { return m_ended->finished ? m_ended->cancelled : (m_job && m_job->isCancelled()); }
    /// At the end: what every workstation's part ended with, by client id.
    const QHash<quint64, CallOutcome> &outcomes() const { return m_ended->outcomes; }
    /// At the end: FanOutJob::repliesByHost().
    const QVariantMap &repliesByHost() const { return m_ended->replies; }

private:
    struct Ended
    {
        bool finished = false;
        bool cancelled = false;
        QHash<quint64, CallOutcome> outcomes;
        QVariantMap replies;
    };
    QPointer<FanOutJob> m_job;
    std::shared_ptr<Ended> m_ended;
};
