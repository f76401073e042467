// The console's remote work over 100 agent connections on loopback (TCP under TLS 1.3, each agent
// serving only the console's key), against the round trip of one two-way call on one of those
// connections and a raw TCP ping-pong, measured in the same run:
//   - RawPingPong: the same bytes as a small call and its reply over a plain loopback TCP pair;
//   - RoundTrip: one two-way call ("ping") through a client's root proxy (the baseline);
//   - OneWayFanOut100: executeRemoteMethods of a one-way operation over 100 clients, from the
//     call until every worker is done (each client costs the "responds to" round trip and a send);
//   - ConfigurationRefresh100: every client asks for its configuration again (one thread each)
//     until all 100 have applied the agent's answer.
// The agents are this program started again with "--agent": four processes, 25 connections
// each. The console's log goes to a temporary home, as the console writes it in use.
#include "admincore.h"
#include "childprocess.h"
#include "programkeys.h"
#include "rawloopback.h"
#include "remotemessage.h"
#include "vslog.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTemporaryDir>

#include "remoteproxy.h"
#include "remoteserver.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
constexpr int kAgents = 4;
constexpr int kClients = 100;

// ---- the agent side ---------------------------------------------------------------------------

int runAgent()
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
    // The agents are one workstation (one key in the shared home) serving the console whose key
    // the parent authorized.
    const auto identity = ProgramKeys::load(ProgramKeys::kAgent);
    if (!identity)
        return 1;
    RemoteServer::Options options;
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

// ---- the console side -------------------------------------------------------------------------

struct Console
{
    QTemporaryDir home;
    std::vector<std::unique_ptr<ChildProcess>> agents;
    std::unique_ptr<AdminCore> core;
    QList<ServicePtr> clients;

    bool start(const QString &self)
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("MDWK_LOCAL_ROOT", QFile::encodeName(home.path() + QStringLiteral("/local")));
        VSLog::createNewLog(QStringLiteral("ConsoleBench"));
        const auto consoleKey = ProgramKeys::load(ProgramKeys::kConsole);
        if (!consoleKey)
            return false;
        qputenv("MDWK_AUTHORIZED_CONSOLES", consoleKey.value()->publicKeyText().toUtf8());
        QList<quint16> ports;
        for (int i = 0; i < kAgents; ++i) {
            auto child = ChildProcess::start(self, {QStringLiteral("--agent")}, ChildProcess::Output::Capture,
                                             ChildProcess::Input::ClosedPipe);
            if (!child.ok())
                return false;
            const auto line = child.value()->readLine(10s);
            if (!line || !line->startsWith("port "))
                return false;
            ports.append(quint16(line->mid(5).toUInt()));
            agents.push_back(std::move(child).value());
        }
        core = std::make_unique<AdminCore>();
        for (int i = 0; i < kClients; ++i)
            clients.append(core->addManualConnection(QStringLiteral("ws%1").arg(i), QStringLiteral("127.0.0.1"),
                                                     ports.at(i % kAgents)));
        return serveUntil([&] {
            for (const ServicePtr &client : std::as_const(clients)) {
                if (!client->isConnected() || client->configDict().isEmpty() || client->isProcessing())
                    return false;
            }
            return true;
        }, 60s);
    }

    ~Console()
    {
        core.reset();
        for (auto &agent : agents) {
            agent->sendSignal(SIGTERM);
            agent->wait(10s);
        }
    }

    // Serves the console's main thread until `done` holds.
    template <typename Done>
    static bool serveUntil(Done done, std::chrono::milliseconds limit = 120s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(50us);
        }
        return true;
    }
};

Console *g_console = nullptr;

void RawPingPong(benchmark::State &state)
{
    RawLoopback::pingPong(state, RemoteMessage::request(1, 1, 0, "ping", {}).encode().value(),
                          RemoteMessage::reply(1, QVariant()).encode().value());
}

void RoundTrip(benchmark::State &state)
{
    const RemoteProxyPtr proxy = g_console->clients.first()->proxyObject();
    for (auto _ : state)
        proxy->call("ping");
}

void OneWayFanOut100(benchmark::State &state)
{
    const auto calls = g_console->core->remoteCalls();
    for (auto _ : state) {
        auto run = std::async(std::launch::async, [&] {
            calls->executeRemoteMethods("cancelMaintenanceRequest", QVariant(), QVariant());
        });
        Console::serveUntil([&] { return run.wait_for(0s) == std::future_status::ready; });
    }
    Console::serveUntil([] { return !g_console->core->isProcessing(); });
}

void ConfigurationRefresh100(benchmark::State &state)
{
    for (auto _ : state) {
        QList<QVariant> before;
        for (const ServicePtr &client : std::as_const(g_console->clients))
            before.append(client->configDict().value(QStringLiteral("serial")));
        g_console->core->fetchAllConfigurations(false);
        Console::serveUntil([&] {
            for (qsizetype i = 0; i < g_console->clients.size(); ++i) {
                if (g_console->clients.at(i)->configDict().value(QStringLiteral("serial")) == before.at(i))
                    return false;
            }
            return true;
        });
    }
}

BENCHMARK(RawPingPong)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTrip)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(OneWayFanOut100)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(ConfigurationRefresh100)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            m_seconds[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    void printRatios() const
    {
        const auto find = [this](const std::string &prefix) {
            for (const auto &[name, value] : m_seconds) {
                if (name.rfind(prefix, 0) == 0)
                    return value;
            }
            return 0.0;
        };
        const double raw = find("RawPingPong");
        const double trip = find("RoundTrip");
        const double fanOut = find("OneWayFanOut100");
        const double refresh = find("ConfigurationRefresh100");
        std::printf("\nOne call's round trip over TLS: %.1f us against %.1f us raw TCP ping-pong: %.2fx\n", trip * 1e6,
                    raw * 1e6, raw > 0 ? trip / raw : 0.0);
        std::printf("One-way fan-out to %d connections: %.1f ms = %.0fx one round trip\n", kClients, fanOut * 1e3,
                    trip > 0 ? fanOut / trip : 0.0);
        std::printf("Configuration refresh of %d workstations: %.1f ms = %.0fx one round trip\n", kClients,
                    refresh * 1e3, trip > 0 ? refresh / trip : 0.0);
    }

private:
    std::map<std::string, double> m_seconds;
};
} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--agent") {
        QCoreApplication app(argc, argv);
        return runAgent();
    }
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    Console console;
    if (!console.start(QCoreApplication::applicationFilePath())) {
        std::fprintf(stderr, "bench_console: the agents did not start or the clients did not connect\n");
        return 1;
    }
    g_console = &console;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    g_console = nullptr;
    return 0;
}
