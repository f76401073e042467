// The road of one request against the real agent program: three workstations (each agent with
// its own home, local root and session bus, as each workstation has), a fan-out in batches, the
// tool's notice that its task has finished, updateConfig: from each agent and the configuration
// fetched again, the run ending with the processing state cleared.
#include "agentselector.h"
#include "ciskip.h"
#include "consolefixture.h"
#include "programkeys.h"
#include "testkeys.h"
#include "workstation.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// What one of the maker's tools does when it is done: "VSMDWKTaskFinished" on the bus.
bool toolFinished(const Workstation &station)
{
    ProbeProcess tool(QStringLiteral(POST_NOTIFICATION), {QStringLiteral("VSMDWKTaskFinished")},
                      {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), station.busAddress()}});
    return tool.waitForExit() == 0;
}

TEST(RealAgents, FanOutInBatchesEndsTheRunAndEachToolsEndRefreshesItsWorkstation)
{
    const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (dbusDaemon.isEmpty())
        MDWK_SKIP_OUTSIDE_CI("dbus-daemon is not installed: each workstation needs a session bus of its own");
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
        EXPECT_EQ(client->state().configDict.value(QStringLiteral("version")), QStringLiteral("1234"));
        EXPECT_EQ(client->state().errorCode, 0);
        EXPECT_FALSE(client->state().hostName.isEmpty());   // the agent's "preferredHostName"
    }

    QList<bool> processing;
    QObject::connect(f.core.get(), &AdminCore::isProcessingChanged, f.core.get(), [&](bool on) { processing.append(on); });
    QObject context;
    const JobRecord run = f.start(AgentCall::execute(AgentSelector::settlewiseLockSelected, QStringLiteral("com.apple.FinalCutPro")),
                                   clients, &context);
    ASSERT_TRUE(ConsoleFixture::finished(run));
    TempRoot::processEventsFor(100ms);
    EXPECT_EQ(processing, (QList<bool>{true, false}));
    EXPECT_EQ(f.core->taskThreadCount(), 0);
    EXPECT_EQ(f.core->statusProgress().value, 3);
    for (const ServicePtr &client : clients)
        EXPECT_TRUE(client->connection().connected);   // every agent answered

    // Each tool's end makes its agent send updateConfig:, and the console asks that workstation
    // (and only that one) for its configuration again.
    for (size_t i = 0; i < stations.size(); ++i) {
        stations[i]->setVersion(QStringLiteral("124%1").arg(i));
        ASSERT_TRUE(toolFinished(*stations[i]));
        const QString expected = QStringLiteral("124%1").arg(i);
        EXPECT_TRUE(TempRoot::waitUntil([&] { return clients[int(i)]->state().configDict.value(QStringLiteral("version")) == expected; }))
            << stations[i]->output().toStdString();
        for (size_t j = i + 1; j < stations.size(); ++j)
            EXPECT_EQ(clients[int(j)]->state().configDict.value(QStringLiteral("version")), QStringLiteral("1234"));
    }
}
TEST(RealAgents, AConsolesPrintedKeyInTheSettingLetsItIn)
{
    const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (dbusDaemon.isEmpty())
        MDWK_SKIP_OUTSIDE_CI("dbus-daemon is not installed: each workstation needs a session bus of its own");
    TempRoot machine;
    // A console of its own: it makes its key at its first start.
    ASSERT_TRUE(QFile::remove(ProgramKeys::keyFile(ProgramKeys::kConsole)));
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    AdminCore core(ConsoleFixture::options(0, {{QStringLiteral("VSMinMDWKVersion"), 0}}));
    const QString printed = core.publicKeyText();
    ASSERT_NE(core.identity()->publicKey(), TestKeys::console()->publicKey());
    ASSERT_TRUE(printed.startsWith(QLatin1String("ed25519 "))) << printed.toStdString();

    // Not listed yet: the workstation refuses it, and the console's log says why.
    Workstation refusing(dbusDaemon);
    ASSERT_NE(refusing.port(), 0) << refusing.output().toStdString();
    const ServicePtr refused = core.addManualConnection(QStringLiteral("Refusing"), QStringLiteral("127.0.0.1"), refusing.port());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return ConsoleFixture::log().contains(QStringLiteral("the peer refused our key")); }));
    EXPECT_FALSE(refused->connection().connected);

    // Listed as the console prints it, in the workstation's setting.
    qputenv("MDWK_AUTHORIZED_CONSOLES", printed.toUtf8());
    Workstation accepting(dbusDaemon);
    ASSERT_NE(accepting.port(), 0) << accepting.output().toStdString();
    const ServicePtr accepted = core.addManualConnection(QStringLiteral("Accepting"), QStringLiteral("127.0.0.1"), accepting.port());
    EXPECT_TRUE(ConsoleFixture::waitConfigured(accepted));
}
} // namespace
