// The agent's maintenance operations, served by a controller in this process on a real port and
// called by two consoles over real connections: scheduled tasks, cache cleaning and component
// removal, housekeeping, software updates, settings, applications and logs. The maker's tools are
// stand-in bundles in a temporary machine; administrator rights go through PAM with the test
// users; the tools' notices travel on the test session bus.
#include "agentcontext.h"
#include "agentidentity.h"
#include "appcontroller.h"
#include "applications.h"
#include "clientpaths.h"
#include "consoleprobe.h"
#include "errorobject.h"
#include "lifecyclearea.h"
#include "localhttpserver.h"
#include "logarea.h"
#include "mainthreadchannel.h"
#include "processes.h"
#include "propertylist.h"
#include "remoteconnection.h"
#include "scopedenvironment.h"
#include "signingkey.h"
#include "softwareupdatearea.h"
#include "standinbundle.h"
#include "temproot.h"
#include "testkeys.h"
#include "testusers.h"
#include "vsauthorization.h"
#include "vsencryption.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "workspace.h"
#include "ziparchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Domain the tests expect in the errors they compare as {domain, code, info}.
const QString kErrorDomain = QStringLiteral("mdwkDomain");

/// The errors a console received, as {domain, code, info}.
QList<QVariantList> errorsOf(const ConsoleProbe &probe)
{
    QList<QVariantList> errors;
    for (const ConsoleProbe::Message &message : probe.messages()) {
        // The probe also holds pings, texts and configuration messages; only the error messages
        // are turned into entries, in the order they came.
        if (message.selector != "addErrorToQueue:userInfo:")
            continue;
        const auto error = ErrorObject::fromVariant(message.arguments.value(0));
        if (!error) {
            // An argument that does not decode becomes an entry of one element. It can match no
            // expected triple, so the comparison fails and shows it instead of passing over it.
            errors << QVariantList{QStringLiteral("not an error")};
            continue;
        }
        // An error without "info" yields an invalid QVariant as the third element, which is why
        // expected lists spell out QVariant() there.
        errors << QVariantList{error->domain, error->code, error->userInfo.value(QStringLiteral("info"))};
    }
    return errors;
}

// Runs the controller on the test's own thread and two consoles against it over TCP. Because the
// controller needs this thread's events, a test has to wait through call(), everyConsoleGets() or
// TempRoot::waitUntil(); a plain blocking wait here could hold up the very answer it waits for.
class AgentOperations : public ::testing::Test
{
protected:
    // Both members are held by pointer, so a Console can move into the vector, and move again as
    // the vector grows, while the probe keeps the address that its message handlers captured.
    struct Console
    {
        std::unique_ptr<RemoteConnection> connection;
        std::unique_ptr<ConsoleProbe> probe;
    };

    void SetUp() override
    {
        // A skip here keeps the test body from running, but GoogleTest still calls TearDown(),
        // which therefore has to work without a controller or consoles.
        if (qEnvironmentVariableIsEmpty("MDWK_SESSION_BUS"))
            GTEST_SKIP() << "no session bus: run under scripts/services (scripts/services.d/30-session-keyring.sh)";
        const QString names = root.path() + QStringLiteral("/names");
        QDir().mkpath(names);
        // Set before a controller exists, so that it keeps its names under this test's own folder
        // from the beginning.
        qputenv("MDWK_REMOTE_NAMES", QFile::encodeName(names));
        toolFolder = root.localRoot() + QStringLiteral("/Applications/Vellastone/Mendwick");
        QDir().mkpath(toolFolder);
    }

    void TearDown() override
    {
        // The consoles disconnect while the controller that serves them still exists; only then is
        // the controller destroyed.
        consoles.clear();
        controller.reset();
        // Environment variables belong to the process, not to the test: a feed address or key left
        // behind would steer the controller of the next test.
        for (const char *name : {"MDWK_REMOTE_NAMES", "MDWK_SOFTWARE_UPDATE_FEED_URL", "MDWK_SOFTWARE_UPDATE_PUBLIC_KEY",
                                 "MDWK_SOFTWARE_UPDATE_ALLOW_LOOPBACK_HTTP", "MDWK_SOFTWARE_UPDATE_MANUAL_PREFIX"})
            qunsetenv(name);
    }

    /// Starts the controller with `preferences` and connects two consoles with their probes.
    void startAgent(QVariantMap preferences = {}, double timerScale = 0.01)
    {
        // Nothing of this controller is announced to the other tests of the machine.
        preferences.insert(QStringLiteral("disableBonjour"), 1);
        // Written before the controller is made, so a setting passed by a test already holds
        // during start-up. With autoUpdateCheck 0, for instance, the start's count of updates does
        // not run the helper.
        ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(), preferences).ok());
        AppController::Options options;
        options.replyTimeout = 10s;
        // The controller shares the test's process, so its request to terminate is made to do
        // nothing.
        options.terminate = [] {};
        options.timerScale = timerScale;   // by default completion timers of 300, 360 and 600 s last 3, 3.6 and 6 s
        controller = std::make_unique<AppController>(options);
        ASSERT_TRUE(TempRoot::waitUntil([this] { return controller->isConnected(); }, kPatience));
        // The start-up's work runs on workers (the first count of updates among it): done before
        // the consoles come.
        ASSERT_TRUE(controller->context().waitForWorkers(60s));
        // Consoles are added in a fixed order: index 0 is the one call() and send() use by
        // default, index 1 the second listener, which shows that a message goes to more than the
        // console that asked.
        for (int i = 0; i < 2; ++i) {
            auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"),
                                                         quint16(controller->listenPortNumber()), TestKeys::connectionOptions());
            ASSERT_TRUE(connected.ok()) << connected.errorText().toStdString();
            Console console{std::move(connected).value(), std::make_unique<ConsoleProbe>()};
            console.connection->rootProxy()->send("setErrorCallback:", {console.probe->byReference()});
            consoles.push_back(std::move(console));
            // The registration above is one-way and gives no sign of its end. A ping answered on
            // the same connection comes after it, so this call returns once the registration has
            // been served.
            call("ping", {}, consoles.size() - 1);
        }
        // Both consoles have to be in the controller's list before a test causes a message to
        // them; one that is entered late would miss it and everyConsoleGets() would run into its
        // limit.
        ASSERT_TRUE(TempRoot::waitUntil([this] { return controller->context().consoles().objects().size() == 2; }));
    }

    /// A two-way call from a console (the first by default); this thread serves its events meanwhile.
    QVariant call(const QByteArray &selector, const QVariantList &arguments = {}, size_t console = 0)
    {
        const RemoteProxyPtr proxy = consoles.at(console).connection->rootProxy();
        // The blocking call runs on a thread of its own, because the controller may need this
        // thread to produce the answer. Proxy, selector and arguments are copied into the lambda,
        // so it does not depend on this frame or on the vector of consoles.
        auto answer = std::async(std::launch::async, [proxy, selector, arguments] { return proxy->call(selector, arguments); });
        TempRoot::waitUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 120s);
        return answer.get();
    }

    void send(const QByteArray &selector, const QVariantList &arguments = {})
    {
        // One-way: it returns before the agent has acted. A test follows it with call("ping") on
        // the same connection, or waits for the message the request causes, before it looks at
        // results.
        consoles.front().connection->rootProxy()->send(selector, arguments);
    }

    /// Waits until every console has `count` messages `selector`.
    bool everyConsoleGets(const QByteArray &selector, int count, std::chrono::milliseconds limit = 20s)
    {
        // Satisfied by `count` or more messages. A test that needs an exact number has to compare
        // the probe's count itself after this wait.
        return TempRoot::waitUntil([&] {
            for (const Console &console : consoles) {
                if (console.probe->count(selector) < count)
                    return false;
            }
            return true;
        }, limit);
    }

    QString logText() const
    {
        // Entries may still be on their way to the file; without this a test could read the log
        // before the line it looks for has arrived.
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }

    static QVariantMap authorization(const QString &user, const QString &password)
    {
        // Credentials in the form a console sends them: the user in clear, the password encrypted
        // with the transport passphrase. A wrong password is encrypted the same way, so it is
        // refused for its value and not for its form.
        return {{QStringLiteral("authUser"), user}, {QStringLiteral("authPass"), VSEncryption::AESEncryptData(password.toUtf8(), VSEncryption::transportPassphrase())}};
    }

    // Declared before the controller and the consoles, so the temporary machine is destroyed after
    // them.
    TempRoot root;
    QString toolFolder;
    std::unique_ptr<AppController> controller;
    std::vector<Console> consoles;
    const QString host = AgentIdentity::hostName();
};

QStringList argumentsOf(const QList<StandInBundle::Invocation> &runs)
{
    // QList::last() may not be called on an empty list; the marker also makes the comparison fail
    // with a readable "(no run)" when the tool was not started.
    return runs.isEmpty() ? QStringList{QStringLiteral("(no run)")} : runs.last().arguments;
}

// --- scheduled tasks ---

TEST_F(AgentOperations, ChorewheelReceivesEachChangeAsItsFixedCommandLine)
{
    StandInBundle chorewheel(toolFolder, QStringLiteral("com.vellastone.Chorewheel"));
    startAgent();
    // A QVariantMap keeps its keys sorted (bundleid, intervalval, scheduletype, taskid), while the
    // expected command line is bundle, task, schedule, interval. The cases thus show that the
    // agent places each value by its key and does not simply walk the map.
    const QVariantMap four{{QStringLiteral("bundleid"), QStringLiteral("com.vellastone.Tidyhand")},
                           {QStringLiteral("taskid"), QStringLiteral("2")},
                           {QStringLiteral("scheduletype"), QStringLiteral("1")},
                           {QStringLiteral("intervalval"), QStringLiteral("0,3,*,*,*")}};
    QVariantMap six = four;
    // The edit needs the file to change and, from "enabled", adds a pair at the end of the line:
    // "-enable" "1".
    six.insert(QStringLiteral("filename"), QStringLiteral("task-7.plist"));
    six.insert(QStringLiteral("enabled"), QStringLiteral("1"));
    // A watched folder from the home folder means this agent's user's home.
    QVariantMap watching = four;
    watching.insert(QStringLiteral("scheduletype"), QStringLiteral("8"));
    watching.insert(QStringLiteral("intervalval"), QStringLiteral("~/Movies"));
    // Absent settings have a meaning of their own. Removing without obj2 runs a bare "-remove" and
    // logs "(null)" for the name; enabling with obj2 false and no obj1 runs a bare "-disable",
    // which the log calls all tasks. The expected lists are compared whole, so an added empty
    // argument would fail.
    const struct
    {
        QByteArray selector;
        QVariantMap settings;
        QStringList expected;
        QString logLine;
    } cases[] = {
        {"chorewheelAddTask:settings:", {{QStringLiteral("obj1"), four}},
         {QStringLiteral("-add"), QStringLiteral("com.vellastone.Tidyhand"), QStringLiteral("2"), QStringLiteral("1"),
          QStringLiteral("0,3,*,*,*")},
         QStringLiteral("Adding Chorewheel task: ")},
        {"chorewheelEditTask:settings:", {{QStringLiteral("obj1"), six}},
         {QStringLiteral("-edit"), QStringLiteral("task-7.plist"), QStringLiteral("com.vellastone.Tidyhand"),
          QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0,3,*,*,*"), QStringLiteral("-enable"), QStringLiteral("1")},
         QStringLiteral("Editing Chorewheel task: ")},
        {"chorewheelAddTask:settings:", {{QStringLiteral("obj1"), watching}},
         {QStringLiteral("-add"), QStringLiteral("com.vellastone.Tidyhand"), QStringLiteral("2"), QStringLiteral("8"),
          VSLocalPaths::userDirectory() + QStringLiteral("/Movies")},
         QStringLiteral("Adding Chorewheel task: ")},
        {"chorewheelRemoveTask:settings:", {{QStringLiteral("obj2"), QStringLiteral("task-7.plist")}},
         {QStringLiteral("-remove"), QStringLiteral("task-7.plist")}, QStringLiteral("Removing Chorewheel task task-7.plist...")},
        {"chorewheelRemoveTask:settings:", {}, {QStringLiteral("-remove")}, QStringLiteral("Removing Chorewheel task (null)...")},
        {"chorewheelEnableTask:settings:", {{QStringLiteral("obj2"), false}}, {QStringLiteral("-disable")},
         QStringLiteral("Disabling all Chorewheel tasks...")},
        {"chorewheelEnableTask:settings:", {{QStringLiteral("obj1"), QStringLiteral("task-7.plist")}, {QStringLiteral("obj2"), true}},
         {QStringLiteral("-enable"), QStringLiteral("task-7.plist")}, QStringLiteral("Enabling Chorewheel task task-7.plist...")},
    };
    for (const auto &c : cases) {
        const int before = chorewheel.invocations().size();
        call(c.selector, {QVariant(), c.settings});
        ASSERT_EQ(chorewheel.invocations().size(), before + 1) << c.selector.constData();
        EXPECT_EQ(argumentsOf(chorewheel.invocations()), c.expected) << c.selector.constData();
        EXPECT_TRUE(logText().contains(c.logLine)) << c.logLine.toStdString();
    }
    // Runs as the agent's user, and none of them reported an error.
    EXPECT_EQ(chorewheel.invocations().first().euid, ::geteuid());
    for (const Console &console : consoles)
        EXPECT_TRUE(errorsOf(*console.probe).isEmpty());
}

// A value from a console that a tool would read as one of its options, as a path out of its
// folder, or as a second line, never reaches the tool: the console is told why instead.
TEST_F(AgentOperations, ValuesThatWouldBeOptionsPathsOrLinesNeverReachATool)
{
    // The tools are all installed, so that an empty list of runs at the end means the value was
    // refused and not that there was nothing to start.
    StandInBundle chorewheel(toolFolder, QStringLiteral("com.vellastone.Chorewheel"));
    StandInBundle tidyhand(toolFolder, QStringLiteral("com.vellastone.Tidyhand"));
    StandInBundle wayfold(toolFolder, QStringLiteral("com.vellastone.Wayfold"));
    StandInBundle rigwarden(toolFolder, QStringLiteral("com.vellastone.Rigwarden"));
    startAgent();
    const QVariantMap task{{QStringLiteral("bundleid"), QStringLiteral("com.vellastone.Tidyhand")},
                           {QStringLiteral("taskid"), QStringLiteral("2")},
                           {QStringLiteral("scheduletype"), QStringLiteral("1")},
                           {QStringLiteral("intervalval"), QStringLiteral("0,3,*,*,*")}};
    // Takes the valid task and changes one key, so a refusal can only come from that value.
    // "filename" is not in the valid task and is simply added.
    auto with = [&](const char *key, const QVariant &value) {
        QVariantMap changed = task;
        changed.insert(QLatin1String(key), value);
        return QVariantMap{{QStringLiteral("obj1"), changed}};
    };
    auto settings = [](const QVariant &value) { return QVariantList{QVariant(), QVariantMap{{QStringLiteral("obj1"), value}}}; };
    // Each row spoils one value in one way. Task ids are joined with commas for the tool, so
    // "fcpWaveform,-x" would otherwise arrive as two ids. In "housekeeping options" a list is
    // refused for its entries, and in "0,3\n-x" a value that starts well is refused for what
    // follows the line break.
    const struct
    {
        const char *name;
        QByteArray selector;
        QVariantList arguments;
    } cases[] = {
        {"task id as options", "chorewheelAddTask:settings:", {QVariant(), with("taskid", QStringLiteral("-add -remove -x"))}},
        {"bundle id as a path", "chorewheelAddTask:settings:", {QVariant(), with("bundleid", QStringLiteral("../../etc/passwd"))}},
        {"schedule as an option", "chorewheelEditTask:settings:", {QVariant(), with("scheduletype", QStringLiteral("-x"))}},
        {"file name as a path", "chorewheelEditTask:settings:", {QVariant(), with("filename", QStringLiteral("../../etc/passwd"))}},
        {"a line break", "chorewheelAddTask:settings:", {QVariant(), with("intervalval", QStringLiteral("0,3\n-x"))}},
        {"removed file as an option", "chorewheelRemoveTask:settings:",
         {QVariant(), QVariantMap{{QStringLiteral("obj2"), QStringLiteral("-rf")}}}},
        {"enabled file as a path", "chorewheelEnableTask:settings:",
         {QVariant(), QVariantMap{{QStringLiteral("obj1"), QStringLiteral("../x")}, {QStringLiteral("obj2"), true}}}},
        {"housekeeping options", "tidyhandRunTasks:", {QStringList{QStringLiteral("--extra"), QStringLiteral("-rf /")}}},
        {"housekeeping id with a comma", "tidyhandRunTasks:", {QStringList{QStringLiteral("fcpWaveform,-x")}}},
        {"path key as an option", "setWayfoldPath:forKey:", {QStringLiteral("/Volumes/Media"), QStringLiteral("-resetall")}},
        {"path as an option", "setWayfoldPath:forKey:", {QStringLiteral("--all"), QStringLiteral("qmasterClusterStorage")}},
        {"path with a line break", "setWayfoldPath:forKey:",
         {QStringLiteral("/Volumes/Media\n-resetall"), QStringLiteral("qmasterClusterStorage")}},
        {"reset key as an option", "resetWayfoldPath:", {QStringLiteral("-all")}},
        {"reset key with a line break", "resetWayfoldPath:", {QStringLiteral("qmasterClusterStorage\r\n-all")}},
        {"cache list as options", "rigwardenTrashCaches:settings:", settings(QStringLiteral("--all / -force"))},
        {"cache list with a line break", "rigwardenTrashCaches:settings:", settings(QStringLiteral("fonts,icons\n--all"))},
    };
    // Other messages may come in between (the agent's own start-up reports): count the refusals.
    auto refusedSoFar = [&] {
        int refused = 0;
        for (const ConsoleProbe::Message &message : consoles.front().probe->messages()) {
            // Refusals share their selector with other texts, so they are told apart by how the
            // text begins.
            if (message.selector == "addStringToQueue:hostname:"
                && message.arguments.value(0).toString().startsWith(QStringLiteral("Refused ")))
                ++refused;
        }
        return refused;
    };
    int refusals = 0;
    for (const auto &c : cases) {
        // Some of these operations take their values directly and others in a settings map after
        // the credentials, so each row brings its complete argument list.
        call(c.selector, c.arguments);
        ++refusals;
        ASSERT_TRUE(everyConsoleGets("addStringToQueue:hostname:", refusals)) << c.name;
        // The wait above accepts any text and at least the number asked for; this one counts
        // refusals alone and wants equality. After the third row, for example, exactly three are
        // expected, so a row that was refused twice would upset the rows after it.
        EXPECT_TRUE(TempRoot::waitUntil([&] { return refusedSoFar() == refusals; })) << c.name;
    }
    // Looked at once after the loop, which covers the rows together: one value that got through
    // would leave a run here.
    EXPECT_TRUE(chorewheel.invocations().isEmpty());
    EXPECT_TRUE(tidyhand.invocations().isEmpty());
    EXPECT_TRUE(wayfold.invocations().isEmpty());
    EXPECT_TRUE(rigwarden.invocations().isEmpty());
}

TEST_F(AgentOperations, ChorewheelFailuresReachEveryConsoleOnceAndTheListIsTheToolsPropertyList)
{
    StandInBundle chorewheel(toolFolder, QStringLiteral("com.vellastone.Chorewheel"));
    const QVariantMap tasks{{QStringLiteral("task-1.plist"), QVariantMap{{QStringLiteral("taskid"), QStringLiteral("4")}}}};
    // The listing has an answer of its own and anything else ends with exit code 3, so in one
    // agent the list succeeds while the changes fail.
    chorewheel.answer({QStringLiteral("-tasks")}, StandInBundle::Response().printing(PropertyList::toBytes(tasks).value()));
    chorewheel.answerAnything(StandInBundle::Response().exitingWith(3));
    startAgent();

    // The tool prints the list as a property list; equality with the map it was made from shows
    // that the nested dictionary comes through the agent and the connection unchanged.
    EXPECT_EQ(call("chorewheelTaskDictionary").toMap(), tasks);
    // Two failing changes with different shapes: a removal that names its file and an edit without
    // any task values. Both reach the tool, and both have to be reported.
    call("chorewheelRemoveTask:settings:", {QVariant(), QVariantMap{{QStringLiteral("obj2"), QStringLiteral("task-1.plist")}}});
    call("chorewheelEditTask:settings:", {QVariant(), QVariantMap{{QStringLiteral("obj1"), QVariantMap()}}});
    ASSERT_TRUE(everyConsoleGets("addErrorToQueue:userInfo:", 2));
    for (const Console &console : consoles) {
        // The code is the tool's exit code, 3. A failed removal names the tool in its info, a
        // failed edit carries none. The order is that of the two calls.
        EXPECT_EQ(errorsOf(*console.probe), (QList<QVariantList>{{kErrorDomain, 3, QStringLiteral("com.vellastone.Chorewheel")},
                                                          {kErrorDomain, 3, QVariant()}}));
        // The second argument of the message is a map that tells which machine reports, since a
        // console may be connected to several agents.
        EXPECT_EQ(console.probe->messages().last().arguments.value(1).toMap().value(QStringLiteral("hostname")), host);
    }

    // Output that is no property list lists nothing.
    chorewheel.clearAnswers().answer({QStringLiteral("-tasks")}, StandInBundle::Response().printing("not a list"));
    EXPECT_FALSE(call("chorewheelTaskDictionary").isValid());
}

TEST_F(AgentOperations, WithoutChorewheelTheChangesPostError1000AndTheListIsEmpty)
{
    startAgent();
    // An invalid answer, not an empty map, is what a console gets when there is no tool to ask.
    EXPECT_FALSE(call("chorewheelTaskDictionary").isValid());
    // Empty settings are enough here: the missing tool is noticed before any value matters, so the
    // four changes give the same error.
    for (const char *selector : {"chorewheelAddTask:settings:", "chorewheelEditTask:settings:",
                                 "chorewheelRemoveTask:settings:", "chorewheelEnableTask:settings:"})
        call(selector, {QVariant(), QVariantMap()});
    ASSERT_TRUE(everyConsoleGets("addErrorToQueue:userInfo:", 4));
    const QVariantList notFound{kErrorDomain, 1000, QStringLiteral("com.vellastone.Chorewheel")};
    for (const Console &console : consoles)
        EXPECT_EQ(errorsOf(*console.probe), (QList<QVariantList>{notFound, notFound, notFound, notFound}));
    // Five log entries against four errors: one for the list and one for each of the four changes.
    // Asking for the list only logs; it posts no error to the consoles.
    EXPECT_EQ(logText().count(QStringLiteral("Cannot find the location of the Chorewheel application")), 5);
}

TEST_F(AgentOperations, ChorewheelWithCredentialsRunsAsRootOnlyForAnAdministrator)
{
    REQUIRE_TEST_USERS(users);
    StandInBundle chorewheel(toolFolder, QStringLiteral("com.vellastone.Chorewheel"));
    startAgent();
    const QVariantMap remove{{QStringLiteral("obj2"), QStringLiteral("task-1.plist")}};

    // First with a wrong password: the request names a real administrator, so the refusal comes
    // from the password alone.
    call("chorewheelRemoveTask:settings:", {authorization(users->admin, QStringLiteral("wrong")), remove});
    ASSERT_TRUE(everyConsoleGets("addErrorToQueue:userInfo:", 1));
    // value() returns an invalid QVariant for a missing entry, so a console without an error fails
    // the comparison instead of stopping the program. Element 1 is the code.
    for (const Console &console : consoles)
        EXPECT_EQ(errorsOf(*console.probe).value(0).value(1), 1006);
    EXPECT_TRUE(chorewheel.invocations().isEmpty());

    call("chorewheelRemoveTask:settings:", {authorization(users->admin, users->adminPassword), remove});
    // A run with administrator rights goes on by itself after the call has been answered, so the
    // test waits for it, unlike the runs as the agent's user above.
    ASSERT_TRUE(chorewheel.waitForInvocations(1));
    EXPECT_EQ(chorewheel.invocations().first().arguments, (QStringList{QStringLiteral("-remove"), QStringLiteral("task-1.plist")}));
    EXPECT_EQ(chorewheel.invocations().first().euid, 0u);
    // The tool may still be working in the temporary machine; it has to end before the test's
    // folder is removed.
    chorewheel.waitUntilRunsEnded();
}

// --- cache cleaning and component removal ---

TEST_F(AgentOperations, EveryConsoleGetsExactlyOneTaskFinishedWhicheverWayARunEnds)
{
    REQUIRE_TEST_USERS(users);
    // The two sets of credentials differ in the password only. Rows with an invalid QVariant
    // instead of either run the tool as the agent's user.
    const QVariantMap admin = authorization(users->admin, users->adminPassword);
    const QVariantMap wrong = authorization(users->admin, QStringLiteral("wrong"));
    const QVariantMap caches{{QStringLiteral("obj1"), QStringLiteral("spotlight,font")}};
    // The component is a number here and appears in the expected command line as the text "66".
    const QVariantMap components{{QStringLiteral("obj1"), 66}};
    using Response = StandInBundle::Response;
    // Each row is one way for a run to end: the tool's exit code, no tool, no component number,
    // the tool's own notice, the completion timer, refused credentials or a failed start. The two
    // tools differ when they are not installed: the cleaning tool is only logged, the removal tool
    // also posts error 1000.
    const struct
    {
        const char *name;
        bool rigwardenInstalled;
        bool purgewrightInstalled;
        // Given for any arguments, so a wrong command line shows up in the comparison with
        // expectedRun and not as a different exit code.
        Response response;
        QByteArray selector;
        QVariant authInfo;
        QVariantMap settings;
        QStringList expectedRun;          // empty: no run
        QList<QVariantList> errors;
        QStringList texts;                // error texts ("%1": the tool's executable)
        QString logLine;
        bool unstartable = false;         // the tool's executable is no program
        // The completion timers' scale; 1: they do not end the run within the test's wait.
        double timerScale = 0.01;
    } cases[] = {
        {"cleaning as the user", true, false, Response(), "rigwardenTrashCaches:settings:", QVariant(), caches,
         {QStringLiteral("-clearcaches"), QStringLiteral("spotlight,font"), QStringLiteral("-force")}, {}, {},
         QStringLiteral("Task finished successfully.")},
        {"removal failing", false, true, Response().exitingWith(2), "purgewrightRemoveApps:settings:", QVariant(), components,
         {QStringLiteral("-auto"), QStringLiteral("-custom"), QStringLiteral("66")}, {{kErrorDomain, 2, QVariant()}}, {},
         QStringLiteral("Task finished with an error.")},
        {"no cleaning tool", false, false, Response(), "rigwardenTrashCaches:settings:", QVariant(), caches, {}, {}, {},
         QStringLiteral("Cannot find the location of the Rigwarden application")},
        {"no removal tool", false, false, Response(), "purgewrightRemoveApps:settings:", QVariant(), components, {},
         {{kErrorDomain, 1000, QStringLiteral("com.vellastone.Purgewright")}}, {},
         QStringLiteral("Cannot find the location of the Purgewright application")},
        {"no component number", false, true, Response(), "purgewrightRemoveApps:settings:", QVariant(), {}, {}, {},
         {QStringLiteral("Unable to remove Final Cut Studio application - no app ID found")},
         QStringLiteral("Unable to remove Final Cut Studio application - no app ID found")},
        {"the tool posts its end", true, false, Response().posting(QStringLiteral("VSMDWKTaskFinished")),
         "rigwardenTrashCaches:settings:", admin, caches,
         {QStringLiteral("-clearcaches"), QStringLiteral("spotlight,font"), QStringLiteral("-force")}, {}, {},
         QStringLiteral("Executing auth task...")},
        {"the tool never posts", false, true, Response(), "purgewrightRemoveApps:settings:", admin, components,
         {QStringLiteral("-auto"), QStringLiteral("-custom"), QStringLiteral("66")}, {}, {},
         QStringLiteral("Task timed out. Finishing...")},
        // A run refused, or whose tool cannot start, ends at once: not by its completion timer.
        {"credentials refused", true, false, Response(), "rigwardenTrashCaches:settings:", wrong, caches, {},
         {{kErrorDomain, 1006, QVariant()}}, {}, QStringLiteral("Unable to authorize. Username and password may be incorrect."),
         false, 1.0},
        {"the tool cannot start", false, true, Response(), "purgewrightRemoveApps:settings:", admin, components, {}, {},
         {QStringLiteral("Unable to start %1 with administrator rights.")}, QStringLiteral("Executing auth task..."), true, 1.0},
    };
    // Collected here because the rows need agents with different timers: each starts its own
    // controller and ends it again at the bottom of the loop.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each row. Rows share log lines, such as "Executing auth task...", so a
        // log kept from an earlier row could make a later one pass; tools of an earlier row would
        // be found as well.
        TempRoot machine;
        toolFolder = machine.localRoot() + QStringLiteral("/Applications/Vellastone/Mendwick");
        std::optional<StandInBundle> rigwarden;
        std::optional<StandInBundle> purgewright;
        if (c.rigwardenInstalled)
            rigwarden.emplace(toolFolder, QStringLiteral("com.vellastone.Rigwarden")).answerAnything(c.response);
        if (c.purgewrightInstalled)
            purgewright.emplace(toolFolder, QStringLiteral("com.vellastone.Purgewright")).answerAnything(c.response);
        // Null when the row installs no tool, which the checks on runs below allow for.
        StandInBundle *tool = rigwarden ? &*rigwarden : purgewright ? &*purgewright : nullptr;
        QStringList expectedTexts = c.texts;
        if (c.unstartable) {
            // The text names the executable's path, which depends on this row's temporary folder,
            // so "%1" can be filled in only now.
            const QString executable = tool->makeExecutableUnstartable().executablePath();
            expectedTexts = QStringList{c.texts.value(0).arg(executable)};
        }
        // At scale 0.01 a timer of 300 s is due after 3 s and one of 600 s after 6 s; the waits of
        // 3.5 s and 6.5 s below reach past them. At scale 1 such a timer stays far outside the
        // wait for taskFinished, so those rows pass only if the run ends without it.
        startAgent({}, c.timerScale);

        call(c.selector, {c.authInfo, c.settings});
        ASSERT_TRUE(everyConsoleGets("taskFinished", 1));
        // Read as soon as the end has arrived and before the longer wait, so it tells what ended
        // the run and not what a timer may have logged afterwards.
        const bool timedOut = logText().contains(QStringLiteral("Task timed out. Finishing..."));
        // Past the completion timer nothing else ends the run a second time.
        if (c.timerScale < 1)
            TempRoot::processEventsFor(c.selector.startsWith("rigwarden") ? 3500ms : 6500ms);
        if (c.expectedRun.isEmpty()) {
            // Holds both for a row without a tool and for one whose tool is installed but must
            // stay unused, as with refused credentials.
            EXPECT_TRUE(!tool || tool->invocations().isEmpty());
        } else {
            ASSERT_TRUE(tool && tool->waitForInvocations(1));
            EXPECT_EQ(tool->invocations().first().arguments, c.expectedRun);
            // Consoles can hear of the end before the process is gone, and the row's folders are
            // removed at the end of this pass.
            tool->waitUntilRunsEnded();
        }
        for (const Console &console : consoles) {
            // Exactly one, checked after the extra wait: everyConsoleGets() would also have
            // accepted two.
            EXPECT_EQ(console.probe->count("taskFinished"), 1);
            EXPECT_EQ(errorsOf(*console.probe), c.errors);
            QStringList texts;
            for (const ConsoleProbe::Message &message : console.probe->messages()) {
                // Error texts come under two selectors that carry the machine's name differently:
                // in a map under "hostname", or as the second argument itself. Both are gathered
                // into one list so that an unexpected text of either kind fails the comparison.
                if (message.selector == "addStringToQueue:userInfo:") {
                    texts << message.arguments.value(0).toString();
                    EXPECT_EQ(message.arguments.value(1).toMap().value(QStringLiteral("hostname")), host);
                } else if (message.selector == "addStringToQueue:hostname:") {
                    texts << message.arguments.value(0).toString();
                    EXPECT_EQ(message.arguments.value(1), QVariant(host));
                }
            }
            EXPECT_EQ(texts, expectedTexts);
        }
        // The log is printed on failure because it usually tells which of the ways the run took
        // instead.
        EXPECT_TRUE(logText().contains(c.logLine)) << logText().toStdString();
        // The end the consoles got was the completion timer's only for a started run that never said.
        EXPECT_EQ(timedOut, c.logLine == QStringLiteral("Task timed out. Finishing..."));
        // Ends this row's agent before its tools and machine go out of scope. The vector also has
        // to be empty for the next startAgent(), which waits until the controller knows exactly
        // two consoles.
        consoles.clear();
        controller.reset();
    }
}

// --- housekeeping ---

TEST_F(AgentOperations, TidyhandRunsOnceWithTheTasksJoinedByCommas)
{
    StandInBundle tidyhand(toolFolder, QStringLiteral("com.vellastone.Tidyhand"));
    startAgent();
    // The tasks are one argument, not one each: "temp files" keeps its space because no shell
    // splits the line. An empty list still runs the tool, with an empty argument after "-runtask".
    const struct
    {
        QStringList tasks;
        QStringList expected;
    } cases[] = {
        {{QStringLiteral("fcpWaveform"), QStringLiteral("motionRecentFiles"), QStringLiteral("temp files")},
         {QStringLiteral("-runtask"), QStringLiteral("fcpWaveform,motionRecentFiles,temp files")}},
        {{}, {QStringLiteral("-runtask"), QString()}},
    };
    for (const auto &c : cases) {
        const int before = tidyhand.invocations().size();
        call("tidyhandRunTasks:", {c.tasks});
        // One more run for the whole list, so three tasks do not start the tool three times.
        ASSERT_EQ(tidyhand.invocations().size(), before + 1);
        EXPECT_EQ(tidyhand.invocations().last().arguments, c.expected);
    }

    // Removed while the agent is running: the agent has to notice that the tool it used a moment
    // ago is gone, and log it.
    QDir(tidyhand.path()).removeRecursively();
    call("tidyhandRunTasks:", {QStringList{QStringLiteral("fcpWaveform")}});
    EXPECT_TRUE(logText().contains(QStringLiteral("Cannot find the location of the Tidyhand application")));
    for (const Console &console : consoles) {
        for (const ConsoleProbe::Message &message : console.probe->messages())
            EXPECT_EQ(message.selector, QByteArray("ping"));   // nothing is reported
    }
}

// --- software updates ---

class SoftwareUpdates : public AgentOperations
{
protected:
    /// An installed helper of `version` whose list holds `updates`.
    StandInBundle &installHelper(const QString &folder, const QString &version, const QVariantList &updates)
    {
        // Replaces the helper object of an earlier call, so a reference returned before is no
        // longer valid. Tests therefore go through `helper`, which refers to the latest one.
        helper.emplace(folder, QStringLiteral("com.vellastone.SoftwareUpdate"), QStringLiteral("Vellastone Software Update"));
        helper->setInfo(QStringLiteral("CFBundleVersion"), version);
        // Bound to this exact argument list: the updates are printed only if the agent asks for
        // them with these three arguments.
        helper->answer({QStringLiteral("-list"), QStringLiteral("-forceIDs"), QStringLiteral("com.vellastone.mendwick")},
                       StandInBundle::Response().printing(
                           PropertyList::toBytes(QVariantMap{{QStringLiteral("updates"), updates}}).value()));
        return *helper;
    }

    /// Serves a feed whose archive holds a helper of version 1300 listing `updates`, signed with
    /// `key` (the archive's bytes changed after signing when `tampered`).
    void serveFeed(const QVariantList &updates, bool tampered = false)
    {
        // Built outside the machine's application folders, so the agent can get this helper only
        // through the feed and not find it installed.
        StandInBundle fresh(source.path(), QStringLiteral("com.vellastone.SoftwareUpdate"),
                            QStringLiteral("Vellastone Software Update"));
        fresh.setInfo(QStringLiteral("CFBundleVersion"), QStringLiteral("1300"));
        // Matches "-list" with whatever follows. The renewed helper thus answers the same request
        // as an installed one, and its updates in the result show that it was the one that ran.
        fresh.answer({QStringLiteral("-list"), QStringLiteral("**")},
                     StandInBundle::Response().printing(
                         PropertyList::toBytes(QVariantMap{{QStringLiteral("updates"), updates}}).value()));
        const QString zip = source.path() + QStringLiteral("/helper.zip");
        ASSERT_TRUE(ZipArchive::create(fresh.path(), zip, true).ok());
        QByteArray archive = TempRoot::readFile(zip);
        // Signs the bytes before they are changed. A tampered archive therefore comes with a
        // genuine signature of other contents, which only a check of the downloaded bytes can
        // tell.
        const QByteArray signature = key.sign(archive);
        // Flips one bit in the middle byte and keeps the length, so a comparison of sizes would
        // not notice it.
        if (tampered)
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x20);
        server.serve(QStringLiteral("/helper.zip"), archive);
        // The feed is a property list that gives the archive's address and its signature in
        // base64. One renewal therefore asks the server twice, for the feed and for the archive.
        server.serve(QStringLiteral("/rss/appcasts/com.vellastone.SoftwareUpdate.xml"),
                     PropertyList::toBytes(QVariantMap{{QStringLiteral("alternateURL"), server.url(QStringLiteral("/helper.zip"))},
                                                       {QStringLiteral("alternateURLSignature"), QString::fromLatin1(signature.toBase64())}})
                         .value());
        qputenv("MDWK_SOFTWARE_UPDATE_FEED_URL",
                server.url(QStringLiteral("/rss/appcasts/com.vellastone.SoftwareUpdate.xml")).toUtf8());
        qputenv("MDWK_SOFTWARE_UPDATE_PUBLIC_KEY", key.publicKeyBase64());
        // The local server speaks plain HTTP, which is refused unless this is set; one of the
        // signature test's cases takes it away to show that.
        qputenv("MDWK_SOFTWARE_UPDATE_ALLOW_LOOPBACK_HTTP", "1");
    }

    // The helper lies beside the folder of the other tools, not in it: toolFolder is the
    // "Mendwick" folder below this one.
    QString vellastoneApplications() const { return root.localRoot() + QStringLiteral("/Applications/Vellastone"); }

    static QVariantMap update(const QString &bundleIdentifier)
    {
        return {{QStringLiteral("bundleid"), bundleIdentifier}, {QStringLiteral("type"), QStringLiteral("pkg")}};
    }

    QTemporaryDir source;   // where the served helper is made (not a machine of its own)
    LocalHttpServer server;
    SigningKey key;
    // Empty until installHelper() is called, so a test without a helper must not use it.
    std::optional<StandInBundle> helper;
};

TEST_F(SoftwareUpdates, TheListIsCutDownToTheAgentsOwnUpdateAndStoresTheCount)
{
    // The agent's own update stands in the middle, so neither taking the first nor taking the last
    // entry would give the expected list.
    const QVariantList three{update(QStringLiteral("com.vellastone.Tidyhand")), update(QStringLiteral("com.vellastone.MDWKNetClient")),
                             update(QStringLiteral("com.vellastone.Rigwarden"))};
    installHelper(vellastoneApplications(), QStringLiteral("1270"), three);
    startAgent();

    // Three updates are listed by the helper, one is handed on: the entry at index 1, because it
    // is the agent's own.
    EXPECT_EQ(call("listVellastoneSoftwareUpdates").toMap(), (QVariantMap{{QStringLiteral("updates"), QVariantList{three.at(1)}}}));
    EXPECT_EQ(argumentsOf(helper->invocations()),
              (QStringList{QStringLiteral("-list"), QStringLiteral("-forceIDs"), QStringLiteral("com.vellastone.mendwick")}));
    // The count is made from the shortened list: 1, not 3. It is kept in the context and, as
    // checked next, in the preferences file as well.
    EXPECT_EQ(controller->context().availableUpdateCount().count, QVariant(qint64(1)));
    const auto preferences = PropertyList::readDictionary(ClientPaths::preferencesPath());
    ASSERT_TRUE(preferences.ok());
    EXPECT_EQ(preferences->value(QStringLiteral("availableUpdateCount")), QVariant(qint64(1)));
    EXPECT_LT(preferences->value(QStringLiteral("availableUpdateCountLastUpdate")).toDateTime().secsTo(QDateTime::currentDateTimeUtc()), 60);

    // Without the agent's own update the list passes unchanged.
    installHelper(vellastoneApplications(), QStringLiteral("1270"), {three.at(0), three.at(2)});
    // With only the entries 0 and 2 there is nothing to prefer, so both are passed on and the
    // stored count goes from 1 to 2.
    EXPECT_EQ(call("listVellastoneSoftwareUpdates").toMap().value(QStringLiteral("updates")).toList().size(), 2);
    EXPECT_EQ(controller->context().availableUpdateCount().count, QVariant(qint64(2)));
}

TEST_F(SoftwareUpdates, CountingListsOnlyWhenForcedOrADayOldAndCanBeSwitchedOff)
{
    installHelper(vellastoneApplications(), QStringLiteral("1270"),
                  {update(QStringLiteral("com.vellastone.Tidyhand")), update(QStringLiteral("com.vellastone.Rigwarden")),
                   update(QStringLiteral("com.vellastone.Extendry"))});
    startAgent();   // the start counts, forced
    // startAgent() has waited for the workers, so the run of the first count is already complete
    // and gives the loop a fixed starting point.
    ASSERT_EQ(helper->invocations().size(), 1);
    // 86460 s is a day (86400 s) and one minute, so a count made now is more than a day old when
    // the timer asks for the next one.
    EXPECT_EQ(controller->softwareUpdate().softwareUpdateTimerInterval(), 86460.0);

    // The helper lists three updates while the stored count is set to 2, so the answer tells where
    // it came from: 2 is the stored value, 3 a new listing. Ten hours are within the day and keep
    // the 2; twenty-five hours are past it and bring the 3.
    const struct
    {
        const char *name;
        qint64 hoursAgo;
        bool lists;
        qint64 expected;
    } cases[] = {
        {"ten hours old", 10, false, 2},
        {"twenty-five hours old", 25, true, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        controller->context().setAvailableUpdateCount(qint64(2), QDateTime::currentDateTimeUtc().addSecs(-c.hoursAgo * 3600));
        // Runs and messages pile up over the start and both rows, so each check compares with the
        // numbers taken just before the request.
        const int runs = helper->invocations().size();
        const int configs = consoles.front().probe->count("updateConfig:");
        const int counts = consoles.front().probe->count("setSoftwareUpdateCount:hostname:");
        send("fetchSoftwareUpdateAvailableUpdateCount");
        ASSERT_TRUE(everyConsoleGets("setSoftwareUpdateCount:hostname:", counts + 1));
        EXPECT_EQ(helper->invocations().size(), runs + (c.lists ? 1 : 0));
        // Checked without a wait of its own: the configuration is expected before the count, and
        // the count has arrived. The check after this one relies on the same order, with the count
        // as the last message.
        EXPECT_EQ(consoles.front().probe->count("updateConfig:"), configs + 1);
        EXPECT_EQ(consoles.front().probe->messages().last().arguments, (QVariantList{c.expected, host}));
        EXPECT_EQ(controller->softwareUpdate().softwareUpdateTimerInterval(), 86460.0);
    }
}

TEST_F(SoftwareUpdates, CountingSwitchedOffAnswersZeroAndDoesNothingElse)
{
    installHelper(vellastoneApplications(), QStringLiteral("1270"), {update(QStringLiteral("com.vellastone.Tidyhand"))});
    startAgent({{QStringLiteral("autoUpdateCheck"), 0}});
    // Even a forced count answers 0 when the check is switched off, so the setting goes before the
    // force.
    EXPECT_EQ(controller->softwareUpdate().softwareUpdateAvailableUpdateCount(true), QVariant(qint64(0)));
    send("fetchSoftwareUpdateAvailableUpdateCount");
    // The consoles still get an answer to their request, a 0 that no helper was asked for.
    ASSERT_TRUE(everyConsoleGets("setSoftwareUpdateCount:hostname:", 1));
    EXPECT_EQ(consoles.front().probe->messages().last().arguments, (QVariantList{qint64(0), host}));
    EXPECT_TRUE(helper->invocations().isEmpty());
    // No interval at all, unlike the day and a minute of an agent that counts: nothing is planned
    // for later either.
    EXPECT_FALSE(controller->softwareUpdate().softwareUpdateTimerInterval().has_value());
    EXPECT_EQ(consoles.front().probe->count("updateConfig:"), 0);
}

TEST_F(SoftwareUpdates, AnOldHelperIsRenewedFromTheSignedFeedAndACurrentOneIsUsedAsItIs)
{
    const QVariantList updates{update(QStringLiteral("com.vellastone.Tidyhand"))};
    serveFeed(updates);
    // Build 1270 is kept and 1269 is renewed, so the border lies between the two. A version that
    // is no number counts as old.
    const struct
    {
        const char *version;
        bool renewed;
    } cases[] = {{"1269", true}, {"1270", false}, {"not a number", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // Removes what the row before left, including a renewed helper of version 1300, which
        // would otherwise need no renewal.
        QDir(vellastoneApplications()).removeRecursively();
        // The installed helper lists nothing and the served one lists an update, so the result
        // shows which of them was run.
        installHelper(vellastoneApplications(), QString::fromLatin1(c.version), {});
        const int served = server.requests().size();
        // One agent serves all rows. Its own count is switched off, so the requests at the server
        // come only from the listings made below.
        if (!controller)
            startAgent({{QStringLiteral("autoUpdateCheck"), 0}});
        const QVariantMap listed = call("listVellastoneSoftwareUpdates").toMap();
        // Two more requests for a renewal, the feed and the archive, and none at all for a helper
        // that is new enough.
        EXPECT_EQ(server.requests().size(), served + (c.renewed ? 2 : 0));
        // Read from the installed place on disk, so this checks that the new bundle really took
        // the old one's position.
        const auto info = PropertyList::readDictionary(helper->path() + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info->value(QStringLiteral("CFBundleVersion")).toString(),
                  c.renewed ? QStringLiteral("1300") : QString::fromLatin1(c.version));
        // The renewed helper is the one that ran.
        EXPECT_EQ(listed.value(QStringLiteral("updates")).toList(), c.renewed ? updates : QVariantList());
    }
    // No staging folder is left behind.
    EXPECT_EQ(QDir(vellastoneApplications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Vellastone Software Update.app")});
}

TEST_F(SoftwareUpdates, AHelperThatFailsTheSignatureCheckIsRefusedAndTheOldOneStays)
{
    // Each preparation first sets up a feed that works and then spoils one thing. Since
    // serveFeed() sets its variables again, a variable removed by one case does not carry over
    // into the next.
    const struct
    {
        const char *name;
        std::function<void()> prepare;
    } cases[] = {
        {"tampered archive", [this] { serveFeed({}, true); }},
        {"another key", [this] {
             // A newly made key pair: the key is well formed and the archive unchanged, but the
             // signature was made with the other key.
             serveFeed({});
             qputenv("MDWK_SOFTWARE_UPDATE_PUBLIC_KEY", SigningKey().publicKeyBase64());
         }},
        {"no key set", [this] {
             serveFeed({});
             qunsetenv("MDWK_SOFTWARE_UPDATE_PUBLIC_KEY");
         }},
        {"plain http not allowed", [this] {
             serveFeed({});
             qunsetenv("MDWK_SOFTWARE_UPDATE_ALLOW_LOOPBACK_HTTP");
         }},
    };
    // Started once, before any case sets its feed: the variables have to be read when a listing is
    // made, not when the agent starts.
    startAgent({{QStringLiteral("autoUpdateCheck"), 0}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Version 1269 is old enough to be renewed, so each case really gets as far as the feed.
        // The helper is installed again so that a case does not inherit the state of the one
        // before.
        installHelper(vellastoneApplications(), QStringLiteral("1269"), {update(QStringLiteral("com.vellastone.Tidyhand"))});
        // Kept to compare the bytes afterwards; an unchanged version alone would not show that the
        // program itself is still the old one.
        const QByteArray oldExecutable = TempRoot::readFile(helper->executablePath());
        call("listVellastoneSoftwareUpdates");
        EXPECT_TRUE(logText().contains(QStringLiteral("No data from Software Update task")));
        const auto info = PropertyList::readDictionary(helper->path() + QStringLiteral("/Contents/Info.plist"));
        EXPECT_EQ(info.ok() ? info->value(QStringLiteral("CFBundleVersion")).toString() : QString(), QStringLiteral("1269"));
        EXPECT_EQ(TempRoot::readFile(helper->executablePath()), oldExecutable);
        // Nothing of the refused archive is left, not even its staging folder.
        EXPECT_EQ(QDir(vellastoneApplications()).entryList({QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

TEST_F(SoftwareUpdates, WithoutAHelperAndAnUnreachableFeedNothingIsListed)
{
    // The server runs but has nothing under this path, so the download fails quickly with an
    // answer instead of waiting for a host that does not respond.
    qputenv("MDWK_SOFTWARE_UPDATE_FEED_URL", server.url(QStringLiteral("/missing.xml")).toUtf8());
    qputenv("MDWK_SOFTWARE_UPDATE_ALLOW_LOOPBACK_HTTP", "1");
    startAgent({{QStringLiteral("autoUpdateCheck"), 0}});
    EXPECT_FALSE(call("listVellastoneSoftwareUpdates").isValid());
    EXPECT_TRUE(logText().contains(QStringLiteral("Cannot find the location of the Vellastone Software Update application")));
    // A listing that failed leaves the count unset. An invalid value means unknown, which differs
    // from 0, the answer for no updates.
    EXPECT_FALSE(controller->context().availableUpdateCount().count.isValid());
}

TEST_F(SoftwareUpdates, InstallingAnUpdateNeedsAnAdministrator)
{
    REQUIRE_TEST_USERS(users);
    installHelper(vellastoneApplications(), QStringLiteral("1270"), {});
    startAgent({{QStringLiteral("autoUpdateCheck"), 0}});
    // For the type "sparkle" the target is the path of an application; other tests pass "pkg" with
    // a bundle identifier.
    const QVariantMap request{{QStringLiteral("obj1"), QStringLiteral("sparkle")},
                              {QStringLiteral("obj2"), QStringLiteral("/Applications/Tool.app")}};

    // No credentials at all, and the correct ones of a user who is no administrator: a right
    // password alone is not enough. Both give the same error, 1006.
    for (const QVariant &refused : {QVariant(), QVariant(authorization(users->plain, users->plainPassword))}) {
        send("installVellastoneSoftwareUpdate:settings:", {refused, request});
        // Waits until the one-way request has been served, so the second refusal follows the first
        // and the checks after the loop see both.
        call("ping");
    }
    ASSERT_TRUE(everyConsoleGets("addErrorToQueue:userInfo:", 2));
    for (const Console &console : consoles)
        EXPECT_EQ(errorsOf(*console.probe), (QList<QVariantList>{{kErrorDomain, 1006, QVariant()}, {kErrorDomain, 1006, QVariant()}}));
    EXPECT_TRUE(helper->invocations().isEmpty());
    // A refused installation must not leave a task open, or a later end would be announced for
    // something that was never started.
    EXPECT_FALSE(controller->context().shouldPostFinishedTask());

    // The completion timer of 360 s lasts 3.6 s at the default scale of 0.01, which is well inside
    // the 20 s that everyConsoleGets() allows for the end of this run.
    send("installVellastoneSoftwareUpdate:settings:", {authorization(users->admin, users->adminPassword), request});
    ASSERT_TRUE(helper->waitForInvocations(1));
    EXPECT_EQ(helper->invocations().first().arguments,
              (QStringList{QStringLiteral("-install"), QStringLiteral("sparkle"), QStringLiteral("/Applications/Tool.app")}));
    EXPECT_EQ(helper->invocations().first().euid, 0u);
    // The run ends by its completion timer at the latest.
    ASSERT_TRUE(everyConsoleGets("taskFinished", 1));
    // Keeps the test's folder until the process that runs as root from it has ended.
    helper->waitUntilRunsEnded();
}

// An installation that cannot start its helper ends at once, with the reason, not 360 s later.
TEST_F(SoftwareUpdates, AnInstallWhoseHelperCannotStartEndsAtOnce)
{
    REQUIRE_TEST_USERS(users);
    installHelper(vellastoneApplications(), QStringLiteral("1270"), {});
    // The bundle stays installed and is found, but its executable cannot be started, so the
    // failure comes only after the credentials have been accepted.
    const QString executable = helper->makeExecutableUnstartable().executablePath();
    startAgent({{QStringLiteral("autoUpdateCheck"), 0}});

    send("installVellastoneSoftwareUpdate:settings:",
         {authorization(users->admin, users->adminPassword),
          QVariantMap{{QStringLiteral("obj1"), QStringLiteral("pkg")}, {QStringLiteral("obj2"), QStringLiteral("com.vellastone.Tidyhand")}}});
    ASSERT_TRUE(everyConsoleGets("taskFinished", 1));
    // The message alone does not prove an early end: at the reduced scale the timer would also
    // send taskFinished after 3.6 s, within the wait above. Only the log tells the two apart.
    EXPECT_FALSE(logText().contains(QStringLiteral("Task timed out. Finishing..."))) << logText().toStdString();
    const QString reason = QStringLiteral("Unable to start %1 with administrator rights.").arg(executable);
    for (const Console &console : consoles) {
        QStringList texts;
        for (const ConsoleProbe::Message &message : console.probe->messages()) {
            // The prefix covers both forms of text messages, with a map and with a plain host
            // name, so a second text under the other selector would fail the comparison below.
            if (message.selector.startsWith("addStringToQueue:"))
                texts << message.arguments.value(0).toString();
        }
        EXPECT_EQ(texts, QStringList{reason});
    }
    // The failed start has closed its task; nothing is left to be finished later.
    EXPECT_FALSE(controller->context().shouldPostFinishedTask());
}

/// The administrator check of the context, and a run with rights that only notes how many checked
/// credentials (each with its clear password) the process holds when it is asked.
class CountingRights final : public AdministratorRights
{
public:
    // Passes the checks on to the real implementation and replaces only the launch, so the
    // credentials are really checked, and held or let go, as in the agent.
    explicit CountingRights(std::shared_ptr<AdministratorRights> real) : m_real(std::move(real)) {}
    Result<AdminSession> adminSession(const QVariant &authInfo) override { return m_real->adminSession(authInfo); }
    std::optional<AdminSession> checkAdministrator(const QString &user, const QString &password) override
    {
        return m_real->checkAdministrator(user, password);
    }
    // Starts nothing and reports success. The caller goes on as after a real launch, while the
    // number of held credentials is noted at the moment the run would take its own.
    Result<void> launchAuthTask(const QString &, const ToolArgumentList &, const QVariant &, const QString &,
                                std::shared_ptr<void>) override
    {
        heldAtLaunch = VSAuthorization::credentialsHeld();
        return {};
    }
    // -1 stands for no launch. A number of held credentials cannot be negative, so the comparison
    // with `before` also fails if the launch was never reached.
    int heldAtLaunch = -1;

private:
    std::shared_ptr<AdministratorRights> m_real;
};

// The check before an installation holds the rights, and the clear password in them, only as
// long as it needs them: the run takes them again for itself.
TEST_F(SoftwareUpdates, TheCheckBeforeAnInstallKeepsNoRights)
{
    REQUIRE_TEST_USERS(users);
    installHelper(vellastoneApplications(), QStringLiteral("1270"), {});
    // Declared first so that it outlives the context, the rights and the area, which are made with
    // it.
    QObject owner;
    const auto context = std::make_shared<AgentContext>(AgentContext::Options{}, MainThreadChannel::create(&owner), &owner);
    const auto rights = std::make_shared<CountingRights>(context);
    // The area is built without a controller: the context serves each of its other roles, and the
    // counting object takes the place of the administrator rights. This lets the test call the
    // operation directly, without a connection in between.
    SoftwareUpdateArea area(context, rights, context, context, context, context);
    // Compared as a difference to this number, so credentials held elsewhere in the process would
    // not disturb the result.
    const int before = VSAuthorization::credentialsHeld();

    area.installVellastoneSoftwareUpdate(authorization(users->admin, users->adminPassword),
                                         QVariantMap{{QStringLiteral("obj1"), QStringLiteral("pkg")},
                                                     {QStringLiteral("obj2"), QStringLiteral("com.vellastone.Tidyhand")}});
    EXPECT_EQ(rights->heldAtLaunch, before) << "the check's rights were still held when the run took its own";
    EXPECT_EQ(VSAuthorization::credentialsHeld(), before);
    // The launch was replaced, so no tool will report an end; the test closes the opened task
    // itself.
    context->postFinishedTask();
}

// The type and the target reach a tool run as root: neither may be read as an option.
TEST_F(SoftwareUpdates, AnInstallWhoseTypeOrTargetIsNoPlainValueIsRefusedBeforeTheCredentials)
{
    REQUIRE_TEST_USERS(users);
    installHelper(vellastoneApplications(), QStringLiteral("1270"), {});
    startAgent({{QStringLiteral("autoUpdateCheck"), 0}});
    // Valid administrator credentials, so that a refusal can only be caused by the type or the
    // target.
    const QVariantMap admin = authorization(users->admin, users->adminPassword);
    // What is allowed depends on the type: "pkg" takes an identifier, so a path is refused, while
    // "sparkle" takes an absolute path, so "relative/Tool.app" is refused. "/Applications/../etc"
    // is absolute but steps upwards, and "pkg\n-x" starts with a valid type and goes on in a
    // second line.
    const struct
    {
        const char *type;
        const char *target;
    } cases[] = {
        {"-x", "com.vellastone.Tidyhand"},
        {"pkg", "--target=/"},
        {"pkg", "../../etc/passwd"},
        {"sparkle", "relative/Tool.app"},
        {"sparkle", "/Applications/../etc"},
        {"pkg\n-x", "com.vellastone.Tidyhand"},
    };
    int refusals = 0;
    for (const auto &c : cases) {
        send("installVellastoneSoftwareUpdate:settings:",
             {admin, QVariantMap{{QStringLiteral("obj1"), QString::fromLatin1(c.type)}, {QStringLiteral("obj2"), QString::fromLatin1(c.target)}}});
        // Each row has to add one text, so a row that is accepted shows here under its own values
        // and not only in the check for runs at the end.
        ASSERT_TRUE(everyConsoleGets("addStringToQueue:hostname:", ++refusals)) << c.type << " " << c.target;
    }
    call("ping");
    EXPECT_TRUE(helper->invocations().isEmpty());
}

TEST_F(SoftwareUpdates, AManualDownloadOpensOnlyAddressesUnderTheWholePrefix)
{
    // Written without a slash at its end, so "/toolsmith" begins with the same characters. The
    // rule has to end at a whole path segment to tell the two apart.
    qputenv("MDWK_SOFTWARE_UPDATE_MANUAL_PREFIX", "https://downloads.example.com/tools");
    // The desktop's opener notes what it is given; the program's other tools stay at hand.
    QTemporaryDir tools;
    const QString opened = tools.filePath(QStringLiteral("opened"));
    // The tools folder is replaced as a whole further down, so the program's files are linked into
    // the new one; only the opener is a different program.
    for (const QFileInfo &own : QDir(QCoreApplication::applicationDirPath()).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        QFile::link(own.absoluteFilePath(), tools.filePath(own.fileName()));
    {
        QFile opener(tools.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // arg() replaces "%1" with the path of the note file and leaves printf's "%s" alone. Each
        // start appends one line, so the lines can be counted afterwards. The enclosing block
        // closes the file before anything runs it.
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    }
    const ScopedEnvironment toolsFolder("MDWK_TOOLS_DIR", QFile::encodeName(tools.path()));
    startAgent({{QStringLiteral("autoUpdateCheck"), 0}});
    const QString refusal = QStringLiteral("Unable to initiate manual download - invalid URL.");
    // Addresses are judged by what they mean, not by their spelling. "%2e%2e" is ".." once decoded
    // and leaves the folder, so it is refused; a scheme and host in capitals are the same address
    // and are accepted. "downloads.example.com.evil.net" begins like the allowed host but is
    // another one.
    const struct
    {
        QString address;
        bool allowed;
    } cases[] = {
        {QStringLiteral("https://downloads.example.com/tools/Tidyhand-2.1.dmg"), true},
        {QStringLiteral("https://downloads.example.com/toolsmith/evil.dmg"), false},
        {QStringLiteral("https://downloads.example.com/tools/../private/evil.dmg"), false},
        {QStringLiteral("https://downloads.example.com/tools/%2e%2e/private/evil.dmg"), false},
        {QStringLiteral("HTTPS://Downloads.Example.com/tools/Tidyhand-2.1.dmg"), true},
        {QStringLiteral("https://downloads.example.com.evil.net/tools/x.dmg"), false},
        {QString(), false},
    };
    int refusals = 0;
    int ended = 0;
    QStringList allowed;
    for (const auto &c : cases) {
        send("softwareUpdateManualInstall:", {c.address});
        // Lets the one-way request be served before the numbers for this row are compared.
        call("ping");
        refusals += c.allowed ? 0 : 1;
        if (c.allowed)
            allowed << c.address;
        // Each request tells its end, a refusal after its error.
        ASSERT_TRUE(everyConsoleGets("taskFinished", ++ended)) << c.address.toStdString();
        ASSERT_TRUE(everyConsoleGets("addStringToQueue:userInfo:", refusals)) << c.address.toStdString();
        EXPECT_EQ(logText().contains(QStringLiteral("Beginning manual download of ") + c.address + QStringLiteral("...")), c.allowed)
            << c.address.toStdString();
    }
    for (const Console &console : consoles) {
        // The waits in the loop accept more than they ask for; this is the exact number, five
        // refusals for the seven addresses.
        EXPECT_EQ(console.probe->count("addStringToQueue:userInfo:"), refusals);
        const ConsoleProbe::Message message = console.probe->waitFor("addStringToQueue:userInfo:");
        EXPECT_EQ(message.arguments, (QVariantList{refusal, QVariantMap{{QStringLiteral("hostname"), host}}}));
    }
    // The opener runs on its own; it has been given every allowed address, once.
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        // The opener writes one line for each start, so the two allowed addresses give two lines.
        // It runs apart from the agent, hence the wait instead of a single look.
        return QString::fromUtf8(TempRoot::readFile(opened)).split(u'\n', Qt::SkipEmptyParts).size() == allowed.size();
    }));
}

// --- settings ---

TEST_F(AgentOperations, ClientSettingsRoundTripWithMinusOneLeavingAValueUnchanged)
{
    startAgent();
    const QString global = root.home() + QStringLiteral("/Library/Preferences/com.vellastone.global.plist");
    const QVariantMap allOn{{QStringLiteral("autoUpdateCheck"), 1}, {QStringLiteral("showMenuBarIcon"), 1},
                            {QStringLiteral("enableMaintenanceRequests"), 1}, {QStringLiteral("globalUpdateCheck"), 1}};
    // The file holds only disableBonjour so far, so these are the defaults: a setting that was
    // never stored counts as on.
    EXPECT_EQ(call("networkClientSettings").toMap(), allOn);

    // Two values are -1 and stay as they are, one is switched off, one is set to what it already
    // was, and customPort is no setting of this message.
    send("setNetworkClientSettings:", {QVariantMap{{QStringLiteral("autoUpdateCheck"), -1},
                                                   {QStringLiteral("showMenuBarIcon"), 0},
                                                   {QStringLiteral("enableMaintenanceRequests"), 1},
                                                   {QStringLiteral("globalUpdateCheck"), -1},
                                                   {QStringLiteral("customPort"), 80}}});
    EXPECT_EQ(call("networkClientSettings").toMap(),
              (QVariantMap{{QStringLiteral("autoUpdateCheck"), 1}, {QStringLiteral("showMenuBarIcon"), 0},
                           {QStringLiteral("enableMaintenanceRequests"), 1}, {QStringLiteral("globalUpdateCheck"), 1}}));
    // The shared file belongs to globalUpdateCheck, which was -1: leaving a value unchanged must
    // not create the file either.
    EXPECT_FALSE(QFileInfo::exists(global));
    const auto preferences = PropertyList::readDictionary(ClientPaths::preferencesPath());
    ASSERT_TRUE(preferences.ok());
    // The setting still reads as 1 above although it is not in the file: the answer is the default
    // and the -1 was not stored.
    EXPECT_FALSE(preferences->contains(QStringLiteral("autoUpdateCheck")));
    EXPECT_FALSE(preferences->contains(QStringLiteral("customPort")));   // only the agent's own settings

    // A shared setting reaches its file, which is made when missing, keeping the file's other keys.
    send("setNetworkClientSettings:", {QVariantMap{{QStringLiteral("autoUpdateCheck"), 0}, {QStringLiteral("globalUpdateCheck"), 0}}});
    EXPECT_EQ(call("networkClientSettings").toMap().value(QStringLiteral("globalUpdateCheck")), QVariant(qint64(0)));
    EXPECT_EQ(call("networkClientSettings").toMap().value(QStringLiteral("autoUpdateCheck")), QVariant(qint64(0)));
    // Puts a second key beside the setting. The shared file uses its own name for it,
    // SUCheckAtStartup, and the change that follows may touch this key only.
    ASSERT_TRUE(PropertyList::writeFile(global, QVariantMap{{QStringLiteral("SUCheckAtStartup"), 0},
                                                            {QStringLiteral("SULastCheck"), QStringLiteral("kept")}}).ok());
    send("setNetworkClientSettings:", {QVariantMap{{QStringLiteral("globalUpdateCheck"), 1}}});
    // The change is one-way; the file is read only after a ping on the same connection has shown
    // that it was served.
    call("ping");
    EXPECT_EQ(PropertyList::readDictionary(global).value(),
              (QVariantMap{{QStringLiteral("SUCheckAtStartup"), qint64(1)}, {QStringLiteral("SULastCheck"), QStringLiteral("kept")}}));

    // A file that cannot be read is left as it is.
    {
        QFile broken(global);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // A property list that breaks off in the middle. The agent cannot read the other keys in
        // it, so writing the file anew would lose them; it has to stay byte for byte.
        broken.write("<plist><dict><key>");
    }
    send("setNetworkClientSettings:", {QVariantMap{{QStringLiteral("globalUpdateCheck"), 0}}});
    call("ping");
    EXPECT_EQ(TempRoot::readFile(global), QByteArray("<plist><dict><key>"));
    // The first text of this test: the earlier changes succeeded without a message, the failed one
    // is told to both consoles.
    ASSERT_TRUE(everyConsoleGets("addStringToQueue:hostname:", 1));

    // The agent's own file too; and the consoles are told of both.
    const QString own = ClientPaths::preferencesPath();
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<plist><dict><key>");
    }
    send("setNetworkClientSettings:", {QVariantMap{{QStringLiteral("showMenuBarIcon"), 1}}});
    call("ping");
    ASSERT_TRUE(everyConsoleGets("addStringToQueue:hostname:", 2));
    for (const Console &console : consoles) {
        // Gathers the first argument of every message, whatever its selector; the filter below
        // then keeps the texts in question, in the order they arrived.
        const QStringList texts = [&] {
            QStringList all;
            for (const ConsoleProbe::Message &message : console.probe->messages())
                all << message.arguments.value(0).toString();
            return all;
        }();
        EXPECT_EQ(texts.filter(QStringLiteral("Unable to change the settings")),
                  (QStringList{QStringLiteral("Unable to change the settings globalUpdateCheck - see the log"),
                               QStringLiteral("Unable to change the settings showMenuBarIcon - see the log")}));
    }
    EXPECT_EQ(TempRoot::readFile(own), QByteArray("<plist><dict><key>"));
}

TEST_F(AgentOperations, AChangedSettingKeepsTheFilesDatesWhateverTheirYear)
{
    startAgent();
    const QString own = ClientPaths::preferencesPath();
    // Written by hand so that the dates do not depend on the code under test. The years 2099 and 1
    // lie far outside the usual range, where a conversion through a narrow time type would change
    // them.
    const QByteArray dated = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>availableUpdateCountLastUpdate</key><date>2099-01-01T00:00:00Z</date>"
                             "<key>distantPast</key><date>0001-01-01T00:00:00Z</date>"
                             "<key>disableBonjour</key><integer>1</integer></dict></plist>\n";
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(dated);
    }
    // Changes one integer, but the whole file is read and written again for it, which is where the
    // dates could suffer.
    send("setNetworkClientSettings:", {QVariantMap{{QStringLiteral("showMenuBarIcon"), 0}}});
    call("ping");
    const auto stored = PropertyList::readDictionary(own);
    ASSERT_TRUE(stored.ok()) << stored.errorText().toStdString();
    EXPECT_EQ(stored->value(QStringLiteral("showMenuBarIcon")), QVariant(qint64(0)));
    EXPECT_EQ(stored->value(QStringLiteral("availableUpdateCountLastUpdate")),
              QVariant(QDateTime(QDate(2099, 1, 1), QTime(0, 0), QTimeZone::utc())));
    // Compared as full UTC date and time, so a shift by a time zone would show as well as a
    // changed year.
    EXPECT_EQ(stored->value(QStringLiteral("distantPast")), QVariant(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc())));
}

TEST_F(AgentOperations, SuiteSettingsWriteMixedAsOnAndShowMixedPasswordProtection)
{
    startAgent();
    // Answers without any of the suite's files: protection off, update check on, beta updates off.
    EXPECT_EQ(call("mendwickSettings").toMap(),
              (QVariantMap{{QStringLiteral("passwordProtect"), 0}, {QStringLiteral("autoUpdateCheck"), 1},
                           {QStringLiteral("betaUpdateCheck"), 0}}));
    // Here -1 means mixed and is stored as on, unlike the client settings, where it leaves a value
    // alone. passwordProtect is sent too but must have no effect: it has an operation of its own
    // that asks for an administrator.
    send("setMendwickSettings:", {QVariantMap{{QStringLiteral("betaUpdateCheck"), -1}, {QStringLiteral("autoUpdateCheck"), 0},
                                              {QStringLiteral("passwordProtect"), 1}}});
    const QString preferences = root.localRoot() + QStringLiteral("/Library/Preferences/");
    const QStringList tools{QStringLiteral("Stashbroom"), QStringLiteral("Encodemend"), QStringLiteral("Framesleuth"),
                            QStringLiteral("Faultlens"),  QStringLiteral("Tidyhand"),   QStringLiteral("Purgewright"),
                            QStringLiteral("Reelrescue"), QStringLiteral("Wayfold"),    QStringLiteral("Extendry"),
                            QStringLiteral("settlewise"), QStringLiteral("Scenemend"),  QStringLiteral("Moviemend"),
                            QStringLiteral("Swiftcure"),  QStringLiteral("Rigwarden"),  QStringLiteral("Chorewheel"),
                            QStringLiteral("Nodewright")};
    // Sets the protection for the first 15 of the 16 tools and leaves out Nodewright. Neither all
    // nor none are protected, so the state reads -1. Had the message above set it for the tools,
    // the answer would be 1.
    for (const QString &tool : tools.mid(0, 15))
        ASSERT_TRUE(PropertyList::writeFile(preferences + QStringLiteral("com.vellastone.") + tool + QStringLiteral(".plist"),
                                            QVariantMap{{QStringLiteral("requireAdminPassword"), 1}}).ok());
    EXPECT_EQ(call("mendwickSettings").toMap(),
              (QVariantMap{{QStringLiteral("passwordProtect"), -1}, {QStringLiteral("autoUpdateCheck"), 0},
                           {QStringLiteral("betaUpdateCheck"), 1}}));
    // Beta updates are stored in the user's own preferences under showBetaUpdates. The comparison
    // of the whole map shows that nothing else was written there.
    EXPECT_EQ(PropertyList::readDictionary(root.home() + QStringLiteral("/Library/Preferences/com.vellastone.SoftwareUpdate.plist")).value(),
              (QVariantMap{{QStringLiteral("showBetaUpdates"), qint64(1)}}));
}

TEST_F(AgentOperations, PasswordProtectionNeedsAnAdministratorAndWritesEveryToolsFile)
{
    REQUIRE_TEST_USERS(users);
    startAgent();
    const QString preferences = root.localRoot() + QStringLiteral("/Library/Preferences");
    // One tool already has a preferences file with a key of its own, to show later that the
    // protection is added to it and does not replace it.
    ASSERT_TRUE(PropertyList::writeFile(preferences + QStringLiteral("/com.vellastone.Chorewheel.plist"),
                                        QVariantMap{{QStringLiteral("lastTask"), QStringLiteral("kept")}}).ok());
    // Missing credentials and those of an ordinary user are both turned down, each with its own
    // error 1006.
    for (const QVariant &refused : {QVariant(), QVariant(authorization(users->plain, users->plainPassword))})
        send("mdwkPasswordProtect:settings:", {refused, QVariantMap{{QStringLiteral("obj1"), 1}}});
    ASSERT_TRUE(everyConsoleGets("addErrorToQueue:userInfo:", 2));
    for (const Console &console : consoles)
        EXPECT_EQ(errorsOf(*console.probe), (QList<QVariantList>{{kErrorDomain, 1006, QVariant()}, {kErrorDomain, 1006, QVariant()}}));
    // The refused requests wrote nothing: the file made above is still the only one.
    EXPECT_EQ(QDir(preferences).entryList(QDir::Files), QStringList{QStringLiteral("com.vellastone.Chorewheel.plist")});

    send("mdwkPasswordProtect:settings:", {authorization(users->admin, users->adminPassword), QVariantMap{{QStringLiteral("obj1"), 1}}});
    // 1 and not -1: the setting has reached the files of the whole suite.
    EXPECT_EQ(call("mendwickSettings").toMap().value(QStringLiteral("passwordProtect")), QVariant(qint64(1)));
    // One file was there before, so fifteen have been created and one extended.
    EXPECT_EQ(QDir(preferences).entryList(QDir::Files).size(), 16);
    EXPECT_EQ(PropertyList::readDictionary(preferences + QStringLiteral("/com.vellastone.Chorewheel.plist")).value(),
              (QVariantMap{{QStringLiteral("lastTask"), QStringLiteral("kept")}, {QStringLiteral("requireAdminPassword"), qint64(1)}}));
}

// The moves the root helper makes for password protection hold no other settings: a console
// that changes the suite's settings meanwhile is served at once.
TEST_F(AgentOperations, PasswordProtectionsMovesAsRootHoldNoOtherSettings)
{
    REQUIRE_TEST_USERS(users);
    // A "mv" that says when it runs and then waits for the test (a FIFO it reads), in front of
    // the programs' own tools.
    const QString tools = root.path() + QStringLiteral("/tools");
    QDir().mkpath(tools);
    // Takes the running program's path without its last part, for example "/b/bin" from
    // "/b/bin/tst".
    const QString ownTools = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
    for (const QFileInfo &entry : QDir(ownTools).entryInfoList(QDir::Files))
        QFile::link(entry.filePath(), tools + u'/' + entry.fileName());
    const QString started = root.path() + QStringLiteral("/mv-started");
    const QString release = root.path() + QStringLiteral("/mv-release");
    ASSERT_EQ(::mkfifo(QFile::encodeName(release).constData(), 0600), 0);
    QFile gate(tools + QStringLiteral("/mv"));
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    // Creates the "started" file first, so the test knows that the move has begun, then reads one
    // line from the FIFO and finally becomes the real mv with the same arguments. The move is held
    // back but still made.
    gate.write(QStringLiteral("#!/bin/sh\n: > '%1'\nread line < '%2'\nexec /bin/mv \"$@\"\n").arg(started, release).toUtf8());
    // Closed before the agent can start it, so the script is complete on disk.
    gate.close();
    ASSERT_TRUE(gate.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ScopedEnvironment environment;
    environment.set("MDWK_TOOLS_DIR", tools);
    // A tool's preferences that the agent cannot write in place: they are staged and moved as root.
    const QString preferences = root.localRoot() + QStringLiteral("/Library/Preferences");
    // A folder lies where the tool's preferences file belongs, so even an agent running as root
    // cannot simply write it and has to take the way through the staged move.
    ASSERT_TRUE(QDir().mkpath(preferences + QStringLiteral("/com.vellastone.Chorewheel.plist")));
    startAgent();

    send("mdwkPasswordProtect:settings:", {authorization(users->admin, users->adminPassword), QVariantMap{{QStringLiteral("obj1"), 1}}});
    // From here on the root helper's move is known to be waiting. A change sent earlier might be
    // served before the move began and would prove nothing.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return QFileInfo::exists(started); })) << "the move as root never began";

    // The second console's connection is used because the first one's is still busy with the
    // protection request.
    const RemoteProxyPtr other = consoles.at(1).connection->rootProxy();
    auto changed = std::async(std::launch::async, [other] {
        // The change goes out on the other thread, followed by a ping that cannot be answered
        // before it; the future is ready only once the change is done.
        other->send("setMendwickSettings:", {QVariantMap{{QStringLiteral("betaUpdateCheck"), 1}}});
        return other->call("ping");   // served after the change, on that console's connection
    });
    // Only noted here and checked after the gate is open, so that a failure does not leave the
    // helper waiting at the FIFO.
    const bool served =
        TempRoot::waitUntil([&] { return changed.wait_for(0s) == std::future_status::ready; }, kPatience);
    {
        // Lets the move go on.
        const int fifo = ::open(QFile::encodeName(release).constData(), O_WRONLY | O_NONBLOCK);
        // Opened with O_NONBLOCK, a FIFO without a reader gives an error at once, so the test
        // fails here instead of hanging.
        ASSERT_GE(fifo, 0);
        // The line break matters: the script's "read" goes on when its line is complete.
        ASSERT_EQ(::write(fifo, "go\n", 3), 3);
        ::close(fifo);
    }
    EXPECT_TRUE(served) << "a settings change waited for the root helper's moves";
    // Ends the other thread's work before the test uses the connections again, and passes on an
    // exception it may have thrown.
    changed.get();
    EXPECT_EQ(call("mendwickSettings").toMap().value(QStringLiteral("betaUpdateCheck")), QVariant(qint64(1)));
}

// --- applications ---

TEST_F(AgentOperations, ApplicationInformationTellsInstalledRunningAndVersion)
{
    startAgent();
    // One record under each name of the table the consoles list the applications from.
    const auto namesOf = [](const QList<Applications::Application> &table) {
        QStringList names;
        for (const Applications::Application &application : table)
            names << QString::fromUtf8(application.name);
        // A QVariantMap lists its keys in sorted order, so the table's names have to be sorted
        // before the two can be compared.
        names.sort();
        return names;
    };
    const QVariantMap tools = call("mendwickAppInfo").toMap();
    ASSERT_EQ(tools.size(), 16);
    EXPECT_EQ(tools.keys(), namesOf(Applications::makersTools()));
    // A tool that is not installed has this one key only; "running" and "version" are left out
    // rather than filled with empty values.
    for (auto it = tools.begin(); it != tools.end(); ++it)
        EXPECT_EQ(it.value().toMap(), (QVariantMap{{QStringLiteral("installed"), false}})) << it.key().toStdString();

    const QString applications = root.localRoot() + QStringLiteral("/Applications");
    StandInBundle motion(applications + QStringLiteral("/Final Cut Studio"), QStringLiteral("com.apple.motion"), QStringLiteral("Motion"));
    // The applications here differ on purpose: Motion is installed in a subfolder, has a version
    // and runs, while Color has no version and does not run.
    motion.setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("7.0.3"));
    StandInBundle color(applications, QStringLiteral("com.apple.color"), QStringLiteral("Color"));
    // An invalid value takes the version out of the bundle's information, and the expected record
    // for Color then has no "version" key.
    color.setInfo(QStringLiteral("CFBundleShortVersionString"), QVariant());
    // An application in the Trash exists on disk but has to be reported as not installed.
    StandInBundle trashed(VSLocalPaths::trashDirectory(), QStringLiteral("com.apple.LiveType"), QStringLiteral("LiveType"));
    motion.answerAnything(StandInBundle::Response().waiting(60));
    call("launchApp:", {QStringLiteral("com.apple.motion")});
    ASSERT_TRUE(motion.waitForInvocations(1));

    const QVariantMap studio = call("finalCutStudioAppInfo").toMap();
    EXPECT_EQ(studio.size(), 9);
    EXPECT_EQ(studio.keys(), namesOf(Applications::studioApplications()));
    EXPECT_EQ(studio.value(QStringLiteral("Motion")).toMap(),
              (QVariantMap{{QStringLiteral("installed"), true}, {QStringLiteral("running"), true},
                           {QStringLiteral("version"), QStringLiteral("7.0.3")}}));
    EXPECT_EQ(studio.value(QStringLiteral("Color")).toMap(),
              (QVariantMap{{QStringLiteral("installed"), true}, {QStringLiteral("running"), false}}));
    EXPECT_EQ(studio.value(QStringLiteral("LiveType")).toMap(), (QVariantMap{{QStringLiteral("installed"), false}}));
    EXPECT_EQ(studio.value(QStringLiteral("Final Cut Pro")).toMap(), (QVariantMap{{QStringLiteral("installed"), false}}));
    // Ends the waiting process, which would otherwise outlive the test.
    Processes::forceQuit(Processes::findByPath(motion.executablePath(), ::geteuid()));
}

TEST_F(AgentOperations, QuitAndForceQuitReachOnlyTheApplicationsOwnProcesses)
{
    startAgent();
    const QString applications = root.localRoot() + QStringLiteral("/Applications");
    StandInBundle motion(applications, QStringLiteral("com.apple.motion"), QStringLiteral("Motion"));
    motion.answerAnything(StandInBundle::Response().waiting(60));
    // Another program of the same name, which is not the application.
    StandInBundle namesake(root.path() + QStringLiteral("/elsewhere"), QStringLiteral("org.example.motion"), QStringLiteral("Motion"));
    namesake.answerAnything(StandInBundle::Response().waiting(60));
    ASSERT_TRUE(Workspace::launchApplication(namesake.path()).ok());
    ASSERT_TRUE(namesake.waitForInvocations(1));
    // Looks for processes by the executable's full path and this user, so the namesake with the
    // same file name does not count.
    auto running = [&motion] { return !Processes::findByPath(motion.executablePath(), ::geteuid()).isEmpty(); };

    // Asked before the application was ever launched. The namesake is running at this point, yet
    // the agent has to say that the application is not.
    call("terminateApp:", {QStringLiteral("com.apple.motion")});
    EXPECT_TRUE(logText().contains(QStringLiteral("Unable to terminate - application com.apple.motion is not running")));
    call("launchApp:", {QStringLiteral("com.example.nothing")});
    EXPECT_TRUE(logText().contains(QStringLiteral("Unable to locate appliation.")));

    for (const char *selector : {"terminateApp:", "forceQuitApp:"}) {
        SCOPED_TRACE(selector);
        // Earlier launches stay recorded: the second selector starts at 1 and waits for 2, so it
        // cannot mistake the first launch for its own.
        const int launches = motion.invocations().size();
        call("launchApp:", {QStringLiteral("com.apple.motion")});
        ASSERT_TRUE(motion.waitForInvocations(launches + 1));
        ASSERT_TRUE(running());
        call(selector, {QStringLiteral("com.apple.motion")});
        // Quitting only asks the process to end, which takes a moment; therefore it is waited for
        // and not looked at once.
        EXPECT_TRUE(TempRoot::waitUntil([&] { return !running(); }));
        // Still running after each way of quitting: a match by name alone would have ended it too.
        EXPECT_FALSE(Processes::findByPath(namesake.executablePath(), ::geteuid()).isEmpty());
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("Terminating Motion...")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Force-quitting Motion...")));
    Processes::forceQuit(Processes::findByPath(namesake.executablePath(), ::geteuid()));
}

// --- logs ---

TEST_F(AgentOperations, LogsAreListedReadAndGatheredAndNothingElseIsServed)
{
    startAgent();
    const QString userLogs = root.home() + QStringLiteral("/Library/Logs");
    const QString computerLogs = root.localRoot() + QStringLiteral("/Library/Logs");
    // Returns the cleaned path, the form in which the agent lists files, so the results can be
    // compared directly.
    auto write = [](const QString &path, const QByteArray &contents) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return QDir::cleanPath(path);
    };
    const QString first = write(userLogs + QStringLiteral("/Vellastone/Chorewheel.1.log"), "first\n");
    const QString second = write(userLogs + QStringLiteral("/Vellastone/Chorewheel.2.log"), "second\n");
    // Of the two crash reports only the one whose name begins with the agent's own is expected in
    // the list; the one of Motion, like notes.txt, has to be left out.
    const QString crash = write(userLogs + QStringLiteral("/CrashReporter/MDWKNetClient_2024-01-02-030405_host.crash"), "crash\n");
    write(userLogs + QStringLiteral("/CrashReporter/Motion_2024-01-02-030405_host.crash"), "other\n");
    write(userLogs + QStringLiteral("/Vellastone/notes.txt"), "not a log\n");
    const QString computer = write(computerLogs + QStringLiteral("/Vellastone/Tidyhand.1.log"), "computer\n");
    const QString secret = write(root.path() + QStringLiteral("/secret.log"), "secret\n");
    // The same outside file is offered in two disguises. A symbolic link can be recognised by its
    // path, a hard link cannot: it looks like an ordinary file in the folder and has to be told by
    // its number of links.
    ASSERT_TRUE(QFile::link(secret, userLogs + QStringLiteral("/Vellastone/link.log")));
    const QString hard = QDir::cleanPath(userLogs + QStringLiteral("/Vellastone/hard.log"));
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(hard).constData()), 0);

    // The agent's own log lies in the computer's folder too (it runs as root here).
    QStringList listed = call("populateVSLogFilenames").toStringList();
    // Names of the agent's own logs are not known beforehand, so they are looked up and taken out
    // of the list before it is compared.
    const QStringList own = QDir(computerLogs + QStringLiteral("/Vellastone")).entryList({QStringLiteral("MDWKNetClient*")});
    for (const QString &name : own)
        listed.removeAll(QDir::cleanPath(computerLogs + QStringLiteral("/Vellastone/") + name));
    const QString link = QDir::cleanPath(userLogs + QStringLiteral("/Vellastone/link.log"));
    // The order is part of the check: the user's logs by name, then the crash report, then the
    // computer's logs. Both links are listed by name; they are refused only when their contents
    // are asked for.
    EXPECT_EQ(listed, (QStringList{first, second, hard, link, crash, computer}));

    EXPECT_EQ(call("logWithFilename:", {second}), QVariant(QStringLiteral("second\n")));
    const QString missing = userLogs + QStringLiteral("/Vellastone/gone.log");
    // A file that is gone, one outside the log folders, both links, a system file and a path that
    // climbs out with "..": each gets an invalid answer, and the six together give the six texts
    // awaited next.
    for (const QString &refused : QStringList{missing, secret, link, hard, QStringLiteral("/etc/passwd"),
                                              userLogs + QStringLiteral("/Vellastone/../../../secret.log")})
        EXPECT_FALSE(call("logWithFilename:", {refused}).isValid()) << refused.toStdString();
    ASSERT_TRUE(everyConsoleGets("addStringToQueue:userInfo:", 6));
    for (const Console &console : consoles) {
        // waitFor() returns the earliest match, and the missing file was the first of the six
        // requests, so its text is the one compared here.
        EXPECT_EQ(console.probe->waitFor("addStringToQueue:userInfo:").arguments,
                  (QVariantList{QStringLiteral("Unable to get log %1 - file doesn't exist.").arg(missing),
                                QVariantMap{{QStringLiteral("hostname"), host}}}));
    }

    const QVariantMap gathered = call("gatherLogs").toMap();
    EXPECT_EQ(gathered.value(first), QByteArray("first\n"));
    EXPECT_EQ(gathered.value(crash), QByteArray("crash\n"));
    EXPECT_EQ(gathered.value(computer), QByteArray("computer\n"));
    // Gathering leaves out the two links although the list names them, by the same rule as reading
    // a single log.
    EXPECT_FALSE(gathered.contains(link));
    EXPECT_FALSE(gathered.contains(hard));
    // Looks at the contents under each key, so the outside file would be noticed even if it had
    // been gathered under an unexpected name.
    for (auto it = gathered.begin(); it != gathered.end(); ++it)
        EXPECT_NE(it.value().toByteArray(), QByteArray("secret\n")) << it.key().toStdString();

    // A cancelled gathering answers nothing, also with files found.
    controller->lifeCycle().cancelProcessing();
    EXPECT_FALSE(controller->logs().gatherLogs().has_value());
}

TEST_F(AgentOperations, WithoutLogFoldersTheListIsEmptyAndNothingIsGathered)
{
    startAgent();
    // The agent's own log lies in this machine's Logs folder; a machine without any is empty.
    QTemporaryDir empty;
    // These three folders are never created, so the search meets roots that do not exist at all
    // and not merely empty log folders.
    VSLocalPaths::setRootsForTesting(empty.path() + QStringLiteral("/home"), empty.path() + QStringLiteral("/local"),
                                     empty.path() + QStringLiteral("/system"));
    // Both results are taken while the changed roots hold and checked only after the roots have
    // been set again.
    const QStringList listed = LogArea::populateVSLogFilenames();
    const auto gathered = controller->logs().gatherLogs();
    VSLocalPaths::setRootsForTesting(QString(), QString(), QString());
    EXPECT_EQ(listed, QStringList());
    // No value at all, rather than an empty map, tells that nothing was gathered, as it does after
    // a cancelled gathering.
    EXPECT_FALSE(gathered.has_value());
    EXPECT_TRUE(logText().contains(QStringLiteral("No logs found.")));
}

} // namespace
