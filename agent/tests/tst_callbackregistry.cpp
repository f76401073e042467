// The back-channel walk and registration, with real connections in one process: an "agent"
// server whose "setErrorCallback:" fills a CallbackRegistry, and consoles that connect to it.
#include "callbackregistry.h"
#include "consoleprobe.h"
#include "remoteconnection.h"
#include "remoteserver.h"
#include "tcprelay.h"
#include "temproot.h"
#include "testkeys.h"

#include <gtest/gtest.h>

#include <QHostAddress>

using namespace std::chrono_literals;

namespace {

// Each test gets its own server and registry. A console's "setErrorCallback:" call puts its probe
// into the registry through the root object's handler, and perform() then calls back to the probes
// over the connections the consoles opened.
class CallbackRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoteObjectPtr root = RemoteObject::create(QStringLiteral("AppController"));
        // The probe was passed by reference, so it arrives here as a proxy. An argument of another
        // type would give a null pointer from value(), which registerObject() ignores.
        root->add("setErrorCallback:", [this](const QVariantList &a) {
            registry.registerObject(a.at(0).value<RemoteProxyPtr>());
            return QVariant();
        });
        RemoteServer::Options options = TestKeys::serverOptions();
        options.settings.replyTimeout = 5s;
        // Port 0 lets the system pick a free port, so tests must ask server->port() for the real
        // one.
        auto listening = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, root, options);
        ASSERT_TRUE(listening.ok()) << listening.errorText().toStdString();
        server = std::move(listening).value();
    }

    /// A console that connects and registers `probe` (two-way here, so it is done on return).
    std::unique_ptr<RemoteConnection> registerConsole(const ConsoleProbe &probe)
    {
        auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server->port(), TestKeys::connectionOptions());
        // ASSERT macros need a function returning void, so a failed connection is recorded with
        // EXPECT and null is returned.
        EXPECT_TRUE(connected.ok()) << connected.errorText().toStdString();
        if (!connected)
            return nullptr;
        connected.value()->rootProxy()->call("setErrorCallback:", {probe.byReference()});
        return std::move(connected).value();
    }

    // Declared before the server so that it is destroyed after it: the handler held by the
    // server's root object writes to this registry.
    CallbackRegistry registry;
    std::unique_ptr<RemoteServer> server;
};

TEST_F(CallbackRegistryTest, RegistrationKeepsOrderAndOneEntryPerObjectAndPingsTheOthers)
{
    ConsoleProbe first;
    ConsoleProbe second;
    auto firstConsole = registerConsole(first);
    auto secondConsole = registerConsole(second);
    const QList<RemoteProxyPtr> registered = registry.objects();
    ASSERT_EQ(registered.size(), 2);

    // The same object again stays in its first place; registering pings the objects already there.
    firstConsole->rootProxy()->call("setErrorCallback:", {first.byReference()});
    EXPECT_EQ(registry.objects(), registered);
    const auto outcome = registry.perform("updateConfig:", QStringLiteral("studio-3.local."));
    EXPECT_EQ(outcome.delivered, 2);
    EXPECT_EQ(first.waitFor("updateConfig:").arguments, QVariantList{QStringLiteral("studio-3.local.")});
    EXPECT_EQ(second.waitFor("updateConfig:").arguments, QVariantList{QStringLiteral("studio-3.local.")});
    EXPECT_EQ(first.count("ping"), 2);   // at the second console's registration and at its own second one
    // Registering does not ping the newcomer itself, so the one ping comes from the first
    // console's repeated registration.
    EXPECT_EQ(second.count("ping"), 1);

    // A null object is not registered.
    registry.registerObject(nullptr);
    EXPECT_EQ(registry.objects().size(), 2);
}

TEST_F(CallbackRegistryTest, ADeadConsoleIsDroppedAndTheOthersStillHearTheReport)
{
    ConsoleProbe gone;
    ConsoleProbe staying;
    auto goneConsole = registerConsole(gone);
    auto stayingConsole = registerConsole(staying);
    goneConsole.reset();   // the console quits without notice

    const auto outcome = registry.perform("addStringToQueue:hostname:", QStringLiteral("Disk full"),
                                          QStringLiteral("studio-3.local."));
    // The registry still held both objects when the walk began: one dropped and one delivered
    // account for the two.
    EXPECT_EQ(outcome.dropped, 1);
    EXPECT_EQ(outcome.delivered, 1);
    EXPECT_EQ(staying.waitFor("addStringToQueue:hostname:").arguments,
              (QVariantList{QStringLiteral("Disk full"), QStringLiteral("studio-3.local.")}));
    ASSERT_EQ(registry.objects().size(), 1);

    // Registration drops the dead as well: [staying, later], then staying goes.
    ConsoleProbe later;
    auto laterConsole = registerConsole(later);
    stayingConsole.reset();
    ConsoleProbe last;
    auto lastConsole = registerConsole(last);
    // Of [staying, later], staying goes and last is added, which leaves 2; a dead entry that was
    // kept would make it 3.
    EXPECT_EQ(registry.objects().size(), 2);
    // An object is not pinged at its own registration, so this ping must come from the
    // registration of last.
    EXPECT_FALSE(later.waitFor("ping").selector.isEmpty());
}

enum class Fault { LacksTheMessage, Silent, Gone };

struct FaultCase
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *title;
    Fault fault;
    // A console that answers with a refusal keeps its place; one that gives no answer loses it.
    bool staysRegistered;
};

class OneFaultyConsole : public CallbackRegistryTest, public ::testing::WithParamInterface<FaultCase>
{
};

// The first console registered is at fault; the one after it still gets every message.
TEST_P(OneFaultyConsole, DoesNotStopTheWalkForTheOthers)
{
    const FaultCase &c = GetParam();
    // Only the faulty console goes through the relay. The healthy one connects straight to the
    // server, so holding the relay cannot delay it.
    TcpRelay relay(server->port());
    // The short list leaves out "updateConfig:", which is the fault. It keeps "ping", sent when
    // the healthy console registers, and "taskFinished", which the second walk must deliver.
    ConsoleProbe faulty = c.fault == Fault::LacksTheMessage ? ConsoleProbe({"ping", "taskFinished"}) : ConsoleProbe();
    auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), relay.port(), TestKeys::connectionOptions());
    ASSERT_TRUE(connected.ok()) << connected.errorText().toStdString();
    std::unique_ptr<RemoteConnection> faultyConsole = std::move(connected).value();
    faultyConsole->rootProxy()->call("setErrorCallback:", {faulty.byReference()});
    ConsoleProbe healthy;
    auto healthyConsole = registerConsole(healthy);
    ASSERT_EQ(registry.objects().size(), 2);

    if (c.fault == Fault::Silent) {
        // The connection stays open but the console's replies no longer reach the server. This
        // starts only after both registrations, which need those replies.
        relay.hold(TcpRelay::From::Client);
    } else if (c.fault == Fault::Gone) {
        // Take the proxy while it is still listed, first because it registered first. Waiting
        // until it turns invalid makes the walk start with a connection already known to be over.
        const RemoteProxyPtr gone = registry.objects().first();
        faultyConsole.reset();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !gone->isValid(); }));
    }

    const auto outcome = registry.perform("updateConfig:", QStringLiteral("studio-3.local."));
    EXPECT_EQ(healthy.waitFor("updateConfig:").arguments, QVariantList{QStringLiteral("studio-3.local.")});
    EXPECT_EQ(outcome.delivered, 1);
    // The three counts add up to the two objects: 1 delivered, 1 refused and 0 dropped for the
    // lacking message, and 1, 0 and 1 for the other two cases.
    EXPECT_EQ(outcome.refused, c.fault == Fault::LacksTheMessage ? 1 : 0);
    EXPECT_EQ(outcome.dropped, c.staysRegistered ? 0 : 1);
    ASSERT_EQ(registry.objects().size(), c.staysRegistered ? 2 : 1);

    // The next message reaches whoever is left and has it.
    const auto next = registry.perform("taskFinished");
    EXPECT_EQ(next.delivered, c.staysRegistered ? 2 : 1);
    EXPECT_FALSE(healthy.waitFor("taskFinished").selector.isEmpty());
    if (c.staysRegistered) {
        EXPECT_FALSE(faulty.waitFor("taskFinished").selector.isEmpty());
        EXPECT_EQ(faulty.count("updateConfig:"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, OneFaultyConsole,
                         ::testing::Values(FaultCase{"LacksTheMessage", Fault::LacksTheMessage, true},
                                           FaultCase{"SilentPastTheReplyTimeOut", Fault::Silent, false},
                                           FaultCase{"ItsConnectionEnded", Fault::Gone, false}),
                         [](const auto &info) { return std::string(info.param.title); });

TEST_F(CallbackRegistryTest, ArgumentsFollowTheSelector)
{
    ConsoleProbe console;
    auto connection = registerConsole(console);
    registry.perform("taskFinished", QStringLiteral("ignored"));
    // The selector's colons set the number of arguments: "taskFinished" has none, so the extra
    // string is left out, while two colons with one value given yield a second, invalid QVariant.
    registry.perform("addErrorToQueue:userInfo:", QVariantMap{{QStringLiteral("code"), 5}});   // second argument null
    EXPECT_TRUE(console.waitFor("taskFinished").arguments.isEmpty());
    const QVariantList arguments = console.waitFor("addErrorToQueue:userInfo:").arguments;
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_FALSE(arguments.at(1).isValid());
}

} // namespace
