#pragma once

// Stand-in agents for the console's benchmarks: this program started again with
// "--agent <connections>", each process one listening server on loopback that serves as many
// console connections as it is given, with the few operations a console asks at connection
// ("setErrorCallback:", "fetchInitialConfiguration:", "computerIcon") and a few to measure
// ("ping", "cancelMaintenanceRequest"). All of them are one workstation (one key in the shared
// home) serving the console whose key the parent authorized.

#include "childprocess.h"
#include "programkeys.h"
#include "remoteproxy.h"
#include "remoteserver.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace BenchAgents {

/// The agent's side: serves until SIGTERM, then ends the process. Prints "port <n>" first.
inline int serve(int connections)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto root = RemoteObject::create(QStringLiteral("AppController"));
    static std::atomic<qint64> serial{0};
    root->add("ping", [](const QVariantList &) { return QVariant(); });
    root->add("setErrorCallback:", [](const QVariantList &) { return QVariant(); }, RemoteObject::Call::OneWay);
    root->add("cancelMaintenanceRequest", [](const QVariantList &) { return QVariant(); }, RemoteObject::Call::OneWay);
    root->add("computerIcon", [](const QVariantList &) { return QVariant(QByteArray("icon")); });
    root->add("fetchInitialConfiguration:", [](const QVariantList &a) {
        const auto console = a.value(0).value<RemoteProxyPtr>();
        if (console) {
            console->send("processConfiguration:", {QVariantMap{{QStringLiteral("version"), QStringLiteral("1100")},
                                                                {QStringLiteral("mdwkVersion"), 200},
                                                                {QStringLiteral("minAdminVersion"), QStringLiteral("0")},
                                                                {QStringLiteral("serial"), ++serial}}});
        }
        return QVariant();
    }, RemoteObject::Call::OneWay);
    const auto identity = ProgramKeys::load(ProgramKeys::kAgent);
    if (!identity)
        return 1;
    RemoteServer::Options options;
    // Room for every connection of its share, all of them connecting at once from one address
    // with one console key.
    options.maxConnections = std::max(options.maxConnections, connections);
    options.maxHandshakes = std::max(options.maxHandshakes, connections);
    options.maxHandshakesPerAddress = std::max(options.maxHandshakesPerAddress, connections);
    options.maxConnectionsPerKey = std::max(options.maxConnectionsPerKey, connections);
    options.identity = identity.value();
    options.acceptPeer = [gate = std::make_shared<ProgramKeys::ConsoleGate>()](const QByteArray &key,
                                                                                const QString &peer) {
        return gate->accept(key, peer);
    };
    auto server = RemoteServer::listenTcp(QHostAddress::LocalHost, 0, root, options);
    if (!server.ok())
        return 1;
    std::printf("port %u\n", unsigned(server.value()->port()));
    std::fflush(stdout);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    sigwait(&set, &signal);
    server.value()->stop();
    ::_exit(0);
}

/// The console's side: `count` agent processes sharing `workstations` connections. Call it once
/// the console's home is set (HOME): it authorizes the console's key for the agents.
struct Fleet
{
    std::vector<std::unique_ptr<ChildProcess>> agents;
    QList<quint16> ports;

    bool start(const QString &self, int workstations, int count)
    {
        const auto consoleKey = ProgramKeys::load(ProgramKeys::kConsole);
        if (!consoleKey)
            return false;
        qputenv("MDWK_AUTHORIZED_CONSOLES", consoleKey.value()->publicKeyText().toUtf8());
        const int share = (workstations + count - 1) / count;
        for (int i = 0; i < count; ++i) {
            auto child = ChildProcess::start(self, {QStringLiteral("--agent"), QString::number(share)},
                                             ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
            if (!child.ok())
                return false;
            const auto line = child.value()->readLine(std::chrono::seconds(10));
            if (!line || !line->startsWith("port "))
                return false;
            ports.append(quint16(line->mid(5).toUInt()));
            agents.push_back(std::move(child).value());
        }
        return true;
    }

    ~Fleet()
    {
        for (auto &agent : agents) {
            agent->sendSignal(SIGTERM);
            agent->wait(std::chrono::seconds(10));
        }
    }
};

} // namespace BenchAgents
