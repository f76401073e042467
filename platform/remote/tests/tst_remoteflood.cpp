// A listener's handshake slots under a crowd of strangers from many addresses, with real sockets
// in a network namespace of the program's own (PrivateNetwork): strangers from any number of
// IPv4 addresses of 127.0.0.0/8, or of IPv6 /64s on loopback, hold or churn connections that never
// finish a handshake, and a console that finishes its handshake is served whatever its address.
#include "handshakeflood.h"
#include "privatenetwork.h"
#include "rawpeer.h"
#include "remoteconnection.h"
#include "remoteserver.h"
#include "temproot.h"
#include "testkeys.h"
#include "testobject.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

const auto *const g_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork::Environment);

// The IPv6 addresses the tests use: one in each of the /64s 1 to 200 and 0xffff, and 100 in /64 1.
constexpr int kIPv6Groups = 200;
constexpr int kHighGroup = 0xffff;
constexpr int kOneGroupAddresses = 100;

class RemoteFlood : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!PrivateNetwork::hasIPv6())
            return;
        QList<QHostAddress> addresses;
        for (int group = 1; group <= kIPv6Groups; ++group)
            addresses << PrivateNetwork::ipv6Address(group, 0);
        for (int index = 1; index < kOneGroupAddresses; ++index)
            addresses << PrivateNetwork::ipv6Address(1, index);
        addresses << PrivateNetwork::ipv6Address(kHighGroup, 0);
        s_ipv6 = PrivateNetwork::addAddresses(addresses);
    }

    /// Skips a case of `family` when the program has no such addresses.
    static bool skipUnless(QAbstractSocket::NetworkLayerProtocol family)
    {
        return family == QAbstractSocket::IPv6Protocol && !(PrivateNetwork::hasIPv6() && s_ipv6.ok());
    }

    static QHostAddress loopback(QAbstractSocket::NetworkLayerProtocol family)
    {
        return QHostAddress(family == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    }

    /// The `index`-th stranger's address (from 0), each in a group of its own: 127.0.1.1 and on,
    /// or fd00:6d77:1::1 and on in /64s 1, 2, ...
    static QHostAddress strangerAddress(QAbstractSocket::NetworkLayerProtocol family, int index)
    {
        if (family == QAbstractSocket::IPv6Protocol)
            return PrivateNetwork::ipv6Address(1 + index % kIPv6Groups, 0);
        return QHostAddress(QHostAddress(QStringLiteral("127.0.1.1")).toIPv4Address() + quint32(index));
    }

    /// A server on every address, with the agent's limits, that lets strangers go only to make
    /// room (their time-out is far away).
    std::unique_ptr<RemoteServer> listen()
    {
        RemoteServer::Options options = TestKeys::serverOptions();
        options.settings.connectTimeout = 120s;
        auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::Any), 0, m_object->object(), options);
        EXPECT_TRUE(server.ok()) << server.errorText().toStdString();
        return server.ok() ? std::move(server).value() : nullptr;
    }

    static int endedOf(const std::vector<std::unique_ptr<RawPeer>> &peers)
    {
        int ended = 0;
        for (const auto &peer : peers)
            ended += peer->hasEnded() ? 1 : 0;
        return ended;
    }

    static inline Result<void> s_ipv6 = Failure{QStringLiteral("not set up")};
    std::shared_ptr<TestObject> m_object = TestObject::create(QStringLiteral("Server"));
};

struct ConsoleCase
{
    const char *name;
    QAbstractSocket::NetworkLayerProtocol family;
    bool lowest;   // the console's address lies below every stranger's, else above
};

class ConsoleUnderWay : public RemoteFlood, public ::testing::WithParamInterface<ConsoleCase>
{
};

// Strangers from more addresses than there are slots hold connections that never finish a
// handshake; a console begins its handshake among them and is answered; more strangers arrive.
// Each one is made room for by closing the stranger that has kept the server waiting longest,
// whether the console's address is the lowest or the highest: the console finishes its
// handshake and is greeted.
TEST_P(ConsoleUnderWay, StrangersWhoComeLaterNeverPushItsHandshakeOut)
{
    const ConsoleCase &c = GetParam();
    if (skipUnless(c.family))
        GTEST_SKIP() << "no IPv6 addresses of our own: " << s_ipv6.errorText().toStdString();
    const auto server = listen();
    ASSERT_TRUE(server);
    // 64 handshakes under way at most: the strangers past that are closed, the oldest first.
    constexpr int kBefore = 100;
    constexpr int kAfter = 40;
    std::vector<std::unique_ptr<RawPeer>> strangers;
    auto arrive = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int index = int(strangers.size());
            strangers.push_back(std::make_unique<RawPeer>(loopback(c.family), server->port(), strangerAddress(c.family, index),
                                                          index % 4 == 0 ? RawPeer::Speaks::HalfHandshake : RawPeer::Speaks::Clear,
                                                          TestKeys::stranger()));
        }
    };
    arrive(kBefore);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return endedOf(strangers) >= kBefore - 64; })) << endedOf(strangers);

    const QHostAddress consoleAddress = c.lowest ? loopback(c.family)
        : c.family == QAbstractSocket::IPv6Protocol ? PrivateNetwork::ipv6Address(kHighGroup, 0)
                                                     : QHostAddress(QStringLiteral("127.255.255.254"));
    RawPeer console(loopback(c.family), server->port(), consoleAddress, RawPeer::Speaks::HalfHandshake);
    ASSERT_TRUE(console.answered(10s));
    arrive(kAfter);
    // One closed for the console, one for each stranger after it.
    const int shed = kBefore - 64 + 1 + kAfter;
    EXPECT_TRUE(TempRoot::waitUntil([&] { return endedOf(strangers) >= shed; }))
        << endedOf(strangers) << " of " << shed << " strangers were closed";
    EXPECT_TRUE(console.finishHandshake(10s));
    EXPECT_EQ(endedOf(strangers), shed);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ConsoleUnderWay,
                         ::testing::Values(ConsoleCase{"ipv4Lowest", QAbstractSocket::IPv4Protocol, true},
                                           ConsoleCase{"ipv4Highest", QAbstractSocket::IPv4Protocol, false},
                                           ConsoleCase{"ipv6Lowest", QAbstractSocket::IPv6Protocol, true},
                                           ConsoleCase{"ipv6Highest", QAbstractSocket::IPv6Protocol, false}),
                         [](const auto &info) { return std::string(info.param.name); });

/// How many of the server's connections on `port` wait for it to let them go (TCP's CLOSE_WAIT:
/// their peer has closed, the server has not), as the system lists them.
int closingOn(quint16 port)
{
    int closing = 0;
    for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        const QList<QByteArray> lines = TempRoot::readFile(QString::fromLatin1(table)).split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4)
                continue;
            const QByteArray local = fields.at(1);
            bool ok = false;
            const uint localPort = local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16);
            if (ok && localPort == port && fields.at(3) == "08")
                ++closing;
        }
    }
    return closing;
}

// Strangers that give up their handshakes themselves count against their addresses as those the
// server closes do, also once the server has let go of their connections: when the slots are
// full again, the console whose handshake is under way among the strangers is not the one closed
// (counting only those still there, every address looked alike and the console, waiting longest
// for its peer, went).
TEST_F(RemoteFlood, StrangersWhoGiveUpTheirHandshakesCountAgainstTheirAddresses)
{
    const auto server = listen();
    ASSERT_TRUE(server);
    constexpr int kSlots = 64;
    const QHostAddress to(QHostAddress::LocalHost);
    auto stranger = [&](int index) {
        return std::make_unique<RawPeer>(to, server->port(), strangerAddress(QAbstractSocket::IPv4Protocol, index),
                                         RawPeer::Speaks::HalfHandshake, TestKeys::stranger());
    };
    {
        std::vector<std::unique_ptr<RawPeer>> gaveUp;
        for (int i = 0; i < kSlots; ++i) {
            gaveUp.push_back(stranger(i));
            ASSERT_TRUE(gaveUp.back()->answered(10s)) << "stranger " << i;
        }
    }
    ASSERT_TRUE(TempRoot::waitUntil([&] { return closingOn(server->port()) == 0; }))
        << closingOn(server->port()) << " connections the server has not let go";

    RawPeer console(to, server->port(), to, RawPeer::Speaks::HalfHandshake);
    ASSERT_TRUE(console.answered(10s));
    // The same addresses again: 63 fill the slots, the last needs room.
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < kSlots; ++i) {
        strangers.push_back(stranger(i));
        ASSERT_TRUE(strangers.back()->answered(10s)) << "stranger " << i;
    }
    EXPECT_TRUE(TempRoot::waitUntil([&] { return endedOf(strangers) >= 1; })) << "no stranger was closed";
    EXPECT_TRUE(console.finishHandshake(10s));
    EXPECT_EQ(endedOf(strangers), 1);
}

struct ShareCase
{
    const char *name;
    QAbstractSocket::NetworkLayerProtocol family;
};

class OneGroup : public RemoteFlood, public ::testing::WithParamInterface<ShareCase>
{
};

// One IPv4 address, or any number of addresses of one IPv6 /64, hold 8 handshakes at most: each
// connection past that closes one of their own, and a console from elsewhere gets in.
TEST_P(OneGroup, HoldsItsOwnShareOfTheHandshakesOnly)
{
    const ShareCase &c = GetParam();
    if (skipUnless(c.family))
        GTEST_SKIP() << "no IPv6 addresses of our own: " << s_ipv6.errorText().toStdString();
    const auto server = listen();
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < kOneGroupAddresses; ++i) {
        const QHostAddress from = c.family == QAbstractSocket::IPv6Protocol ? PrivateNetwork::ipv6Address(1, i)
                                                                             : QHostAddress(QStringLiteral("127.0.0.2"));
        strangers.push_back(std::make_unique<RawPeer>(loopback(c.family), server->port(), from, RawPeer::Speaks::Clear));
    }
    const int shed = kOneGroupAddresses - 8;
    EXPECT_TRUE(TempRoot::waitUntil([&] { return endedOf(strangers) >= shed; })) << endedOf(strangers);
    auto console = RemoteConnection::connectTo(loopback(c.family).toString(), server->port(), TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok()) << console.errorText().toStdString();
    EXPECT_EQ(console.value()->rootProxy()->call("echo:", {1}), QVariant(1));
    EXPECT_EQ(endedOf(strangers), shed);
}

INSTANTIATE_TEST_SUITE_P(Groups, OneGroup,
                         ::testing::Values(ShareCase{"ipv4Address", QAbstractSocket::IPv4Protocol},
                                           ShareCase{"ipv6Slash64", QAbstractSocket::IPv6Protocol}),
                         [](const auto &info) { return std::string(info.param.name); });

struct CrowdCase
{
    const char *name;
    int addresses;
    HandshakeFlood::Sends sends;
};

class Crowd : public RemoteFlood, public ::testing::WithParamInterface<CrowdCase>
{
};

// Strangers from 64 or 256 addresses hold a thousand connections that never finish a handshake,
// bare or stalled after their opening message, and open new ones all the while (a thousand a
// second, which the server keeps up with even in a sanitised build on two cores, so that what is
// tested is which handshake goes, not how fast the machine is): a console from the lowest address
// connects every time. `bench_flood` does the same as fast as the strangers can.
TEST_P(Crowd, KeepsNoConsoleOut)
{
    const auto server = listen();
    ASSERT_TRUE(server);
    HandshakeFlood::Options crowd;
    crowd.port = server->port();
    crowd.sends = GetParam().sends;
    crowd.perSecond = 1000;
    crowd.sources.clear();
    for (int i = 0; i < GetParam().addresses; ++i)
        crowd.sources << strangerAddress(QAbstractSocket::IPv4Protocol, i);
    HandshakeFlood flood(crowd);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return flood.opened() > 500; }));
    RemoteConnection::Options quick;
    quick.settings.connectTimeout = 15s;
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server->port(), TestKeys::connectionOptions(quick));
        ASSERT_TRUE(console.ok()) << "attempt " << attempt << ": " << console.errorText().toStdString();
        EXPECT_EQ(console.value()->rootProxy()->call("echo:", {attempt}), QVariant(attempt));
    }
}

INSTANTIATE_TEST_SUITE_P(Strangers, Crowd,
                         ::testing::Values(CrowdCase{"bareFrom64", 64, HandshakeFlood::Sends::Nothing},
                                           CrowdCase{"bareFrom256", 256, HandshakeFlood::Sends::Nothing},
                                           CrowdCase{"stalledFrom64", 64, HandshakeFlood::Sends::Opening},
                                           CrowdCase{"stalledFrom256", 256, HandshakeFlood::Sends::Opening}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
