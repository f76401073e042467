#pragma once

#include "agentreports.h"

#include <QList>
#include <QSet>

/// Agent reports a test emits by hand (Q_EMIT reports.taskFinished(id), ...), with the
/// connections it cuts and the agents the console stopped waiting for.
class HandReports final : public AgentReports
{
public:
    void stopWaitingFor(quint64 clientId) override { stopped.append(clientId); }
    bool isConnected(quint64 clientId) const override { return !disconnected.contains(clientId); }
    QList<quint64> stopped;
    QSet<quint64> disconnected;
};
