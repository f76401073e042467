#pragma once

#include "agentcalls.h"
#include "callend.h"
#include "fanoutjob.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <mutex>
#include <optional>

/// A recording AgentCalls for tests of panels and models: it records every call started and
/// lets the test script each workstation's answer, time-out or lost connection. Scripted ends
/// arrive queued on the main thread (as real answers do), in the order of the targets; parts
/// without a script stay pending until the test ends them with endPart() or cancels the job.
///
/// Main thread, except callAndWait(), which answers from the script at once on any thread
/// (unscripted: a Refused failure).
class RecordingAgentCalls final : public AgentCalls
{
public:
    struct Started
    {
        AgentCall call;
        QList<ClientRow> targets;
        QPointer<FanOutJob> job;
    };
    struct Answer
    {
        CallEnd end = CallEnd::Replied;
        QVariant reply;
        QString reason;
    };

    FanOutJob *start(const AgentCall &call, const QList<ClientRow> &targets, QObject *context) override;
    Result<QVariant> callAndWait(const AgentCall &call, const ClientRow &target) override;

    /// The answer of the workstation `hostName` to `selector` (the wire selector; empty: to any).
    void script(const QString &hostName, const QByteArray &selector, Answer answer);
    void reply(const QString &hostName, const QByteArray &selector, const QVariant &value)
    {
        script(hostName, selector, {CallEnd::Replied, value, {}});
    }
    void timeOut(const QString &hostName, const QByteArray &selector = {})
    {
        script(hostName, selector, {CallEnd::TimedOut, {}, QStringLiteral("NSPortTimeoutException: no reply")});
    }
    void loseConnection(const QString &hostName, const QByteArray &selector = {})
    {
        script(hostName, selector, {CallEnd::ConnectionLost, {}, QStringLiteral("connection lost")});
    }

    /// Every call started so far, oldest first.
    QList<Started> started() const;
    /// Ends a pending part of the job, as an answer from that workstation would.
    static void endPart(FanOutJob *job, const QString &hostName, const Answer &answer);

private:
    std::optional<Answer> answerFor(const QString &hostName, const QByteArray &selector) const;

    mutable std::mutex m_mutex;   // guards the fields below (callAndWait runs on workers)
    QHash<QString, QHash<QByteArray, Answer>> m_script;   // host -> selector -> answer
    QList<Started> m_started;
};
