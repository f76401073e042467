// The agent's controller in this process, serving on a real port: the operations it serves and
// their frames, and the restart after a remote time-out.
#include "agentcontext.h"
#include "appcontroller.h"
#include "clientpaths.h"
#include "clientpreferences.h"
#include "consoleprobe.h"
#include "distributednotifications.h"
#include "iconarea.h"
#include "namedexception.h"
#include "peerprocess.h"
#include "propertylist.h"
#include "remoteconnection.h"
#include "remoteproxy.h"
#include "temproot.h"
#include "testkeys.h"
#include "testusers.h"
#include "vslog.h"
#include "vsmdwkserverprotocol.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QThread>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <vector>
#include <thread>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class InProcessAgent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString names = root.path() + QStringLiteral("/names");
        QDir().mkpath(names);
        qputenv("MDWK_REMOTE_NAMES", QFile::encodeName(names));
        // Nothing of this controller is announced to the other tests of the machine.
        ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(),
                                            QVariantMap{{QStringLiteral("disableBonjour"), 1}}).ok());
        AppController::Options options;
        options.replyTimeout = 1s;
        options.terminate = [this] { terminated = true; };
        options.workerJoinLimit = 60s;   // the tear-down's end is the workers' end
        controller = std::make_unique<AppController>(options);
        ASSERT_TRUE(TempRoot::waitUntil([this] { return controller->isConnected(); }, kPatience));
    }

    void TearDown() override
    {
        controller.reset();
        qunsetenv("MDWK_REMOTE_NAMES");
    }

    TempRoot root;
    bool terminated = false;
    std::unique_ptr<AppController> controller;
};

// The remote protocol as the consoles know it: every operation with its passing, one-way or
// two-way. Written out here from the protocol's own description, not taken from the agent's table.
const char *const kOneWay[] = {
    "postFinishedTask", "incrementRemoteProgress", "postErrorString:userInfo:", "postError:userInfo:",
    "postErrorString:", "postError:", "setErrorCallback:", "softwareUpdateManualInstall:",
    "installVellastoneSoftwareUpdate:settings:", "fetchSoftwareUpdateAvailableUpdateCount", "crashLogsSinceDate:delegate:",
    "authExecuteTask:bundleID:options:username:password:callback:callbackName:", "cancelMaintenanceRequest", "relaunch",
    "disconnect", "cancelProcessing", "fetchInitialConfiguration:", "setNetworkClientSettings:", "setMendwickSettings:",
    "mdwkPasswordProtect:settings:", "faultlensRemoveLogFilename:", "consolidateCrashLogs:",
    "faultlensSubmitCrashLog:comment:",
};
const char *const kTwoWay[] = {
    "systemSpecs", "computerIcon:", "computerIcon", "needsAdminAccess:", "vsAppTasks", "initialConfiguration",
    "chorewheelEnableTask:settings:", "chorewheelRemoveTask:settings:", "chorewheelEditTask:settings:",
    "chorewheelAddTask:settings:", "chorewheelTaskDictionary", "rigwardenTrashCaches:settings:",
    "listVellastoneSoftwareUpdates", "qmasterJobTerminate:", "qmasterJobResume:", "qmasterJobPause:", "qmasterJobs",
    "settlewiseUnlockSelected:", "settlewiseLockSelected:", "settlewiseTrashSelected:", "settlewiseRestoreLocalBackup:",
    "settlewiseRestoreRemoteBackup:", "settlewiseBackupData:", "settlewiseBackupSelected:", "settlewiseBackup:type:",
    "settlewiseBackups", "extendryNeedsAdminAccess:settings:", "extendryChangeAccess:settings:",
    "extendryEnablePlugin:settings:", "extendryUpdatePlugin:settings:", "extendryInstallPlugin:withData:",
    "extendryPluginData:", "extendryPluginList", "resetWayfoldPath:", "setWayfoldPath:forKey:", "setWayfoldPaths:",
    "wayfoldPaths", "logWithFilename:", "populateVSLogFilenames", "forceQuitApp:", "terminateApp:", "launchApp:",
    "mendwickAppInfo", "finalCutStudioAppInfo", "purgewrightRemoveApps:settings:", "tidyhandRunTasks:",
    "diffFinderSystemInfo", "fcsCrashLog:", "faultlensGetDefinition:", "authExecuteTask:bundleID:options:username:password:",
    "executeTask:bundleID:options:", "ping", "validateUsername:password:", "networkClientSettings", "mendwickSettings",
    "gatherLogs", "qmasterResetServices", "qmasterStopSharing", "qmasterStartSharing",
};

TEST_F(InProcessAgent, ServesTheProtocolAndNothingElseEachOperationInItsFrame)
{
    const RemoteObjectPtr served = controller->rootObject();
    QSet<QByteArray> known;
    using Table = std::pair<std::span<const char *const>, bool>;
    for (const auto &[list, oneWay] : {Table{kOneWay, true}, Table{kTwoWay, false}}) {
        for (const char *selector : list) {
            known.insert(selector);
            EXPECT_TRUE(served->respondsToSelector(selector)) << selector;
            EXPECT_EQ(served->isOneWay(selector), oneWay) << selector;
        }
    }
    for (const auto &operation : VSMDWKServerProtocol::operations())
        EXPECT_TRUE(known.contains(operation.selector)) << operation.selector << " is served but not in the protocol";
    // The Qmaster fan-out's worker body is internal: no console starts workers of a fan-out it
    // does not own.
    for (const char *internal : {"setObject:forPreferenceDictionaryKey:", "performErrorCallbackSelector:withObject:withObject:",
                                 "setupClient", "startService", "dealloc", "processQmasterClusterOnThread:"})
        EXPECT_FALSE(served->respondsToSelector(internal)) << internal;

    // An exception in an operation's body: T and L log it and answer none (NO for a flag);
    // without T or L it reaches the caller.
    for (const char *selector : {"chorewheelTaskDictionary", "needsAdminAccess:", "systemSpecs", "networkClientSettings"}) {
        controller->addOperation(selector, [](const QVariantList &) -> QVariant {
            throw NamedException(QStringLiteral("VSTestFailureException"), QStringLiteral("failing on purpose"));
        });
    }
    EXPECT_FALSE(served->invoke("chorewheelTaskDictionary", {}).isValid());
    EXPECT_EQ(served->invoke("needsAdminAccess:", {QStringList{QStringLiteral("/Library")}}), QVariant(false));
    for (const char *unframed : {"systemSpecs", "networkClientSettings"}) {
        try {
            served->invoke(unframed, {});
            ADD_FAILURE() << unframed << " answered";
        } catch (const NamedException &e) {
            EXPECT_EQ(e.name(), QStringLiteral("VSTestFailureException")) << unframed;
        }
    }

    // A cancel meant for an earlier run does not stop an operation that clears it first.
    served->invoke("cancelProcessing", {});
    served->invoke("ping", {});
    EXPECT_TRUE(controller->processingCancelled());
    served->invoke("initialConfiguration", {});
    EXPECT_FALSE(controller->processingCancelled());
}

/// This process's socket that listens on `port` (the in-process agent's), found among its
/// descriptors; -1 when there is none.
int listeningSocketOn(int port)
{
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const int fd = entry.toInt();
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int accepting = 0;
        socklen_t size = sizeof accepting;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
            || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting)
            continue;
        const quint16 bound = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port)
                                                            : ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        if (bound == port)
            return fd;
    }
    return -1;
}

/// A listening socket on `port` of every IPv4 address, as another program would take it.
class PortTaker
{
public:
    explicit PortTaker(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);   // past the cut connections' TIME_WAIT
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        m_taken = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(m_fd, 1) == 0;
    }
    ~PortTaker() { ::close(m_fd); }
    bool taken() const { return m_taken; }

private:
    int m_fd = -1;
    bool m_taken = false;
};

class ARemoteTimeOut : public InProcessAgent, public ::testing::WithParamInterface<bool /* port taken meanwhile */>
{
};

// The restart listens on the port the agent had, so the consoles find it where they knew it; when
// another program took that port meanwhile, it listens on a new one and logs why.
TEST_P(ARemoteTimeOut, InAnOperationRestartsTheServiceAfterFiveSecondsOnItsPort)
{
    const bool portTaken = GetParam();
    const int port = controller->listenPortNumber();
    // A waited delivery to the console's delegate, as the crash-log listing makes them.
    controller->addOperation("crashLogsSinceDate:delegate:", [](const QVariantList &a) {
        a.at(1).value<RemoteProxyPtr>()->call("faultlensAddLogs:hostName:", {QVariantList(), QStringLiteral("host.")});
        return QVariant();
    });
    RemoteObjectPtr delegate = RemoteObject::create(QStringLiteral("AppController"));
    delegate->add("faultlensAddLogs:hostName:", [](const QVariantList &) {
        QThread::sleep(3);   // longer than the agent waits for an answer
        return QVariant();
    });
    auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(port), TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok()) << console.errorText().toStdString();
    console.value()->rootProxy()->send("crashLogsSinceDate:delegate:", {QVariant(), QVariant::fromValue(delegate)});

    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller->statusString() == QLatin1String("Reconnecting in 5 seconds..."); }))
        << controller->statusString().toStdString();
    const auto waitingSince = std::chrono::steady_clock::now();
    EXPECT_FALSE(controller->isConnected());
    std::optional<PortTaker> taker;
    if (portTaken) {
        // Once the old socket is closed (on a loaded machine the stop may outlast its time limit
        // and close it after the pause began). Should the port be another program's by then,
        // it is taken meanwhile all the same.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return listeningSocketOn(port) < 0; }));
        taker.emplace(port);
    }
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return controller->isConnected() && controller->statusString().startsWith(QLatin1String("Listening on port "));
    }, kPatience)) << controller->statusString().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - waitingSince, 4500ms);
    const int restartedOn = controller->listenPortNumber();
    EXPECT_EQ(controller->statusString(), QStringLiteral("Listening on port %1").arg(restartedOn));
    auto again = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(restartedOn), TestKeys::connectionOptions());
    ASSERT_TRUE(again.ok()) << again.errorText().toStdString();
    EXPECT_FALSE(again.value()->rootProxy()->call("ping").isValid());

    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_TRUE(log.contains(QLatin1String("Exception in -[AppController crashLogsSinceDate:delegate:]. NSPortTimeoutException")));
    // Where the consoles knew it, unless a program took that port during the pause: the test's
    // own, or any other (the machine's outgoing connections draw from the same range); then the
    // agent says so and moves.
    const bool moved = log.contains(QStringLiteral("Unable to listen on port %1 again - ").arg(port));
    EXPECT_EQ(restartedOn != port, moved);
    if (taker && taker->taken())
        EXPECT_TRUE(moved);
    EXPECT_FALSE(terminated);
}

INSTANTIATE_TEST_SUITE_P(Port, ARemoteTimeOut, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "TakenMeanwhile" : "Free"; });

// Records the restarts the time-out rule asks of the service.
struct RestartRecorder final : ServiceRestarts
{
    void reconnectWithTimeInterval(double seconds) override { asked.push_back(seconds); }
    std::vector<double> asked;
};

// The one place where what a step throws becomes a value: which exceptions restart the service,
// and that nothing restarts once the agent quits or its context has shut down.
TEST(TheTimeOutRule, TurnsWhatAStepThrowsIntoAValueAndRestartsOnlyAfterARemoteTimeOut)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("MDWKNetClient"));
    using OnTimeOut = TimeOutRule::OnTimeOut;
    const auto timeOut = [] { throw NamedException(ExceptionName::portTimeout, QStringLiteral("no answer")); };
    struct Case
    {
        const char *name;
        std::function<void()> body;
        OnTimeOut rule;
        bool ranThrough;
        bool restarts;
    };
    const Case cases[] = {
        {"ran through", [] {}, OnTimeOut::Restart, true, false},
        {"remote time-out", timeOut, OnTimeOut::Restart, false, true},
        {"remote time-out, logged only", timeOut, OnTimeOut::LogOnly, false, false},
        {"connection lost", [] { throw NamedException(ExceptionName::connectionLost, QStringLiteral("gone")); },
         OnTimeOut::Restart, false, false},
        {"no standard exception", [] { throw 7; }, OnTimeOut::Restart, false, false},
    };
    QObject owner;
    const auto channel = MainThreadChannel::create(&owner);
    const auto context = std::make_shared<AgentContext>(AgentContext::Options{}, channel, &owner);
    const auto restarts = std::make_shared<RestartRecorder>();
    context->attachServiceRestarts(restarts);
    for (const Case &c : cases) {
        restarts->asked.clear();
        EXPECT_EQ(context->run("-[Test step]", c.body, c.rule), c.ranThrough) << c.name;
        EXPECT_EQ(restarts->asked, c.restarts ? std::vector<double>{5.0} : std::vector<double>{}) << c.name;
    }
    EXPECT_EQ(context->guarded("-[Test value]", [] { return 3; }, -1), 3);
    EXPECT_EQ(context->guarded("-[Test value]", []() -> int { throw NamedException(ExceptionName::generic, QString()); }, -1),
              -1);

    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_TRUE(log.contains(QLatin1String("Exception in -[Test step]. NSPortTimeoutException - no answer")));

    // Once quitting, and after the shut-down, a time-out restarts nothing.
    restarts->asked.clear();
    ASSERT_TRUE(context->beginQuitting());
    EXPECT_FALSE(context->run("-[Test step]", timeOut));
    const auto other = std::make_shared<AgentContext>(AgentContext::Options{}, channel, &owner);
    other->attachServiceRestarts(restarts);
    EXPECT_TRUE(other->shutDown(1s));
    EXPECT_FALSE(other->run("-[Test step]", timeOut));
    EXPECT_TRUE(restarts->asked.empty());
    EXPECT_TRUE(context->shutDown(1s));
}

/// The names of this process's threads that belong to an agent: its own ("agent-...") and the
/// serving pool's ("remote-serve").
QStringList agentThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name = QString::fromUtf8(TempRoot::readFile(tasks.filePath(task + QStringLiteral("/comm")))).trimmed();
        if (name.startsWith(QLatin1String("agent-")) || name == QLatin1String("remote-serve"))
            names << name;
    }
    return names;
}

TEST_F(InProcessAgent, GoesAwayWhileCallsAreInFlight)
{
    // A request in its body on the serving thread, one queued behind it on the same connection,
    // and a local program's report on its way.
    std::atomic<int> entered{0};
    std::atomic<RemoteConnection *> watched{nullptr};
    controller->addOperation("tidyhandRunTasks:", [&entered, &watched](const QVariantList &) {
        ++entered;
        // Still in its body when the agent goes: it returns only once the console has seen its
        // connection end, so its answer cannot go out first however slow the machine is.
        TempRoot::waitUntil([&watched] { return !watched.load()->isValid(); }, kPatience);
        return QVariant();
    });
    auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(controller->listenPortNumber()),
                                               TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok());
    watched = console.value().get();
    std::unique_ptr<RemoteConnection> local;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        auto connected = RemoteConnection::connectToLocal(VSMDWKServerProtocol::localCallbackName(::geteuid()));
        if (connected)
            local = std::move(connected).value();
        return local != nullptr;
    }, kPatience));

    const RemoteProxyPtr agent = console.value()->rootProxy();
    std::optional<Result<QVariant>> outcomes[2];
    std::thread callers[2];
    for (int i = 0; i < 2; ++i)
        callers[i] = std::thread([&, i] { outcomes[i] = agent->tryCall("tidyhandRunTasks:", {QStringList()}); });
    local->rootProxy()->send("postErrorString:", {QStringLiteral("late")});
    while (entered == 0)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);   // the second call is queued behind the first by now
    controller.reset();
    for (std::thread &caller : callers)
        caller.join();

    // Each call learns that the connection ended: the one in its body and the one never served.
    for (const auto &outcome : outcomes) {
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(remoteFailureOf(outcome->failure()), RemoteFailure::ConnectionLost) << outcome->errorText().toStdString();
    }
    EXPECT_EQ(entered, 1);
    // The agent's own threads are joined; the serving pool's end as soon as they see its last
    // connection go.
    EXPECT_TRUE(TempRoot::waitUntil([] { return agentThreads().isEmpty(); })) << agentThreads().join(u' ').toStdString();
    EXPECT_FALSE(terminated);
}

// A listening socket that fails is noticed: the service stops and starts again after 10 s.
TEST_F(InProcessAgent, AListeningSocketThatFailsRestartsTheServiceAfterTenSeconds)
{
    const int port = controller->listenPortNumber();
    const int listening = listeningSocketOn(port);   // the agent's
    ASSERT_GE(listening, 0);
    // Every status the agent goes through, as it tells them on the bus: none is missed, however
    // long any of them lasts.
    QStringList statuses;
    const auto observed = DistributedNotifications::observe(ClientNotification::statusUpdate, nullptr,
                                                            [&](const QString &, const QVariantMap &info) {
                                                                statuses << info.value(QStringLiteral("status")).toString();
                                                            });
    ASSERT_TRUE(observed.ok()) << observed.errorText().toStdString();
    ASSERT_EQ(::shutdown(listening, SHUT_RDWR), 0);

    const QString waiting = QStringLiteral("Reconnecting in 10 seconds...");
    auto listeningAgain = [&] {
        const qsizetype paused = statuses.indexOf(waiting);
        return paused >= 0 && std::any_of(statuses.cbegin() + paused, statuses.cend(), [](const QString &status) {
                   return status.startsWith(QLatin1String("Listening on port "));
               });
    };
    ASSERT_TRUE(TempRoot::waitUntil(listeningAgain, 120s)) << statuses.join(u'|').toStdString();
    DistributedNotifications::removeObserver(observed.value());
    // The agent tells its status before it counts itself connected.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return controller->isConnected(); }));
    // Down from the failure to the pause's end.
    for (const QString &status : statuses.mid(0, statuses.indexOf(waiting)))
        EXPECT_FALSE(status.startsWith(QLatin1String("Listening on "))) << statuses.join(u'|').toStdString();
    auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(controller->listenPortNumber()),
                                                 TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok()) << console.errorText().toStdString();
    EXPECT_FALSE(console.value()->rootProxy()->call("ping").isValid());

    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_TRUE(log.contains(QLatin1String(" - Connection died. Cleaning up...\n")));
    // Where the consoles knew it, unless another program took that port during the pause (the
    // machine's outgoing connections draw from the same range): then the agent says so and moves.
    if (controller->listenPortNumber() != port) {
        EXPECT_TRUE(log.contains(QStringLiteral("Unable to listen on port %1 again - ").arg(port))) << log.toStdString();
    }
    EXPECT_FALSE(terminated);
}

// The menu-bar pictures: the client bundle's own files where it has them, else a drawn spanner, so
// that every state of the item has a picture; none is made before one is asked for.
// Each user's agent has a local callback name of its own: a process of the plain test user holds
// that user's name beside this agent's (once both agents collided on one name), and a program of
// root reaches each only when it means it.
TEST_F(InProcessAgent, EachUsersAgentHasALocalCallbackNameOfItsOwn)
{
    REQUIRE_TEST_USERS(users);
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test runs a process as another user";
    const passwd *plain = ::getpwnam(users->plain.toLocal8Bit().constData());
    ASSERT_NE(plain, nullptr);
    const QString ours = VSMDWKServerProtocol::localCallbackName(::geteuid());
    const QString theirs = VSMDWKServerProtocol::localCallbackName(plain->pw_uid);
    ASSERT_NE(ours, theirs);
    PeerProcess plainAgent({QStringLiteral("serve-local"), theirs}, PeerProcess::User{plain->pw_uid, plain->pw_gid});
    EXPECT_EQ(plainAgent.answer(), QByteArray("ready"));

    std::unique_ptr<RemoteConnection> local;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        auto connected = RemoteConnection::connectToLocal(ours);
        if (connected)
            local = std::move(connected).value();
        return local != nullptr;
    }));
    EXPECT_TRUE(local->rootProxy()->respondsToSelector("postErrorString:"));
    const auto refused = RemoteConnection::connectToLocal(theirs);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().code, EACCES);
    RemoteConnection::Options toPlain;
    toPlain.localServerUser = plain->pw_uid;
    EXPECT_TRUE(RemoteConnection::connectToLocal(theirs, toPlain).ok());
    EXPECT_EQ(plainAgent.stop(), 0);
}

TEST_F(InProcessAgent, MenuBarPicturesComeFromTheBundleElseAreDrawn)
{
    EXPECT_TRUE(controller->icons().iconDict().isEmpty()) << "pictures made before any was asked for";
    const QStringList states{QStringLiteral("normal"), QStringLiteral("highlight"), QStringLiteral("maintenance"),
                             QStringLiteral("disconnected")};
    QMap<QString, TrayPixmap> drawn;
    for (const QString &state : states) {
        drawn[state] = controller->icons().cachedImage(state);
        EXPECT_EQ(drawn[state].argb.size(), qsizetype(drawn[state].width) * drawn[state].height * 4) << state.toStdString();
        EXPECT_FALSE(drawn[state].isNull()) << state.toStdString();
    }
    EXPECT_NE(drawn[QStringLiteral("normal")], drawn[QStringLiteral("maintenance")]);

    QImage own(18, 18, QImage::Format_ARGB32);
    own.fill(Qt::red);
    const QString resources = QFileInfo(root.localRoot()).absoluteFilePath()
                              + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/Resources/");
    ASSERT_TRUE(QDir().mkpath(resources));
    ASSERT_TRUE(own.save(resources + QStringLiteral("spanner-maintenance-18.png")));
    QFile damaged(resources + QStringLiteral("spanner-18.png"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("no picture");
    damaged.close();
    QImage huge(300, 300, QImage::Format_ARGB32);   // no menu-bar picture is that large
    huge.fill(Qt::blue);
    ASSERT_TRUE(huge.save(resources + QStringLiteral("spanner-highlight-18.png")));

    controller->icons().clearIconCache();
    const TrayPixmap maintenance = controller->icons().cachedImage(QStringLiteral("maintenance"));
    ASSERT_EQ(QSize(maintenance.width, maintenance.height), QSize(18, 18));
    // Every pixel opaque red, alpha first in network order.
    EXPECT_EQ(maintenance.argb, QByteArray("\xff\xff\x00\x00", 4).repeated(18 * 18));
    EXPECT_EQ(controller->icons().cachedImage(QStringLiteral("normal")), drawn[QStringLiteral("normal")]);
    EXPECT_EQ(controller->icons().cachedImage(QStringLiteral("highlight")), drawn[QStringLiteral("highlight")]);
}

} // namespace
