#pragma once

#include "loggathering.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Alerts;
class FanOutJob;
class MainThreadChannel;
class PanelServices;
class WorkerThreads;

/// The log gathering of the console: its own logs, or its own and every selected workstation's,
/// into the archive on the desktop; and opening the console's own log files. The files are
/// written and zipped on a worker thread; the alerts come on the main thread.
///
/// Main thread. `services` and `alerts` are not owned and outlive the controller.
class LogGatheringController final : public QObject
{
    Q_OBJECT
public:
    /// The progress display of the gathering of the workstations' logs; `cancelled` is asked
    /// from the worker thread.
    struct Progress
    {
        std::function<void(const QString &status)> start;
        std::function<void()> end;
        std::function<bool()> cancelled;
    };
    /// Where a gathering reads and writes; the console's places unless a test says otherwise.
    struct Places
    {
        QString workFolder;                               // the gathering folders are made in it
        QString archivePath;                              // the archive
        QList<LogGathering::SourceFolder> consoleFolders; // the console's logs
        QString libraryFolder;                            // the console's logs to open lie below it
    };
    static Places consolePlaces();

    LogGatheringController(PanelServices &services, Alerts &alerts, Progress progress, Places places = consolePlaces(),
                           QObject *parent = nullptr);
    ~LogGatheringController() override;

    /// The console's and every selected workstation's logs.
    void gatherNetworkLogs();
    /// The console's own logs.
    void gatherLogs();
    bool isBusy() const { return m_running > 0; }

    /// Opens the console's log, or the log of its background task, with the desktop's viewer;
    /// "No log found" when there is none; "Unable to open log" with the reason when it is there
    /// but cannot be read or opened. `open` is the desktop's opener (tests give their own).
    void viewLog(bool taskLog, const std::function<Result<void>(const QString &path)> &open);

Q_SIGNALS:
    /// A gathering ended, after its alert was asked for.
    void gathered(const LogGathering::Outcome &outcome);

private:
    /// Runs the file work for `answers` on a worker; `withProgress` ends the progress display.
    void gatherOnWorker(const QVariantMap &answers, bool withProgress);
    void ended(const LogGathering::Outcome &outcome, bool withProgress);

    PanelServices &m_services;   // not owned
    Alerts &m_alerts;            // not owned
    const Progress m_progress;
    const Places m_places;
    std::shared_ptr<MainThreadChannel> m_channel;
    std::shared_ptr<WorkerThreads> m_workers;
    int m_running = 0;
};
