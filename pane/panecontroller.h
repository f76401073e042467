#pragma once

#include "networkinterfaces.h"
#include "paneoptions.h"
#include "vsauthorization.h"
#include "vslaunchd.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class MainThreadChannel;
class WorkerThreads;
struct PaneWorkerStop;

/// Everything the pane's window shows; the window draws this and nothing else.
struct PaneState
{
    QString versionText;                 // "Network Client v1.2.3", or "Network Client"
    QString statusText;                  // "Status: <text>"; empty before the first status
    bool spinning = false;               // a start or a stop of the agent runs
    bool switchOn = false;
    bool switchEnabled = false;
    PaneOptions options;
    bool autoUpdateCheckEnabled = false;
    bool updateCheckAtStartupEnabled = false;
    bool showMenuBarIconEnabled = false;
    bool enableMaintenanceEnabled = false;
    bool customPortFieldEnabled = false;
    QList<InterfaceChoice> interfaces;   // "Any (recommended)" first
    int selectedInterface = 0;
};

/// What the controller asks of its window. Called on the main thread only; both block until the
/// user has answered.
class PaneUserInterface
{
public:
    virtual ~PaneUserInterface() = default;
    /// An alert sheet with one button.
    virtual void showAlert(const QString &messageText, const QString &informativeText) = 0;
    /// An administrator's name and password; nothing when the user cancels.
    virtual std::optional<VSAuthorization::Credentials> askForAdministrator() = 0;
};

/// How long the pane waits for what: the defaults are the pane's; tests shorten them.
struct PaneTiming
{
    std::chrono::milliseconds statusInterval{std::chrono::seconds(10)};   // the repeating status request
    std::chrono::milliseconds statusTimeOut{std::chrono::seconds(10)};    // no answer: "Timed out"
    std::chrono::milliseconds launchTimeOut{std::chrono::seconds(15)};    // after the job was loaded
    std::chrono::milliseconds fallbackLaunch{std::chrono::seconds(18)};   // start the agent by ourselves
    std::chrono::milliseconds versionCheckDelay{std::chrono::seconds(1)};
    std::chrono::milliseconds stopPause{std::chrono::seconds(2)};         // for the agent to quit
};

/// The control pane's logic: turns the client agent on and off through its launch job, shows
/// the status the agent reports (it asks for it every 10 s), restarts the job when a newer agent
/// was installed, and reads and saves the options the agent reads. It talks to the agent only by
/// distributed notifications, the preference files and the launch job.
///
/// Threads: lives on the main thread, where the window calls it and where the agent's status
/// arrives. Starting and stopping the agent, the version check and the delayed launch run on
/// worker threads of its own, which hand every change of the state back to the main thread.
/// Destroying the controller stops their waits, drops what they still hand back and waits for
/// them (each `launchctl` call ends within 10 s).
class PaneController final : public QObject
{
    Q_OBJECT
public:
    using Timing = PaneTiming;

    /// `ui` (not owned) must outlive the controller.
    explicit PaneController(PaneUserInterface *ui, Timing timing = {}, QObject *parent = nullptr);
    ~PaneController() override;

    /// Fills the state from the job, the files and the agent, starts the status requests and
    /// the version check. Once.
    void load();

    const PaneState &state() const { return m_state; }
    /// From creation until the version check after loading has ended: switching does nothing.
    bool isLoading() const { return m_loading; }
    /// While the agent is started or stopped.
    bool isProcessing() const { return m_processing; }

    /// The user released the switch in this position.
    void switchReleased(bool on);
    void setAutoUpdateCheck(bool on);
    void setUpdateCheckAtStartup(bool on);
    void setShowMenuBarIcon(bool on);
    void setEnableMaintenanceRequests(bool on);
    void setCustomPortSet(bool on);
    /// The port field's text once its editing has ended.
    void setCustomPortText(const QString &text);
    void setDisableBonjour(bool on);
    void selectInterface(int index);

    /// The agent's bundle, found by its identifier where the client is installed; empty when
    /// there is none.
    static QString agentBundlePath();
    /// Whether an agent process of this user runs.
    static bool isAgentRunning();

Q_SIGNALS:
    void stateChanged();

private:
    void updateStatus(const std::optional<QString> &status);
    void updateEnabledStatus(bool moveSwitch);
    void disableInterface();
    void fetchCurrentStatus();
    void postNotification(const QString &name);
    void scheduleTimeOut(std::chrono::milliseconds span);
    void timedOut();
    void enableDisableClient();
    bool savePrefs();
    void updateNetworkSettings();
    void populateNetworkInterfaces();

    /// What a worker may use: it never touches the controller itself, only hands work to the
    /// main thread through the channel (which runs nothing once the controller has gone).
    struct WorkerKit
    {
        PaneController *controller;                  // only inside work handed to the channel
        std::shared_ptr<MainThreadChannel> channel;
        std::shared_ptr<PaneWorkerStop> stop;
        Timing timing;
        VSLaunchd::Alert alert;                      // an alert sheet shown on the main thread
    };
    /// The worker bodies: each logs an exception under its own name, and its last steps run.
    static void setupClient(const WorkerKit &kit);
    static void stopClient(const WorkerKit &kit);
    static void launchClientAfterDelay(const WorkerKit &kit, const QString &agentPath, quint64 switching);
    static void reloadClientIfNew(const WorkerKit &kit);
    static void startJob(const WorkerKit &kit);
    static void reloadJobIfNew(const WorkerKit &kit);

    bool startWorker(const QString &name, std::function<void(const WorkerKit &)> body);
    void changed() { Q_EMIT stateChanged(); }

    PaneUserInterface *const m_ui;   // not owned; outlives the controller
    const Timing m_timing;
    PaneState m_state;
    bool m_loading = true;           // main thread
    bool m_processing = false;       // main thread
    quint64 m_switchings = 0;        // main thread: counts the starts and stops asked for
    QTimer m_messageTimer;           // the status time-out
    QTimer m_statusTimer;            // the repeating status request
    quint64 m_statusObserver = 0;
    std::shared_ptr<MainThreadChannel> m_channel;   // closed first when the controller goes
    std::shared_ptr<PaneWorkerStop> m_stop;
    std::shared_ptr<WorkerThreads> m_workers;
};
