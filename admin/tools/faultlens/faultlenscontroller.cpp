/*
 * Keeps the crash-record list, its cache file and its statistics in step with what workstations
 * report. A refresh shows the cached records first, then starts one job per workstation that has a
 * host name; the records themselves come in separately through addLogs(), while a job's end only
 * counts down the refresh. Changes to the list go through publish(), which applies the row order,
 * and are followed by recomputeStatistics(), which reads the list back from the model. Late
 * replies are told apart by counters: each refresh, pause, analysis and log fetch takes a new
 * number, and a callback holding an older one does nothing.
 */
#include "faultlenscontroller.h"

#include "servicename.h"
#include "agentcalls.h"
#include "agentselector.h"
#include "crashlogs.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "plistvalues.h"
#include "vslog.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

using namespace Faultlens;

namespace {

/// Starts `call` on one workstation, `done` with the job when it ends.
void startOne(AgentCalls &calls, const AgentCall &call, const ClientRow &target, QObject *context,
              std::function<void(const FanOutJob &)> done)
{
    // `context` decides how long the job matters: refresh requests pass m_refreshJobs, which the
    // next refresh or clear() deletes, while removals, submissions and fetches pass the controller
    // and so outlast a refresh.
    FanOutJob *job = calls.start(call, {target}, context);
    QObject::connect(job, &FanOutJob::finished, job, [job, done = std::move(done)] { done(*job); });
}

// The first outcome without a reply gives the text: its own reason, or the name of how the call
// ended when that reason is empty. The last line serves a job that has no outcomes at all.
QString reasonOf(const FanOutJob &job)
{
    for (const CallOutcome &outcome : job.outcomes()) {
        if (!outcome.replied())
            return outcome.reason.isEmpty() ? QString::fromLatin1(callEndName(outcome.end)) : outcome.reason;
    }
    return QStringLiteral("no answer");
}

} // namespace

FaultlensController::FaultlensController(PanelServices &services, QString cacheFolder, QString version, QObject *parent)
    : PanelFetching(parent)
    , m_services(services)
    , m_cacheFolder(std::move(cacheFolder))
    , m_version(std::move(version))
{
    // Both watchers stay on for the controller's life, so records can arrive with no refresh
    // running, and addLogs() must not rely on m_busy or m_requests.
    services.watchCrashLogs(this, [this](const QVariantList &records, const QString &host) { addLogs(records, host); });
    services.watchHostNames(this, [this](const ClientRow &row) { hostNameLearned(row); });
}

FaultlensController::~FaultlensController() = default;

QString FaultlensController::cacheFile() const
{
    return cacheFilePath(m_cacheFolder);
}

void FaultlensController::publish(const QList<QVariantMap> &rows)
{
    // Sorted on a copy, so the caller's list keeps its order. Without a row order set, the rows
    // are shown as they come.
    QList<QVariantMap> ordered = rows;
    if (m_order)
        m_order(ordered);
    m_logs.setRows(ordered);
}

void FaultlensController::recomputeStatistics()
{
    VSLog::appendLog(QStringLiteral("Generating Faultlens statistics..."));
    // The average per computer divides by the workstations selected now, not by those that have
    // records in the list; a selection of none leaves that row out.
    m_statisticsRows = crashStatistics(m_logs.rows(), m_period, m_clock(), int(m_services.selectedRows().size()),
                                       &friendlyServiceName);
    QList<QVariantMap> shown;
    for (const auto &[title, value] : std::as_const(m_statisticsRows))
        shown.append({{QStringLiteral("desc"), title}, {QStringLiteral("value"), textOfValue(value)}});
    m_statistics.setRows(shown);
}

Faultlens::RefreshStart FaultlensController::cachedStart(const QStringList &hosts)
{
    // Reads, adapts and writes back the cache in one go for all of `hosts`. Neither a missing
    // folder nor a failed write stops the refresh: the start computed in memory is returned all
    // the same, and only later starts lose the benefit.
    const QString file = cacheFile();
    if (!QDir().mkpath(QFileInfo(file).path()))
        VSLog::appendLog(QStringLiteral("Unable to create cache directory %@. Application performance will be affected."),
                         QFileInfo(file).path());
    RefreshStart start = refreshStart(readCache(file), m_version, hosts);
    if (!writeCache(file, start.cache))
        VSLog::appendLog(QStringLiteral("Unable to write Faultlens cache. Performance will be affected."));
    return start;
}

void FaultlensController::refresh()
{
    const QList<ClientRow> selected = m_services.selectedRows();
    if (selected.isEmpty())
        return;   // the list keeps what it shows
    Q_EMIT suggestionChanged(selectHint());
    VSLog::appendLog(QStringLiteral("Refreshing Faultlens logs..."));

    // A workstation typed in by address learns its host name from its agent's configuration,
    // which may still be on its way (the first view after a start): it is asked as soon as it
    // has one, with its cached records and their date, instead of being left out.
    m_awaitingHostName.clear();
    QList<ClientRow> named;
    QStringList hosts;
    for (const ClientRow &row : selected) {
        if (row.hostName.isEmpty()) {
            // Kept by id, since the host name that keys the cache and the `since` dates is still
            // empty here.
            m_awaitingHostName.insert(row.id);
        } else {
            named << row;
            hosts << row.hostName;
        }
    }
    const RefreshStart start = cachedStart(hosts);
    publish(start.list);
    recomputeStatistics();

    // A refresh under way is dropped: its requests' records still arrive and are merged.
    delete m_refreshJobs;
    m_refreshJobs = new QObject(this);
    // Callbacks of the dropped refresh compare against this number, so they can't count down
    // m_requests, which starts again from 0 on the next line.
    ++m_refreshGeneration;
    m_requests = 0;
    ++m_pause;   // a pause of the dropped refresh ends nothing
    // Set before the requests go out, so that askForLogs() doesn't take them for late ones and
    // emit its own spinner state.
    setBusy(true);
    // The spinner shows only when the cache had nothing to show; with cached rows the refresh goes
    // on behind a filled list.
    Q_EMIT spinnerChanged(start.list.isEmpty());
    // A host without an entry in `since` yields an invalid date, which askForLogs() turns into a
    // request without a date.
    for (const ClientRow &row : std::as_const(named))
        askForLogs(row, start.since.value(row.hostName));
    // With no named workstation there is no job whose end could finish the refresh, so it is
    // finished from here.
    if (m_requests == 0)
        pauseBeforeEnd();
}

void FaultlensController::hostNameLearned(const ClientRow &row)
{
    // remove() is true just once per id, so a repeated announcement of the same workstation
    // doesn't ask it again. Ids are present only after a refresh() that also created
    // m_refreshJobs, and clear() drops both, so the request below has a parent.
    if (row.hostName.isEmpty() || !m_awaitingHostName.remove(row.id))
        return;
    const RefreshStart start = cachedStart({row.hostName});
    QList<QVariantMap> list = m_logs.rows();
    // Cached records are added to the rows already shown, not put in their place. addLogs() may
    // have delivered some of them before, so a record equal in every field is skipped.
    for (const QVariantMap &record : start.list) {
        if (!list.contains(record))
            list.append(record);
    }
    publish(list);
    recomputeStatistics();
    askForLogs(row, start.since.value(row.hostName));
}

void FaultlensController::askForLogs(const ClientRow &row, const QDateTime &since)
{
    ++m_requests;
    // Makes a pause already running void: if the refresh was about to end with number 8, this
    // makes it 9, the timer finds 8 and leaves the refresh busy for the new request.
    ++m_pause;
    if (!m_busy) {   // a workstation named after its refresh had ended
        setBusy(true);
        Q_EMIT spinnerChanged(m_logs.rows().isEmpty());
    }
    const quint64 generation = m_refreshGeneration;
    startOne(m_services.agentCalls(),
             AgentCall::withBackChannel(AgentSelector::crashLogsSinceDateDelegate, since.isValid() ? QVariant(since) : QVariant()),
             row, m_refreshJobs, [this, generation](const FanOutJob &) {
                 // The generation is tested first, so an outdated job never reaches the decrement.
                 // With three requests the count goes 2, 1, 0, and the third end starts the pause,
                 // whether the workstations replied or not.
                 if (generation == m_refreshGeneration && --m_requests == 0)
                     pauseBeforeEnd();
             });
}

void FaultlensController::pauseBeforeEnd()
{
    // The records come after the requests: give a first batch a moment before the spinner goes.
    const quint64 pause = ++m_pause;
    // Even the wait of 0 ms goes through the event loop, so refreshed() is never emitted from
    // inside refresh() itself.
    QTimer::singleShot(m_logs.rows().isEmpty() ? 2000 : 0, this, [this, pause] {
        if (pause != m_pause)
            return;
        // Busy is cleared before refreshed() goes out, so a receiver that looks at isBusy() or
        // starts another refresh finds this one over.
        Q_EMIT spinnerChanged(false);
        setBusy(false);
        Q_EMIT refreshed();
    });
}

void FaultlensController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void FaultlensController::clear()
{
    // Deleting the jobs' parent is not enough on its own: the two counters raised below also
    // disarm callbacks and a pause timer already on their way. The chosen statistics period is
    // kept, and refreshed() is not emitted.
    delete m_refreshJobs;
    m_refreshJobs = nullptr;
    ++m_refreshGeneration;
    ++m_pause;
    m_awaitingHostName.clear();
    m_requests = 0;
    m_logs.setRows({});
    m_statistics.setRows({});
    m_statisticsRows.clear();
    Q_EMIT spinnerChanged(false);
    setBusy(false);
}

void FaultlensController::addLogs(const QVariant &records, const QString &host)
{
    const QString file = cacheFile();
    QDir().mkpath(QFileInfo(file).path());
    QList<QVariantMap> list = m_logs.rows();
    // The cache is read afresh on each report, because earlier reports and removals write to the
    // same file. `list` goes in as the rows shown and is what gets published afterwards.
    const QVariantMap cache = mergeLogs(readCache(file), records, host, m_version, list, QDateTime::currentDateTime());
    publish(list);
    // The spinner goes with the first records, but the controller stays busy until the last
    // request has ended and its pause is over.
    if (!list.isEmpty())
        Q_EMIT spinnerChanged(false);
    if (!writeCache(file, cache))
        VSLog::appendLog(QStringLiteral("Unable to write Faultlens cache. Performance will be affected."));
    recomputeStatistics();
}

void FaultlensController::setStatisticsPeriod(int index)
{
    m_period = index;
    recomputeStatistics();
}

void FaultlensController::removeLog(const QVariantMap &record)
{
    const QString host = record.value(QStringLiteral("hostname")).toString();
    // The host name in the record is the only link back to a workstation. The name for the message
    // is copied into the callback below, so it doesn't depend on the row still being there when
    // the reply comes.
    const auto row = m_services.rowForHost(host);
    if (!row)
        return;
    const QString filename = record.value(QStringLiteral("filename")).toString();
    startOne(m_services.agentCalls(), AgentCall::execute(AgentSelector::faultlensRemoveLogFilename, filename), *row, this,
             [this, record, host, filename, name = row->name](const FanOutJob &job) {
                 if (job.outcomes().isEmpty() || !job.outcomes().cbegin()->replied()) {
                     Q_EMIT removalFailed(QStringLiteral("The log %1 could not be removed from %2 (%3); it stays in the list.")
                                              .arg(QFileInfo(filename).fileName(), name, reasonOf(job)));
                     return;
                 }
                 publish(listWithout(m_logs.rows(), record));
                 const QString file = cacheFile();
                 // The cache is read at reply time and not when the request was sent, so records
                 // that addLogs() stored in between are kept.
                 writeCache(file, removeFromCache(readCache(file), host, filename));
                 recomputeStatistics();
             });
}

void FaultlensController::consolidate()
{
    // One job covers the whole selection and its end is not watched.
    m_services.agentCalls().start(AgentCall::authorized(AgentSelector::consolidateCrashLogs), m_services.selectedRows(), this);
}

void FaultlensController::submit(const QVariantMap &record, const QString &comment)
{
    const auto row = m_services.rowForHost(record.value(QStringLiteral("hostname")).toString());
    if (!row)
        return;
    startOne(m_services.agentCalls(),
             AgentCall::execute(AgentSelector::faultlensSubmitCrashLogComment, record.value(QStringLiteral("filename")), submittedComment(comment)),
             *row, this, [](const FanOutJob &) {});
}

void FaultlensController::analyse(const std::optional<QVariantMap> &record)
{
    // Raised before the early returns too. If log A is asked for as number 1 and the selection
    // then moves to a log of unknown cause as number 2, A's late reply still carries 1 and can't
    // overwrite the text shown.
    const quint64 generation = ++m_analysisGeneration;
    if (!record) {
        Q_EMIT analysisSpinnerChanged(false);
        Q_EMIT suggestionChanged(selectHint());
        return;
    }
    if (record->value(QStringLiteral("cause")).toString() == QLatin1String("Unknown")) {
        Q_EMIT analysisSpinnerChanged(false);
        Q_EMIT suggestionChanged(unknownCauseHtml());
        return;
    }
    // Blanks the former analysis, so it isn't read as the new record's while the reply is awaited
    // or when the workstation can't be found.
    Q_EMIT suggestionChanged(QString());
    const QString host = record->value(QStringLiteral("hostname")).toString();
    const auto row = m_services.rowForHost(host);
    if (!row) {
        VSLog::appendLog(QStringLiteral("Unable to find service for hostname %@"), host);
        Q_EMIT analysisSpinnerChanged(false);
        return;
    }
    VSLog::appendLog(QStringLiteral("Updating Faultlens suggestion view..."));
    Q_EMIT analysisSpinnerChanged(true);
    startOne(m_services.agentCalls(), AgentCall::fetch(AgentSelector::faultlensGetDefinition, record->value(QStringLiteral("filename"))), *row,
             this, [this, generation](const FanOutJob &job) {
                 // Only the analysis of the record still selected is shown.
                 if (generation != m_analysisGeneration)
                     return;
                 Q_EMIT analysisSpinnerChanged(false);
                 const QVariant reply = job.outcomes().isEmpty() ? QVariant() : job.outcomes().cbegin()->reply;
                 Q_EMIT suggestionChanged(suggestionBody(reply));
             });
}

void FaultlensController::fetchLog(const QVariantMap &record)
{
    const auto row = m_services.rowForHost(record.value(QStringLiteral("hostname")).toString());
    if (!row)
        return;
    const quint64 generation = ++m_logGeneration;
    // Emitted before the request starts, so the viewer is open and cleared by the time an answer
    // can come.
    Q_EMIT logFetchStarted(QFileInfo(record.value(QStringLiteral("filename")).toString()).fileName());
    startOne(m_services.agentCalls(), AgentCall::fetch(AgentSelector::fcsCrashLog, record.value(QStringLiteral("filename"))), *row, this,
             [this, generation](const FanOutJob &job) {
                 if (generation != m_logGeneration)
                     return;
                 const QVariant reply = job.outcomes().isEmpty() ? QVariant() : job.outcomes().cbegin()->reply;
                 // No outcome and no reply both leave an invalid variant, which counts as a
                 // failure just like a reply of another type. An empty string is still a log and
                 // is shown.
                 if (reply.typeId() != QMetaType::QString) {
                     Q_EMIT logFetchFailed();
                     return;
                 }
                 Q_EMIT logFetched(limitedLogText(reply.toString(), kShownLogLimit));
             });
}
