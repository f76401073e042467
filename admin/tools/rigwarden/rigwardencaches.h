#pragma once

#include "callend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

/// The Rigwarden panel's caches and the bookkeeping of one cleaning run. Plain values and
/// functions.
namespace Rigwarden {

/// The fourteen caches in display order, all ticked: {"title", "key", "selected"}.
QList<QVariantMap> cacheRows();
/// The keys of the ticked rows in display order joined with "," (empty when none is ticked).
QString cacheList(const QList<QVariantMap> &rows);
/// One progress step per cache per workstation.
int progressMaximum(int workstations, const QString &cacheList);

/// How long a workstation's agent lets its cleaning run before it reports it finished anyway.
inline constexpr std::chrono::seconds kAgentCompletion{300};
/// What the console allows beyond that for the report to arrive.
inline constexpr std::chrono::seconds kReportMargin{30};

/// The workstations a cleaning run still waits for. A workstation leaves it when its agent
/// reports the run finished, or at once when it got no call (not connected, refused, credentials
/// skipped or refused); the run is over when none is left.
class Wait
{
public:
    explicit Wait(QStringList hostNames) : m_waiting(std::move(hostNames)) {}

    /// The end of the call to `hostName`. Nothing when it was sent (the run waits for the report);
    /// else the error log's text of why the workstation leaves the run.
    std::optional<QString> callEnded(const QString &hostName, CallEnd end, const QString &reason);
    /// The agent of `hostName` reports its task finished; false for one not waited for.
    bool reported(const QString &hostName);
    /// The deadline passed: the workstations still waited for, in their order; none is waited
    /// for any more.
    QStringList expire();

    const QStringList &waiting() const { return m_waiting; }
    bool isOver() const { return m_waiting.isEmpty(); }

private:
    QStringList m_waiting;
};

} // namespace Rigwarden
