// A workstation client against real agent processes on loopback: the ways it connects, the
// configuration and its version gates, the configuration time-out, the end of a connection with
// its reconnect, invalidation, and the icon cache.
#include "admincoreparts.h"
#include "consolefixture.h"
#include "nameregistry.h"
#include "reservedport.h"
#include "serviceicons.h"
#include "testkeys.h"
#include "vserrorcallback.h"
#include "vsservicegroup.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {
QStringList queueTexts(const AdminCore &core)
{
    QStringList texts;
    for (const QVariant &entry : core.errors()->errorQueue())
        texts.append(entry.toMap().value(QStringLiteral("description")).toString());
    return texts;
}

// The pictures the test agent answers for "computerIcon" and "computerIcon:".
const QByteArray kAgentIcon = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d494844520000000200000002080600000072b60d240000001149444154789c63e01291fb0fc20c300600268c04eda2c847830000000049454e44ae426082");
const QByteArray kAgentLargeIcon = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e0000001249444154789c63382122f71f1933902e00002c281f915c4dd68f0000000049454e44ae426082");

TEST(Client, ManualClientConnectsAndTakesTheAgentsConfiguration)
{
    ConsoleFixture f;
    TestAgentProcess agent({QStringLiteral("--hostname"), QStringLiteral("ws1.local.")});
    ASSERT_TRUE(agent.ready());
    const ServicePtr client = f.manualClient(agent, QStringLiteral("Edit 1"));
    EXPECT_TRUE(client->state().isManual);
    EXPECT_TRUE(client->state().hostName.isEmpty());
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    EXPECT_EQ(client->state().hostName, QStringLiteral("ws1.local."));   // from "preferredHostName"
    EXPECT_EQ(client->state().configDict.value(QStringLiteral("version")), QStringLiteral("1100"));
    EXPECT_EQ(client->state().errorCode, 0);
    EXPECT_TRUE(client->ipAddress().isEmpty());
    EXPECT_TRUE(client->connection().runLoopRunning);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return client->state().icon == kAgentIcon; }));
    EXPECT_EQ(f.posted(ConsoleNotificationName::serviceConnectFailed), 0);
    EXPECT_EQ(f.core->serviceWithHostName(QStringLiteral("ws1.local")), client);
    EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Proxy found. Connection successful.")));

    // The info panel's large icon: from the agent once, then from its own cache.
    auto large = ConsoleFixture::onWorker([&] {
        return QList<QByteArray>{f.core->fetchLargeServiceIcon(client), f.core->fetchLargeServiceIcon(client)};
    });
    ASSERT_TRUE(ConsoleFixture::finished(large));
    EXPECT_EQ(large.get(), (QList<QByteArray>{kAgentLargeIcon, kAgentLargeIcon}));
    EXPECT_EQ(agent.records().count(QStringLiteral("computerIcon: 48x48")), 1);

    // A second client of the same workstation takes the icon from the cache.
    TestAgentProcess again({QStringLiteral("--hostname"), QStringLiteral("ws1.local.")});
    const ServicePtr second = f.manualClient(again, QStringLiteral("Edit 1 again"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(second));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return second->state().icon == kAgentIcon; }));
    EXPECT_EQ(agent.records().count(QStringLiteral("computerIcon")), 1);
    EXPECT_EQ(again.records().count(QStringLiteral("computerIcon")), 0);
}

TEST(Client, AConfigurationIsSeenWholeWithTheMaintenanceFlagItCarries)
{
    // Configurations arrive on the serving pool while the window reads rows: every row shows
    // the maintenance flag of the configuration it shows.
    const ServicePtr client = VSService::fromArchive({{QStringLiteral("objects"), QVariantList{QStringLiteral("Edit 1")}}});
    std::atomic<bool> serving{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (serving) {
            const ClientRow row = client->row();
            if (!row.configuration.isEmpty()
                && row.needsMaintenance != row.configuration.value(QStringLiteral("maintenanceRequested")).toBool())
                ++torn;
        }
    });
    for (int i = 0; i < 5000; ++i)
        client->processConfiguration(QVariantMap{{QStringLiteral("maintenanceRequested"), i % 2 == 0}});
    serving = false;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(Client, ConnectedAlwaysComesWithTheAgentsProxyWhileTheConnectionIsCutAndMadeAgain)
{
    ConsoleFixture f;
    TestAgentProcess agent({QStringLiteral("--hostname"), QStringLiteral("ws1.local.")});
    ASSERT_TRUE(agent.ready());
    const ServicePtr client = f.manualClient(agent, QStringLiteral("Edit 1"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    std::atomic<bool> cutting{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (cutting) {
            const ClientConnection::View seen = client->connection();
            if (seen.connected && !seen.proxy)
                ++torn;
        }
    });
    auto cuts = ConsoleFixture::onWorker([&] {
        for (int i = 0; i < 30; ++i) {
            client->connectOnThread(AdminCoreParts::errorCallback(*f.core));
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));   // now and then while it connects
            client->disconnect();
        }
        client->invalidate(false);   // nothing reconnects it afterwards
    });
    ASSERT_TRUE(ConsoleFixture::finished(cuts));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !client->connection().runLoopRunning; }));
    cutting = false;
    reader.join();
    EXPECT_EQ(torn, 0);
    const ClientConnection::View last = client->connection();
    EXPECT_FALSE(last.connected) << "an attempt cut while it connected left the client connected";
    EXPECT_EQ(last.proxy, nullptr);
}

TEST(Client, AWorkstationWhoseKeyChangedIsRefusedUntilItIsRemoved)
{
    ConsoleFixture f;
    // The port the impostor takes over: no other program gets it in between.
    const ReservedPort reserved;
    TestAgentProcess workstation({QStringLiteral("--hostname"), QStringLiteral("keyed.local."), QStringLiteral("--port"),
                                  QString::number(reserved.port())});
    const ServicePtr first = f.manualClient(workstation, QStringLiteral("Keyed"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(first));
    const QString pinned = TestKeys::workstation()->fingerprint();
    const QString name = QStringLiteral("127.0.0.1:%1").arg(workstation.port());
    EXPECT_EQ(first->keyFingerprint(), pinned);
    EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Accepted the key of %1 on first contact: %2").arg(name, pinned)));

    // Another machine answers at that address and port, with a key of its own.
    workstation.stop();
    TestAgentProcess impostor({QStringLiteral("--hostname"), QStringLiteral("keyed.local."), QStringLiteral("--stranger-key"),
                               QStringLiteral("--port"), QString::number(workstation.port())});
    ASSERT_EQ(impostor.port(), workstation.port());
    const ServicePtr second = f.manualClient(impostor, QStringLiteral("Keyed again"));
    QString refusal;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        for (const QString &text : queueTexts(*f.core)) {
            if (text.startsWith(QStringLiteral("The key of %1 has changed").arg(name)))
                refusal = text;
        }
        return !refusal.isEmpty();
    }));
    static const QRegularExpression fingerprints(QStringLiteral("(SHA256:\\S{43}) was pinned, (SHA256:\\S{43}) was presented"));
    const auto named = fingerprints.match(refusal);
    ASSERT_TRUE(named.hasMatch()) << refusal.toStdString();
    EXPECT_EQ(named.captured(1), pinned);
    EXPECT_NE(named.captured(2), pinned);
    EXPECT_FALSE(second->connection().connected);
    EXPECT_EQ(second->state().trust, TrustRefusal::KeyChanged);
    EXPECT_EQ(second->row().trust, TrustRefusal::KeyChanged);
    EXPECT_TRUE(impostor.records().isEmpty()) << "the console asked the impostor for something";
    EXPECT_EQ(second->keyFingerprint(), pinned);
    // Another address or port is another workstation: its own first contact.
    TestAgentProcess elsewhere({QStringLiteral("--hostname"), QStringLiteral("other.local."), QStringLiteral("--stranger-key")});
    EXPECT_TRUE(ConsoleFixture::waitConfigured(f.manualClient(elsewhere, QStringLiteral("Elsewhere"))));

    // Removing the workstation forgets its key: the next connection pins the key it shows then.
    f.core->removeService(second);
    f.core->removeService(first);
    const ServicePtr anew = f.manualClient(impostor, QStringLiteral("Keyed anew"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(anew));
    EXPECT_EQ(anew->keyFingerprint(), named.captured(2));
}

TEST(Client, AWorkstationThatDoesNotAuthoriseTheConsoleSaysSoOnceAndIsTrustedWhenItDoes)
{
    ConsoleFixture f;
    const ReservedPort reserved;   // the port the open agent takes over: no other program gets it in between
    TestAgentProcess refusing({QStringLiteral("--hostname"), QStringLiteral("closed.local."), QStringLiteral("--refuse-console"),
                               QStringLiteral("--port"), QString::number(reserved.port())});
    ASSERT_TRUE(refusing.ready());
    const ServicePtr client = f.manualClient(refusing, QStringLiteral("Closed"));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return client->state().trust == TrustRefusal::ConsoleNotAuthorized; }));
    EXPECT_FALSE(client->connection().connected);
    EXPECT_EQ(client->row().trust, TrustRefusal::ConsoleNotAuthorized);
    // Every attempt is refused again; the queue names the workstation and the remedy once.
    client->connectOnThread(AdminCoreParts::errorCallback(*f.core));
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return ConsoleFixture::log().count(QStringLiteral("does not authorise this console")) >= 1
               && ConsoleFixture::log().count(QStringLiteral("Unable to connect\n")) >= 2;
    }));
    QStringList refusals;
    for (const QString &text : queueTexts(*f.core)) {
        if (text.contains(QStringLiteral("does not authorise this console")))
            refusals << text;
    }
    ASSERT_EQ(refusals.size(), 1) << refusals.join(u'\n').toStdString();
    EXPECT_TRUE(refusals.first().startsWith(QStringLiteral("Closed does not authorise this console")));
    EXPECT_TRUE(refusals.first().contains(QStringLiteral("AuthorizedConsoles")));
    EXPECT_TRUE(refusals.first().contains(QStringLiteral("Copy Key")));

    // Once the workstation lists the console, the refusal is gone.
    const quint16 port = refusing.port();
    refusing.stop();
    TestAgentProcess open({QStringLiteral("--hostname"), QStringLiteral("closed.local."), QStringLiteral("--port"),
                           QString::number(port)});
    ASSERT_EQ(open.port(), port);
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    EXPECT_EQ(client->state().trust, TrustRefusal::None);
}

// An agent that quits in order says goodbye, and the console lets its client go. A workstation
// found by DNS-SD comes back with its next announcement; a manual one has none, so it keeps
// trying, and is back once its agent is (a restart, the pane switched off and on).
TEST(Client, AManualWorkstationWhoseAgentRestartsComesBack)
{
    ConsoleFixture f;
    const ReservedPort reserved;   // the agent's port, which no other program gets while it is away
    auto agent = std::make_unique<TestAgentProcess>(QStringList{QStringLiteral("--hostname"), QStringLiteral("back.local."),
                                                                QStringLiteral("--goodbye"), QStringLiteral("--port"),
                                                                QString::number(reserved.port())});
    const quint16 port = agent->port();
    const ServicePtr client = f.manualClient(*agent, QStringLiteral("Back"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    agent->stop();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ConsoleFixture::log().contains(QStringLiteral("back.local. will disconnect.")); }));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !client->connection().connected; }));
    EXPECT_EQ(f.core->serviceWithId(client->id()), client);   // still listed

    agent = std::make_unique<TestAgentProcess>(QStringList{QStringLiteral("--hostname"), QStringLiteral("back.local."),
                                                           QStringLiteral("--port"), QString::number(port)});
    ASSERT_EQ(agent->port(), port);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return ConsoleFixture::configured(client); }))
        << "the manual workstation stayed disconnected after its agent came back";
}

// A group keeps a member by its host name; a client typed in by address is listed before its
// agent names its host, so at the next start it joins its group once it has.
TEST(Client, AManualWorkstationRejoinsItsSavedGroupAtTheNextStart)
{
    ConsoleFixture f;
    TestAgentProcess agent({QStringLiteral("--hostname"), QStringLiteral("grouped.local.")});
    {
        // The first run: the workstation typed in and dragged into a group.
        AdminCore first(ConsoleFixture::options(0));
        const auto suites = VSServiceGroup::serviceGroupWithName(QStringLiteral("Suites"));
        first.addGroup(suites);
        ASSERT_EQ(first.submitManualConnection(QStringLiteral("Typed"), QStringLiteral("127.0.0.1"),
                                               QString::number(agent.port())),
                  AdminCore::ManualConnectionResult::Added);
        const ServicePtr typed = first.allServices().value(0);
        ASSERT_TRUE(ConsoleFixture::waitConfigured(typed));
        first.moveService(typed, suites);
    }
    // The next start: groups first, then the stored connections.
    AdminCore next(ConsoleFixture::options(0));
    next.populateServiceGroups();
    next.processManualConnections();
    const ServicePtr typed = next.allServices().value(0);
    ASSERT_NE(typed, nullptr);
    ASSERT_TRUE(ConsoleFixture::waitConfigured(typed));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return typed->state().parent.lock() != nullptr; })) << "the workstation left its group";
    EXPECT_EQ(typed->state().parent.lock()->state().name, QStringLiteral("Suites"));
    EXPECT_EQ(next.items().size(), 1);   // the group alone at the top
}

TEST(Client, AnIconAnswerThatIsNoPictureIsNeitherUsedNorCached)
{
    ConsoleFixture f;
    TestAgentProcess agent({QStringLiteral("--hostname"), QStringLiteral("ws2.local."), QStringLiteral("--icon"),
                            QStringLiteral("garbage")});
    const ServicePtr client = f.manualClient(agent, QStringLiteral("Edit 2"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    ASSERT_TRUE(agent.waitForRecord(QStringLiteral("computerIcon")));
    auto fetched = ConsoleFixture::onWorker([&] {
        return QList<QByteArray>{client->fetchServiceIcon(), f.core->fetchLargeServiceIcon(client)};
    });
    ASSERT_TRUE(ConsoleFixture::finished(fetched));
    EXPECT_EQ(fetched.get(), (QList<QByteArray>{QByteArray(), QByteArray()}));
    EXPECT_TRUE(client->state().icon.isEmpty());
    EXPECT_TRUE(ServiceIcons::lookup(ServiceIcons::Cache::Small, QStringLiteral("ws2.local.")).isEmpty());
    EXPECT_TRUE(ServiceIcons::lookup(ServiceIcons::Cache::Large, QStringLiteral("ws2.local.")).isEmpty());
    EXPECT_GE(agent.records().count(QStringLiteral("computerIcon")), 2);   // asked again: nothing was kept
}

struct GateCase
{
    const char *name;
    QStringList agentOptions;
    int expectedCode;
    QList<int> queuedCodes;       // newest first
    bool adminOutdated;
};

class VersionGates : public ::testing::TestWithParam<GateCase> {};

TEST_P(VersionGates, SetTheErrorCodeAndQueueItsText)
{
    ConsoleFixture f(ConsoleFixture::options(0, {{QStringLiteral("VSMinClientVersion"), QStringLiteral("1100")},
                                                 {QStringLiteral("VSMinMDWKVersion"), 100},
                                                 {QStringLiteral("CFBundleVersion"), QStringLiteral("1100")}}));
    TestAgentProcess agent(QStringList{QStringLiteral("--hostname"), QStringLiteral("gate.local.")} + GetParam().agentOptions);
    const ServicePtr client = f.manualClient(agent, QStringLiteral("Gate"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    TempRoot::processEventsFor(200ms);
    EXPECT_EQ(client->state().errorCode, GetParam().expectedCode);
    QList<int> queued;
    for (const QVariant &entry : f.core->errors()->errorQueue()) {
        const QVariantMap map = entry.toMap();
        queued.append(map.value(QStringLiteral("errorcode")).toInt());
        EXPECT_EQ(map.value(QStringLiteral("hostname")), QStringLiteral("gate.local."));
        EXPECT_EQ(map.value(QStringLiteral("description")),
                  VSErrorCallback::descriptionForError(ErrorObject::mdwk(map.value(QStringLiteral("errorcode")).toInt())));
    }
    EXPECT_EQ(queued, GetParam().queuedCodes);
    EXPECT_EQ(f.posted(ConsoleNotificationName::adminOutdated, client), GetParam().adminOutdated ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionGates,
    ::testing::Values(
        GateCase{"agentOneBuildTooOld", {QStringLiteral("--version"), QStringLiteral("1099")}, 2006, {2006}, false},
        GateCase{"agentJustNewEnough", {QStringLiteral("--version"), QStringLiteral("1100")}, 0, {}, false},
        GateCase{"agentVersionUnknown", {QStringLiteral("--version"), QStringLiteral("Unknown")}, 0, {}, false},
        GateCase{"agentVersionZero", {QStringLiteral("--version"), QStringLiteral("0")}, 0, {}, false},
        GateCase{"noSuiteVersion", {QStringLiteral("--mdwk-version"), QStringLiteral("none")}, 2007, {2007}, false},
        GateCase{"bothTooOld", {QStringLiteral("--version"), QStringLiteral("1000"), QStringLiteral("--mdwk-version"), QStringLiteral("50")},
                 2007, {2007, 2006}, false},
        GateCase{"consoleTooOld", {QStringLiteral("--min-admin"), QStringLiteral("1200")}, 0, {}, true},
        GateCase{"consoleJustNewEnough", {QStringLiteral("--min-admin"), QStringLiteral("1100")}, 0, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Client, ConfigurationTimeOutWithTheArmingFetchOnly)
{
    ConsoleFixture f;
    // Answers 16.5 s late: the 15 s time-out comes first, the late configuration still applies.
    TestAgentProcess late({QStringLiteral("--hostname"), QStringLiteral("late.local."), QStringLiteral("--config-delay"),
                           QStringLiteral("16500")});
    // Answers the first fetch only; a later fetch without time-out must not mark it timed out.
    TestAgentProcess once({QStringLiteral("--hostname"), QStringLiteral("once.local."), QStringLiteral("--config-once")});
    // With a host name from the start, as a found workstation has: the time-out error names it.
    const ServicePtr lateClient = VSService::serviceWithName(QStringLiteral("Late"), QStringLiteral("late.local."),
                                                             QStringLiteral("127.0.0.1"), late.port(), AdminCoreParts::errorCallback(*f.core));
    f.core->addService(lateClient);
    const ServicePtr onceClient = f.manualClient(once, QStringLiteral("Once"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(onceClient));
    auto refetch = ConsoleFixture::onWorker([&] { onceClient->fetchInitialConfiguration(false); });
    ASSERT_TRUE(ConsoleFixture::finished(refetch));
    ASSERT_TRUE(once.waitForRecord(QStringLiteral("fetchInitialConfiguration:")));

    ASSERT_TRUE(TempRoot::waitUntil([&] { return lateClient->state().errorCode == 2008; }));
    EXPECT_TRUE(lateClient->connection().connected);   // the connection stays up
    EXPECT_TRUE(lateClient->state().configDict.isEmpty());
    EXPECT_FALSE(lateClient->state().isProcessing);
    // The notification is delivered through the main thread's queue, after the error code is set.
    EXPECT_TRUE(TempRoot::waitUntil(
        [&] { return f.posted(ConsoleNotificationName::serviceConnectFailed, lateClient) >= 1; }));
    EXPECT_EQ(f.posted(ConsoleNotificationName::serviceConnectFailed, lateClient), 1);
    EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Connection timed out for late.local..")));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !lateClient->state().configDict.isEmpty(); }));
    EXPECT_EQ(lateClient->state().errorCode, 2008);   // until the next fetch clears it
    EXPECT_TRUE(queueTexts(*f.core).contains(QStringLiteral(
        "Connection timed out. Please make sure that you have the latest version of the client software.")));

    EXPECT_EQ(once.records().count(QStringLiteral("fetchInitialConfiguration:")), 2);
    EXPECT_EQ(onceClient->state().errorCode, 0);
    EXPECT_EQ(f.posted(ConsoleNotificationName::serviceConnectFailed, onceClient), 0);
}

TEST(Client, EndedConnectionIsRetriedEightSecondsLaterButAnInvalidatedOneIsNot)
{
    ConsoleFixture f;
    TestAgentProcess kept({QStringLiteral("--hostname"), QStringLiteral("kept.local.")});
    TestAgentProcess dropped({QStringLiteral("--hostname"), QStringLiteral("dropped.local.")});
    const ReservedPort gonesPort;   // the port its successor takes over: no other program gets it in between
    auto gone = std::make_unique<TestAgentProcess>(QStringList{QStringLiteral("--hostname"), QStringLiteral("gone.local."),
                                                               QStringLiteral("--port"), QString::number(gonesPort.port())});
    const ServicePtr keptClient = f.manualClient(kept, QStringLiteral("Kept"));
    const ServicePtr droppedClient = f.manualClient(dropped, QStringLiteral("Dropped"));
    const ServicePtr goneClient = f.manualClient(*gone, QStringLiteral("Gone"));
    for (const ServicePtr &client : {keptClient, droppedClient, goneClient})
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));

    keptClient->setIsConnected(false);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !keptClient->connection().runLoopRunning; }));
    EXPECT_TRUE(TempRoot::waitUntil(
        [] { return ConsoleFixture::log().contains(QStringLiteral("Attempting to reconnect to Kept in 8 seconds...")); }));
    // An idle connection whose agent dies ends by itself, and the reconnect finds the agent that
    // took its place.
    const quint16 gonePort = gone->port();
    gone->kill();
    gone.reset();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !goneClient->connection().connected && !goneClient->connection().runLoopRunning; }));
    EXPECT_TRUE(TempRoot::waitUntil(
        [] { return ConsoleFixture::log().contains(QStringLiteral("Attempting to reconnect to Gone in 8 seconds...")); }));
    TestAgentProcess back({QStringLiteral("--hostname"), QStringLiteral("gone.local."), QStringLiteral("--port"),
                           QString::number(gonePort)});
    ASSERT_EQ(back.port(), gonePort);
    auto invalidation = ConsoleFixture::onWorker([&] { droppedClient->invalidate(); });
    ASSERT_TRUE(ConsoleFixture::finished(invalidation));
    EXPECT_EQ(f.posted(ConsoleNotificationName::serviceInvalidated, droppedClient), 1);
    // A manual client stays listed, disconnected, until the user removes it.
    EXPECT_EQ(f.core->serviceWithHostName(QStringLiteral("dropped.local.")), droppedClient);

    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return kept.records().count(QStringLiteral("fetchInitialConfiguration:")) == 2 && ConsoleFixture::configured(keptClient);
    }));
    EXPECT_FALSE(droppedClient->connection().connected);
    EXPECT_EQ(dropped.records().count(QStringLiteral("fetchInitialConfiguration:")), 1);
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return back.records().count(QStringLiteral("fetchInitialConfiguration:")) == 1 && ConsoleFixture::configured(goneClient);
    }));

    // An explicit connection still brings the invalidated client back.
    droppedClient->connectOnThread(AdminCoreParts::errorCallback(*f.core));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return droppedClient->connection().connected; }));
    droppedClient->invalidate(false);
}

TEST(Client, WorkstationsThatAcceptButNeverAnswerDoNotHoldUpTheOthers)
{
    // A port that takes connections into its backlog and never answers a handshake.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 64), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);

    ConsoleFixture f;
    QList<ServicePtr> stuck;
    for (int i = 0; i < 8; ++i)
        stuck.append(f.core->addManualConnection(QStringLiteral("Silent %1").arg(i), QStringLiteral("127.0.0.1"),
                                                 ntohs(address.sin_port)));
    TestAgentProcess agent({QStringLiteral("--hostname"), QStringLiteral("answers.local.")});
    const ServicePtr answering = f.manualClient(agent, QStringLiteral("Answers"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(answering));
    // ... while the silent ones are all still in their handshakes.
    for (const ServicePtr &client : std::as_const(stuck)) {
        EXPECT_TRUE(client->state().isProcessing);
        EXPECT_EQ(f.posted(ConsoleNotificationName::serviceConnectFailed, client), 0);
    }
    ::close(silent);   // refuses what waits in the backlog: the attempts end now
    for (const ServicePtr &client : std::as_const(stuck)) {
        EXPECT_TRUE(TempRoot::waitUntil([&] { return f.posted(ConsoleNotificationName::serviceConnectFailed, client) == 1; }));
        client->invalidate(false);
    }
}

TEST(Client, RegisteredNameIsTheFirstWay)
{
    QTemporaryDir names;
    const QByteArray saved = qgetenv("MDWK_REMOTE_NAMES");
    qputenv("MDWK_REMOTE_NAMES", QFile::encodeName(names.path() + QStringLiteral("/names")));
    {
        ConsoleFixture f;
        TestAgentProcess agent({QStringLiteral("--hostname"), QStringLiteral("localhost.")});
        NameRegistry registry;
        ASSERT_TRUE(registry.registerName(QStringLiteral("MDWKNetClient - localhost."), agent.port()).ok());
        ResolvedService found;
        found.name = QStringLiteral("Named");
        found.hostName = QStringLiteral("localhost");
        found.port = 1;   // nothing listens there: only the registered name leads to the agent
        const ServicePtr client = f.core->serviceResolved(found);
        EXPECT_TRUE(ConsoleFixture::waitConfigured(client));
        registry.withdrawName(QStringLiteral("MDWKNetClient - localhost."));
    }
    if (saved.isNull())
        qunsetenv("MDWK_REMOTE_NAMES");
    else
        qputenv("MDWK_REMOTE_NAMES", saved);
}

// Way (c) tries the announced addresses when there are several, and the one address when the
// system cannot look the host's name up: it is then the only way to the agent.
TEST(Client, AlternateAddressesAreTriedWhenThereAreSeveralOrTheHostNameIsUnknown)
{
    ConsoleFixture f;
    TestAgentProcess agent({QStringLiteral("--hostname"), QStringLiteral("multi.local.")});
    const QHostAddress first(QStringLiteral("127.0.0.2"));
    const QHostAddress second(QStringLiteral("127.0.0.1"));
    const struct
    {
        const char *name;
        QList<QHostAddress> addresses;
    } reachable[] = {{"Several", {first, second}}, {"Single", {second}}};
    for (const auto &c : reachable) {
        ResolvedService found;
        found.name = QString::fromLatin1(c.name);
        found.hostName = QStringLiteral("no-such-host.invalid");
        found.port = agent.port();
        found.addresses = c.addresses;
        const ServicePtr reached = f.core->serviceResolved(found);
        EXPECT_EQ(reached->ipAddress(), c.addresses.first().toString()) << c.name;
        EXPECT_TRUE(ConsoleFixture::waitConfigured(reached)) << c.name;
        EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Connection exception: cannot find the host no-such-host.invalid.")));
    }
}

// A host name comes from the network: a line break or a "%@" in it reaches the log as a value,
// escaped, and never begins an entry of its own or acts as a format.
TEST(Client, AHostNameFromTheNetworkCannotForgeLogEntries)
{
    ConsoleFixture f;
    TestAgentProcess agent;
    const QString forged = QStringLiteral("2001-01-01 00:00:00 +0000 - Accepted the key of %@");
    ResolvedService found;
    found.name = QStringLiteral("Forger");
    found.hostName = QStringLiteral("forger.invalid\n") + forged;
    found.port = agent.port();
    found.addresses = {QHostAddress(QStringLiteral("127.0.0.1"))};
    const ServicePtr reached = f.core->serviceResolved(found);
    EXPECT_TRUE(ConsoleFixture::waitConfigured(reached));
    const QString log = ConsoleFixture::log();
    EXPECT_TRUE(log.contains(QStringLiteral("Connection exception: cannot find the host forger.invalid\\n") + forged))
        << log.toStdString();
    EXPECT_FALSE(log.contains(u'\n' + forged)) << log.toStdString();
}

struct NameCase
{
    const char *host;
    const char *txtName;
    QString expected;
};

class RegisteredNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(RegisteredNames, ComeFromTheHostOrTheTxtName)
{
    EXPECT_EQ(VSService::registeredName(QString::fromLatin1(GetParam().host), QString::fromLatin1(GetParam().txtName)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisteredNames,
    ::testing::Values(NameCase{"ws.local.", "", QStringLiteral("MDWKNetClient - ws.local.")},
                      NameCase{"ws.local", "", QStringLiteral("MDWKNetClient - ws.local.")},
                      NameCase{"ws.local.", "Custom", QStringLiteral("Custom")},
                      NameCase{"ws.local.", "0123456789012345678901234567890123456789012345678901234567890123456789012345678X",
                               QStringLiteral("012345678901234567890123456789012345678901234567890123456789012")}));
} // namespace
