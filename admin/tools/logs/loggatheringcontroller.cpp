/*
 * Runs log gatherings and reports how they ended. A network gathering first fetches the
 * workstations' answers as a fan-out job and hands them to gatherOnWorker(); a local one goes
 * there directly with no answers. The worker does the file work and posts its Outcome through the
 * channel to ended(), which lowers the count raised at the start, closes the progress display if
 * there was one and picks the alert. viewLog() stands apart: it opens a log file or says why it
 * cannot.
 */
#include "loggatheringcontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "alerts.h"
#include "fanoutjob.h"
#include "mainthreadchannel.h"
#include "panelservices.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "workerthreads.h"

#include <QFileInfo>

using LogGathering::Outcome;

LogGatheringController::Places LogGatheringController::consolePlaces()
{
    return {VSLocalPaths::tempDirectory(), VSLocalPaths::desktopDirectory() + u'/' + QLatin1String(LogGathering::kArchiveName),
            LogGathering::consoleSourceFolders(), VSLocalPaths::libraryDirectory(true)};
}

LogGatheringController::LogGatheringController(PanelServices &services, Alerts &alerts, Progress progress, Places places,
                                               QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_alerts(alerts)
    , m_progress(std::move(progress))
    , m_places(std::move(places))
    , m_channel(MainThreadChannel::create(this))
    , m_workers(WorkerThreads::create(1, QStringLiteral("vs-logs")))
{
}

// The wait blocks the calling thread, so it is limited to 30 seconds. The job does not need the
// controller while it runs: it holds copies of the places and answers and its own share of the
// channel.
LogGatheringController::~LogGatheringController()
{
    m_channel->close();
    m_workers->shutDown();
    // A gathering under way finishes its files; its result is dropped.
    m_workers->waitForAll(std::chrono::seconds(30));
}

void LogGatheringController::gatherNetworkLogs()
{
    ++m_running;
    m_progress.start(QStringLiteral("Gathering logs..."));
    FanOutJob *job = m_services.agentCalls().start(AgentCall::fetch(AgentSelector::gatherLogs), m_services.selectedRows(), this);
    connect(job, &FanOutJob::finished, this, [this, job] {
        // A cancel can come from the job or from the progress display. A default Outcome has the
        // kind Cancelled, so ended() closes the display without an alert.
        if (job->isCancelled() || m_progress.cancelled()) {
            ended(Outcome{}, true);
            return;
        }
        gatherOnWorker(job->repliesByHost(), true);
    });
}

void LogGatheringController::gatherLogs()
{
    ++m_running;
    VSLog::appendLog(QStringLiteral("Gathering local logs..."));
    gatherOnWorker({}, false);
}

void LogGatheringController::gatherOnWorker(const QVariantMap &answers, bool withProgress)
{
    // Only a run with a progress display can be cancelled; a local one gets a function that says
    // no each time.
    const std::function<bool()> cancelled = withProgress ? m_progress.cancelled : std::function<bool()>([] { return false; });
    // Captured by value, so the worker does not reach into the controller's members. `self` is
    // only carried by the worker and is tested in the posted function.
    const bool started = m_workers->run([channel = m_channel, places = m_places, answers, cancelled, withProgress,
                                         self = QPointer<LogGatheringController>(this)] {
        const Outcome outcome = LogGathering::gather(places.workFolder, places.consoleFolders, answers, places.archivePath, cancelled);
        channel->post([self, outcome, withProgress] {
            if (self)
                self->ended(outcome, withProgress);
        });
    });
    // A job that was not taken never posts a result, so the run is ended here; otherwise m_running
    // would stay raised and the progress display open.
    if (!started)
        ended(Outcome{Outcome::Kind::ArchiveFailed, {}, 0}, withProgress);
}

void LogGatheringController::ended(const Outcome &outcome, bool withProgress)
{
    // Lowered before gathered() is emitted, so a slot that asks isBusy() no longer counts this
    // run.
    --m_running;
    if (withProgress)
        m_progress.end();
    switch (outcome.kind) {
    case Outcome::Kind::Archived:
        m_alerts.show({QStringLiteral("Logs gathered successfully"), QStringLiteral("The gathered logs were placed on your desktop."),
                       {}, {}, {}},
                      this, [](int) {});
        break;
    case Outcome::Kind::ArchiveFailed:
        VSLog::appendLog(QStringLiteral("Logs could not be gathered."));
        m_alerts.show({QStringLiteral("Logs could not be gathered"), QStringLiteral("Please check your file permissions."), {}, {}, {}},
                      this, [](int) {});
        break;
    case Outcome::Kind::Stopped:
        VSLog::appendLog(QStringLiteral("%@"), outcome.stop.logLine);
        m_alerts.show({outcome.stop.message, outcome.stop.informativeText, {}, {}, {}}, this, [](int) {});
        break;
    case Outcome::Kind::Cancelled:
        break;
    }
    Q_EMIT gathered(outcome);
}

void LogGatheringController::viewLog(bool taskLog, const std::function<Result<void>(const QString &path)> &open)
{
    const QString path = m_places.libraryFolder
                         + (taskLog ? QStringLiteral("/Logs/Vellastone/Mendwick Network Admin.task.1.log")
                                    : QStringLiteral("/Logs/Vellastone/Mendwick Network Admin.1.log"));
    const QFileInfo file(path);
    // exists() follows links, so a link whose target is gone counts as a missing log.
    if (file.exists()) {
        // There, but perhaps not to be read or opened: said as it is, not as a missing log.
        const Result<void> opened = file.isFile() && file.isReadable()
                                        ? open(path)
                                        : Result<void>(Failure{QStringLiteral("%1 cannot be read.").arg(path), 1});
        if (opened.ok())
            return;
        VSLog::appendLog(QStringLiteral("Unable to open log %@: %@"), path, opened.errorText());
        m_alerts.show({QStringLiteral("Unable to open log"), opened.errorText(), {}, {}, {}}, this, [](int) {});
        return;
    }
    m_alerts.show({QStringLiteral("No log found"),
                   taskLog ? QStringLiteral("The background helper task hasn't been triggered yet.")
                           : QStringLiteral("Please start a task to generate a log."),
                   {}, {}, {}},
                  this, [](int) {});
}
