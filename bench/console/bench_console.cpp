// The console's remote work over N agent connections on loopback (TCP under TLS 1.3, each agent
// serving only the console's key), for each N given, with a raw TCP ping-pong beside it:
//   - RawPingPong: the same bytes as a small call and its reply over a plain loopback TCP pair;
//   - RoundTrip/N: one two-way call ("ping") through a client's root proxy;
//   - OneWayFanOut/N: a job (as a panel starts it) of a one-way operation over N clients, from
//     its start until every workstation's part has ended on the main thread;
//   - ConfigurationRefresh/N: every client asks for its configuration again until all N have
//     applied the agent's answer;
//   - then the idle console: its threads, their wake-ups per second over a few seconds in which
//     the main thread runs its event loop, and its resident memory.
// The agents are this program started again with "--agent": by default four processes sharing
// the connections. The console's log goes to a temporary home, as the console writes it in use.
//
//   bench_console [--workstations=100,1000] [--agents=4] [--idle-seconds=5] [benchmark options]
#include "admincore.h"
#include "agentcalls.h"
#include "benchagents.h"
#include "threadswitches.h"
#include "fanoutjob.h"
#include "rawloopback.h"
#include "remotemessage.h"
#include "serveuntil.h"
#include "vslog.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace std::chrono_literals;

namespace {
// What one run measures; set from the command line.
struct Plan
{
    QList<int> workstations{100, 1000};
    int agents = 4;
    int idleSeconds = 5;
};

// ---- the console side -------------------------------------------------------------------------

struct Console
{
    QTemporaryDir home;
    BenchAgents::Fleet fleet;
    std::unique_ptr<AdminCore> core;
    QList<ServicePtr> clients;
    double connectSeconds = 0;

    bool start(const QString &self, int workstations, int agentCount)
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("MDWK_LOCAL_ROOT", QFile::encodeName(home.path() + QStringLiteral("/local")));
        VSLog::createNewLog(QStringLiteral("ConsoleBench"));
        if (!fleet.start(self, workstations, agentCount))
            return false;
        const auto begun = std::chrono::steady_clock::now();
        core = std::make_unique<AdminCore>();
        for (int i = 0; i < workstations; ++i)
            clients.append(core->addManualConnection(QStringLiteral("ws%1").arg(i), QStringLiteral("127.0.0.1"),
                                                     fleet.ports.at(i % agentCount)));
        // Each client is looked at until it is configured, then no more, so that the watching
        // costs the console's main thread little.
        qsizetype configured = 0;
        const bool connected = serveUntil([&] {
            while (configured < clients.size()) {
                const ServicePtr &client = clients.at(configured);
                const VSService::State fields = client->state();
                if (!client->connection().connected || fields.configDict.isEmpty() || fields.isProcessing)
                    return false;
                ++configured;
            }
            return true;
        }, 120s);
        connectSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        return connected;
    }

    ~Console() { core.reset(); }   // before the agents go

    // Serves the console's main thread until `done` holds.
    template <typename Done>
    static bool serveUntil(Done done, std::chrono::milliseconds limit = 120s)
    {
        return Bench::serveUntil(done, limit, 50us);
    }
};

void RawPingPong(benchmark::State &state)
{
    RawLoopback::pingPong(state, RemoteMessage::request(1, 1, 0, "ping", {}).encode().value(),
                          RemoteMessage::reply(1, QVariant()).encode().value());
}

void RoundTrip(benchmark::State &state, Console *console)
{
    const RemoteProxyPtr proxy = console->clients.first()->connection().proxy;
    for (auto _ : state)
        proxy->call("ping");
}

void OneWayFanOut(benchmark::State &state, Console *console)
{
    QList<ClientRow> rows;
    for (const ServicePtr &client : std::as_const(console->clients))
        rows.append(client->row());
    QObject context;
    for (auto _ : state) {
        const QPointer<FanOutJob> job = console->core->agentCalls().start(AgentCall::execute(AgentSelector::cancelMaintenanceRequest), rows, &context);
        Console::serveUntil([&] { return job.isNull(); });   // a finished job goes by itself
    }
    Console::serveUntil([console] { return !console->core->isProcessing(); });
}

void ConfigurationRefresh(benchmark::State &state, Console *console)
{
    const auto serialOf = [console](qsizetype i) {
        return console->clients.at(i)->state().configDict.value(QStringLiteral("serial"));
    };
    for (auto _ : state) {
        state.PauseTiming();
        QList<QVariant> before;
        for (qsizetype i = 0; i < console->clients.size(); ++i)
            before.append(serialOf(i));
        state.ResumeTiming();
        console->core->fetchAllConfigurations(false);
        // Each client is looked at until it has its new configuration, then no more, so that the
        // watching costs the console's main thread little.
        qsizetype updated = 0;
        Console::serveUntil([&] {
            while (updated < console->clients.size() && serialOf(updated) != before.at(updated))
                ++updated;
            return updated == console->clients.size();
        });
    }
}

// ---- the idle console ---------------------------------------------------------------------------

struct Idle
{
    int threads = 0;
    double wakeUpsPerSecond = 0;
    double residentMiB = 0;
};

// The console left alone: its main thread runs its event loop for `seconds`, and every thread's
// switches over that time count as its wake-ups.
Idle measureIdle(Console &console, int seconds)
{
    Console::serveUntil([&console] { return !console.core->isProcessing(); });
    // What the benchmarks left behind settles first (threads ending, answers arriving).
    QEventLoop settle;
    QTimer::singleShot(1s, &settle, &QEventLoop::quit);
    settle.exec();

    const auto before = BenchThreads::threadSwitches();
    QEventLoop idle;
    QTimer::singleShot(std::chrono::seconds(seconds), &idle, &QEventLoop::quit);
    idle.exec();
    const auto after = BenchThreads::threadSwitches();

    Idle figures;
    qint64 wakeUps = 0;
    for (const auto &[task, count] : after) {
        const auto earlier = before.find(task);
        wakeUps += count - (earlier == before.end() ? 0 : earlier->second);
    }
    figures.threads = int(after.size());
    figures.wakeUpsPerSecond = double(wakeUps) / seconds;
    figures.residentMiB = double(BenchThreads::statusField(QStringLiteral("/proc/self/status"), "VmRSS")) / 1024.0;
    return figures;
}

// ---- reporting ----------------------------------------------------------------------------------

class FigureReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            m_seconds[run.run_name.function_name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    double seconds(const std::string &name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

struct Figures
{
    int workstations = 0;
    double connectSeconds = 0;
    Idle idle;
};

void printSummary(const FigureReporter &reporter, const QList<Figures> &all)
{
    const double raw = reporter.seconds("RawPingPong");
    std::printf("\nRaw TCP ping-pong: %.1f us\n", raw * 1e6);
    std::printf("%12s %10s %8s %12s %12s %12s %8s %10s %10s\n", "workstations", "connect s", "trip us", "trip/raw",
                "fan-out ms", "refresh ms", "threads", "wakes/s", "RSS MiB");
    for (const Figures &f : all) {
        const std::string n = std::to_string(f.workstations);
        const double trip = reporter.seconds("RoundTrip/" + n);
        std::printf("%12d %10.2f %8.1f %11.2fx %12.1f %12.1f %8d %10.1f %10.1f\n", f.workstations, f.connectSeconds,
                    trip * 1e6, raw > 0 ? trip / raw : 0.0, reporter.seconds("OneWayFanOut/" + n) * 1e3,
                    reporter.seconds("ConfigurationRefresh/" + n) * 1e3, f.idle.threads, f.idle.wakeUpsPerSecond,
                    f.idle.residentMiB);
    }
    std::printf("Goals for 1,000: fan-out < 10 ms (5,000: < 50 ms), refresh < 150 ms, idle <= 32 threads and "
                "<= 10 wake-ups/s, round trip <= 1.3x raw.\n");
}

// Takes this program's own options out of argv; false (with a message) for a bad one.
bool readPlan(int &argc, char **argv, Plan &plan)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const auto value = [&argument] { return argument.section(u'=', 1); };
        bool ok = true;
        if (argument.startsWith(QLatin1String("--workstations="))) {
            plan.workstations.clear();
            for (const QString &part : value().split(u',')) {
                const int n = part.toInt(&ok);
                if (!ok || n < 1)
                    break;
                plan.workstations.append(n);
            }
            ok = ok && !plan.workstations.isEmpty();
        } else if (argument.startsWith(QLatin1String("--agents="))) {
            plan.agents = value().toInt(&ok);
            ok = ok && plan.agents >= 1;
        } else if (argument.startsWith(QLatin1String("--idle-seconds="))) {
            plan.idleSeconds = value().toInt(&ok);
            ok = ok && plan.idleSeconds >= 1;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_console: %s: expected a positive number (a list for --workstations)\n",
                         argv[i]);
            return false;
        }
    }
    argc = kept;
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == "--agent") {
        QCoreApplication app(argc, argv);
        return BenchAgents::serve(std::max(1, std::atoi(argv[2])));
    }
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    Plan plan;
    if (!readPlan(argc, argv, plan))
        return 2;
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RegisterBenchmark("RawPingPong", RawPingPong)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    QList<Figures> all;
    for (const int workstations : std::as_const(plan.workstations)) {
        benchmark::ClearRegisteredBenchmarks();
        Console console;
        if (!console.start(QCoreApplication::applicationFilePath(), workstations, plan.agents)) {
            std::fprintf(stderr, "bench_console: the agents did not start or %d clients did not connect\n",
                         workstations);
            return 1;
        }
        std::printf("\n%d workstations over %d agents connected in %.2f s\n", workstations, plan.agents,
                    console.connectSeconds);
        const std::string n = std::to_string(workstations);
        benchmark::RegisterBenchmark(("RoundTrip/" + n).c_str(), RoundTrip, &console)
            ->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("OneWayFanOut/" + n).c_str(), OneWayFanOut, &console)
            ->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ConfigurationRefresh/" + n).c_str(), ConfigurationRefresh, &console)
            ->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        all.append({workstations, console.connectSeconds, measureIdle(console, plan.idleSeconds)});
    }
    printSummary(reporter, all);
    benchmark::Shutdown();
    return 0;
}
