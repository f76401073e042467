#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class AdminCore;

/// What agents report back while they carry out a long run the console waits for (removals,
/// update installations): a finished task, a progress step and the errors they add to the
/// console's error queue; and the administrator's Cancel of the run. The console's come from
/// its back-channel through the core; tests emit them by hand. Main thread.
class AgentReports : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// The console stops waiting for the agent's report of its task (the run gave up on it).
    virtual void stopWaitingFor(quint64 clientId) { Q_UNUSED(clientId) }
    /// Whether the workstation's connection is up (an agent whose connection ended reports nothing
    /// more of its run).
    virtual bool isConnected(quint64 clientId) const
    {
        Q_UNUSED(clientId)
        return true;
    }

Q_SIGNALS:
    void taskFinished(quint64 clientId);
    void progressStep(quint64 clientId);
    /// An error the workstation of that host name reported, as the error queue shows it.
    void errorReported(const QString &hostName, const QString &description);
    /// The administrator cancelled the console's run of remote work.
    void runCancelled();
};

/// The console's reports, over its core (which outlives every panel).
class CoreAgentReports final : public AgentReports
{
    Q_OBJECT
public:
    explicit CoreAgentReports(AdminCore &core, QObject *parent = nullptr);
    void stopWaitingFor(quint64 clientId) override;
    bool isConnected(quint64 clientId) const override;

private:
    void takeNewErrors();
    static QString keyOf(const QVariantMap &entry);

    AdminCore &m_core;            // not owned
    QSet<QString> m_seenErrors;   // entries of the error queue reported already
};
