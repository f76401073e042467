// The back-channel walk and registration, with real connections in one process: an "agent"
// server whose "setErrorCallback:" fills a CallbackRegistry, and consoles that connect to it.
#include "callbackregistry.h"
#include "consoleprobe.h"
#include "remoteconnection.h"
#include "remoteserver.h"
#include "testkeys.h"

#include <gtest/gtest.h>

#include "temproot.h"

#include <QHostAddress>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class CallbackRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoteObjectPtr root = RemoteObject::create(QStringLiteral("AppController"));
        root->add("setErrorCallback:", [this](const QVariantList &a) {
            registry.registerObject(a.at(0).value<RemoteProxyPtr>());
            return QVariant();
        });
        RemoteServer::Options options = TestKeys::serverOptions();
        options.settings.replyTimeout = 5s;
        auto listening = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, root, options);
        ASSERT_TRUE(listening.ok()) << listening.errorText().toStdString();
        server = std::move(listening).value();
    }

    /// A console that connects and registers `probe` (two-way here, so it is done on return).
    std::unique_ptr<RemoteConnection> registerConsole(const ConsoleProbe &probe)
    {
        auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server->port(), TestKeys::connectionOptions());
        EXPECT_TRUE(connected.ok()) << connected.errorText().toStdString();
        if (!connected)
            return nullptr;
        connected.value()->rootProxy()->call("setErrorCallback:", {probe.byReference()});
        return std::move(connected).value();
    }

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
    EXPECT_EQ(registry.objects().size(), 2);
    EXPECT_FALSE(later.waitFor("ping").selector.isEmpty());
}

/// Carries one TCP connection between a console and the server; silence() stops carrying what
/// the console sends, so that the console stays connected but never answers.
class Relay
{
public:
    explicit Relay(quint16 target) : m_target(target)
    {
        m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listening, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_listening, 1) == 0
            && ::getsockname(m_listening, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listening);
    }
    quint16 port() const { return m_port; }
    void silence() { m_silent = true; }

private:
    static bool writeAll(int fd, const char *data, ssize_t size)
    {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size_t(size));
            if (written <= 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    }

    void run()
    {
        int console = -1;
        while (!m_stop && console < 0) {
            pollfd waiting{m_listening, POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0)
                console = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (console < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_target);
        bool open = ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        char buffer[65536];
        while (open && !m_stop) {
            const bool carryConsole = !m_silent;
            pollfd fds[2] = {{console, short(carryConsole ? POLLIN : 0), 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (carryConsole && fds[0].revents) {
                const ssize_t n = ::read(console, buffer, sizeof buffer);
                open = n > 0 && writeAll(server, buffer, n);
            }
            if (open && fds[1].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                open = n > 0 && writeAll(console, buffer, n);
            }
        }
        ::close(server);
        ::close(console);
    }

    const quint16 m_target;
    int m_listening = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::thread m_thread;
};

enum class Fault { LacksTheMessage, Silent, Gone };

struct FaultCase
{
    const char *title;
    Fault fault;
    bool staysRegistered;
};

class OneFaultyConsole : public CallbackRegistryTest, public ::testing::WithParamInterface<FaultCase>
{
};

// The first console registered is at fault; the one after it still gets every message.
TEST_P(OneFaultyConsole, DoesNotStopTheWalkForTheOthers)
{
    const FaultCase &c = GetParam();
    Relay relay(server->port());
    ConsoleProbe faulty = c.fault == Fault::LacksTheMessage ? ConsoleProbe({"ping", "taskFinished"}) : ConsoleProbe();
    auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), relay.port(), TestKeys::connectionOptions());
    ASSERT_TRUE(connected.ok()) << connected.errorText().toStdString();
    std::unique_ptr<RemoteConnection> faultyConsole = std::move(connected).value();
    faultyConsole->rootProxy()->call("setErrorCallback:", {faulty.byReference()});
    ConsoleProbe healthy;
    auto healthyConsole = registerConsole(healthy);
    ASSERT_EQ(registry.objects().size(), 2);

    if (c.fault == Fault::Silent) {
        relay.silence();
    } else if (c.fault == Fault::Gone) {
        const RemoteProxyPtr gone = registry.objects().first();
        faultyConsole.reset();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !gone->isValid(); }, 10s));
    }

    const auto outcome = registry.perform("updateConfig:", QStringLiteral("studio-3.local."));
    EXPECT_EQ(healthy.waitFor("updateConfig:").arguments, QVariantList{QStringLiteral("studio-3.local.")});
    EXPECT_EQ(outcome.delivered, 1);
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
    registry.perform("addErrorToQueue:userInfo:", QVariantMap{{QStringLiteral("code"), 5}});   // second argument null
    EXPECT_TRUE(console.waitFor("taskFinished").arguments.isEmpty());
    const QVariantList arguments = console.waitFor("addErrorToQueue:userInfo:").arguments;
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_FALSE(arguments.at(1).isValid());
}

} // namespace
