#pragma once

#include "agentreports.h"
#include "callend.h"
#include "clientrow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

/// How a run the console waits for ended on each workstation, by host name.
struct AgentRunOutcome
{
    QStringList finished;     // reported its task finished, with no error meanwhile
    QStringList failed;       // reported an error during the run
    QStringList notReached;   // its call did not reach it (not connected, refused or skipped
                              // credentials, no answer, connection lost)
    QStringList unfinished;   // still running at the deadline or the Cancel
    QHash<QString, QString> reasons;   // host name -> the error that failed it, as it reported it
    bool cancelled = false;

    bool succeeded() const { return failed.isEmpty() && notReached.isEmpty() && unfinished.isEmpty() && !cancelled; }
    /// Takes in the workstations of another part of the same run (and their reasons).
    void add(const AgentRunOutcome &part);

    /// For the administrator: which workstations failed (each with its reason), were not reached
    /// or never finished, each by the name `nameOf` gives its host name; empty when every one
    /// finished.
    QString describe(const std::function<QString(const QString &hostName)> &nameOf) const;
};

/// Follows one run of calls that arm each agent's completion report: each workstation's call
/// ends (partEnded()), then its agent reports an error or that its task has finished; an agent
/// whose connection ends before it reports has not finished. The run ends when every
/// workstation has an end, at the deadline (counted from the start) or at a Cancel; the
/// workstations still running then are named as unfinished, and the console stops waiting for
/// them. Main thread; ends once.
class AgentRunWatch final : public QObject
{
    Q_OBJECT
public:
    AgentRunWatch(AgentReports &reports, const QList<ClientRow> &targets, std::chrono::milliseconds deadline,
                  QObject *parent = nullptr);

    /// One workstation's call ended (from a FanOutJob's partEnded()).
    void partEnded(const CallOutcome &outcome);
    /// Ends the run now as cancelled.
    void cancel();
    bool isOver() const { return m_over; }
    const AgentRunOutcome &outcome() const { return m_outcome; }

Q_SIGNALS:
    void progressStep();
    void finished(const AgentRunOutcome &outcome);

private:
    enum class State { Calling, Waiting, Ended };
    void end(quint64 id, QStringList AgentRunOutcome::*list);
    void finishIfDone();
    void finish(bool cancelled);

    QPointer<AgentReports> m_reports;
    QList<ClientRow> m_targets;
    QHash<quint64, State> m_states;
    QSet<quint64> m_reportedFinished;   // reports that came before the call's own end
    QTimer m_deadline;
    QTimer m_connections;   // looks at the waited-for agents' connections
    AgentRunOutcome m_outcome;
    bool m_over = false;
};
