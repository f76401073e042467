#pragma once

#include "clientrow.h"
#include "crashlogmodels.h"
#include "crashlogs.h"
#include "consolepanel.h"
#include "crashstats.h"
#include "roworder.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <optional>

class FanOutJob;
class PanelServices;

/// The crash-log panel's work without widgets: the list of the selected workstations' crash
/// records (kept in the console's cache file, so that each refresh asks a workstation only for
/// logs newer than the newest it reported), the records agents send back, removal,
/// consolidation, submission, the analysis of the selected log, the log text for the viewer and
/// the statistics.
///
/// Main thread; nothing here waits for a workstation: calls run as jobs whose ends arrive on
/// the main thread. `services` is not owned and outlives the controller.
class FaultlensController final : public PanelFetching
{
    Q_OBJECT
public:
    /// `cacheFolder`: the console's cache folder; `version`: the console's build, which the
    /// cache must carry to be used.
    FaultlensController(PanelServices &services, QString cacheFolder, QString version, QObject *parent = nullptr);
    ~FaultlensController() override;

    CrashLogTableModel *logs() { return &m_logs; }
    CrashStatisticsModel *statistics() { return &m_statistics; }
    void setRowOrder(RowOrder<QVariantMap> order) { m_order = std::move(order); }
    /// The moment the statistics are computed at (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QString cacheFile() const;

    /// The cached records of the selected workstations at once, then asks each for its newer
    /// logs; they come back through addLogs(). A selected workstation whose host name is not
    /// known yet is taken in, and asked, when it learns it.
    void refresh() override;
    /// Drops the list (another tool was chosen) and any refresh under way.
    void clear() override;
    bool isBusy() const override { return m_busy; }
    void stopSpinner() override { Q_EMIT spinnerChanged(false); }
    /// The statistics shown, in their order.
    const QList<Faultlens::StatisticsRow> &statisticsRows() const { return m_statisticsRows; }

    /// Records a workstation reported over its own connection (`host` is that connection's).
    void addLogs(const QVariant &records, const QString &host);
    /// The statistics' period (the pop-up's index).
    void setStatisticsPeriod(int index);
    int statisticsPeriod() const { return m_period; }

    /// Removes a log on its workstation; the list and the cache lose it once the workstation
    /// has taken the request. Nothing when the workstation is no longer known.
    void removeLog(const QVariantMap &record);
    /// Asks every selected workstation to gather the system's crash logs, with rights.
    void consolidate();
    /// Sends a log with a comment to the crash-analysis service through its workstation.
    void submit(const QVariantMap &record, const QString &comment);
    /// The analysis of the selected record (nothing: none selected).
    void analyse(const std::optional<QVariantMap> &record);
    /// Fetches the text of a log for the viewer.
    void fetchLog(const QVariantMap &record);

    /// How much of a log the viewer shows.
    static constexpr qsizetype kShownLogLimit = 4 * 1024 * 1024;
    static QString selectHint() { return QStringLiteral("Select a log to view its description."); }

Q_SIGNALS:
    /// The analysis view's page body (HTML from the workstation or the console's own texts).
    void suggestionChanged(const QString &html);
    void analysisSpinnerChanged(bool spinning);
    /// The viewer: a fetch started (its window title), ended with the text, or failed.
    void logFetchStarted(const QString &title);
    void logFetched(const QString &text);
    void logFetchFailed();
    /// A removal the workstation did not take: the record stays.
    void removalFailed(const QString &message);

private:
    void publish(const QList<QVariantMap> &rows);
    void recomputeStatistics();
    /// The cache as a refresh for `hosts` starts from, written back (emptied when another build
    /// wrote it).
    Faultlens::RefreshStart cachedStart(const QStringList &hosts);
    void hostNameLearned(const ClientRow &row);
    void askForLogs(const ClientRow &row, const QDateTime &since);
    /// The last request of a refresh has ended: busy until a moment for the first records.
    void pauseBeforeEnd();
    void setBusy(bool busy);

    PanelServices &m_services;   // not owned
    const QString m_cacheFolder;
    const QString m_version;
    CrashLogTableModel m_logs;
    CrashStatisticsModel m_statistics;
    RowOrder<QVariantMap> m_order;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    QList<Faultlens::StatisticsRow> m_statisticsRows;
    int m_period = 0;
    bool m_busy = false;                // a refresh's requests, then its pause
    int m_requests = 0;                 // the refresh's requests under way
    quint64 m_pause = 0;                // the pause that may end the refresh
    QSet<quint64> m_awaitingHostName;   // selected workstations (ids) asked once they have a host name
    quint64 m_refreshGeneration = 0;
    quint64 m_analysisGeneration = 0;
    quint64 m_logGeneration = 0;
    QObject *m_refreshJobs = nullptr;   // parent of the refresh's jobs (child)
};
