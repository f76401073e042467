// The agent's limit on password checks counts an IPv6 console by its /64, as the listener's
// handshake slots do: consoles from many addresses of one /64 share one count. Real connections
// from addresses on loopback, in a network namespace of the program's own.
#include "agentfixture.h"
#include "privatenetwork.h"
#include "testusers.h"
#include "vslog.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const auto *const g_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork::Environment);

class PasswordLimits : public AgentFixture
{
protected:
    /// A console connected to the agent at `address`, which is then also its own address.
    std::unique_ptr<RemoteConnection> consoleAt(const QHostAddress &address)
    {
        auto connection = RemoteConnection::connectTo(address.toString(), quint16(controller->listenPortNumber()),
                                                      TestKeys::connectionOptions());
        EXPECT_TRUE(connection.ok()) << connection.errorText().toStdString();
        return connection.ok() ? std::move(connection).value() : nullptr;
    }

    static bool check(const RemoteConnection &console, const QString &user, const QString &password)
    {
        return console.rootProxy()->call("validateUsername:password:", {user, encrypted(password)}).toBool();
    }

    static int logCount(const QString &text)
    {
        VSLog::finishWriting();
        return int(QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath())).count(text));
    }
};

// Ten addresses of one /64 guess in turn: only as many guesses as one address may make reach
// the system, and the /64 is refused as one; a console of another /64 is not.
TEST_F(PasswordLimits, ConsolesOfOneSlash64ShareOneCount)
{
    REQUIRE_TEST_USERS(users);
    if (!PrivateNetwork::hasIPv6())
        GTEST_SKIP() << "no IPv6 network namespace of our own";
    QList<QHostAddress> guessers;
    for (int i = 0; i < 10; ++i)
        guessers << PrivateNetwork::ipv6Address(1, i);
    const QHostAddress elsewhere = PrivateNetwork::ipv6Address(2, 0);
    ASSERT_TRUE(PrivateNetwork::addAddresses(guessers + QList<QHostAddress>{elsewhere}).ok());
    passwordChecks = PasswordCheckRules{200ms, 3, 60s};
    start();

    for (const QHostAddress &address : guessers) {
        const auto console = consoleAt(address);
        ASSERT_TRUE(console);
        EXPECT_FALSE(check(*console, users->admin, QStringLiteral("guess")));
    }
    EXPECT_EQ(logCount(QStringLiteral("Authorization failed. Invalid username or password")), passwordChecks.failuresAllowed);
    EXPECT_EQ(logCount(QStringLiteral("Refusing password checks from fd00:6d77:1::/64 for a while")), 1);

    const auto other = consoleAt(elsewhere);
    ASSERT_TRUE(other);
    EXPECT_TRUE(check(*other, users->admin, users->adminPassword));
}

} // namespace
