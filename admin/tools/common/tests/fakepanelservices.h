#pragma once

#include "agentselector.h"
#include "handreports.h"
#include "panelservices.h"
#include "recordingagentcalls.h"

#include <QPointer>
#include <QSet>

/// The panels' console in tests: a recording AgentCalls, workstations "a.local.", "b.local.",
/// ... (ids 1, 2, ...) all selected unless the test selects fewer, and the hosts whose stored
/// passwords were dropped.
class FakePanelServices final : public PanelServices
{
public:
    explicit FakePanelServices(int workstations = 3)
    {
        for (int i = 0; i < workstations; ++i) {
            ClientRow row;
            row.id = quint64(i + 1);
            row.hostName = QString(QChar(u'a' + i)) + QStringLiteral(".local.");
            row.name = QStringLiteral("Edit %1").arg(i + 1);
            row.isConnected = true;
            rows.append(row);
        }
        selected = rows;
    }

    AgentCalls &agentCalls() override { return calls; }
    QList<ClientRow> selectedRows() override { return selected; }
    QList<ClientRow> allRows() override { return rows; }
    std::optional<ClientRow> rowForHost(const QString &hostName) override
    {
        for (const ClientRow &row : rows) {
            if (row.hostName == hostName)
                return row;
        }
        return std::nullopt;
    }
    void removeStoredPasswordForHost(const QString &hostName) override { forgotten.append(hostName); }
    AgentReports &agentReports() override { return reports; }
    void watchCrashLogs(QObject *, CrashLogsAdded added) override { crashLogsAdded = std::move(added); }
    void watchHostNames(QObject *, std::function<void(const ClientRow &row)> learned) override
    {
        hostNameLearned = std::move(learned);
    }
    void watchTaskFinished(QObject *context, std::function<void(const QString &hostName)> reported) override
    {
        watchers.append({context, std::move(reported)});
    }
    void logError(const QString &text, const QString &hostName) override { errors.append({text, hostName}); }

    /// An agent reports its task finished, as the console's callback would pass it on.
    void reportTaskFinished(const QString &hostName)
    {
        for (const auto &[context, reported] : std::as_const(watchers)) {
            if (context)
                reported(hostName);
        }
    }

    /// The host names of the targets of a started call.
    static QStringList hostsOf(const RecordingAgentCalls::Started &started)
    {
        QStringList hosts;
        for (const ClientRow &row : started.targets)
            hosts << row.hostName;
        return hosts;
    }

    RecordingAgentCalls calls;
    HandReports reports;   // the agents' reports, emitted by the test
    QList<ClientRow> rows;
    QList<ClientRow> selected;
    QStringList forgotten;
    CrashLogsAdded crashLogsAdded;   // the watcher of the crash records agents report
    std::function<void(const ClientRow &)> hostNameLearned;   // the watcher of host names learned
    QList<std::pair<QPointer<QObject>, std::function<void(const QString &)>>> watchers;
    QList<std::pair<QString, QString>> errors;   // text, host name
};
