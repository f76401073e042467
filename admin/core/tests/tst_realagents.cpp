// The road of one request against the real agent program: three workstations (each agent with
// its own home, local root and session bus, as each workstation has), a fan-out in batches, the
// tool's notice that its task has finished, updateConfig: from each agent and the configuration
// fetched again, the run ending with the processing state cleared.
#include "consolefixture.h"
#include "probeprocess.h"
#include "propertylist.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// One workstation: a session bus of its own and the agent program in a scratch machine.
class Workstation
{
public:
    explicit Workstation(const QString &dbusDaemon)
    {
        m_bus = std::make_unique<ProbeProcess>(dbusDaemon, QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                                        QStringLiteral("--print-address=1")});
        m_address = m_bus->waitForLine(QStringLiteral("unix:"), 10s).trimmed();
        if (m_address.isEmpty())
            return;
        const QString home = m_dir.path() + QStringLiteral("/home");
        const QString local = m_dir.path() + QStringLiteral("/local");
        EXPECT_TRUE(PropertyList::writeFile(home + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetClient.plist"),
                                            QVariantMap{{QStringLiteral("disableBonjour"), 1}})
                        .ok());
        setVersion(QStringLiteral("1234"));
        QDir().mkpath(bundle() + QStringLiteral("/Contents/MacOS"));
        QFile::link(QStringLiteral(AGENT_PROGRAM), bundle() + QStringLiteral("/Contents/MacOS/MDWKNetClient"));
        m_agent = std::make_unique<ProbeProcess>(
            QStringLiteral(AGENT_PROGRAM), QStringList{},
            QMap<QString, QString>{{QStringLiteral("HOME"), home},
                                   {QStringLiteral("MDWK_LOCAL_ROOT"), local},
                                   {QStringLiteral("MDWK_SYSTEM_ROOT"), m_dir.path() + QStringLiteral("/system")},
                                   {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address},
                                   {QStringLiteral("MDWK_REMOTE_NAMES"), m_dir.path() + QStringLiteral("/names")},
                                   {QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"),
                                    QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-logind")}});
        const QString listening = m_agent->waitForLine(QStringLiteral("Listening on "), 30s);
        const auto match = QRegularExpression(QStringLiteral("(\\d+)$")).match(listening);
        m_port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }
    ~Workstation()
    {
        if (m_agent)
            m_agent->terminate();
        m_agent.reset();
        m_bus.reset();
    }

    quint16 port() const { return m_port; }
    QString output() const { return m_agent ? m_agent->output() : QString(); }

    /// The agent reads its build from the bundle's information file on every request.
    void setVersion(const QString &version)
    {
        const auto written = PropertyList::writeFile(bundle() + QStringLiteral("/Contents/Info.plist"),
                                QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vellastone.MDWKNetClient")},
                                            {QStringLiteral("CFBundleExecutable"), QStringLiteral("MDWKNetClient")},
                                            {QStringLiteral("CFBundleVersion"), version},
                                            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")},
                                            {QStringLiteral("VSMinAdminVersion"), QStringLiteral("100")}});
        EXPECT_TRUE(written.ok()) << written.errorText().toStdString();
    }

    /// What one of the maker's tools does when it is done: "VSMDWKTaskFinished" on the bus.
    bool toolFinished() const
    {
        ProbeProcess tool(QStringLiteral(POST_NOTIFICATION), {QStringLiteral("VSMDWKTaskFinished")},
                          {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address}});
        return tool.waitForExit() == 0;
    }

private:
    QString bundle() const
    {
        return m_dir.path() + QStringLiteral("/local/Library/PreferencePanes/Mendwick Network Client.prefPane");
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ProbeProcess> m_bus;
    std::unique_ptr<ProbeProcess> m_agent;
    QString m_address;
    quint16 m_port = 0;
};

TEST(RealAgents, FanOutInBatchesEndsTheRunAndEachToolsEndRefreshesItsWorkstation)
{
    const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (dbusDaemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed: each workstation needs a session bus of its own";
    ConsoleFixture f(ConsoleFixture::options(2, {{QStringLiteral("VSMinMDWKVersion"), 0}}));   // no suite on these machines
    std::vector<std::unique_ptr<Workstation>> stations;
    QList<ServicePtr> clients;
    for (int i = 0; i < 3; ++i) {
        stations.push_back(std::make_unique<Workstation>(dbusDaemon));
        ASSERT_NE(stations.back()->port(), 0) << stations.back()->output().toStdString();
        clients.append(f.core->addManualConnection(QStringLiteral("Station %1").arg(i), QStringLiteral("127.0.0.1"),
                                                   stations.back()->port()));
    }
    for (const ServicePtr &client : clients) {
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
        EXPECT_EQ(client->configDict().value(QStringLiteral("version")), QStringLiteral("1234"));
        EXPECT_EQ(client->errorCode(), 0);
        EXPECT_FALSE(client->hostName().isEmpty());   // the agent's "preferredHostName"
    }

    QList<bool> processing;
    QObject::connect(f.core.get(), &AdminCore::isProcessingChanged, f.core.get(), [&](bool on) { processing.append(on); });
    auto run = ConsoleFixture::onWorker([&] {
        f.core->remoteCalls()->executeRemoteMethods(QByteArrayLiteral("settlewiseLockSelected:"),
                                                    QStringLiteral("com.apple.FinalCutPro"), QVariant());
    });
    ASSERT_TRUE(ConsoleFixture::finished(run));
    TempRoot::processEventsFor(100ms);
    EXPECT_EQ(processing, (QList<bool>{true, false}));
    EXPECT_EQ(f.core->taskThreadCount(), 0);
    EXPECT_EQ(f.core->statusProgress().value, 3);
    for (const ServicePtr &client : clients)
        EXPECT_TRUE(client->isConnected());   // every agent answered

    // Each tool's end makes its agent send updateConfig:, and the console asks that workstation
    // (and only that one) for its configuration again.
    for (size_t i = 0; i < stations.size(); ++i) {
        stations[i]->setVersion(QStringLiteral("124%1").arg(i));
        ASSERT_TRUE(stations[i]->toolFinished());
        const QString expected = QStringLiteral("124%1").arg(i);
        EXPECT_TRUE(TempRoot::waitUntil([&] { return clients[int(i)]->configDict().value(QStringLiteral("version")) == expected; }, 20s))
            << stations[i]->output().toStdString();
        for (size_t j = i + 1; j < stations.size(); ++j)
            EXPECT_EQ(clients[int(j)]->configDict().value(QStringLiteral("version")), QStringLiteral("1234"));
    }
}
} // namespace
