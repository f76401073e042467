#include "panecontroller.h"

#include "clientpaths.h"
#include "clientpreferences.h"
#include "distributednotifications.h"
#include "mainthreadchannel.h"
#include "processes.h"
#include "propertylist.h"
#include "systemconsole.h"
#include "textformat.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "wirevalue.h"
#include "workerthreads.h"
#include "workspace.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

using namespace std::chrono_literals;

/// The workers' stop request: their pauses end early once it is set.
struct PaneWorkerStop
{
    /// Sleeps up to `span`; false when the controller is going.
    bool pause(std::chrono::milliseconds span)
    {
        std::unique_lock lock(mutex);
        return !woken.wait_for(lock, span, [this] { return stopped; });
    }
    void stop()
    {
        {
            std::scoped_lock lock(mutex);
            stopped = true;
        }
        woken.notify_all();
    }

    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;   // guarded by mutex
};

namespace {

const QString kAgentName = QStringLiteral("MDWKNetClient");
const QString kStatusUpdate = ClientNotification::statusUpdate;
const QString kCurrentStatus = ClientNotification::currentStatus;
const QString kDisconnect = QStringLiteral("VSMDWKClientDisconnect");
const QString kRelaunch = QStringLiteral("VSMDWKClientRelaunch");

const QString kNotLoaded = QStringLiteral("Not loaded");
const QString kRelaunching = QStringLiteral("Relaunching...");
/// The status lines with which the agent counts as off.
const QStringList kOffLines{QStringLiteral("Status: Disconnected"), QStringLiteral("Status: Timed out"),
                            QStringLiteral("Status: Not loaded"), QStringLiteral("Status: Relaunching...")};

constexpr auto kWorkerShutdownLimit = 60s;

/// A version as the information files hold it: a text, or a number.
QString versionOf(const QVariant &value)
{
    return argumentOf(value).value_or(QString());
}

QVariantMap readDictionaryOrEmpty(const QString &path)
{
    const Result<QVariantMap> stored = PropertyList::readDictionary(path);
    return stored ? stored.value() : QVariantMap();
}

QVariantMap bundleInfo(const QString &bundle)
{
    return bundle.isEmpty() ? QVariantMap() : readDictionaryOrEmpty(bundle + QStringLiteral("Contents/Info.plist"));
}

void post(const QString &name)
{
    const Result<void> posted = DistributedNotifications::post(name);
    if (!posted)
        VSLog::appendLog(QStringLiteral("Unable to post %@ - %@"), name, posted.errorText());
}


/// Runs one worker body's work: an exception it throws is logged under the body's `method` and
/// goes no further, so the body's last steps (the flags, the switch, the spinner) still run.
void guarded(const char *method, const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        VSException::logException(e, method);
    } catch (...) {
        VSException::logException(std::runtime_error("unknown exception"), method);
    }
}

} // namespace

PaneController::PaneController(PaneUserInterface *ui, Timing timing, QObject *parent)
    : QObject(parent),
      m_ui(ui),
      m_timing(timing),
      m_channel(MainThreadChannel::create(this)),
      m_stop(std::make_shared<PaneWorkerStop>()),
      m_workers(WorkerThreads::create())
{
    m_messageTimer.setSingleShot(true);
    connect(&m_messageTimer, &QTimer::timeout, this, &PaneController::timedOut);
    connect(&m_statusTimer, &QTimer::timeout, this, &PaneController::fetchCurrentStatus);

    // Administrator rights are asked for on the main thread, whichever thread needs them; once
    // the controller is gone the question is not asked any more.
    VSAuthorization::sharedController().setCredentialPrompt(
        [channel = std::weak_ptr<MainThreadChannel>(m_channel), ui]() -> std::optional<VSAuthorization::Credentials> {
            std::optional<VSAuthorization::Credentials> answer;
            if (const auto open = channel.lock())
                open->postAndWait([&answer, ui] { answer = ui->askForAdministrator(); });
            return answer;
        });
}

PaneController::~PaneController()
{
    m_statusTimer.stop();
    m_messageTimer.stop();
    if (m_statusObserver)
        DistributedNotifications::removeObserver(m_statusObserver);
    // Nothing a worker hands back runs any more, and none waits for the main thread.
    m_channel->close();
    VSAuthorization::sharedController().setCredentialPrompt({});
    m_stop->stop();
    m_workers->shutDown();
    if (!m_workers->waitForAll(kWorkerShutdownLimit))
        writeToSystemConsole(QStringLiteral("The pane's workers did not end in time."));
}

QString PaneController::agentBundlePath()
{
    const auto bundle =
        Workspace::applicationWithIdentifier(ClientPaths::kBundleIdentifier, ClientPaths::bundleSearchFolders());
    if (!bundle)
        return QString();
    const QString path = QDir::cleanPath(bundle->path) + QLatin1Char('/');
    return QFileInfo(path + ClientPaths::kExecutableInBundle).isFile() ? path : QString();
}

bool PaneController::isAgentRunning()
{
    return !Processes::findByName(kAgentName, ::geteuid()).isEmpty();
}

// ---- loading ---------------------------------------------------------------------------------

void PaneController::load()
{
    m_loading = true;
    // Observed before the first request: an answer that comes before the bus has our match rule
    // would be lost.
    auto observed = DistributedNotifications::observe(kStatusUpdate, this, [this](const QString &, const QVariantMap &info) {
        // Any process of the session may post this: only a text is taken.
        const QVariant status = info.value(QStringLiteral("status"));
        updateStatus(status.typeId() == QMetaType::QString ? std::optional(status.toString()) : std::nullopt);
    });
    if (observed)
        m_statusObserver = observed.value();
    else
        VSLog::appendLog(QStringLiteral("Unable to observe the client's status - %@"), observed.errorText());

    if (QFileInfo::exists(ClientPaths::jobFilePath()) && isAgentRunning())
        updateStatus(QStringLiteral("Connected"));
    fetchCurrentStatus();

    m_state.options = PaneOptions::fromPreferences(readDictionaryOrEmpty(ClientPaths::preferencesPath()),
                                                   readDictionaryOrEmpty(ClientPaths::globalPreferencesPath()));
    updateEnabledStatus(true);

    m_statusTimer.start(m_timing.statusInterval);

    const QString version = versionOf(bundleInfo(agentBundlePath()).value(QStringLiteral("CFBundleShortVersionString")));
    m_state.versionText =
        version.isEmpty() ? QStringLiteral("Network Client") : QStringLiteral("Network Client v") + version;

    populateNetworkInterfaces();
    changed();
    startWorker(QStringLiteral("pane-version"), &PaneController::reloadClientIfNew);
}

void PaneController::populateNetworkInterfaces()
{
    const auto interfaces = NetworkInterfaces::fromSystemProfiler();
    m_state.interfaces = NetworkInterfaces::choices(interfaces.value_or(QList<NetworkInterfaceEntry>()));
    m_state.selectedInterface = NetworkInterfaces::selectedIndex(m_state.interfaces, m_state.options.selectedMACAddress);
}

// ---- status ----------------------------------------------------------------------------------

void PaneController::updateStatus(const std::optional<QString> &status)
{
    m_messageTimer.stop();
    if (!status)
        return;
    m_state.statusText = QStringLiteral("Status: ") + *status;
    if (*status != kNotLoaded && !m_processing)
        updateEnabledStatus(*status != kRelaunching);
    changed();
}

void PaneController::fetchCurrentStatus()
{
    post(kCurrentStatus);
    scheduleTimeOut(m_timing.statusTimeOut);
}

void PaneController::postNotification(const QString &name)
{
    post(name);
    scheduleTimeOut(m_timing.statusTimeOut);
}

void PaneController::scheduleTimeOut(std::chrono::milliseconds span)
{
    m_messageTimer.start(span);
}

void PaneController::timedOut()
{
    updateStatus(QStringLiteral("Timed out"));
}

void PaneController::updateEnabledStatus(bool moveSwitch)
{
    m_state.switchEnabled = true;
    const bool off = !QFileInfo::exists(ClientPaths::jobFilePath()) || kOffLines.contains(m_state.statusText);
    if (off) {
        if (m_state.switchOn && moveSwitch)
            m_state.switchOn = false;
        m_state.autoUpdateCheckEnabled = m_state.updateCheckAtStartupEnabled = m_state.showMenuBarIconEnabled =
            m_state.enableMaintenanceEnabled = false;
    } else {
        if (!m_state.switchOn && moveSwitch)
            m_state.switchOn = true;
        m_state.autoUpdateCheckEnabled = m_state.updateCheckAtStartupEnabled = m_state.showMenuBarIconEnabled = true;
        m_state.enableMaintenanceEnabled = m_state.options.showMenuBarIcon;
    }
    m_state.customPortFieldEnabled = m_state.options.customPortSet;
    if (off && moveSwitch)
        updateStatus(kNotLoaded);
    changed();
}

void PaneController::disableInterface()
{
    m_state.switchEnabled = false;
    m_state.autoUpdateCheckEnabled = m_state.updateCheckAtStartupEnabled = m_state.showMenuBarIconEnabled =
        m_state.enableMaintenanceEnabled = false;
    changed();
}

// ---- switching -------------------------------------------------------------------------------

void PaneController::switchReleased(bool on)
{
    m_state.switchOn = on;
    // Every release counts, also one that left the switch where it was.
    if (!m_loading && !m_processing)
        enableDisableClient();
    changed();
}

void PaneController::enableDisableClient()
{
    if (!m_state.switchEnabled)
        return;
    disableInterface();
    // At most one start or stop runs: the switch stays disabled until it has ended.
    m_processing = true;
    ++m_switchings;
    m_state.spinning = true;
    const bool on = m_state.switchOn;
    if (!startWorker(on ? QStringLiteral("pane-setup") : QStringLiteral("pane-stop"),
                     on ? &PaneController::setupClient : &PaneController::stopClient)) {
        m_processing = false;
        m_state.spinning = false;
        updateEnabledStatus(true);
    }
}

bool PaneController::startWorker(const QString &name, std::function<void(const WorkerKit &)> body)
{
    WorkerKit kit{this, m_channel, m_stop, m_timing, {}};
    kit.alert = [channel = m_channel, ui = m_ui](const QString &message, const QString &informative) {
        // Shown on the main thread; what showing it throws is the worker's, as if it had called it.
        std::exception_ptr thrown;
        channel->postAndWait([&] {
            try {
                ui->showAlert(message, informative);
            } catch (...) {
                thrown = std::current_exception();
            }
        });
        if (thrown)
            std::rethrow_exception(thrown);
    };
    return m_workers->start(name, [body = std::move(body), kit = std::move(kit)] { body(kit); });
}

void PaneController::setupClient(const WorkerKit &kit)
{
    PaneController *const self = kit.controller;
    guarded("-[Mendwick_Network_ClientPref setupClient]", [&] { startJob(kit); });
    // Also after an exception: the switch comes back.
    kit.channel->post([self] {
        self->m_processing = false;
        self->updateEnabledStatus(true);
        self->m_state.spinning = false;
        self->changed();
    });
}

void PaneController::startJob(const WorkerKit &kit)
{
    PaneController *const self = kit.controller;
    const QString bundle = agentBundlePath();
    if (bundle.isEmpty()) {
        writeToSystemConsole(QStringLiteral(
            "Error - unable to determine application path. Please report this error to Vellastone."));
        kit.alert(QStringLiteral("Error - unable to determine application path"),
                  QStringLiteral("Please report this error to Vellastone."));
    } else if (VSAuthorization::sharedController().authStart()) {
        kit.channel->post([self] { self->updateStatus(QStringLiteral("Creating job...")); });
        const QString agent = bundle + ClientPaths::kExecutableInBundle;
        const bool started = VSLaunchd::startJob(ClientPaths::kJobLabel, ClientPaths::jobDictionary(agent), false, true,
                                                 true, agent, kit.alert);
        kit.channel->post([self, started, agent] {
            if (!started) {
                self->updateStatus(QStringLiteral("Error: unable to create job"));
                return;
            }
            self->updateStatus(QStringLiteral("Launching client..."));
            self->scheduleTimeOut(self->m_timing.launchTimeOut);
            const quint64 switching = self->m_switchings;
            self->startWorker(QStringLiteral("pane-launch"), [agent, switching](const WorkerKit &launchKit) {
                launchClientAfterDelay(launchKit, agent, switching);
            });
        });
    }
}

void PaneController::launchClientAfterDelay(const WorkerKit &kit, const QString &agentPath, quint64 switching)
{
    if (!kit.stop->pause(kit.timing.fallbackLaunch))
        return;
    kit.channel->post([self = kit.controller, agentPath, switching] {
        guarded("-[Mendwick_Network_ClientPref launchClientAfterDelay]", [&] {
            // Only for the start it was armed for: an agent switched off (or on again) since
            // then is left as the user wants it.
            if (self->m_switchings == switching && !self->m_processing && QFileInfo::exists(ClientPaths::jobFilePath())
                && !isAgentRunning())
                VSTask::runTaskAndReturn(agentPath, {});
        });
        self->updateEnabledStatus(true);   // also after an exception
    });
}

void PaneController::stopClient(const WorkerKit &kit)
{
    PaneController *const self = kit.controller;
    QString outcome = kNotLoaded;
    bool moveSwitch = true;
    guarded("-[Mendwick_Network_ClientPref stopClient]", [&] {
        // Rights are asked for now; without them only a job file this user may delete goes.
        VSAuthorization::sharedController().authStart();
        kit.channel->post([self] {
            self->updateStatus(QStringLiteral("Disconnecting..."));
            self->postNotification(kDisconnect);   // every agent quits on it
        });
        kit.stop->pause(kit.timing.stopPause);
        kit.channel->post([self] { self->updateStatus(QStringLiteral("Unloading job...")); });
        VSLaunchd::removeJob(ClientPaths::kJobLabel, false, true, true, kit.alert);
        // An agent started outside the job (the pane's own late start) goes too.
        const QString bundle = agentBundlePath();
        VSLaunchd::endProcesses(bundle.isEmpty() ? ClientPaths::defaultExecutablePath()
                                                 : bundle + ClientPaths::kExecutableInBundle);
        // What the pane shows is what it finds, not what it asked for.
        if (QFileInfo::exists(ClientPaths::jobFilePath())) {
            outcome = QStringLiteral("Error: unable to remove job");
        } else if (VSLaunchd::isJobLoaded(ClientPaths::kJobLabel)) {
            outcome = QStringLiteral("Error: unable to unload job");
            moveSwitch = false;   // keeps this status: with the file gone, a refresh would say "Not loaded"
        }
    });
    // Also after an exception: the status, the flags, the switch and the spinner.
    kit.channel->post([self, outcome, moveSwitch] {
        self->updateStatus(outcome);
        self->m_processing = false;
        self->updateEnabledStatus(moveSwitch);
        self->m_state.spinning = false;
        self->changed();
    });
}

void PaneController::reloadClientIfNew(const WorkerKit &kit)
{
    guarded("-[Mendwick_Network_ClientPref reloadClientIfNew]", [&] { reloadJobIfNew(kit); });
    kit.channel->post([self = kit.controller] { self->m_loading = false; });   // also after an exception
}

void PaneController::reloadJobIfNew(const WorkerKit &kit)
{
    if (kit.stop->pause(kit.timing.versionCheckDelay)) {
        const QString preferences = ClientPaths::preferencesPath();
        const QString version = versionOf(bundleInfo(agentBundlePath()).value(QStringLiteral("CFBundleVersion")));
        const Result<QVariantMap> stored = PropertyList::readDictionary(preferences);
        const QString job = ClientPaths::jobFilePath();
        if (stored && !version.isEmpty()) {
            const QVariant lastRun = stored->value(QStringLiteral("lastRunVersion"));
            if (lastRun.isValid() && versionOf(lastRun) != version && QFileInfo::exists(job)) {
                post(kDisconnect);   // no "excluded_pid": every agent quits
                kit.stop->pause(1s);
                VSLaunchd::runLaunchctl({QStringLiteral("unload"), job});
                VSLaunchd::runLaunchctl({QStringLiteral("load"), job});
            }
            // The agent writes the key itself once it runs; a file that is not there stays so.
            const Result<void> written = PropertyList::updateDictionary(preferences, [&](QVariantMap &values) {
                if (!QFileInfo::exists(preferences))
                    return false;
                values.insert(QStringLiteral("lastRunVersion"), version);
                return true;
            });
            if (!written)
                VSLog::appendLog(QStringLiteral("%@"), written.errorText());
        }
    }
}

// ---- options ---------------------------------------------------------------------------------

bool PaneController::savePrefs()
{
    const QString preferences = ClientPaths::preferencesPath();
    QVariantMap written;
    const Result<void> saved = PropertyList::updateDictionary(preferences, [&](QVariantMap &values) {
        m_state.options.storeInto(values);
        written = values;
        return true;
    });
    if (!saved) {
        // Through the private temporary folder and a move with administrator rights.
        const QString staging = VSLocalPaths::tempFile() + QStringLiteral("-") + QFileInfo(preferences).fileName();
        const bool moved = PropertyList::writeFile(staging, written).ok()
            && VSAuthorization::sharedController().authMoveFile(staging, preferences);
        if (!moved) {
            QFile::remove(staging);
            m_ui->showAlert(QStringLiteral("Unable to write preferences"),
                            formatTextOf(QStringLiteral("Please check the permissions for the directory %@."),
                                         QFileInfo(preferences).path()));
            return false;
        }
    }
    const QString globalPath = ClientPaths::globalPreferencesPath();
    const Result<void> global = PropertyList::updateDictionary(globalPath, [this](QVariantMap &values) {
        m_state.options.storeGlobalInto(values);
        return true;
    });
    Q_UNUSED(global);   // the suite's file is best effort
    updateEnabledStatus(false);
    return true;
}

void PaneController::setAutoUpdateCheck(bool on)
{
    m_state.options.autoUpdateCheck = on;
    savePrefs();
}

void PaneController::setUpdateCheckAtStartup(bool on)
{
    m_state.options.updateCheckAtStartup = on;
    savePrefs();
}

void PaneController::setShowMenuBarIcon(bool on)
{
    m_state.options.showMenuBarIcon = on;
    savePrefs();
    m_state.enableMaintenanceEnabled = on;
    post(on ? QStringLiteral("VSMDWKClientMenuBarIconShow") : QStringLiteral("VSMDWKClientMenuBarIconHide"));
    changed();
}

void PaneController::setEnableMaintenanceRequests(bool on)
{
    m_state.options.enableMaintenanceRequests = on;
    savePrefs();
    post(on ? QStringLiteral("VSMDWKClientMaintenanceEnable") : QStringLiteral("VSMDWKClientMaintenanceDisable"));
}

void PaneController::updateNetworkSettings()
{
    savePrefs();
    // The agent starts a fresh copy of itself that reads the new settings.
    post(kRelaunch);
}

void PaneController::setCustomPortSet(bool on)
{
    m_state.options.customPortSet = on;
    updateNetworkSettings();
}

void PaneController::setCustomPortText(const QString &text)
{
    m_state.options.customPortText = text;
    updateNetworkSettings();
}

void PaneController::setDisableBonjour(bool on)
{
    m_state.options.disableBonjour = on;
    updateNetworkSettings();
}

void PaneController::selectInterface(int index)
{
    if (index < 0 || index >= m_state.interfaces.size())
        return;
    m_state.selectedInterface = index;
    m_state.options.selectedMACAddress = m_state.interfaces.at(index).macAddress;
    updateNetworkSettings();
}
