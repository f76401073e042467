// Declared tasks of the maker's tools run by the agent: as its user, with administrator rights
// from the harness's real administrator (PAM), and with named callbacks; what the consoles learn.
#include "agentfixture.h"
#include "distributednotifications.h"
#include "errorobject.h"
#include "operationbinding.h"
#include "passwordchecks.h"
#include "processes.h"
#include "remoteconnection.h"
#include "remoteserver.h"
#include "scopedenvironment.h"
#include "standinbundle.h"
#include "taskarea.h"
#include "tcprelay.h"
#include "testusers.h"
#include "vsauthorization.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include <pwd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kTool = QStringLiteral("com.vellastone.Tidyhand");

QString applications(const TempRoot &root)
{
    return root.localRoot() + QStringLiteral("/Applications");
}

bool haveSessionBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

#define REQUIRE_SESSION_BUS()                                                                  \
    if (!haveSessionBus())                                                                     \
        GTEST_SKIP() << "no session bus: run under scripts/services (30-session-keyring.sh)"; \
    static_assert(true)

/// The error messages (addErrorToQueue:userInfo:) a console received, as (code, info).
QList<std::pair<qint64, QVariant>> errorsOf(const QList<ConsoleProbe::Message> &messages)
{
    QList<std::pair<qint64, QVariant>> errors;
    for (const ConsoleProbe::Message &message : messages) {
        if (message.selector != "addErrorToQueue:userInfo:")
            continue;
        const auto error = ErrorObject::fromVariant(message.arguments.value(0));
        errors.append({error ? error->code : -99999, error ? error->userInfo.value(QStringLiteral("info")) : QVariant()});
    }
    return errors;
}

int countOf(const QList<ConsoleProbe::Message> &messages, const QByteArray &selector)
{
    return int(std::count_if(messages.begin(), messages.end(),
                             [&](const ConsoleProbe::Message &message) { return message.selector == selector; }));
}

class DeclaredTasks : public AgentFixture
{
protected:
    /// Tidyhand with the task "1" = "-repair" "all", found by the agent.
    StandInBundle &tool()
    {
        if (!m_tool) {
            m_tool = std::make_unique<StandInBundle>(applications(root), kTool);
            m_tool->setTasks({{QStringLiteral("1"), {QStringLiteral("-repair"), QStringLiteral("all")}, QStringLiteral("Repair"), {}}});
        }
        return *m_tool;
    }

    void TearDown() override
    {
        if (m_tool) {
            EXPECT_TRUE(m_tool->waitUntilRunsEnded());
        }
        AgentFixture::TearDown();
    }

    /// A password check of `console`'s agent, with how long it took.
    static std::pair<bool, std::chrono::milliseconds> timedCheck(const Console &console, const QString &user,
                                                                 const QString &password)
    {
        const auto began = std::chrono::steady_clock::now();
        const bool granted = console.agent()->call("validateUsername:password:", {user, encrypted(password)}).toBool();
        return {granted, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)};
    }

    std::unique_ptr<StandInBundle> m_tool;
};

// --- as the agent's user ---

struct PlainCase
{
    const char *title;
    std::function<void(StandInBundle &)> prepare;
    const char *taskId;
    QVariant options;
    qint64 expectedCode;          // 0: no error
    bool infoIsBundleId;
    QStringList expectedArguments;   // empty: the tool does not run
};

class PlainTaskRuns : public DeclaredTasks, public ::testing::WithParamInterface<PlainCase>
{
};

TEST_P(PlainTaskRuns, RunsTheCommandOrReportsWhyNot)
{
    const PlainCase &c = GetParam();
    c.prepare(tool());
    start();
    Console &console = connectConsole();

    console.agent()->call("executeTask:bundleID:options:", {QLatin1String(c.taskId), kTool, c.options});
    drain(console);

    const auto errors = errorsOf(received(console));
    if (c.expectedCode == 0) {
        EXPECT_TRUE(errors.isEmpty());
    } else {
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].first, c.expectedCode);
        EXPECT_EQ(errors[0].second, c.infoIsBundleId ? QVariant(kTool) : QVariant());
    }
    const auto runs = tool().invocations();
    if (c.expectedArguments.isEmpty()) {
        EXPECT_TRUE(runs.isEmpty());
    } else {
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].arguments, c.expectedArguments);
        EXPECT_EQ(runs[0].euid, ::geteuid());
    }
}

const QStringList kRepairAll{QStringLiteral("-repair"), QStringLiteral("all")};

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTaskRuns,
    ::testing::Values(
        PlainCase{"OptionsFollowTheCommand", [](StandInBundle &) {}, "1", QVariantList{QStringLiteral("fast")}, 0, false,
                  kRepairAll + QStringList{QStringLiteral("fast")}},
        // Options are values for the task's command, never options of the tool; ids are ids.
        PlainCase{"OptionsThatAreToolOptionsAreRefused", [](StandInBundle &) {}, "1",
                  QVariantList{QStringLiteral("--extra"), QStringLiteral("-rf"), QStringLiteral("/")}, 0, false, {}},
        PlainCase{"OptionsWithALineBreakAreRefused", [](StandInBundle &) {}, "1",
                  QVariantList{QStringLiteral("all\n-rf")}, 0, false, {}},
        PlainCase{"ATaskIdThatIsAPathIsRefused", [](StandInBundle &) {}, "../../etc/passwd", QVariant(), 0, false, {}},
        PlainCase{"ExitStatusIsTheError",
                  [](StandInBundle &b) { b.answerAnything(StandInBundle::Response().exitingWith(3)); }, "1", QVariant(), 3,
                  false, kRepairAll},
        PlainCase{"UnknownTask", [](StandInBundle &) {}, "9", QVariant(), 1003, true, {}},
        PlainCase{"EmptyCommand",
                  [](StandInBundle &b) { b.setTasks({{QStringLiteral("1"), {}, QStringLiteral("Nothing"), {}}}); }, "1",
                  QVariant(), 1003, true, {}},
        PlainCase{"OldFormat",
                  [](StandInBundle &b) { b.setOldStyleTasks({{QStringLiteral("-repair ### all"), QStringLiteral("Repair")}}); },
                  "1", QVariant(), 1002, true, {}},
        PlainCase{"NoTaskFile", [](StandInBundle &b) { b.removeFile(QStringLiteral("Contents/VSTasks.plist")); }, "1",
                  QVariant(), 1002, true, {}},
        PlainCase{"NoInformationFile", [](StandInBundle &b) { b.removeFile(QStringLiteral("Contents/Info.plist")); }, "1",
                  QVariant(), 1000, true, {}},
        PlainCase{"NotInstalled",
                  [](StandInBundle &b) { QDir(b.path()).removeRecursively(); }, "1", QVariant(), 1000, true, {}}),
    [](const auto &info) { return std::string(info.param.title); });

// --- with administrator rights ---

TEST_F(DeclaredTasks, WithAdministratorRightsTheToolRunsAsRootAndItsReportsReachEveryConsole)
{
    REQUIRE_TEST_USERS(users);
    REQUIRE_SESSION_BUS();
    tool().answer({QStringLiteral("-repair"), QStringLiteral("**")},
                  StandInBundle::Response().postingProgress(2).posting(QStringLiteral("VSMDWKTaskFinished"), {}, 0.2));
    start();
    Console &first = connectConsole();
    Console &second = connectConsole();

    first.agent()->call("authExecuteTask:bundleID:options:username:password:",
                        {QStringLiteral("1"), kTool, QVariantList{QStringLiteral("now")}, users->admin, encrypted(users->adminPassword)});

    ASSERT_TRUE(tool().waitForInvocations(1));
    EXPECT_EQ(tool().invocations()[0].arguments, kRepairAll + QStringList{QStringLiteral("now")});
    EXPECT_EQ(tool().invocations()[0].euid, 0u);
    for (Console *console : {&first, &second}) {
        EXPECT_FALSE(waitForMessage(*console->probe, "updateConfig:").selector.isEmpty());
        drain(*console);
        const auto messages = received(*console);
        EXPECT_EQ(countOf(messages, "incrementProgress"), 2);
        EXPECT_EQ(countOf(messages, "taskFinished"), 1);
        EXPECT_TRUE(errorsOf(messages).isEmpty());
    }
    // The rights went with the run.
    EXPECT_EQ(VSAuthorization::sharedController(false).authRef(), nullptr);
}

struct RefusalCase
{
    const char *title;
    bool plainUser;
    const char *password;   // nullptr: the user's real password
};

class RefusedRights : public DeclaredTasks, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(RefusedRights, NothingRunsAndTheConsolesLearnWhyOnce)
{
    REQUIRE_TEST_USERS(users);
    tool();
    start();
    Console &console = connectConsole();
    const RefusalCase &c = GetParam();
    const QString user = c.plainUser ? users->plain : users->admin;
    const QString password = c.password ? QLatin1String(c.password) : (c.plainUser ? users->plainPassword : users->adminPassword);

    console.agent()->call("authExecuteTask:bundleID:options:username:password:",
                          {QStringLiteral("1"), kTool, QVariant(), user, encrypted(password)});
    drain(console);
    auto messages = received(console);
    EXPECT_EQ(errorsOf(messages), (QList<std::pair<qint64, QVariant>>{{1006, QVariant(kTool)}}));
    EXPECT_EQ(countOf(messages, "taskFinished"), 1);

    // The same refusal through the primitive the maintenance operations use: no info.
    const auto refused = controller->context().launchAuthTask(tool().executablePath(), {"-x"},
                                                    QVariantMap{{QStringLiteral("authUser"), user},
                                                                {QStringLiteral("authPass"), encrypted(password)}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().code, 1006);
    // Called on the agent's main thread, the refusal goes out from its report thread, beside the
    // markers of drain(): wait for it first, then for anything that would follow it.
    TempRoot::waitUntil([&] { return errorsOf(received(console)).size() >= 2; });
    drain(console);
    messages = received(console);
    ASSERT_EQ(errorsOf(messages).size(), 2);
    EXPECT_EQ(errorsOf(messages).at(1), (std::pair<qint64, QVariant>{1006, QVariant()}));
    EXPECT_TRUE(tool().invocations().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRights,
                         ::testing::Values(RefusalCase{"WrongPassword", false, "not the password"},
                                           RefusalCase{"NotAnAdministrator", true, nullptr},
                                           RefusalCase{"EmptyPassword", false, ""}),
                         [](const auto &info) { return std::string(info.param.title); });

struct UntrustedCase
{
    const char *title;
    std::function<void(StandInBundle &, uid_t plainUid)> spoil;
};

class UntrustedTool : public DeclaredTasks, public ::testing::WithParamInterface<UntrustedCase>
{
};

TEST_P(UntrustedTool, IsNotRunAsRoot)
{
    REQUIRE_TEST_USERS(users);
    const passwd *plain = ::getpwnam(users->plain.toLocal8Bit().constData());
    ASSERT_NE(plain, nullptr);
    GetParam().spoil(tool(), plain->pw_uid);
    start();
    Console &console = connectConsole();

    console.agent()->call("authExecuteTask:bundleID:options:username:password:",
                          {QStringLiteral("1"), kTool, QVariant(), users->admin, encrypted(users->adminPassword)});
    drain(console);
    const auto messages = received(console);
    const auto refusal = std::find_if(messages.begin(), messages.end(), [](const ConsoleProbe::Message &m) {
        return m.selector == "addStringToQueue:hostname:"
            && m.arguments.value(0).toString().startsWith(QLatin1String("Refused to run "));
    });
    EXPECT_NE(refusal, messages.end());
    EXPECT_EQ(countOf(messages, "taskFinished"), 1);
    EXPECT_TRUE(tool().invocations().isEmpty());
}

void chmodPath(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedTool,
    ::testing::Values(
        UntrustedCase{"ExecutableOfAnotherUser",
                      [](StandInBundle &b, uid_t uid) { ASSERT_EQ(::chown(QFile::encodeName(b.executablePath()).constData(), uid, uid_t(-1)), 0); }},
        UntrustedCase{"FolderWritableByAll",
                      [](StandInBundle &b, uid_t) { chmodPath(b.path() + QStringLiteral("/Contents/MacOS"), 0777); }},
        UntrustedCase{"BundleWritableByItsGroup", [](StandInBundle &b, uid_t) { chmodPath(b.path(), 0775); }},
        UntrustedCase{"ExecutableIsALink",
                      [](StandInBundle &b, uid_t) {
                          const QString real = b.executablePath() + QStringLiteral(".real");
                          ASSERT_TRUE(QFile::rename(b.executablePath(), real));
                          ASSERT_TRUE(QFile::link(real, b.executablePath()));
                      }}),
    [](const auto &info) { return std::string(info.param.title); });

// A tool that cannot be started ends the run at once, as failed: no console waits for a
// "taskFinished" that nothing would send, and the callback form answers with the reason.
TEST_F(DeclaredTasks, AToolThatCannotStartEndsTheRunAsFailed)
{
    REQUIRE_TEST_USERS(users);
    REQUIRE_SESSION_BUS();
    const QString executable = tool().makeExecutableUnstartable().executablePath();
    start();
    Console &console = connectConsole();
    const QString reason = QStringLiteral("Unable to start %1 with administrator rights.").arg(executable);

    console.agent()->call("authExecuteTask:bundleID:options:username:password:",
                          {QStringLiteral("1"), kTool, QVariant(), users->admin, encrypted(users->adminPassword)});
    drain(console);
    const auto messages = received(console);
    EXPECT_EQ(countOf(messages, "taskFinished"), 1);
    QStringList texts;
    for (const ConsoleProbe::Message &message : messages) {
        if (message.selector.startsWith("addStringToQueue:"))
            texts << message.arguments.value(0).toString();
    }
    EXPECT_EQ(texts, QStringList{reason});
    EXPECT_FALSE(controller->context().shouldPostFinishedTask());

    ConsoleProbe callback({"postCallback:"}, QStringLiteral("VSCallback"));
    console.agent()->send("authExecuteTask:bundleID:options:username:password:callback:callbackName:",
                          {QStringLiteral("1"), kTool, QVariant(), users->admin, encrypted(users->adminPassword),
                           callback.byReference(), QStringLiteral("vsEncodemendScanFinished")});
    EXPECT_EQ(waitForMessage(callback, "postCallback:").arguments.value(0).toMap(),
              (QVariantMap{{QStringLiteral("output"), QString(QStringLiteral("Error: ") + reason)}}));
    EXPECT_EQ(controller->tasks().heldCallbacks(), 0);
}

/// Administrator rights whose check throws, as an unexpected fault below it would.
class ThrowingRights final : public AdministratorRights
{
public:
    Result<AdminSession> adminSession(const QVariant &) override { throw std::runtime_error("the check broke"); }
    std::optional<AdminSession> checkAdministrator(const QString &, const QString &) override
    {
        throw std::runtime_error("the check broke");
    }
    Result<void> launchAuthTask(const QString &, const ToolArgumentList &, const QVariant &, const QString &,
                                std::shared_ptr<void>) override
    {
        throw std::runtime_error("the check broke");
    }
};

// validateUsername:password: has no exception frame: what its check throws reaches the console
// that asked as a remote exception, never as a NO that looks like a wrong password.
TEST(ValidateUsername, AnExceptionOfTheCheckReachesTheConsole)
{
    TempRoot root;
    QObject owner;
    const auto context = std::make_shared<AgentContext>(AgentContext::Options{}, MainThreadChannel::create(&owner), &owner);
    const auto tasks = std::make_shared<TaskArea>(context, std::make_shared<ThrowingRights>(), context, context, context);
    const RemoteObjectPtr served = RemoteObject::create(QStringLiteral("AppController"));
    served->add("validateUsername:password:", OperationBinding::member(tasks, &TaskArea::validateUsername));
    QDir().mkpath(root.path() + QStringLiteral("/names"));
    ScopedEnvironment environment;
    environment.set("MDWK_REMOTE_NAMES", root.path() + QStringLiteral("/names"));
    auto server = RemoteServer::listenLocal(QStringLiteral("validate-test"), served);
    ASSERT_TRUE(server.ok()) << server.errorText().toStdString();
    auto connection = RemoteConnection::connectToLocal(QStringLiteral("validate-test"));
    ASSERT_TRUE(connection.ok()) << connection.errorText().toStdString();

    const Result<QVariant> answer = connection.value()->rootProxy()->tryCall(
        "validateUsername:password:", {QStringLiteral("admin"), QByteArray("anything")});
    ASSERT_FALSE(answer.ok()) << "answered " << answer.value().toString().toStdString();
    EXPECT_TRUE(answer.errorText().contains(QStringLiteral("the check broke"))) << answer.errorText().toStdString();
}

// One peer's refusal is logged outside the limiter's lock: a log line that waits for the disk
// never holds another peer's check.
TEST(PasswordCheckLimiter, ARefusalsLogLineHoldsNoOtherPeer)
{
    std::promise<void> logging;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PasswordCheckRules rules;
    rules.failuresAllowed = 2;
    PasswordCheckLimiter limiter(rules, [&](const QString &, int, std::chrono::seconds) {
        logging.set_value();
        released.wait_for(60s);   // the disk, stalled until the test lets it go
    });
    const auto now = PasswordCheckLimiter::Clock::now();
    ASSERT_TRUE(limiter.reserve(QStringLiteral("10.0.0.1"), now));
    ASSERT_TRUE(limiter.reserve(QStringLiteral("10.0.0.1"), now));
    std::future<bool> refused = std::async(std::launch::async, [&] { return limiter.reserve(QStringLiteral("10.0.0.1"), now); });
    logging.get_future().wait();
    // The refusal's line is being written: another peer's check goes on meanwhile.
    std::future<bool> other = std::async(std::launch::async, [&] { return limiter.reserve(QStringLiteral("10.0.0.2"), now); });
    const bool answered = other.wait_for(20s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(answered) << "a peer's check waited for another peer's log line";
    EXPECT_TRUE(other.get());
    EXPECT_FALSE(refused.get());
}

// Stopping the service waits for a console's request under way only as long as the request
// time-out: a request that runs longer (here a task whose tool waits) finishes by itself, with
// what it holds, after the agent has gone on.
TEST_F(DeclaredTasks, StoppingTheServiceWaitsForARequestUnderWayOnlyTheRequestTimeOut)
{
    tool().answer({QStringLiteral("-repair"), QStringLiteral("all")}, StandInBundle::Response().waiting(60));
    requestTimeout = 2s;
    start();
    Console &console = connectConsole();
    const RemoteProxyPtr agent = console.agent();
    auto running = std::async(std::launch::async, [agent] {
        return agent->tryCall("executeTask:bundleID:options:", {QStringLiteral("1"), kTool, QVariant()});
    });
    ASSERT_TRUE(tool().waitForInvocations(1));
    const uint me = ::getuid();
    auto runningTools = [&] { return Processes::findByPath(tool().executablePath(), me); };
    ASSERT_FALSE(runningTools().isEmpty());

    controller.reset();   // the tear-down stops the service
    EXPECT_FALSE(runningTools().isEmpty()) << "the stop waited until the request's tool had ended";
    EXPECT_FALSE(running.get().ok());   // the console's call ended with its connection
    // The request goes on by itself; its tool ends here rather than at the task's time-out.
    Processes::forceQuit(runningTools());
}

TEST_F(DeclaredTasks, ValidatingCredentialsLeavesNoRightsBehind)
{
    REQUIRE_TEST_USERS(users);
    start();
    Console &console = connectConsole();
    const struct
    {
        QString user;
        QVariant password;
        bool granted;
    } cases[] = {
        {users->admin, encrypted(users->adminPassword), true},
        {users->admin, encrypted(QStringLiteral("wrong")), false},
        {users->plain, encrypted(users->plainPassword), false},
        {users->admin, QByteArray("not sixteen"), false},
        {users->admin, QVariant(), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(console.agent()->call("validateUsername:password:", {c.user, c.password}), QVariant(c.granted))
            << c.user.toStdString();
        EXPECT_EQ(VSAuthorization::sharedController(false).authRef(), nullptr);
    }
}

// Whatever fails, a refusal takes the same time, so the time tells nothing; and a check that
// waits holds only its own console.
TEST_F(DeclaredTasks, EveryRefusalTakesTheFloorAndHoldsNoOtherConsole)
{
    REQUIRE_TEST_USERS(users);
    start();
    Console &checking = connectConsole();
    Console &other = connectConsole();
    const auto floor = PasswordCheckRules().refusalFloor;
    const struct
    {
        const char *what;
        QString user;
        QString password;
    } refusals[] = {
        {"a wrong password", users->admin, QStringLiteral("wrong")},
        {"a right password of a user who is no administrator", users->plain, users->plainPassword},
        {"a user who does not exist", QStringLiteral("nosuchuser"), QStringLiteral("x")},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        auto check = std::async(std::launch::async, [&] { return timedCheck(checking, r.user, r.password); });
        // Another console is served while the check waits.
        EXPECT_NO_THROW(other.agent()->call("ping"));
        EXPECT_EQ(check.wait_for(0s), std::future_status::timeout) << "answered before the floor";
        const auto [granted, took] = check.get();
        EXPECT_FALSE(granted);
        EXPECT_GE(took, floor);
    }
    EXPECT_TRUE(timedCheck(checking, users->admin, users->adminPassword).first);
}

// Checks sent at once from one address are counted before they ask the system: no more of them
// reach it than the limit allows, however many arrive together.
TEST_F(DeclaredTasks, ChecksSentAtOnceCountAgainstTheLimitBeforeTheyAsk)
{
    REQUIRE_TEST_USERS(users);
    passwordChecks = PasswordCheckRules{200ms, 3, 60s};
    start();
    std::vector<Console *> consoles;
    for (int i = 0; i < 8; ++i)
        consoles.push_back(&connectConsole());
    std::vector<std::future<std::pair<bool, std::chrono::milliseconds>>> guesses;
    for (Console *console : consoles)
        guesses.push_back(std::async(std::launch::async, [&, console] { return timedCheck(*console, users->admin, QStringLiteral("guess")); }));
    for (auto &guess : guesses)
        EXPECT_FALSE(guess.get().first);
    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_EQ(log.count(QLatin1String("Authorization failed. Invalid username or password")), passwordChecks.failuresAllowed)
        << log.toStdString();
}

// An operation that carries an administrator's name and password is a check like any other: it
// counts against the same limit, and its refusal takes the same floor.
TEST_F(DeclaredTasks, OperationsWithCredentialsShareTheLimitAndTheFloorOfTheCheck)
{
    REQUIRE_TEST_USERS(users);
    passwordChecks = PasswordCheckRules{1500ms, 2, 60s};
    tool();
    start();
    Console &console = connectConsole();
    const QByteArray selector = "authExecuteTask:bundleID:options:username:password:";
    const auto began = std::chrono::steady_clock::now();
    console.agent()->call(selector, {QStringLiteral("1"), kTool, QVariant(), users->admin, encrypted(QStringLiteral("wrong"))});
    EXPECT_GE(std::chrono::steady_clock::now() - began, passwordChecks.refusalFloor);
    EXPECT_FALSE(timedCheck(console, users->admin, QStringLiteral("wrong")).first);
    // Two failures: the right password is refused now, by the check and by the operation alike.
    EXPECT_FALSE(timedCheck(console, users->admin, users->adminPassword).first);
    console.agent()->call(selector, {QStringLiteral("1"), kTool, QVariant(), users->admin, encrypted(users->adminPassword)});
    drain(console);
    EXPECT_EQ(countOf(received(console), "taskFinished"), 2);
    EXPECT_TRUE(tool().invocations().isEmpty());
}

// After a few failures from one address even the right password is refused, without asking,
// until the window has passed; the refusal is logged once.
TEST_F(DeclaredTasks, AfterAFewFailuresAPeerIsRefusedUntilTheWindowPasses)
{
    REQUIRE_TEST_USERS(users);
    std::atomic<std::chrono::steady_clock::duration> later{};   // how far the agent's clock is ahead
    passwordChecks = PasswordCheckRules{200ms, 2, 10min, [&] { return std::chrono::steady_clock::now() + later.load(); }};
    start();
    Console &console = connectConsole();
    EXPECT_FALSE(timedCheck(console, users->admin, QStringLiteral("wrong")).first);
    EXPECT_FALSE(timedCheck(console, users->plain, users->plainPassword).first);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto [granted, took] = timedCheck(console, users->admin, users->adminPassword);
        EXPECT_FALSE(granted) << "attempt " << attempt;
        EXPECT_GE(took, passwordChecks.refusalFloor);
    }
    EXPECT_EQ(VSAuthorization::sharedController(false).authRef(), nullptr);
    later = passwordChecks.window;
    EXPECT_TRUE(timedCheck(console, users->admin, users->adminPassword).first) << "the failures have left the window";
    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_EQ(log.count(QLatin1String("Refusing password checks from 127.0.0.1 for a while")), 1) << log.toStdString();
}

// --- named callbacks ---

TEST_F(DeclaredTasks, NamedCallbacksBringEachResultToItsOwnConsole)
{
    REQUIRE_TEST_USERS(users);
    REQUIRE_SESSION_BUS();
    // The tool posts its result under the name it is given as its option.
    tool().answer({QStringLiteral("-repair"), QStringLiteral("all"), QStringLiteral("*")},
                  StandInBundle::Response().waiting(1.5).posting(QStringLiteral("%{3}"),
                                                                 {{QStringLiteral("output"), QStringLiteral("report for %{3}")}}));
    start();
    Console &first = connectConsole();
    Console &second = connectConsole();
    ConsoleProbe firstCallback({"postCallback:"}, QStringLiteral("VSCallback"));
    ConsoleProbe secondCallback({"postCallback:"}, QStringLiteral("VSCallback"));

    const QByteArray selector = "authExecuteTask:bundleID:options:username:password:callback:callbackName:";
    first.agent()->send(selector, {QStringLiteral("1"), kTool, QVariantList{QStringLiteral("scanFirst")}, users->admin,
                                   encrypted(users->adminPassword), firstCallback.byReference(), QStringLiteral("scanFirst")});
    second.agent()->send(selector, {QStringLiteral("1"), kTool, QVariantList{QStringLiteral("scanSecond")}, users->admin,
                                    encrypted(users->adminPassword), secondCallback.byReference(), QStringLiteral("scanSecond")});

    const auto firstResult = waitForMessage(firstCallback, "postCallback:");
    const auto secondResult = waitForMessage(secondCallback, "postCallback:");
    EXPECT_EQ(firstResult.arguments.value(0).toMap().value(QStringLiteral("output")), QVariant(QStringLiteral("report for scanFirst")));
    EXPECT_EQ(secondResult.arguments.value(0).toMap().value(QStringLiteral("output")), QVariant(QStringLiteral("report for scanSecond")));
    EXPECT_EQ(firstCallback.count("postCallback:"), 1);
    EXPECT_EQ(secondCallback.count("postCallback:"), 1);
    // Only the callbacks answer this form: the finished flag that the other long operations share
    // is left alone, and no console is told that a task finished.
    EXPECT_FALSE(controller->context().shouldPostFinishedTask());
    for (Console *console : {&first, &second}) {
        drain(*console);
        for (const ConsoleProbe::Message &message : received(*console))
            EXPECT_NE(message.selector, QByteArray("taskFinished"));
    }
}

// Each run with a callback holds the console's object and an observer of its name until the
// name is posted; a run that ends without posting it must not hold them for good.
TEST_F(DeclaredTasks, WhatARunWithACallbackHoldsGoesOnceTheRunHasEnded)
{
    REQUIRE_TEST_USERS(users);
    REQUIRE_SESSION_BUS();
    // One run in ten posts its name; the others end without a word. Each run costs a real check
    // of the administrator's password.
    constexpr int kRuns = 40;
    auto nameOf = [](int run) { return QStringLiteral("%1-%2").arg(run % 10 == 0 ? "posting" : "silent").arg(run); };
    for (int run = 0; run < kRuns; run += 10) {
        tool().answer({QStringLiteral("-repair"), QStringLiteral("all"), nameOf(run)},
                      StandInBundle::Response().posting(nameOf(run), {{QStringLiteral("output"), QStringLiteral("done")}}));
    }
    timerScale = 0.01;   // the rights' second after each start, the grace for a late name
    start();
    Console &console = connectConsole();
    ConsoleProbe callback({"postCallback:"}, QStringLiteral("VSCallback"));

    for (int run = 0; run < kRuns; ++run) {
        const QString name = nameOf(run);
        console.agent()->send("authExecuteTask:bundleID:options:username:password:callback:callbackName:",
                              {QStringLiteral("1"), kTool, QVariantList{name}, users->admin,
                               encrypted(users->adminPassword), callback.byReference(), name});
    }
    console.agent()->call("ping");   // every run has been started
    ASSERT_TRUE(TempRoot::waitUntil([&] { return tool().invocations().size() == kRuns; }, kPatience))
        << tool().invocations().size();
    ASSERT_TRUE(tool().waitUntilRunsEnded());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return controller->tasks().heldCallbacks() == 0; }))
        << controller->tasks().heldCallbacks() << " callbacks still held";
    // The runs that posted were answered (none dropped before its name arrived).
    EXPECT_TRUE(TempRoot::waitUntil([&] { return callback.count("postCallback:") == kRuns / 10; }, kPatience))
        << callback.count("postCallback:");
}

// A named callback's result leaves from a worker: the main thread, where the tool's notice
// arrives, never waits for a console that stopped reading.
TEST_F(DeclaredTasks, ANamedCallbacksResultNeverHoldsTheMainThread)
{
    REQUIRE_TEST_USERS(users);
    REQUIRE_SESSION_BUS();
    // The run stays under way (its tool waits), so its callback stays held until the name comes.
    tool().answer({QStringLiteral("-repair"), QStringLiteral("all"), QStringLiteral("*")}, StandInBundle::Response().waiting(120));
    // Logs the stalled console gathers: more than a connection's backlog of unsent bytes.
    const QString logs = VSLocalPaths::logDirectory(true) + QStringLiteral("/Vellastone");
    QDir().mkpath(logs);
    for (int i = 0; i < 6; ++i) {
        QFile log(logs + QStringLiteral("/big-%1.log").arg(i));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        ASSERT_EQ(log.write(QByteArray(16 << 20, 'x')), qint64(16 << 20));
    }
    requestTimeout = 30s;
    start();
    Console &answering = connectConsole();
    TcpRelay relay(quint16(controller->listenPortNumber()));
    auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), relay.port(), TestKeys::connectionOptions());
    ASSERT_TRUE(connected.ok()) << connected.errorText().toStdString();
    const RemoteProxyPtr stalled = connected.value()->rootProxy();
    ConsoleProbe callback({"postCallback:"}, QStringLiteral("VSCallback"));
    const QString name = QStringLiteral("stalledScan");
    stalled->send("authExecuteTask:bundleID:options:username:password:callback:callbackName:",
                  {QStringLiteral("1"), kTool, QVariantList{name}, users->admin, encrypted(users->adminPassword),
                   callback.byReference(), name});
    ASSERT_TRUE(tool().waitForInvocations(1));
    ASSERT_EQ(controller->tasks().heldCallbacks(), 1);

    // The stalled console stops reading; what it asks for piles up unsent in the agent.
    relay.hold(TcpRelay::From::Server);
    auto gathering = std::async(std::launch::async, [stalled] { return stalled->tryCall("gatherLogs"); });
    ASSERT_TRUE(TempRoot::waitUntil([] {
        VSLog::finishWriting();
        return TempRoot::readFile(VSLog::currentLogPath()).contains("Gathering logs...");
    }));
    // Served after the gathering, on the same connection: once its error reaches the other
    // console, the gathered logs wait unsent.
    auto asking = std::async(std::launch::async, [stalled] {
        return stalled->tryCall("logWithFilename:", {QStringLiteral("/nonexistent/after-gathering.log")});
    });
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        for (const ConsoleProbe::Message &message : answering.probe->messages()) {
            if (message.arguments.value(0).toString().contains(QLatin1String("after-gathering.log")))
                return true;
        }
        return false;
    }));

    // The tool's notice (its result longer than a short message) arrives on the main thread.
    const QVariantMap result{{QStringLiteral("output"), QString(4096, u'r')}};
    ASSERT_TRUE(DistributedNotifications::post(name, result).ok());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller->tasks().heldCallbacks() == 0; }));
    relay.release();
    // The result reaches its console once it reads again: it was not given up meanwhile.
    const auto delivered = waitForMessage(callback, "postCallback:", 60s);
    EXPECT_EQ(delivered.arguments.value(0).toMap(), result) << "the callback's result was lost";
    EXPECT_TRUE(gathering.get().ok());
    EXPECT_TRUE(asking.get().ok());
    Processes::forceQuit(Processes::findByPath(tool().executablePath(), ::getuid()));
}

struct CallbackFailureCase
{
    const char *title;
    const char *bundleId;
    bool wrongPassword;
    const char *output;
    qint64 consoleError;   // 0: none
};

class CallbackFailures : public DeclaredTasks, public ::testing::WithParamInterface<CallbackFailureCase>
{
};

TEST_P(CallbackFailures, ReachTheCallbackAsText)
{
    REQUIRE_TEST_USERS(users);
    const CallbackFailureCase &c = GetParam();
    tool();
    start();
    Console &console = connectConsole();
    ConsoleProbe callback({"postCallback:"}, QStringLiteral("VSCallback"));

    console.agent()->send("authExecuteTask:bundleID:options:username:password:callback:callbackName:",
                          {QStringLiteral("1"), QLatin1String(c.bundleId), QVariant(), users->admin,
                           encrypted(c.wrongPassword ? QStringLiteral("wrong") : users->adminPassword),
                           callback.byReference(), QStringLiteral("vsEncodemendScanFinished")});
    const auto result = waitForMessage(callback, "postCallback:");
    EXPECT_EQ(result.arguments.value(0).toMap(), (QVariantMap{{QStringLiteral("output"), QLatin1String(c.output)}}));
    drain(console);
    const auto errors = errorsOf(received(console));
    if (c.consoleError == 0) {
        EXPECT_TRUE(errors.isEmpty());
    } else {
        EXPECT_EQ(errors, (QList<std::pair<qint64, QVariant>>{{c.consoleError, QVariant()}}));
    }
    EXPECT_TRUE(tool().invocations().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackFailures,
    ::testing::Values(
        CallbackFailureCase{"NotInstalled", "com.vellastone.Encodemend", false, "Error: Cannot find application", 0},
        CallbackFailureCase{"WrongPassword", "com.vellastone.Tidyhand", true,
                            "Error: Unable to authorize. Username and password may be incorrect.", 1006}),
    [](const auto &info) { return std::string(info.param.title); });

} // namespace
