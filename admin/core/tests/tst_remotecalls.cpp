// The remote-call layer against real agent processes: the road of one request through a fan-out
// in batches, an agent that dies in the middle of a run, a cancelled run followed by a clean one,
// the admission rules, the result fan-out, runs that wait for the agents' reports, the binding of
// the back-channel, and destroying the console while calls are in flight.
#include "agentselector.h"
#include "consolefixture.h"
#include "credentialsprovider.h"
#include "fanoutjob.h"
#include "testagentcall.h"
#include "vsencryption.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {
QStringList hostOptions(const char *host)
{
    return {QStringLiteral("--hostname"), QString::fromLatin1(host)};
}

TEST(RemoteCalls, FanOutOverThreeAgentsInBatchesRunsTheToolAndRefreshesTheirConfiguration)
{
    ConsoleFixture f(ConsoleFixture::options(2));   // two processors: batches of two and one
    TestAgentProcess a(hostOptions("a.local.")), b(hostOptions("b.local.")), c(hostOptions("c.local."));
    const QList<ServicePtr> clients{f.manualClient(a, QStringLiteral("A")), f.manualClient(b, QStringLiteral("B")),
                                    f.manualClient(c, QStringLiteral("C"))};
    for (const ServicePtr &client : clients)
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    QList<bool> processing;
    QObject::connect(f.core.get(), &AdminCore::isProcessingChanged, f.core.get(), [&](bool on) { processing.append(on); });

    QObject context;
    const JobRecord run = f.start(AgentCall::execute(AgentSelector::settlewiseLockSelected,
                                                      QStringLiteral("com.apple.FinalCutPro,com.apple.motion")),
                                   clients, &context);
    ASSERT_TRUE(ConsoleFixture::finished(run));
    for (const ServicePtr &client : clients)
        EXPECT_EQ(run.outcomes().value(client->id()).end, CallEnd::Replied);
    for (const TestAgentProcess *agent : {&a, &b, &c}) {
        EXPECT_TRUE(agent->records().contains(QStringLiteral("tool -lock com.apple.FinalCutPro,com.apple.motion")));
        // updateConfig: came back and the console asked for the configuration again
        EXPECT_TRUE(TempRoot::waitUntil([&] { return agent->records().count(QStringLiteral("fetchInitialConfiguration:")) == 2; }));
    }
    TempRoot::processEventsFor(100ms);
    EXPECT_EQ(f.core->taskThreadCount(), 0);
    EXPECT_FALSE(f.core->isProcessing());
    EXPECT_EQ(processing, (QList<bool>{true, false}));
    EXPECT_FALSE(f.core->statusProgress().running);
    EXPECT_EQ(f.core->statusProgress().value, 3);
    EXPECT_EQ(f.core->statusProgress().maximum, 3);   // one step per client, not per batch
    EXPECT_FALSE(f.core->statusProgress().indeterminate);
    for (const ServicePtr &client : clients)
        EXPECT_TRUE(TempRoot::waitUntil([&] { return ConsoleFixture::configured(client) && client->state().errorCode == 0; }));
}

TEST(RemoteCalls, AnAgentThatDiesMidRunIsMarkedDisconnectedWithoutStallingTheOthers)
{
    ConsoleFixture f(ConsoleFixture::options(3));
    TestAgentProcess a(hostOptions("a.local.")), b(hostOptions("b.local.")), c(hostOptions("c.local."));
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    const ServicePtr cb = f.manualClient(b, QStringLiteral("B"));
    const ServicePtr cc = f.manualClient(c, QStringLiteral("C"));
    for (const ServicePtr &client : {ca, cb, cc})
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));

    QObject context;
    const JobRecord run = f.start(testAgentCall(AgentCall::Form::Fetch, "testSleep:", 1500), {ca, cb, cc}, &context);
    ASSERT_TRUE(b.waitForRecord(QStringLiteral("testSleep")));
    b.kill();
    ASSERT_TRUE(ConsoleFixture::finished(run, 20s));
    const QVariantMap results = run.repliesByHost();
    EXPECT_EQ(results.keys(), (QStringList{QStringLiteral("a.local."), QStringLiteral("c.local.")}));
    EXPECT_EQ(results.value(QStringLiteral("a.local.")), QStringLiteral("slept"));
    EXPECT_EQ(run.outcomes().value(cb->id()).end, CallEnd::ConnectionLost);
    EXPECT_FALSE(cb->connection().connected);
    EXPECT_TRUE(ca->connection().connected);
    EXPECT_FALSE(f.core->isProcessing());
    EXPECT_TRUE(TempRoot::waitUntil(
        [] { return ConsoleFixture::log().contains(QStringLiteral("Attempting to reconnect to B in 8 seconds...")); }));
}

TEST(RemoteCalls, ACancelledRunIsFollowedByACleanOne)
{
    ConsoleFixture f(ConsoleFixture::options(1));   // one batch: the clients are called in turn
    TestAgentProcess a(hostOptions("a.local.")), b(hostOptions("b.local.")), c(hostOptions("c.local."));
    const QList<ServicePtr> clients{f.manualClient(a, QStringLiteral("A")), f.manualClient(b, QStringLiteral("B")),
                                    f.manualClient(c, QStringLiteral("C"))};
    for (const ServicePtr &client : clients)
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));

    QObject context;
    const JobRecord first = f.start(testAgentCall(AgentCall::Form::Execute, "testSleep:", 2000), clients, &context);
    ASSERT_TRUE(a.waitForRecord(QStringLiteral("testSleep")));
    f.core->cancelProgress();
    EXPECT_TRUE(first.isFinished());   // every pending part ends cancelled at once
    EXPECT_FALSE(f.core->isProcessing());

    AdminCoreParts::remoteCalls(*f.core)->setProcessorCount(3);
    QElapsedTimer clock;
    clock.start();
    const JobRecord second = f.start(testAgentCall(AgentCall::Form::Fetch, "testSleep:", 3000), clients, &context);
    // The first run's worker comes back from A while the second run goes on: its end is not
    // counted against the second run.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return clock.elapsed() > 2500; }));
    EXPECT_TRUE(f.core->isProcessing());
    EXPECT_GE(f.core->taskThreadCount(), 1);
    ASSERT_TRUE(ConsoleFixture::finished(second));
    EXPECT_EQ(second.repliesByHost().size(), 3);
    EXPECT_FALSE(f.core->isProcessing());
    EXPECT_EQ(f.core->taskThreadCount(), 0);
    // The cancelled run called nobody after A.
    EXPECT_EQ(b.records().count(QStringLiteral("testSleep")), 1);
    EXPECT_EQ(c.records().count(QStringLiteral("testSleep")), 1);
}

// A command on one workstation (restart, stop, the information panel's questions) is no run:
// the status progress, the processing state and the status Cancel leave it alone, while a run
// beside it is counted and cancelled as before.
TEST(RemoteCalls, ACallOnOneWorkstationIsNoRunAndOutlivesTheStatusCancel)
{
    ConsoleFixture f(ConsoleFixture::options(2));
    TestAgentProcess a(hostOptions("a.local.")), b(hostOptions("b.local."));
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    const ServicePtr cb = f.manualClient(b, QStringLiteral("B"));
    for (const ServicePtr &client : {ca, cb})
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    QList<bool> processing;
    QObject::connect(f.core.get(), &AdminCore::isProcessingChanged, f.core.get(), [&](bool on) { processing.append(on); });

    QObject context;
    const JobRecord single(f.core->agentCalls().startOne(testAgentCall(AgentCall::Form::Fetch, "testSleep:", 1500), ca->row(), &context));
    ASSERT_TRUE(a.waitForRecord(QStringLiteral("testSleep")));
    TempRoot::processEventsFor(50ms);
    EXPECT_FALSE(f.core->isProcessing());
    EXPECT_FALSE(f.core->statusProgress().running);

    // A run over B starts and is cancelled by the status Cancel; the call on A goes on.
    const JobRecord run(f.core->agentCalls().start(testAgentCall(AgentCall::Form::Fetch, "testSleep:", 1000), {cb->row()}, &context));
    EXPECT_TRUE(f.core->isProcessing());
    EXPECT_TRUE(f.core->statusProgress().running);
    ASSERT_TRUE(b.waitForRecord(QStringLiteral("testSleep")));
    f.core->cancelProgress();
    EXPECT_TRUE(run.isCancelled());
    EXPECT_FALSE(single.isCancelled());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return single.isFinished(); }));
    EXPECT_EQ(single.outcomes().value(ca->id()).end, CallEnd::Replied);
    EXPECT_EQ(single.outcomes().value(ca->id()).reply, QStringLiteral("slept"));
    TempRoot::processEventsFor(100ms);
    EXPECT_FALSE(f.core->isProcessing());
    EXPECT_EQ(processing, (QList<bool>{true, false}));   // the run's, and nothing for the call on A
}

struct AdmissionCase
{
    const char *name;
    RemoteCalls::Form form;
    const char *selector;
    int errorCode;
    bool enabled;
    bool admitted;
};

class Admission : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(Admission, FollowsTheErrorCodeAndEnabledRules)
{
    const ServicePtr client = VSService::fromArchive({});
    client->update([enabled = GetParam().enabled](VSService::State &state) { state.enabled = enabled; });
    client->setErrorCode(GetParam().errorCode);
    EXPECT_EQ(RemoteCalls::admits(GetParam().form, *client, QByteArray(GetParam().selector)), GetParam().admitted);
}

using Form = RemoteCalls::Form;
INSTANTIATE_TEST_SUITE_P(
    Cases, Admission,
    ::testing::Values(AdmissionCase{"relaunchWithError", Form::WithoutResult, "relaunch", 2008, true, true},
                      AdmissionCase{"disconnectWithError", Form::WithoutResult, "disconnect", 2006, true, true},
                      AdmissionCase{"specsWithoutResultWithError", Form::WithoutResult, "systemSpecs", 2008, true, false},
                      AdmissionCase{"specsWithResultWithError", Form::WithResult, "systemSpecs", 2008, true, true},
                      AdmissionCase{"countWithError", Form::WithResult, "fetchSoftwareUpdateAvailableUpdateCount", 1, true, true},
                      AdmissionCase{"pathsWithError", Form::WithResult, "wayfoldPaths", 2007, true, false},
                      AdmissionCase{"countWhileDisabled", Form::WithResult, "fetchSoftwareUpdateAvailableUpdateCount", 0, false, false},
                      AdmissionCase{"specsWhileDisabled", Form::WithResult, "systemSpecs", 0, false, true},
                      AdmissionCase{"relaunchWhileDisabled", Form::WithoutResult, "relaunch", 0, false, false},
                      AdmissionCase{"installWithError", Form::Authorized, "installVellastoneSoftwareUpdate:settings:", 2008, true, true},
                      AdmissionCase{"removalWithError", Form::Authorized, "purgewrightRemoveApps:settings:", 2008, true, false},
                      AdmissionCase{"taskWithError", Form::Task, "executeTask:bundleID:options:", 1005, true, false},
                      AdmissionCase{"taskClean", Form::Task, "executeTask:bundleID:options:", 0, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RemoteCalls, SingleCallsAdmitConnectWhenNeededAndReturnResults)
{
    ConsoleFixture f;
    TestAgentProcess agent(hostOptions("one.local."));
    const ServicePtr client = f.manualClient(agent, QStringLiteral("One"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    const auto calls = AdminCoreParts::remoteCalls(*f.core);

    client->setErrorCode(2008);
    auto refused = ConsoleFixture::onWorker([&] {
        return calls->executeRemoteMethod(AgentCall::execute(AgentSelector::systemSpecs), client) ||
               calls->objectFromRemoteTask(QStringLiteral("clean"), QStringLiteral("com.vellastone.X"), {}, client).isValid();
    });
    ASSERT_TRUE(ConsoleFixture::finished(refused));
    EXPECT_FALSE(refused.get());
    auto admitted = ConsoleFixture::onWorker([&] {
        return std::pair(calls->executeRemoteMethod(AgentCall::execute(AgentSelector::relaunch), client),
                         calls->objectFromRemoteMethod(AgentCall::fetch(AgentSelector::systemSpecs), client));
    });
    ASSERT_TRUE(ConsoleFixture::finished(admitted));
    const auto [sent, specs] = admitted.get();
    EXPECT_TRUE(sent);
    EXPECT_EQ(specs.toMap().value(QStringLiteral("host")), QStringLiteral("one.local."));
    ASSERT_TRUE(agent.waitForRecord(QStringLiteral("relaunch")));
    EXPECT_EQ(agent.records().count(QStringLiteral("systemSpecs")), 1);
    client->setErrorCode(0);

    // Not connected: this call starts the connection and fails, the next one goes through. The
    // agent is held while the call looks, so the connection it starts cannot be made first.
    client->setIsConnected(false);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !client->connection().runLoopRunning && !client->connection().proxy; }));
    agent.pause();
    auto notYet = ConsoleFixture::onWorker([&] {
        return calls->objectFromRemoteTask(QStringLiteral("clean"), QStringLiteral("com.vellastone.X"), {}, client);
    });
    const bool notYetFinished = ConsoleFixture::finished(notYet);
    agent.resume();
    ASSERT_TRUE(notYetFinished);
    EXPECT_FALSE(notYet.get().isValid());
    EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Unable to connect to One")));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    auto now = ConsoleFixture::onWorker([&] {
        return calls->objectFromRemoteTask(QStringLiteral("clean"), QStringLiteral("com.vellastone.X"), {}, client);
    });
    ASSERT_TRUE(ConsoleFixture::finished(now));
    EXPECT_EQ(now.get(), QStringLiteral("done clean"));

    // An operation the agent lacks, and one that answers nothing.
    auto missing = ConsoleFixture::onWorker([&] {
        return std::pair(calls->objectFromRemoteMethod(AgentCall::fetch(AgentSelector::wayfoldPaths), client),
                         calls->perform(AgentCall::fetch(AgentSelector::relaunch), client));
    });
    ASSERT_TRUE(ConsoleFixture::finished(missing));
    const auto [paths, nothing] = missing.get();
    EXPECT_FALSE(paths.isValid());
    EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Proxy object doesn't respond to selector wayfoldPaths")));
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing.value().isNull());
    EXPECT_TRUE(client->connection().connected);
}

// A blocking single call that the agent does not answer in time, or whose agent ends, answers
// nothing, writes the uniform exception line of its own form (the exception's name, then its
// reason) and marks the client disconnected.
TEST(RemoteCalls, AFailedBlockingCallLogsTheExceptionLineOfItsFormAndDisconnects)
{
    AdminCore::Options options = ConsoleFixture::options();
    options.connectionSettings.replyTimeout = 2s;   // a hanging agent answers 4 s late
    ConsoleFixture f(options);
    const auto calls = AdminCoreParts::remoteCalls(*f.core);
    using Call = std::function<bool(RemoteCalls &, const ServicePtr &)>;
    struct Case
    {
        const char *name;
        const char *specs;   // how the agent takes "systemSpecs"
        Call call;           // true when the call claims success
        QString line;        // the start of the exception line
        QString ending;      // the end of the line
    };
    const QList<Case> cases{
        {"fetch.hangs", "hang",
         [](RemoteCalls &c, const ServicePtr &s) { return c.objectFromRemoteMethod(AgentCall::fetch(AgentSelector::systemSpecs), s).isValid(); },
         QStringLiteral("Exception in -[AppController objectFromRemoteMethod:withObject:withObject:service:]. "
                        "NSPortTimeoutException - systemSpecs to "),
         QStringLiteral(": no reply within 2000 ms.")},
        {"execute.hangs", "hang",
         [](RemoteCalls &c, const ServicePtr &s) { return c.executeRemoteMethod(AgentCall::execute(AgentSelector::systemSpecs), s); },
         QStringLiteral("Exception in -[AppController executeRemoteMethod:withObject:withObject:service:]. "
                        "NSPortTimeoutException - systemSpecs to "),
         QStringLiteral(": no reply within 2000 ms.")},
        {"fetch.dies", "die",
         [](RemoteCalls &c, const ServicePtr &s) { return c.objectFromRemoteMethod(AgentCall::fetch(AgentSelector::systemSpecs), s).isValid(); },
         QStringLiteral("Exception in -[AppController objectFromRemoteMethod:withObject:withObject:service:]. "
                        "NSInvalidReceivePortException - the connection to "),
         QStringLiteral(".")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestAgentProcess agent(hostOptions("one.local.") + QStringList{QStringLiteral("--specs"), QString::fromLatin1(c.specs)});
        const ServicePtr client = f.manualClient(agent, QString::fromLatin1(c.name));
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
        auto call = ConsoleFixture::onWorker([&] { return c.call(*calls, client); });
        ASSERT_TRUE(ConsoleFixture::finished(call));
        EXPECT_FALSE(call.get());
        const QString log = ConsoleFixture::log();
        const qsizetype at = log.indexOf(c.line);
        ASSERT_GE(at, 0) << log.toStdString();
        const QString line = log.mid(at, log.indexOf(u'\n', at) - at);
        EXPECT_TRUE(line.endsWith(c.ending)) << line.toStdString();
        EXPECT_FALSE(client->connection().connected);
        f.core->removeService(client);
    }
}

class FixedCredentials : public CredentialsProvider
{
public:
    std::optional<AdminCredentials> credentialsForHost(const QString &hostname, const std::function<bool()> &) override
    {
        std::scoped_lock lock(mutex);
        asked.append(hostname);
        const QString user = refused.contains(hostname) ? QStringLiteral("admin") : QStringLiteral("wrong");
        return AdminCredentials{user, VSEncryption::AESEncryptData("secret", VSEncryption::transportPassphrase())};
    }
    void credentialsRefused(const QString &hostname) override
    {
        std::scoped_lock lock(mutex);
        refused.append(hostname);
    }
    void removeStoredPasswordForHost(const QString &hostname) override
    {
        std::scoped_lock lock(mutex);
        forgotten.append(hostname);
    }
    std::mutex mutex;
    QStringList asked;
    QStringList refused;
    QStringList forgotten;
};

// A call in a shape the agent could not serve (as the builders never make one) is refused with
// the reason before anything is sent: no credentials are asked for, the agent receives nothing
// and the connection stays for the next call.
TEST(RemoteCalls, ACallOfAShapeTheAgentCannotServeIsRefusedBeforeAnythingIsSent)
{
    ConsoleFixture f;
    auto credentials = std::make_shared<FixedCredentials>();
    f.core->setCredentialsProvider(credentials);
    TestAgentProcess agent(hostOptions("one.local."));
    const ServicePtr client = f.manualClient(agent, QStringLiteral("One"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    const auto calls = AdminCoreParts::remoteCalls(*f.core);
    auto refused = ConsoleFixture::onWorker([&] {
        return std::pair(calls->perform(testAgentCall(AgentCall::Form::Authorized, AgentSelector::systemSpecs), client),
                         calls->authExecuteRemoteMethod(
                             testAgentCall(AgentCall::Form::Authorized, AgentSelector::settlewiseLockSelected, QStringLiteral("x")), client));
    });
    ASSERT_TRUE(ConsoleFixture::finished(refused));
    const auto [performed, sent] = refused.get();
    ASSERT_FALSE(performed.ok());
    EXPECT_EQ(performed.failure().code, int(CallEnd::Refused));
    EXPECT_EQ(performed.failure().what, QStringLiteral("systemSpecs takes no credentials"));
    EXPECT_FALSE(sent);
    EXPECT_TRUE(credentials->asked.isEmpty());
    EXPECT_TRUE(client->connection().connected);

    auto next = ConsoleFixture::onWorker([&] { return calls->perform(AgentCall::fetch(AgentSelector::systemSpecs), client); });
    ASSERT_TRUE(ConsoleFixture::finished(next));
    ASSERT_TRUE(next.get().ok());
    EXPECT_EQ(agent.records().count(QStringLiteral("systemSpecs")), 1);
    EXPECT_EQ(agent.records().count(QStringLiteral("tool -lock x")), 0);
}

TEST(RemoteCalls, RunsThatWaitForTheAgentsEndWithTheirReportsAndSkipClientsThatGotNoCall)
{
    ConsoleFixture f;
    auto credentials = std::make_shared<FixedCredentials>();
    f.core->setCredentialsProvider(credentials);
    TestAgentProcess a({QStringLiteral("--hostname"), QStringLiteral("a.local."), QStringLiteral("--finish-delay"), QStringLiteral("1500")});
    TestAgentProcess b({QStringLiteral("--hostname"), QStringLiteral("b.local."), QStringLiteral("--finish-delay"), QStringLiteral("500")});
    TestAgentProcess c(hostOptions("c.local."));
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    const ServicePtr cb = f.manualClient(b, QStringLiteral("B"));
    const ServicePtr cc = f.manualClient(c, QStringLiteral("C"));
    for (const ServicePtr &client : {ca, cb, cc})
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    cc->setErrorCode(2007);   // admitted to nothing authorized but the update installation

    QElapsedTimer clock;
    clock.start();
    AgentCall call = AgentCall::authorized(AgentSelector::rigwardenTrashCachesSettings, QVariantList{QStringLiteral("cache")});
    call.awaitAgents = true;
    QObject context;
    const JobRecord run = f.start(call, {ca, cb, cc}, &context);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return run.isFinished() && !f.core->isProcessing(); }));
    EXPECT_GE(clock.elapsed(), 1500);   // the run waited for A's report
    EXPECT_EQ(run.outcomes().value(cc->id()).end, CallEnd::Refused);
    EXPECT_FALSE(f.core->isProcessing());
    const QString secret = QString::fromLatin1(VSEncryption::AESEncryptData("secret", VSEncryption::transportPassphrase()).toHex());
    EXPECT_TRUE(a.records().contains(QStringLiteral("rigwardenTrashCaches admin ") + secret));
    EXPECT_TRUE(b.records().contains(QStringLiteral("rigwardenTrashCaches admin ") + secret));
    EXPECT_TRUE(c.records().filter(QStringLiteral("rigwardenTrashCaches")).isEmpty());
    std::scoped_lock lock(credentials->mutex);
    EXPECT_TRUE(credentials->refused.contains(QStringLiteral("a.local.")));   // wrong first, asked again
}

TEST(RemoteCalls, BackChannelCallsActOnlyOnTheirOwnConnectionsClient)
{
    ConsoleFixture f;
    auto credentials = std::make_shared<FixedCredentials>();
    f.core->setCredentialsProvider(credentials);
    TestAgentProcess a(hostOptions("a.local.")), b(hostOptions("b.local."));
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    const ServicePtr cb = f.manualClient(b, QStringLiteral("B"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(ca));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(cb));
    const auto fromA = [&](const char *selector, const QVariantList &arguments) {
        auto call = ConsoleFixture::onWorker([&] {
            return AdminCoreParts::remoteCalls(*f.core)->objectFromRemoteMethod(
                testAgentCall(AgentCall::Form::Fetch, "testCallBack:with:", QString::fromLatin1(selector), arguments), ca);
        });
        ASSERT_TRUE(ConsoleFixture::finished(call));
        TempRoot::processEventsFor(300ms);
    };

    // A names B: every report is A's, under A's own name, and B's client is never touched.
    fromA("requestMaintenance:", {QStringLiteral("b.local.")});
    EXPECT_TRUE(TempRoot::waitUntil([&] { return ca->state().needsMaintenance; }));
    EXPECT_FALSE(cb->state().needsMaintenance);
    fromA("addErrorToQueue:hostname:", {ErrorObject::mdwk(1006).toVariant(), QStringLiteral("b.local.")});
    fromA("updateConfig:", {QStringLiteral("b.local.")});
    fromA("taskFinished", {});   // no run waits for A
    ASSERT_TRUE(TempRoot::waitUntil([&] { return f.core->errors()->errorQueue().size() == 1; }));
    EXPECT_EQ(f.core->errors()->errorQueue().first().toMap().value(QStringLiteral("hostname")), QStringLiteral("a.local."));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return credentials->forgotten == QStringList{QStringLiteral("a.local.")}; }));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return a.records().count(QStringLiteral("fetchInitialConfiguration:")) == 2; }));
    EXPECT_EQ(b.records().count(QStringLiteral("fetchInitialConfiguration:")), 1);
    EXPECT_EQ(f.core->taskThreadCount(), 0);

    fromA("willDisconnect:", {QStringLiteral("b.local.")});
    ASSERT_TRUE(TempRoot::waitUntil([] { return ConsoleFixture::log().contains(QStringLiteral("Invalidating service...")); }));
    EXPECT_FALSE(ca->connection().connected);
    EXPECT_TRUE(cb->connection().connected);
    EXPECT_EQ(f.core->serviceWithHostName(QStringLiteral("a.local.")), ca);   // a manual client stays listed
}

TEST(AgentCalls, AJobOverRealAgentsEndsEachWorkstationOnceWithItsOwnEnd)
{
    AdminCore::Options options = ConsoleFixture::options();
    options.connectionSettings.replyTimeout = 2s;   // b's answer comes 4 s late
    ConsoleFixture f(options);
    TestAgentProcess a(hostOptions("a.local."));
    TestAgentProcess b(hostOptions("b.local.") + QStringList{QStringLiteral("--specs"), QStringLiteral("hang")});
    TestAgentProcess c(hostOptions("c.local.") + QStringList{QStringLiteral("--specs"), QStringLiteral("die")});
    QList<ClientRow> rows;
    for (auto [agent, name] : {std::pair{&a, "A"}, std::pair{&b, "B"}, std::pair{&c, "C"}}) {
        const ServicePtr client = f.manualClient(*agent, QString::fromLatin1(name));
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
        rows.append(client->row());
    }

    QObject context;
    const JobRecord job(f.core->agentCalls().start(AgentCall::fetch(AgentSelector::systemSpecs), rows, &context));
    QHash<QString, QList<CallEnd>> ends;
    int finished = 0;
    QObject::connect(job.job(), &FanOutJob::partEnded, &context,
                     [&](const CallOutcome &outcome) { ends[outcome.client.hostName].append(outcome.end); });
    QObject::connect(job.job(), &FanOutJob::finished, &context, [&] { ++finished; });
    EXPECT_TRUE(f.core->statusProgress().running);
    EXPECT_EQ(f.core->statusProgress().maximum, 3);

    ASSERT_TRUE(TempRoot::waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(ends.value(QStringLiteral("a.local.")), QList<CallEnd>{CallEnd::Replied});
    EXPECT_EQ(ends.value(QStringLiteral("b.local.")), QList<CallEnd>{CallEnd::TimedOut});
    EXPECT_EQ(ends.value(QStringLiteral("c.local.")), QList<CallEnd>{CallEnd::ConnectionLost});
    EXPECT_EQ(job.repliesByHost().value(QStringLiteral("a.local.")).toMap().value(QStringLiteral("host")),
              QStringLiteral("a.local."));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !job.job(); }));   // the ended job goes by itself
    TempRoot::processEventsFor(100ms);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !f.core->isProcessing() && !f.core->statusProgress().running; }));
    EXPECT_EQ(f.core->statusProgress().value, 3);
}

// A one-way run over more workstations than a worker sends at once: every workstation ends once
// with its own end, its log lines are in the file by the time its end reaches the job, and the
// status progress takes one step per workstation.
TEST(AgentCalls, AOneWayRunLogsEachWorkstationBeforeItsEndReachesTheJob)
{
    ConsoleFixture f(ConsoleFixture::options(1));   // one worker for the whole run
    TestAgentProcess a(hostOptions("a.local.")), b(hostOptions("b.local.")), c(hostOptions("c.local."));
    QList<ServicePtr> clients;
    for (int i = 0; i < 36; ++i) {
        const TestAgentProcess &agent = i % 3 == 0 ? a : i % 3 == 1 ? b : c;
        clients.append(f.manualClient(agent, QStringLiteral("W%1").arg(i)));
        if (i % 18 == 17) {   // no more handshakes at once than an agent takes from one address
            for (const ServicePtr &client : std::as_const(clients))
                ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
        }
    }
    const ServicePtr disabled = clients.at(33);   // in the last group: refused, the others go on
    disabled->update([](VSService::State &state) { state.enabled = false; });
    const auto namedLine = [](const QString &name) {
        return QStringLiteral(" - Performing remote method cancelMaintenanceRequest on host %1\n").arg(name);
    };

    // The log's writer is held back from before the parts start (after a second) until a while
    // after: no part may end while its lines wait for the file.
    QObject context;
    const JobRecord job =
        f.start(AgentCall::execute(AgentSelector::cancelMaintenanceRequest).after(1s), clients, &context);
    VSLog::setWriterPausedForTesting(true);
    const std::jthread release([] {
        std::this_thread::sleep_for(1500ms);
        VSLog::setWriterPausedForTesting(false);
    });
    QHash<quint64, QList<CallEnd>> ends;
    QStringList unlogged;
    QObject::connect(job.job(), &FanOutJob::partEnded, &context, [&](const CallOutcome &outcome) {
        ends[outcome.client.id].append(outcome.end);
        // Read as it is on disk now, without waiting for the log's writer.
        const QString file = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
        if (!file.contains(namedLine(outcome.client.name)))
            unlogged.append(outcome.client.name);
    });
    ASSERT_TRUE(ConsoleFixture::finished(job));

    EXPECT_TRUE(unlogged.isEmpty()) << unlogged.join(u' ').toStdString();
    for (const ServicePtr &client : std::as_const(clients)) {
        const CallEnd expected = client == disabled ? CallEnd::Refused : CallEnd::Replied;
        EXPECT_EQ(ends.value(client->id()), QList<CallEnd>{expected}) << client->state().name.toStdString();
    }
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !f.core->isProcessing(); }));
    EXPECT_EQ(f.core->statusProgress().value, 36);
    // Each workstation's lines once and in order; the refused one has only the first.
    const QString log = ConsoleFixture::log();
    for (const ServicePtr &client : std::as_const(clients)) {
        const QString line = namedLine(client->state().name);
        EXPECT_EQ(log.count(line), 1) << client->state().name.toStdString();
        const qsizetype at = log.indexOf(line);
        const qsizetype next = log.indexOf(u'\n', at + 1);
        const QString following = log.mid(next + 1).section(u'\n', 0, 0).section(QStringLiteral(" - "), 1);
        if (client != disabled) {
            EXPECT_EQ(following, QStringLiteral("Performing method on remote object...")) << client->state().name.toStdString();
        }
    }
    for (const TestAgentProcess *agent : {&a, &b, &c}) {
        const qsizetype sent = agent == &a ? 11 : 12;   // W33 is a's
        EXPECT_TRUE(TempRoot::waitUntil([&] { return agent->records().count(QStringLiteral("cancelMaintenanceRequest")) == sent; }));
    }
}

TEST(AgentCalls, CancellingAJobEndsItsPendingWorkstationsAndTheRun)
{
    ConsoleFixture f;
    TestAgentProcess a(hostOptions("a.local.") + QStringList{QStringLiteral("--specs"), QStringLiteral("hang")});
    const ServicePtr client = f.manualClient(a, QStringLiteral("A"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    QObject context;
    const JobRecord job(f.core->agentCalls().start(AgentCall::fetch(AgentSelector::systemSpecs), {client->row()}, &context));
    QList<CallEnd> ends;
    int finished = 0;
    QObject::connect(job.job(), &FanOutJob::partEnded, &context, [&](const CallOutcome &outcome) { ends.append(outcome.end); });
    QObject::connect(job.job(), &FanOutJob::finished, &context, [&] { ++finished; });
    ASSERT_TRUE(a.waitForRecord(QStringLiteral("systemSpecs")));

    f.core->cancelProgress();   // the status progress's Cancel
    EXPECT_EQ(ends, QList<CallEnd>{CallEnd::Cancelled});
    job.cancel();
    job.cancel();
    EXPECT_EQ(ends.size(), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(f.core->isProcessing());
    // The cancelled job goes by itself too, once the event loop has it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(job.job());
}

// A run held on after its job (a tool that goes on working on the workstations) keeps the
// status progress and the processing state for the hold, whether the job ended by its answers or
// by its own cancel; the status progress's Cancel still ends the run at once.
TEST(AgentCalls, AHeldRunEndsTheHoldAfterItsJobAlsoAfterACancel)
{
    constexpr auto kHold = 1500ms;
    enum class End { Answers, JobCancel, StatusCancel };
    const struct
    {
        const char *name;
        End end;
        bool held;   // the status progress outlives the job's end
    } cases[] = {
        {"the answers end the job", End::Answers, true},
        {"the job is cancelled", End::JobCancel, true},
        {"the status progress's Cancel", End::StatusCancel, false},
    };
    ConsoleFixture f;
    TestAgentProcess a(hostOptions("a.local."));
    const ServicePtr client = f.manualClient(a, QStringLiteral("A"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        // A delayed call waits on its worker, which a cancel wakes at once: nothing but the hold
        // keeps the run after a cancel.
        const AgentCall call = c.end == End::Answers ? AgentCall::fetch(AgentSelector::systemSpecs)
                                                     : AgentCall::fetch(AgentSelector::systemSpecs).after(30s);
        FanOutJob *job = f.core->agentCalls().start(call.holdingRun(kHold), {client->row()}, &context);
        QElapsedTimer sinceEnd;
        QObject::connect(job, &FanOutJob::finished, &context, [&] { sinceEnd.start(); });
        EXPECT_TRUE(f.core->statusProgress().running);
        if (c.end == End::JobCancel)
            job->cancel();
        else if (c.end == End::StatusCancel)
            f.core->cancelProgress();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return sinceEnd.isValid(); }));
        TempRoot::processEventsFor(200ms);
        EXPECT_EQ(f.core->statusProgress().running, c.held);
        EXPECT_EQ(f.core->isProcessing(), c.held);
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !f.core->statusProgress().running && !f.core->isProcessing(); }));
        if (c.held) {
            EXPECT_GE(sinceEnd.elapsed(), 1350);   // a coarse timer may fire a little early
        }
        EXPECT_EQ(f.core->taskThreadCount(), 0);
    }
}

TEST(RemoteCalls, AWorkstationWithoutAFreshCountIsAskedForItAndTheAnswerIsStored)
{
    ConsoleFixture f;
    int changes = 0;
    QObject::connect(f.core.get(), &AdminCore::softwareUpdateCountsChanged, f.core.get(), [&] { ++changes; });
    // Its configuration carries no count, and counting announces a changed configuration.
    TestAgentProcess a(hostOptions("a.local.") << QStringLiteral("--count-changes-config"));
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(ca));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return f.core->softwareUpdateCounts().value(QStringLiteral("a.local.")) == 3; }));
    EXPECT_EQ(changes, 1);
    // The agent's "configuration changed" brings a configuration that still lacks a fresh count:
    // it is fetched and processed, and the console does not ask for the count again.
    // (Asking again would repeat many times a second, so a short wait shows it.)
    ASSERT_TRUE(TempRoot::waitUntil([&] { return a.records().count(QStringLiteral("fetchInitialConfiguration:")) >= 2; }));
    EXPECT_FALSE(TempRoot::waitUntil(
        [&] { return a.records().count(QStringLiteral("fetchSoftwareUpdateAvailableUpdateCount")) > 1; },
        std::chrono::seconds(2)));

    f.core->removeService(ca);   // a workstation that leaves takes its count along
    EXPECT_FALSE(f.core->softwareUpdateCounts().contains(QStringLiteral("a.local.")));
    EXPECT_EQ(changes, 2);
}

TEST(RemoteCalls, RemovingAClientOrDestroyingTheConsoleWhileCallsAreInFlightIsSafe)
{
    auto f = std::make_unique<ConsoleFixture>(ConsoleFixture::options(2));
    TestAgentProcess a(hostOptions("a.local.")), b(hostOptions("b.local."));
    const ServicePtr ca = f->manualClient(a, QStringLiteral("A"));
    std::weak_ptr<VSService> cb = f->manualClient(b, QStringLiteral("B"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(ca));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(cb.lock()));
    QObject context;
    const JobRecord run = f->start(testAgentCall(AgentCall::Form::Fetch, "testSleep:", 5000), {ca, cb.lock()}, &context);
    QList<CallEnd> ends;
    QObject::connect(run.job(), &FanOutJob::partEnded, &context, [&](const CallOutcome &outcome) { ends.append(outcome.end); });
    ASSERT_TRUE(a.waitForRecord(QStringLiteral("testSleep")));
    ASSERT_TRUE(b.waitForRecord(QStringLiteral("testSleep")));
    QElapsedTimer clock;
    clock.start();
    f->core->removeService(cb.lock());   // the worker still holds it; its call fails now
    f->core.reset();
    EXPECT_LT(clock.elapsed(), 4000);   // the calls in flight failed at once instead of running out
    TempRoot::processEventsFor(200ms);
    EXPECT_FALSE(ends.contains(CallEnd::Replied));
    EXPECT_FALSE(ca->connection().connected);
    f->notifications.clear();    // the recorded notifications name the clients
    EXPECT_TRUE(cb.expired());   // nothing keeps a removed client once its calls are over
    f.reset();
}

// A delayed job waits its delay on its worker; the console's end cuts the wait short and the
// part ends cancelled, without the call.
TEST(AgentCalls, DelayedJobsWaitTheirDelayAndStopWithTheConsole)
{
    auto f = std::make_unique<ConsoleFixture>();
    TestAgentProcess a(hostOptions("a.local."));
    const ServicePtr ca = f->manualClient(a, QStringLiteral("A"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(ca));
    QObject context;
    QElapsedTimer clock;
    clock.start();
    const JobRecord soon = f->start(AgentCall::fetch(AgentSelector::systemSpecs).after(1s), {ca}, &context);
    ASSERT_TRUE(ConsoleFixture::finished(soon, 10s));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(soon.outcomes().value(ca->id()).end, CallEnd::Replied);
    EXPECT_EQ(a.records().count(QStringLiteral("systemSpecs")), 1);

    const JobRecord late = f->start(AgentCall::fetch(AgentSelector::systemSpecs).after(30s), {ca}, &context);
    f->core.reset();   // the pending call is dropped with the console, without waiting 30 s
    EXPECT_LT(clock.elapsed(), 20000);
    TempRoot::processEventsFor(200ms);
    EXPECT_EQ(a.records().count(QStringLiteral("systemSpecs")), 1);
    f.reset();
}
} // namespace
