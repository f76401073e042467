#pragma once

#include "agentinterfaces.h"
#include "callbackregistry.h"
#include "errorobject.h"
#include "mainthreadchannel.h"
#include "passwordchecks.h"
#include "remoteproxy.h"
#include "synchronized.h"
#include "vsauthorization.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SerialWorker;
class WorkerThreads;

/// What every area of the agent shares, behind the doors of agentinterfaces.h: the consoles'
/// back-channel with the finished flag and its completion timer, administrator rights, the
/// agent's preferences file, its state and status, the workers and the main thread, and the
/// time-out rule. Areas never see this class nor one another: each is handed the doors it uses,
/// and what one area needs of another is handed to it as a function when the controller builds
/// it.
///
/// Threads: every member may be called from any thread unless it says otherwise. No lock of the
/// context is held while a console is contacted, a tool runs or a thread sleeps.
///
/// Held by shared pointers: areas and the workers they start keep it (through their doors), so
/// that a worker that outlives the controller's bounded wait at quit still finds what it
/// touches. shutDown() ends what would reach back into the controller.
class AgentContext final : public ConsoleReports,
                           public AdministratorRights,
                           public AgentPreferences,
                           public AgentState,
                           public AgentWorkers,
                           public TimeOutRule
{
public:
    struct Options
    {
        /// How long the agent waits for a console to answer a round trip.
        std::chrono::milliseconds replyTimeout = std::chrono::seconds(30);
        /// Scales the completion timer and the daily update-count timer (tests shorten them).
        double timerScale = 1.0;
        /// The limit and the answer time of every check of an administrator's password.
        PasswordCheckRules passwordChecks;
    };

    /// `mainThread` hands work to the controller's thread; `observer` (an object of that thread,
    /// the controller) is what the agent's notification observers are tied to.
    AgentContext(Options options, std::shared_ptr<MainThreadChannel> mainThread, QObject *observer);
    ~AgentContext();
    AgentContext(const AgentContext &) = delete;
    AgentContext &operator=(const AgentContext &) = delete;

    const Options &options() const { return m_options; }

    /// What the time-out rule restarts (the vending area, held weakly). Main thread, before the
    /// service starts.
    void attachServiceRestarts(std::weak_ptr<ServiceRestarts> restarts);
    /// Refuses new workers, stops the report thread and the time-out rule's restarts, and waits
    /// for the running workers at most `limit`. True when none is left. Main thread, once.
    bool shutDown(std::chrono::milliseconds limit);

    /// The consoles' callback objects.
    CallbackRegistry &consoles() { return m_consoles; }
    void setErrorCallback(const RemoteProxyPtr &callback);

    // ConsoleReports
    void performErrorCallbackSelector(const QByteArray &selector, const QVariant &first = {},
                                      const QVariant &second = {}) override;
    void postErrorString(const QString &text) override;
    void postErrorString(const QString &text, const QVariant &userInfo) override;
    void postError(const QVariant &error) override;
    void postError(const QVariant &error, const QVariant &userInfo) override;
    void postErrorWithCode(qint64 code, const QString &infoString) override;
    void refuseArgument(const QString &what, const Failure &why) override;
    void incrementRemoteProgress() override;
    void taskError(const QVariantMap &userInfo) override;
    void shouldPostFinishedTaskWithTimeout(double seconds) override;
    void armFinishedTask() override;
    void postFinishedTask() override;
    bool shouldPostFinishedTask() const override;

    // AdministratorRights
    Result<AdminSession> adminSession(const QVariant &authInfo) override;
    std::optional<AdminSession> checkAdministrator(const QString &user, const QString &password) override;
    Result<void> launchAuthTask(const QString &path, const ToolArgumentList &arguments, const QVariant &authInfo,
                                const QString &refusalInfo = QString(),
                                std::shared_ptr<void> heldUntilEnd = {}) override;

    // AgentPreferences
    bool setObject(const QVariant &value, const QString &key) override;
    QVariant objectForPreferenceDictionaryKey(const QString &key) const override;

    // AgentState
    bool isQuitting() const override { return m_isQuitting; }
    bool beginQuitting() override { return !m_isQuitting.exchange(true); }
    bool isRelaunching() const override { return m_isRelaunching; }
    bool beginRelaunching() override { return !m_isRelaunching.exchange(true); }
    bool isConnected() const override { return m_isConnected; }
    void setConnected(bool connected) override { m_isConnected = connected; }
    bool processingCancelled() const override { return m_processingCancelled; }
    void setProcessingCancelled(bool cancelled) override { m_processingCancelled = cancelled; }
    bool maintenanceRequested() const override { return m_maintenanceRequested; }
    void setMaintenanceRequested(bool requested) override { m_maintenanceRequested = requested; }
    void updateStatus(const QString &status) override;
    void notifyCurrentStatus() override;
    QString statusString() const override;
    UpdateCount availableUpdateCount() const override;
    void setAvailableUpdateCount(const QVariant &count, const QDateTime &when) override;
    void indexTools() override;
    bool toolsIndexed() const override;
    QStringList indexedTools() const override;
    void waitForToolIndex(std::chrono::milliseconds limit) const override;

    // AgentWorkers
    bool startWorker(const QString &name, std::function<void()> work) override;
    bool waitForWorkers(std::chrono::milliseconds limit) const override;
    MainThreadChannel &mainThread() const override { return *m_mainThread; }
    QObject *observer() const override { return m_observer.data(); }
    double timerScale() const override { return m_options.timerScale; }

    // TimeOutRule
    bool run(const char *method, const std::function<void()> &body, OnTimeOut rule = OnTimeOut::Restart) override;
    void restartService(double seconds) override;

private:
    void walkConsoles(const QByteArray &selector, const QVariant &first, const QVariant &second);
    void taskFinishTimeout(quint64 generation);
    void invalidateTaskFinishTimeoutTimer();

    /// What several threads read and change together; read whole, changed under its lock.
    struct State
    {
        QString status;
        UpdateCount updateCount;
        QStringList indexedTools;
        bool toolsIndexed = false;
        std::weak_ptr<ServiceRestarts> restarts;   // none before attach and after shutDown
    };
    /// The finished flag and its completion timer's generation (a timer counts only while the
    /// generation it was armed with is current).
    struct Finished
    {
        bool armed = false;
        quint64 generation = 0;
    };

    const Options m_options;
    const std::shared_ptr<MainThreadChannel> m_mainThread;
    const QPointer<QObject> m_observer;   // the controller; gone when a request outlasts it
    const std::shared_ptr<WorkerThreads> m_workers;
    /// Reports asked for on the main thread, sent in order. Stopped by shutDown.
    std::unique_ptr<SerialWorker> m_reports;
    std::atomic<bool> m_shuttingDown{false};

    std::atomic<bool> m_isQuitting{false};
    std::atomic<bool> m_isRelaunching{false};
    std::atomic<bool> m_isConnected{false};
    std::atomic<bool> m_processingCancelled{false};
    std::atomic<bool> m_maintenanceRequested{false};

    Synchronized<State> m_state;
    Synchronized<Finished> m_finished;

    CallbackRegistry m_consoles;
    PasswordCheckLimiter m_passwordChecks;

    mutable std::mutex m_preferenceMutex;   // one read-modify-write of the file at a time
};
