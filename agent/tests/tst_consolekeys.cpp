// Which consoles the agent serves: the keys the machine settings list, peers that prove no
// listed key (refused before a frame is read, at no cost), and recorded sessions played again.
#include "agentfixture.h"
#include "programkeys.h"
#include "scopedenvironment.h"
#include "rawpeer.h"
#include "remotemessage.h"
#include "vslog.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kUnableToAuthorize = QStringLiteral("Unable to authorize. Username and password may be incorrect.");

// Passes one connection through to `port` and keeps what the client sent, as someone on the
// network between a console and a workstation could.
class RecordingRelay
{
public:
    explicit RecordingRelay(quint16 port) : m_target(port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { relay(); });
    }
    ~RecordingRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    QByteArray fromClient() const
    {
        std::scoped_lock lock(m_mutex);
        return m_recorded;
    }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void relay()
    {
        pollfd waiting{m_listener, POLLIN, 0};
        while (!m_stop && ::poll(&waiting, 1, 50) <= 0) {}
        if (m_stop)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = loopback(m_target);
        ::connect(server, reinterpret_cast<sockaddr *>(&target), sizeof target);
        char buffer[65536];
        while (!m_stop) {
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(both, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!both[i].revents)
                    continue;
                const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    m_stop = true;
                    break;
                }
                ::send(both[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL);
                if (i == 0) {
                    std::scoped_lock lock(m_mutex);
                    m_recorded.append(buffer, n);
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    const quint16 m_target;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;   // guards m_recorded
    QByteArray m_recorded;
    std::thread m_thread;         // last: started once everything above is set
};

class ConsoleKeys : public AgentFixture
{
protected:
    quint16 port() const { return quint16(controller->listenPortNumber()); }
    Result<std::unique_ptr<RemoteConnection>> connectWith(const RemoteIdentityPtr &key) const
    {
        RemoteConnection::Options options = TestKeys::connectionOptions();
        options.identity = key;
        return RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port(), options);
    }
    static QString log()
    {
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }
};

TEST_F(ConsoleKeys, OnlyListedConsolesAreServedAndEachRefusedKeyIsLoggedOnce)
{
    start();
    Console &listed = connectConsole();
    const RemoteIdentityPtr stranger = TestKeys::stranger();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto refused = connectWith(stranger);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.failure().code, EACCES) << refused.errorText().toStdString();
    }
    // Peers that prove no key at all: one speaks the protocol in the clear, one stops after
    // its first handshake message and stays.
    RawPeer clear(port(), RawPeer::Speaks::Clear);
    clear.write(RemoteMessage::hello(1 << 20).encode().value()
                + RemoteMessage::request(0, 0, 0, "setErrorCallback:", {QVariant()}).encode().value());
    EXPECT_TRUE(clear.closedByServer(5s));
    RawPeer stalled(port(), RawPeer::Speaks::HalfHandshake);

    // A listed console gets in meanwhile; nothing the others sent was served.
    connectConsole();
    drain(listed);
    EXPECT_EQ(controller->context().consoles().objects().size(), 2u);
    EXPECT_EQ(log().count(QStringLiteral("Refused a console whose key is not authorized: ") + stranger->fingerprint()), 1);
    EXPECT_FALSE(log().contains(TestKeys::console()->fingerprint())) << "the listed console was refused somewhere";
}

// A stranger refused with a new key on every attempt cannot fill the log: the first few refusals
// get a line each, the rest are counted in one line.
TEST_F(ConsoleKeys, RefusalsPastAFewAMinuteAreCountedNotLoggedOneByOne)
{
    start();
    constexpr int kAttempts = 12;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        ASSERT_FALSE(connectWith(TestKeys::stranger()).ok());
    const int lines = int(log().count(QStringLiteral("Refused a console whose key is not authorized: ")));
    EXPECT_EQ(lines, ProgramKeys::ConsoleGate::kRefusalLinesPerInterval);
    // The count of the last stretch is written when the agent goes, if no later refusal wrote it.
    consoles.clear();
    controller.reset();
    EXPECT_TRUE(log().contains(QStringLiteral("Refused %1 more connections of consoles whose keys are not authorized (from 1 addresses)")
                                   .arg(kAttempts - lines)))
        << log().toStdString();
}

TEST_F(ConsoleKeys, TheMachineSettingsFileListsTheConsoles)
{
    const QString settings = root.path() + QStringLiteral("/settings.plist");
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("AuthorizedConsoles"),
                                                               QVariantList{QStringLiteral("not a key"),
                                                                            TestKeys::console()->publicKeyText(QStringLiteral("test console"))}}})
                    .ok());
    ScopedEnvironment file("MDWK_SETTINGS_FILE", QFile::encodeName(settings));
    ScopedEnvironment variable("MDWK_AUTHORIZED_CONSOLES", QByteArray());
    start();
    connectConsole();
    connectConsole();
    EXPECT_EQ(log().count(QStringLiteral("An entry of the authorized consoles is not a key: not a key")), 1);

    // A settings file that cannot be read lets no console in, and the log says which file.
    root.writeFile(QStringLiteral("settings.plist"), "not a property list");
    const auto refused = connectWith(TestKeys::console());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().code, EACCES);
    EXPECT_TRUE(log().contains(QStringLiteral("Unable to read the authorized consoles: cannot read the settings file ") + settings));
}

TEST_F(ConsoleKeys, ACapturedPasswordFrameCannotBeReplayedOnANewConnection)
{
    start();
    RecordingRelay relay(port());
    auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), relay.port(), TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok()) << console.errorText().toStdString();
    const QVariantMap credentials{{QStringLiteral("authUser"), QStringLiteral("mdwk-replayed-admin")},
                                  {QStringLiteral("authPass"), encrypted(QStringLiteral("secret"))}};
    console.value()->rootProxy()->send("mdwkPasswordProtect:settings:", {credentials, QVariantMap{{QStringLiteral("obj1"), 1}}});
    ASSERT_TRUE(TempRoot::waitUntil([] { return log().count(kUnableToAuthorize) == 1; }, kPatience));
    const QByteArray captured = relay.fromClient();
    EXPECT_FALSE(captured.contains("mdwk-replayed-admin")) << "the user name crossed in the clear";
    EXPECT_FALSE(captured.contains(credentials.value(QStringLiteral("authPass")).toByteArray()))
        << "the enciphered password crossed outside the session";

    RawPeer replay(port(), RawPeer::Speaks::Clear);
    replay.writeRaw(captured);
    EXPECT_TRUE(replay.closedByServer(10s));
    TempRoot::processEventsFor(500ms);
    EXPECT_EQ(log().count(kUnableToAuthorize), 1) << "the recorded request was served again";
}

} // namespace
