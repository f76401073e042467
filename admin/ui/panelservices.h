#pragma once

#include "clientrow.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class AdminCore;
class AgentCalls;
class AgentReports;
class CoreAgentReports;
class QObject;

/// What a panel's logic needs of the console: the remote calls, the selected workstations and
/// the workstation of a host name. The real one stands on the console's core; tests give a
/// recording AgentCalls and fixed rows. Main thread only.
class PanelServices
{
public:
    virtual ~PanelServices() = default;
    virtual AgentCalls &agentCalls() = 0;
    /// The selected workstations (nothing selected: every one), in selection order.
    virtual QList<ClientRow> selectedRows() = 0;
    /// Every workstation of the client list, in its order (the client menu's entries).
    virtual QList<ClientRow> allRows() = 0;
    /// The workstation whose host name this is; nothing when no client has it (any more).
    virtual std::optional<ClientRow> rowForHost(const QString &hostName) = 0;
    /// Drops the cached and stored administrator password of a host.
    virtual void removeStoredPasswordForHost(const QString &hostName) = 0;
    /// What the agents report while a run waits for them (removals, update installations).
    virtual AgentReports &agentReports() = 0;
    /// Crash records that agents report over their own connections (`hostName`: that
    /// connection's workstation), handed to `added` on the main thread while `receiver` lives.
    using CrashLogsAdded = std::function<void(const QVariantList &records, const QString &hostName)>;
    virtual void watchCrashLogs(QObject *receiver, CrashLogsAdded added) = 0;
    /// Calls `learned` with the row of every workstation that learns its host name (one typed in
    /// by address learns it from its agent's configuration), until `context` is gone.
    virtual void watchHostNames(QObject *context, std::function<void(const ClientRow &row)> learned) = 0;
    /// Calls `reported` with the host name of every agent that reports its task finished (the
    /// end of a long run on a workstation), until `context` is gone.
    virtual void watchTaskFinished(QObject *context, std::function<void(const QString &hostName)> reported) = 0;
    /// Adds `text` to the console's error log under a workstation's host name.
    virtual void logError(const QString &text, const QString &hostName) = 0;
};

/// The console's own: over the core, which outlives every panel.
class CorePanelServices final : public PanelServices
{
public:
    explicit CorePanelServices(AdminCore &core);
    ~CorePanelServices() override;
    AgentCalls &agentCalls() override;
    QList<ClientRow> selectedRows() override;
    QList<ClientRow> allRows() override;
    std::optional<ClientRow> rowForHost(const QString &hostName) override;
    void removeStoredPasswordForHost(const QString &hostName) override;
    AgentReports &agentReports() override;
    void watchCrashLogs(QObject *receiver, CrashLogsAdded added) override;
    void watchHostNames(QObject *context, std::function<void(const ClientRow &row)> learned) override;
    void watchTaskFinished(QObject *context, std::function<void(const QString &hostName)> reported) override;
    void logError(const QString &text, const QString &hostName) override;

private:
    AdminCore &m_core;   // not owned; outlives the panels
    std::unique_ptr<CoreAgentReports> m_reports;   // made when first asked for
};
