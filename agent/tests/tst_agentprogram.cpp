// The agent program itself, started as a real process against a temporary machine (home, local
// root with the client bundle, a folder of connection names), with the test services: the
// session bus, Avahi in the test network namespace, the test users.
#include "agentidentity.h"
#include "appcontroller.h"
#include "buildversion.h"
#include "childprocess.h"
#include "clientpaths.h"
#include "consoleprobe.h"
#include "distributednotifications.h"
#include "errorobject.h"
#include "nameregistry.h"
#include "probeprocess.h"
#include "processes.h"
#include "propertylist.h"
#include "reachablefolder.h"
#include "reservedport.h"
#include "rawpeer.h"
#include "remotemessage.h"
#include "remoteconnection.h"
#include "standinbundle.h"
#include "systemfacts.h"
#include "temproot.h"
#include "testkeys.h"
#include "testusers.h"
#include "vslocalpaths.h"
#include "vsmdwkserverprotocol.h"
#include "vsnetservice.h"
#include "vsnetservicebrowser.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QtEndian>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kAgent = QStringLiteral(AGENT_PROGRAM);
const QString kStatusUpdate = QStringLiteral("VSMDWKClientStatusUpdate");

class AgentProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("MDWK_SESSION_BUS"))
            GTEST_SKIP() << "no session bus: run under scripts/services (scripts/services.d/30-session-keyring.sh)";
        names = root.path() + QStringLiteral("/names");
        QDir().mkpath(names);
        writeBundle(false);
        writePreferences({{QStringLiteral("disableBonjour"), 1}});
        auto observed = DistributedNotifications::observe(kStatusUpdate, nullptr, [this](const QString &, const QVariantMap &info) {
            statuses << info.value(QStringLiteral("status")).toString();
        });
        ASSERT_TRUE(observed.ok()) << observed.errorText().toStdString();
        statusObserver = observed.value();
    }

    void TearDown() override
    {
        if (statusObserver)
            DistributedNotifications::removeObserver(statusObserver);
        // An agent that is no child of the test (a relaunched one) must not outlive it.
        const QList<RunningProcess> leftovers = Processes::findByPath(kAgent, ::geteuid());
        Processes::quit(leftovers);
        if (!TempRoot::waitUntil([] { return Processes::findByPath(kAgent, ::geteuid()).isEmpty(); }, 10s))
            Processes::forceQuit(Processes::findByPath(kAgent, ::geteuid()));
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.size() << " agent(s) left running";
    }

    QString bundle() const
    {
        return root.localRoot() + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane");
    }
    QString bundledExecutable() const { return bundle() + QStringLiteral("/Contents/MacOS/MDWKNetClient"); }

    /// The client bundle with its information file; the executable links to the built agent,
    /// or is a copy (with the root helper beside it) for the installation step.
    void writeBundle(bool copies)
    {
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vellastone.MDWKNetClient")},
                               {QStringLiteral("CFBundleExecutable"), QStringLiteral("MDWKNetClient")},
                               {QStringLiteral("CFBundleVersion"), QStringLiteral("1234")},
                               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")},
                               {QStringLiteral("VSMinAdminVersion"), QStringLiteral("100")}};
        ASSERT_TRUE(PropertyList::writeFile(bundle() + QStringLiteral("/Contents/Info.plist"), info).ok());
        QDir().mkpath(QFileInfo(bundledExecutable()).path());
        QFile::remove(bundledExecutable());
        if (!copies) {
            ASSERT_TRUE(QFile::link(kAgent, bundledExecutable()));
            return;
        }
        const QString helper = QFileInfo(kAgent).path() + QStringLiteral("/mdwk-authhelper");
        ASSERT_TRUE(QFile::copy(kAgent, bundledExecutable()));
        ASSERT_TRUE(QFile::copy(helper, QFileInfo(bundledExecutable()).path() + QStringLiteral("/mdwk-authhelper")));
    }

    void writePreferences(const QVariantMap &preferences)
    {
        ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(), preferences).ok());
    }

    std::unique_ptr<ProbeProcess> startAgent(const QStringList &arguments = {}, QMap<QString, QString> environment = {})
    {
        environment.insert(QStringLiteral("MDWK_REMOTE_NAMES"), names);
        auto agent = std::make_unique<ProbeProcess>(kAgent, arguments, environment);
        EXPECT_TRUE(agent->started());
        return agent;
    }

    /// The port of the agent's "Listening on ..." status; 0 when it did not come.
    static int listeningPort(ProbeProcess &agent)
    {
        const QString line = agent.waitForLine(QStringLiteral("Listening on "), kPatience);
        const auto match = QRegularExpression(QStringLiteral("(\\d+)$")).match(line);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }

    static std::unique_ptr<RemoteConnection> connectConsole(int port, const QString &host = QStringLiteral("127.0.0.1"))
    {
        auto connected = RemoteConnection::connectTo(host, quint16(port), TestKeys::connectionOptions());
        EXPECT_TRUE(connected.ok()) << connected.errorText().toStdString();
        return connected ? std::move(connected).value() : nullptr;
    }

    /// Registers the console's back-channel object; the ping after it is served after it.
    static void registerCallback(RemoteConnection &console, const ConsoleProbe &probe)
    {
        console.rootProxy()->send("setErrorCallback:", {probe.byReference()});
        console.rootProxy()->call("ping");
    }

    static std::unique_ptr<RemoteConnection> connectLocalCallback()
    {
        std::unique_ptr<RemoteConnection> local;
        TempRoot::waitUntil([&] {
            auto connected = RemoteConnection::connectToLocal(VSMDWKServerProtocol::localCallbackName(::geteuid()));
            if (connected)
                local = std::move(connected).value();
            return local != nullptr;
        }, kPatience);
        return local;
    }

    static void post(const QString &name, const QVariantMap &userInfo = {})
    {
        ASSERT_TRUE(DistributedNotifications::post(name, userInfo).ok());
    }

    /// Asks the agent for its status and waits for the answer: notifications reach the agent's
    /// main thread in order, so every notice posted before has been handled. The bus delivers
    /// in the order it received, so once a marker of our own is back, every status the agent
    /// posted earlier has arrived and is not taken for the answer.
    void statusRoundTrip()
    {
        bool marked = false;
        auto marker = DistributedNotifications::observe(QStringLiteral("MDWKTestMarker"), nullptr,
                                                        [&marked](const QString &, const QVariantMap &) { marked = true; });
        ASSERT_TRUE(marker.ok());
        post(QStringLiteral("MDWKTestMarker"));
        const bool drained = TempRoot::waitUntil([&marked] { return marked; });
        DistributedNotifications::removeObserver(marker.value());
        ASSERT_TRUE(drained);
        statuses.clear();
        post(QStringLiteral("VSMDWKClientCurrentStatus"));
        ASSERT_TRUE(TempRoot::waitUntil([this] { return !statuses.isEmpty(); }));
    }

    /// The port of the last "Listening on port ..." status that came after the status `after`
    /// (empty: any), waiting for one at most `limit`; 0 when none came.
    int portAnnouncedAfter(const QString &after, std::chrono::milliseconds limit)
    {
        int port = 0;
        TempRoot::waitUntil([&] {
            const qsizetype marker = after.isEmpty() ? -1 : statuses.indexOf(after);
            if (!after.isEmpty() && marker < 0)
                return false;
            for (qsizetype i = marker + 1; i < statuses.size(); ++i) {
                if (statuses.at(i).startsWith(QLatin1String("Listening on port ")))
                    port = statuses.at(i).section(u' ', -1).toInt();
            }
            return port != 0;
        }, limit);
        return port;
    }

    QString logText() const
    {
        const QString library = ::geteuid() == 0 ? root.localRoot() : root.home();
        return QString::fromUtf8(TempRoot::readFile(library + QStringLiteral("/Library/Logs/Vellastone/MDWKNetClient.1.log")));
    }

    TempRoot root;
    QString names;
    QStringList statuses;
    DistributedNotifications::ObserverId statusObserver = 0;
    const QString host = AgentIdentity::hostName();
};

TEST_F(AgentProgram, GivesAConsoleItsConfiguration)
{
    auto agent = startAgent();
    const int port = listeningPort(*agent);
    ASSERT_GT(port, 0) << agent->output().toStdString();
    auto console = connectConsole(port);
    ASSERT_TRUE(console);
    const RemoteProxyPtr agentProxy = console->rootProxy();
    EXPECT_FALSE(agentProxy->call("ping").isValid());

    // No tool of the suite is installed: no suite version.
    EXPECT_EQ(agentProxy->call("initialConfiguration").toMap(),
              (QVariantMap{{QStringLiteral("version"), QStringLiteral("1234")},
                           {QStringLiteral("versionString"), QStringLiteral("1.2.3")},
                           {QStringLiteral("minAdminVersion"), QStringLiteral("100")},
                           {QStringLiteral("maintenanceRequested"), false}}));

    ConsoleProbe service({"processConfiguration:"}, QStringLiteral("VSService"));
    agentProxy->send("fetchInitialConfiguration:", {service.byReference()});
    const QVariantMap full = service.waitFor("processConfiguration:").arguments.value(0).toMap();
    EXPECT_EQ(full.value(QStringLiteral("preferredHostName")).toString(), host);
    EXPECT_EQ(full.value(QStringLiteral("hostNames")).toStringList(), SystemFacts::hostNames());
    EXPECT_EQ(full.value(QStringLiteral("version")).toString(), QStringLiteral("1234"));
    EXPECT_FALSE(full.contains(QStringLiteral("selfCrashLog")));
    EXPECT_FALSE(full.contains(QStringLiteral("availableUpdateCount")));

    // The information file has no "lastRunVersion", so the start recorded the version.
    const auto preferences = PropertyList::readDictionary(ClientPaths::preferencesPath());
    ASSERT_TRUE(preferences.ok());
    EXPECT_EQ(preferences->value(QStringLiteral("lastRunVersion")).toString(), QStringLiteral("1234"));

    // The pane asks for the status.
    statusRoundTrip();
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Listening on port %1").arg(port)});

    // The log it started names the build's version in its header.
    const QStringList header = logText().split(u'\n').mid(0, 4);
    EXPECT_TRUE(header.value(0).startsWith(QStringLiteral("Log started: "))) << header.join(u'\n').toStdString();
    EXPECT_EQ(header.value(1), QStringLiteral("Version: ") + QLatin1String(BuildVersion::bundleVersion));
}

/// The resident size of process `pid` in KiB (VmRSS), 0 when unknown.
qint64 residentKiB(qint64 pid)
{
    const QByteArray status = TempRoot::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A frame from a console that is small on the wire but would decode to a great deal: the agent
// refuses it and closes that connection only, and its memory stays within a bound.
TEST_F(AgentProgram, AMessageThatWouldDecodeHugeEndsOnlyItsConnection)
{
    auto agent = startAgent();
    const int port = listeningPort(*agent);
    ASSERT_GT(port, 0) << agent->output().toStdString();
    auto healthy = connectConsole(port);
    ASSERT_TRUE(healthy);
    ASSERT_FALSE(healthy->rootProxy()->call("ping").isValid());

    // A reply ("830201") whose value is a container of `count` items of `item`'s bytes each, in
    // its frame: the length, no data beside the CBOR, the CBOR.
    auto frame = [](const char *head, quint32 count, const QByteArray &item) -> QByteArray {
        QByteArray cbor = QByteArray::fromHex("830201") + QByteArray::fromHex(head);
        for (int shift = 24; shift >= 0; shift -= 8)
            cbor += char((count >> shift) & 0xff);
        cbor += item.repeated(count);
        QByteArray bytes(8, '\0');
        qToBigEndian(quint32(cbor.size() + 4), bytes.data());
        return bytes + cbor;
    };
    const QByteArray greeting = RemoteMessage::hello(1 << 20).encode().value();
    const struct { const char *name; QByteArray bytes; } cases[] = {
        {"a list of 16 Mi nulls", frame("9a", 16u << 20, QByteArray::fromHex("f6"))},
        {"a dictionary of 8 Mi empty keys", frame("ba", 8u << 20, QByteArray::fromHex("60f6"))},
    };
    const qint64 before = residentKiB(agent->pid());
    ASSERT_GT(before, 0);
    for (const auto &c : cases) {
        RawPeer peer{quint16(port)};
        ASSERT_TRUE(peer.handshaken()) << c.name;
        peer.write(greeting + c.bytes);
        EXPECT_TRUE(peer.closedByServer(60s)) << c.name;
        EXPECT_FALSE(healthy->rootProxy()->call("ping").isValid()) << c.name;
    }
    // Unbounded, each would have taken several hundred MiB; the sanitiser's own share is in the bound.
    const qint64 grown = residentKiB(agent->pid()) - before;
    EXPECT_LT(grown, 256 * 1024) << grown << " KiB more";
    EXPECT_TRUE(healthy->isValid());
}

TEST_F(AgentProgram, OnlyTheFirstConsoleLearnsOfACrashOfThePreviousRun)
{
    // The previous run started and never stopped cleanly, and left its crash log.
    writePreferences({{QStringLiteral("disableBonjour"), 1},
                      {QStringLiteral("launch"), QDateTime::currentDateTimeUtc().addSecs(-60)}});
    const QString crashLog = root.writeFile(QStringLiteral("home/Library/Logs/CrashReporter/MDWKNetClient_2026-01-01-120000_studio.crash"),
                                            "Exception Type: SIGSEGV\n");
    auto agent = startAgent();
    const int port = listeningPort(*agent);
    ASSERT_GT(port, 0);

    QList<QVariantMap> configurations;
    for (int console = 0; console < 2; ++console) {
        auto connection = connectConsole(port);
        ASSERT_TRUE(connection);
        ConsoleProbe service({"processConfiguration:"}, QStringLiteral("VSService"));
        connection->rootProxy()->send("fetchInitialConfiguration:", {service.byReference()});
        configurations << service.waitFor("processConfiguration:").arguments.value(0).toMap();
    }
    EXPECT_EQ(configurations.at(0).value(QStringLiteral("selfCrashLog")).toString(), crashLog);
    EXPECT_FALSE(configurations.at(1).contains(QStringLiteral("selfCrashLog")));
    EXPECT_EQ(configurations.at(1).value(QStringLiteral("version")).toString(), QStringLiteral("1234"));
}

TEST_F(AgentProgram, TheToolsNoticesReachTheRegisteredConsole)
{
    auto agent = startAgent();
    auto console = connectConsole(listeningPort(*agent));
    ASSERT_TRUE(console);
    ConsoleProbe callback;
    registerCallback(*console, callback);

    post(QStringLiteral("VSMDWKTaskFinished"));
    EXPECT_EQ(callback.waitFor("updateConfig:").arguments, QVariantList{host});

    // The code wins over the text; a text alone becomes a text report.
    post(QStringLiteral("VSMDWKTaskError"), {{QStringLiteral("errorCode"), 5}, {QStringLiteral("errorString"), QStringLiteral("ignored")}});
    const QVariantList coded = callback.waitFor("addErrorToQueue:userInfo:").arguments;
    ASSERT_EQ(coded.size(), 2);
    const auto error = ErrorObject::fromVariant(coded.at(0));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("mdwkDomain"));
    EXPECT_EQ(error->code, 5);
    EXPECT_TRUE(error->userInfo.isEmpty());
    EXPECT_EQ(coded.at(1).toMap(), (QVariantMap{{QStringLiteral("hostname"), host}}));

    post(QStringLiteral("VSMDWKTaskError"), {{QStringLiteral("errorString"), QStringLiteral("Tool failed")}});
    EXPECT_EQ(callback.waitFor("addStringToQueue:userInfo:").arguments,
              (QVariantList{QStringLiteral("Tool failed"), QVariantMap{{QStringLiteral("hostname"), host}}}));

    // Nothing had armed the finished flag: no taskFinished came before this progress step.
    post(QStringLiteral("VSMDWKTaskProgressIncrement"));
    EXPECT_FALSE(callback.waitFor("incrementProgress").selector.isEmpty());
    EXPECT_EQ(callback.count("taskFinished"), 0);
}

TEST_F(AgentProgram, LocalProgramsReportThroughTheAgent)
{
    auto agent = startAgent();
    auto console = connectConsole(listeningPort(*agent));
    ASSERT_TRUE(console);
    ConsoleProbe callback;
    registerCallback(*console, callback);
    auto local = connectLocalCallback();
    ASSERT_TRUE(local);

    local->rootProxy()->send("postErrorString:", {QStringLiteral("Disk full")});
    EXPECT_EQ(callback.waitFor("addStringToQueue:hostname:").arguments, (QVariantList{QStringLiteral("Disk full"), host}));

    const QVariant error = ErrorObject::mdwk(1003, QStringLiteral("com.vellastone.Chorewheel")).toVariant();
    local->rootProxy()->send("postError:userInfo:", {error, QVariantMap{{QStringLiteral("appName"), QStringLiteral("Motion")}}});
    EXPECT_EQ(callback.waitFor("addErrorToQueue:userInfo:").arguments,
              (QVariantList{error, QVariantMap{{QStringLiteral("appName"), QStringLiteral("Motion")}, {QStringLiteral("hostname"), host}}}));
}

enum class QuitBy { RemoteDisconnect, LocalProgram, PaneNotice };

class AgentQuits : public AgentProgram, public ::testing::WithParamInterface<QuitBy>
{
};

TEST_P(AgentQuits, TellsEveryConsoleAndEndsWithStatusZero)
{
    // The start-up's cluster listing is still under way when the quit comes (its tool takes
    // 2 s and prints nothing): what it logs when it ends must come before the quit's last line.
    StandInBundle qmaster(root.path() + QStringLiteral("/Qmaster"), QStringLiteral("com.apple.qmaster"));
    const QString preferencesTool = QStringLiteral("Contents/Tools/qmasterprefs");
    qmaster.addExecutable(preferencesTool);
    qmaster.answerAt(preferencesTool, {QStringLiteral("-list")}, StandInBundle::Response().waiting(2));
    auto agent = startAgent({}, {{QStringLiteral("MDWK_TOOLS_DIR"), qmaster.path() + QStringLiteral("/Contents/Tools")}});
    auto console = connectConsole(listeningPort(*agent));
    ASSERT_TRUE(console);
    ConsoleProbe callback;
    registerCallback(*console, callback);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !qmaster.invocationsOf(preferencesTool).isEmpty(); }, kPatience));

    switch (GetParam()) {
    case QuitBy::RemoteDisconnect:
        console->rootProxy()->send("disconnect");
        break;
    case QuitBy::LocalProgram: {
        auto local = connectLocalCallback();
        ASSERT_TRUE(local);
        local->rootProxy()->send("postDisconnect");
        break;
    }
    case QuitBy::PaneNotice:
        // A starting agent's notice names itself: the agent it names stays.
        post(QStringLiteral("VSMDWKClientDisconnect"), {{QStringLiteral("excluded_pid"), agent->pid()}});
        statusRoundTrip();
        TempRoot::processEventsFor(1s);   // time for a quit that should not happen
        EXPECT_EQ(callback.count("willDisconnect:"), 0);
        EXPECT_FALSE(console->rootProxy()->call("ping").isValid());
        // The pane's notice has no user info: every agent quits.
        post(QStringLiteral("VSMDWKClientDisconnect"));
        break;
    }
    EXPECT_EQ(callback.waitFor("willDisconnect:").arguments, QVariantList{host});
    EXPECT_EQ(agent->waitForExit(20s), 0);
    EXPECT_TRUE(agent->output().contains(QLatin1String("\nDisconnected\n"))) << agent->output().toStdString();
    const QString log = logText();
    EXPECT_TRUE(log.contains(QLatin1String(" - Unable to load Qmaster preferences\n"))) << log.toStdString();
    EXPECT_TRUE(log.endsWith(QLatin1String(" - Client will quit.\n"))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, AgentQuits,
                         ::testing::Values(QuitBy::RemoteDisconnect, QuitBy::LocalProgram, QuitBy::PaneNotice),
                         [](const auto &info) {
                             switch (info.param) {
                             case QuitBy::RemoteDisconnect: return std::string("RemoteDisconnect");
                             case QuitBy::LocalProgram: return std::string("LocalProgram");
                             case QuitBy::PaneNotice: return std::string("PaneNotice");
                             }
                             return std::string();
                         });

TEST_F(AgentProgram, ASecondAgentMakesTheFirstQuit)
{
    auto first = startAgent();
    ASSERT_GT(listeningPort(*first), 0);
    auto second = startAgent();
    EXPECT_EQ(first->waitForExit(20s), 0);
    auto console = connectConsole(listeningPort(*second));
    ASSERT_TRUE(console);
    EXPECT_FALSE(console->rootProxy()->call("ping").isValid());
}

TEST_F(AgentProgram, RelaunchHandsOverToAFreshAgent)
{
    auto agent = startAgent();
    auto console = connectConsole(listeningPort(*agent));
    ASSERT_TRUE(console);
    console->rootProxy()->send("relaunch");
    EXPECT_EQ(agent->waitForExit(20s), 0);
    const QString said = agent->output();
    EXPECT_TRUE(said.contains(QLatin1String("\nRelaunching...\n")));
    EXPECT_FALSE(said.contains(QLatin1String("Disconnect"))) << said.toStdString();

    // The successor waits 5 s, then starts as any agent does; its statuses follow the last one
    // of the agent it replaces.
    const int successorPort = portAnnouncedAfter(QStringLiteral("Relaunching..."), kPatience);
    ASSERT_GT(successorPort, 0) << statuses.join(u'|').toStdString();
    const QList<RunningProcess> successors = Processes::findByPath(kAgent, ::geteuid());
    EXPECT_EQ(successors.size(), 1);
    auto next = connectConsole(successorPort);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->rootProxy()->call("ping").isValid());

    post(QStringLiteral("VSMDWKClientDisconnect"));
    EXPECT_TRUE(TempRoot::waitUntil([] { return Processes::findByPath(kAgent, ::geteuid()).isEmpty(); }, kPatience));
}

// The relaunch that the local notice asks for hands over to the service manager, and systemctl
// waits for the manager's answer (up to its time-out). The agent's main thread answers its
// notices meanwhile. The agent runs in a control group named as one of our jobs' units (so it
// asks the manager), and the user manager is a socket that takes systemctl's connection and
// answers nothing until the test has seen the main thread answer.
TEST_F(AgentProgram, ARelaunchByTheLocalNoticeLeavesTheMainThreadAnswering)
{
    // A control-group hierarchy of the test's own (the unified one, without controllers).
    const QString hierarchy = root.path() + QStringLiteral("/cgroup");
    QDir().mkpath(hierarchy);
    if (::mount("none", QFile::encodeName(hierarchy).constData(), "cgroup2", 0, nullptr) != 0)
        GTEST_SKIP() << "no control-group hierarchy can be mounted here (needs root): " << std::strerror(errno);
    const QString outer = hierarchy + QStringLiteral("/mdwk-test-%1").arg(::getpid());
    const QString group = outer + QStringLiteral("/mdwk-job-relaunch-test.service");
    struct Unmount
    {
        QString hierarchy, outer, group;
        ~Unmount()
        {
            TempRoot::waitUntil(
                [this] { return ::rmdir(QFile::encodeName(group).constData()) == 0 || errno == ENOENT; }, kPatience);
            ::rmdir(QFile::encodeName(outer).constData());
            ::umount2(QFile::encodeName(hierarchy).constData(), MNT_DETACH);
        }
    } unmount{hierarchy, outer, group};
    ASSERT_TRUE(QDir().mkpath(group));

    // The user manager's private socket: it takes connections and never answers.
    const QString runtime = root.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/systemd")));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const int manager = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(manager, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(runtime + QStringLiteral("/systemd/private"));
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(manager, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(manager, 4), 0);
    int held = -1;
    struct Close
    {
        const int &manager, &held;
        ~Close()
        {
            if (held >= 0)
                ::close(held);
            ::close(manager);
        }
    } close{manager, held};

    auto agent = std::make_unique<ProbeProcess>(
        kAgent, QStringList(),
        QMap<QString, QString>{{QStringLiteral("MDWK_REMOTE_NAMES"), names}, {QStringLiteral("XDG_RUNTIME_DIR"), runtime}});
    ASSERT_GT(listeningPort(*agent), 0);
    QFile procs(group + QStringLiteral("/cgroup.procs"));
    ASSERT_TRUE(procs.open(QIODevice::WriteOnly));
    ASSERT_GT(procs.write(QByteArray::number(agent->pid())), 0);
    procs.close();

    post(QStringLiteral("VSMDWKClientRelaunch"));
    ASSERT_TRUE(
        TempRoot::waitUntil([&] { return (held = ::accept4(manager, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }, kPatience))
        << "systemctl never asked the user manager: " << agent->output().toStdString();
    statusRoundTrip();
    EXPECT_FALSE(statuses.contains(QStringLiteral("Relaunching...")));
    pollfd still{held, POLLRDHUP, 0};
    ASSERT_EQ(::poll(&still, 1, 0), 0) << "systemctl gave up before the main thread answered";

    // The manager goes: systemctl fails, and the agent hands over to a fresh agent itself.
    ::close(held);
    held = -1;
    EXPECT_EQ(agent->waitForExit(40s), 0) << agent->output().toStdString();
    EXPECT_TRUE(logText().contains(QLatin1String("systemctl --user restart failed"))) << logText().toStdString();
    EXPECT_GT(portAnnouncedAfter(QStringLiteral("Relaunching..."), kPatience), 0) << statuses.join(u'|').toStdString();
    post(QStringLiteral("VSMDWKClientDisconnect"));
    EXPECT_TRUE(TempRoot::waitUntil([] { return Processes::findByPath(kAgent, ::geteuid()).isEmpty(); }, kPatience));
}

class AgentRelaunch : public AgentProgram, public ::testing::WithParamInterface<const char *>
{
};

// An agent that runs as its launch job hands over to a fresh agent too: under a systemd user
// manager everything the job started ends with the job's program, so the job itself starts again.
TEST_P(AgentRelaunch, AnAgentOfALaunchJobLeavesARunningAgent)
{
    const QString backend = QLatin1String(GetParam());
    QString runtime = root.path() + QStringLiteral("/run");
    if (backend == QLatin1String("systemd")) {
        runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QProcess manager;
        manager.start(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("is-system-running")});
        const bool answers = manager.waitForFinished(10000) && manager.exitStatus() == QProcess::NormalExit
                             && (manager.readAllStandardOutput().startsWith("running") || manager.exitCode() == 0);
        if (runtime.isEmpty() || !answers)
            GTEST_SKIP() << "no systemd user manager on this machine";
    } else {
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }
    // The job as the installation writes it, with the test machine's folders and buses.
    QVariantMap environment{{QStringLiteral("MDWK_REMOTE_NAMES"), names}};
    for (const char *name : {"HOME", "MDWK_LOCAL_ROOT", "MDWK_SYSTEM_ROOT", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                             "MDWK_LOGIND_BUS_ADDRESS", "MDWK_TOOLS_DIR", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QLatin1String(name), qEnvironmentVariable(name));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QVariantMap job = ClientPaths::jobDictionary(bundledExecutable());
    job.insert(QStringLiteral("EnvironmentVariables"), environment);
    job.insert(QStringLiteral("StandardOutPath"), QString(root.path() + QStringLiteral("/agent.out")));
    const QString jobFile = root.path() + QStringLiteral("/job.plist");
    ASSERT_TRUE(PropertyList::writeFile(jobFile, job).ok());
    const QString launchctl = QFileInfo(kAgent).path() + QStringLiteral("/launchctl");
    auto launch = [&](const QString &command) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDWK_LAUNCH_BACKEND"), backend);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        tool.setProcessEnvironment(env);
        tool.start(launchctl, {command, jobFile});
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    struct Unload
    {
        std::function<void()> run;
        ~Unload() { run(); }
    } unload{[&] {
        launch(QStringLiteral("unload"));
        // A successor of ours is no part of the job: it quits as every agent does.
        post(QStringLiteral("VSMDWKClientDisconnect"));
        TempRoot::waitUntil([] { return Processes::findByPath(kAgent, ::geteuid()).isEmpty(); }, kPatience);
    }};
    ASSERT_TRUE(launch(QStringLiteral("load")));

    const int port = portAnnouncedAfter(QString(), kPatience);
    ASSERT_GT(port, 0) << statuses.join(u'|').toStdString();
    const QList<RunningProcess> first = Processes::findByPath(kAgent, ::geteuid());
    ASSERT_EQ(first.size(), 1);
    auto console = connectConsole(port);
    ASSERT_TRUE(console);
    console->rootProxy()->send("relaunch");

    const int successorPort = portAnnouncedAfter(QStringLiteral("Relaunching..."), 40s);
    ASSERT_GT(successorPort, 0) << statuses.join(u'|').toStdString();
    auto next = connectConsole(successorPort);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->rootProxy()->call("ping").isValid());
    const QList<RunningProcess> running = Processes::findByPath(kAgent, ::geteuid());
    ASSERT_EQ(running.size(), 1);
    EXPECT_NE(running.first().pid, first.first().pid);
}

INSTANTIATE_TEST_SUITE_P(Backends, AgentRelaunch, ::testing::Values("direct", "systemd"),
                         [](const auto &info) { return std::string(info.param); });

// Without the Avahi daemon the agent serves on and its status says so until the announcement is
// back; it does not restart its service, which would cut the consoles connected by address.
TEST_F(AgentProgram, WithoutTheAvahiDaemonTheStatusSaysSoUntilTheAnnouncementIsBack)
{
    const QString bus = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (qEnvironmentVariableIsEmpty("MDWK_TEST_INTERFACE") || !bus.startsWith(QLatin1String("unix:path=")))
        GTEST_SKIP() << "no Avahi: run under scripts/services (scripts/services.d/20-avahi-netns.sh)";
    // The system bus the agent is given is missing for now: no daemon answers there.
    const QString daemonBus = bus.mid(int(qstrlen("unix:path="))).section(u',', 0, 0);
    const QString givenBus = root.path() + QStringLiteral("/system-bus");
    writePreferences({});
    auto agent = std::make_unique<ProbeProcess>(
        kAgent, QStringList(),
        QMap<QString, QString>{{QStringLiteral("MDWK_REMOTE_NAMES"), names},
                               {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + givenBus}});
    const int port = listeningPort(*agent);
    ASSERT_GT(port, 0);
    const QString failed = QStringLiteral("Failed to publish. Retrying in 10 seconds...");
    ASSERT_FALSE(agent->waitForLine(failed, kPatience).isEmpty()) << agent->output().toStdString();
    auto console = connectConsole(port);
    ASSERT_TRUE(console);

    ASSERT_TRUE(QFile::link(daemonBus, givenBus));
    const QString listening = QStringLiteral("Listening on port %1").arg(port);
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        const QStringList lines = agent->output().split(u'\n');
        return lines.mid(lines.lastIndexOf(failed) + 1).contains(listening);
    }, kPatience)) << agent->output().toStdString();
    EXPECT_FALSE(agent->output().contains(QLatin1String("Reconnecting in"))) << agent->output().toStdString();
    EXPECT_FALSE(console->rootProxy()->call("ping").isValid());   // the same connection still serves
}

// Only root can install the agent; anybody else is told so, and the step ends without a failure.
TEST_F(AgentProgram, SetupByAUserWhoIsNotRootSaysSoAndEndsWithStatusZero)
{
    REQUIRE_TEST_USERS(users);
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test runs the step as another user";
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    ASSERT_FALSE(runuser.isEmpty());
    writeBundle(true);
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);   // the plain user reaches the bundle
    auto setup = ChildProcess::start(runuser, {QStringLiteral("-u"), users->plain, QStringLiteral("--"), bundledExecutable(),
                                               QStringLiteral("-setup")},
                                     ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
    ASSERT_TRUE(setup.ok()) << setup.errorText().toStdString();
    const ChildProcess::Outcome outcome = setup.value()->wait(30s);
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.standardError.contains("Error - the client can only be set up by root.")) << outcome.standardError.constData();
    EXPECT_FALSE(QFileInfo::exists(ClientPaths::jobFilePath()));
}

TEST_F(AgentProgram, AFailedStartIsRetriedAndNothingIsAnnouncedMeanwhile)
{
    // Taken until the agent has failed; no other program takes it once it is let go.
    ReservedPort taken(ReservedPort::Hold::Listening);
    ASSERT_NE(taken.port(), 0);
    writePreferences({{QStringLiteral("customPortSet"), 1}, {QStringLiteral("customPort"), taken.port()}});
    auto agent = startAgent();
    EXPECT_FALSE(
        agent->waitForLine(QStringLiteral("Unable to connect. Retrying in 10 seconds..."), kPatience).isEmpty());
    EXPECT_FALSE(agent->waitForLine(QStringLiteral("Reconnecting in 10 seconds..."), kPatience).isEmpty());
    taken.release();
    EXPECT_EQ(listeningPort(*agent), taken.port());
    // The agent tells its output first and its log after: the log is read once it has the line.
    const QString listeningLine = QStringLiteral("Listening on port %1\n").arg(taken.port());
    QString log;
    ASSERT_TRUE(TempRoot::waitUntil([&] { return (log = logText()).contains(listeningLine); }, kPatience)) << log.toStdString();
    const qsizetype listening = log.indexOf(listeningLine);
    EXPECT_FALSE(log.left(listening).contains(QLatin1String("Broadcasting on"))) << log.toStdString();
}

enum class Publication { AnyInterface, OneInterface, NameTaken };

class AgentPublication : public AgentProgram, public ::testing::WithParamInterface<Publication>
{
};

TEST_P(AgentPublication, ABrowserFindsTheAgentWithItsPortAndEntries)
{
    const QString testInterface = qEnvironmentVariable("MDWK_TEST_INTERFACE");
    if (qEnvironmentVariableIsEmpty("MDWK_NETNS") || testInterface.isEmpty())
        GTEST_SKIP() << "no Avahi: run under scripts/services (scripts/services.d/20-avahi-netns.sh)";

    QVariantMap preferences{{QStringLiteral("disableBonjour"), 0}};
    QString address;
    int customPort = 0;
    const ReservedPort reserved;   // the custom port: no other program takes it before the agent
    if (GetParam() == Publication::OneInterface) {
        for (const NetworkInterfaceFacts &facts : SystemFacts::networkInterfaces()) {
            if (facts.name == testInterface && !facts.ipv4Addresses.isEmpty()) {
                preferences.insert(QStringLiteral("selectedMACAddress"), facts.hardwareAddress);
                address = facts.ipv4Addresses.first();
            }
        }
        ASSERT_FALSE(address.isEmpty());
        customPort = reserved.port();
        ASSERT_NE(customPort, 0);
        preferences.insert(QStringLiteral("customPortSet"), 1);
        preferences.insert(QStringLiteral("customPort"), customPort);
    }
    writePreferences(preferences);
    NameRegistry registry(names);
    const QString defaultName = QStringLiteral("MDWKNetClient - ") + host;
    if (GetParam() == Publication::NameTaken) {
        ASSERT_TRUE(registry.registerName(defaultName, 1).ok());
    }

    auto agent = startAgent();
    const int port = listeningPort(*agent);
    ASSERT_GT(port, 0);
    if (GetParam() == Publication::OneInterface) {
        EXPECT_EQ(port, customPort);
        EXPECT_FALSE(agent->waitForLine(QStringLiteral("Listening on %1:%2").arg(address).arg(port), 1s).isEmpty());
    }

    VSNetServiceBrowser browser;
    std::vector<std::unique_ptr<VSNetService>> resolving;
    QMap<QString, QByteArray> entries;
    QString resolvedName;
    int resolvedPort = 0;
    QObject::connect(&browser, &VSNetServiceBrowser::didFindService, [&](const DiscoveredService &found) {
        auto service = std::make_unique<VSNetService>(found);
        VSNetService *raw = service.get();
        QObject::connect(raw, &VSNetService::didResolveAddress, [&, raw, found] {
            if (raw->port() != port) {
                // Another agent's leftover announcement: the previous test's agent had the same
                // service name, and its records stay for a moment after it ends. Ask again.
                QTimer::singleShot(200ms, raw, [raw] { raw->resolveWithTimeout(kPatience); });
                return;
            }
            resolvedPort = raw->port();
            resolvedName = found.name;
            entries = VSNetService::dictionaryFromTXTRecordData(raw->TXTRecordData());
        });
        // A loaded machine's daemon may be slow to answer: a resolution that gives up is asked again.
        QObject::connect(raw, &VSNetService::didNotResolve, raw, [raw] {
            QTimer::singleShot(200ms, raw, [raw] { raw->resolveWithTimeout(kPatience); });
        });
        raw->resolveWithTimeout(kPatience);
        resolving.push_back(std::move(service));
    });
    browser.searchForServicesOfType(QLatin1String(VSMDWKServerProtocol::kServiceType));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return resolvedPort != 0; }, kPatience));

    const QString announcedName = QString::fromUtf8(entries.value(QStringLiteral("name")));
    switch (GetParam()) {
    case Publication::AnyInterface:
        EXPECT_EQ(announcedName, defaultName);
        EXPECT_FALSE(entries.contains(QStringLiteral("ip")));
        break;
    case Publication::OneInterface:
        EXPECT_EQ(announcedName, defaultName);
        EXPECT_EQ(entries.value(QStringLiteral("ip")), address.toUtf8());
        // Announced on the chosen interface only.
        for (const DiscoveredService &seen : browser.services()) {
            if (seen.name != resolvedName)
                continue;
            for (const ServiceInstance &instance : seen.instances)
                EXPECT_EQ(instance.interfaceName, testInterface);
        }
        break;
    case Publication::NameTaken:
        // The fallback: a fresh UUID in upper case before the name, cut to 63 characters.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))
                        .match(announcedName).hasMatch())
            << announcedName.toStdString();
        EXPECT_EQ(announcedName, QString(announcedName.left(36) + defaultName).left(63));
        EXPECT_EQ(registry.portForName(announcedName).valueOr(0), port);
        break;
    }
    // The machine type, "Unknown" where the machine names none.
    const QString model = SystemFacts::machineModel().trimmed();
    EXPECT_EQ(entries.value(QStringLiteral("model")), (model.isEmpty() ? QStringLiteral("Unknown") : model).toUtf8());

    // The announced port answers, on the announced address where there is one.
    auto console = connectConsole(port, address.isEmpty() ? QStringLiteral("127.0.0.1") : address);
    ASSERT_TRUE(console);
    EXPECT_FALSE(console->rootProxy()->call("ping").isValid());
}

INSTANTIATE_TEST_SUITE_P(Ways, AgentPublication,
                         ::testing::Values(Publication::AnyInterface, Publication::OneInterface, Publication::NameTaken),
                         [](const auto &info) {
                             switch (info.param) {
                             case Publication::AnyInterface: return std::string("AnyInterface");
                             case Publication::OneInterface: return std::string("OneInterface");
                             case Publication::NameTaken: return std::string("NameTaken");
                             }
                             return std::string();
                         });

enum class ConsoleUser { FromSudo, Nobody };

class AgentSetup : public AgentProgram, public ::testing::WithParamInterface<ConsoleUser>
{
};

TEST_P(AgentSetup, WritesTheJobAndInstallsTheHelperAsRootThenLoadsTheJobAsTheConsoleUser)
{
    REQUIRE_TEST_USERS(users);
    if (::geteuid() != 0)
        GTEST_SKIP() << "the installation step runs as root";
    const passwd *account = ::getpwnam(users->plain.toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    const uid_t plainUid = account->pw_uid;
    const QString plainHome = QFile::decodeName(account->pw_dir);
    // The launch tools where the console user can run them, wherever the build lies.
    ReachableFolder reachable;
    for (const char *tool : {"launchctl", "mdwk-launch-supervisor", "system_profiler"})
        ASSERT_FALSE(reachable.reachableCopyOf(QFileInfo(kAgent).path() + u'/' + QLatin1String(tool)).isEmpty())
            << reachable.why().toStdString();
    const QString tools = reachable.path();
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    ASSERT_FALSE(runuser.isEmpty());

    writeBundle(true);
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);   // the console user reaches the bundle
    const QString job = ClientPaths::jobFilePath();
    // The console user's runtime folder, as the log-in made it: the launch state lives there.
    const QString runtime = QStringLiteral("/run/user/%1").arg(plainUid);
    const bool madeRuntime = !QFileInfo::exists(runtime);
    if (madeRuntime) {
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), plainUid, account->pw_gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    }
    auto asConsoleUser = [&](const QStringList &arguments) {
        auto child = ChildProcess::start(runuser,
                                         QStringList{QStringLiteral("-u"), users->plain, QStringLiteral("--"), QStringLiteral("env"),
                                                     QStringLiteral("HOME=") + plainHome, QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                                                     QStringLiteral("MDWK_TOOLS_DIR=") + tools,
                                                     QStringLiteral("MDWK_LAUNCH_BACKEND=direct"), tools + QStringLiteral("/launchctl")}
                                             + arguments,
                                         ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
        if (!child)
            return child.errorText();
        const ChildProcess::Outcome outcome = child.value()->wait(30s);
        return QString::fromUtf8(outcome.standardOutput + outcome.standardError);
    };
    struct Cleanup
    {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        asConsoleUser({QStringLiteral("unload"), job});
        Processes::forceQuit(Processes::findByPath(bundledExecutable(), plainUid));
        Processes::forceQuit(Processes::findByPath(tools + QStringLiteral("/mdwk-launch-supervisor"), plainUid));
        if (madeRuntime)
            QDir(runtime).removeRecursively();
    }};

    const QMap<QString, QString> environment{
        {QStringLiteral("MDWK_TOOLS_DIR"), tools},
        {QStringLiteral("MDWK_LAUNCH_BACKEND"), QStringLiteral("direct")},
        {QStringLiteral("MDWK_REMOTE_NAMES"), names},
        // No logind here: the console user comes from SUDO_UID or from nowhere.
        {QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"), QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-logind")},
        {QStringLiteral("SUDO_UID"), GetParam() == ConsoleUser::FromSudo ? QString::number(plainUid) : QString()},
    };
    // "-setup" wins over "-wait".
    ProbeProcess setup(bundledExecutable(), {QStringLiteral("-wait"), QStringLiteral("-setup")}, environment);
    const int status = setup.waitForExit(60s);

    const auto written = PropertyList::readDictionary(job);
    ASSERT_TRUE(written.ok()) << setup.output().toStdString();
    EXPECT_EQ(written.value(),
              (QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.vellastone.MendwickNetClient")},
                           {QStringLiteral("Program"), bundledExecutable()},
                           {QStringLiteral("WorkingDirectory"), QFileInfo(bundledExecutable()).path()},
                           {QStringLiteral("RunAtLoad"), true},
                           {QStringLiteral("KeepAlive"), QVariantMap{{QStringLiteral("SuccessfulExit"), false}}}}));
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(job).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    const QString helper = QFileInfo(bundledExecutable()).path() + QStringLiteral("/mdwk-authhelper");
    ASSERT_EQ(::stat(QFile::encodeName(helper).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 04755u);

    if (GetParam() == ConsoleUser::Nobody) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(setup.output().contains(QLatin1String("Unable to determine the console user"))) << setup.output().toStdString();
        EXPECT_FALSE(asConsoleUser({QStringLiteral("list")}).contains(QLatin1String("com.vellastone.MendwickNetClient")));
        return;
    }
    EXPECT_EQ(status, 0) << setup.output().toStdString();
    // The job runs for the console user: the agent is that user's process.
    int pid = 0;
    QString listed;
    TempRoot::waitUntil([&] {
        listed = asConsoleUser({QStringLiteral("list"), QStringLiteral("com.vellastone.MendwickNetClient")});
        const auto match = QRegularExpression(QStringLiteral("PID = (\\d+)")).match(listed);
        pid = match.hasMatch() ? match.captured(1).toInt() : 0;
        return pid > 0;
    }, kPatience);
    ASSERT_GT(pid, 0) << listed.toStdString() << setup.output().toStdString();
    EXPECT_EQ(Processes::processWithId(pid).uid, plainUid);
    EXPECT_EQ(QFileInfo(Processes::processWithId(pid).executablePath).canonicalFilePath(),
              QFileInfo(bundledExecutable()).canonicalFilePath());
}

INSTANTIATE_TEST_SUITE_P(ConsoleUsers, AgentSetup, ::testing::Values(ConsoleUser::FromSudo, ConsoleUser::Nobody),
                         [](const auto &info) {
                             return std::string(info.param == ConsoleUser::FromSudo ? "FromSudo" : "Nobody");
                         });

} // namespace
