// How long a workstation takes from the start of its agent program to its configuration shown in
// a running console core: the agent starts, announces itself by DNS-SD, the console finds and
// resolves it, connects and receives the configuration. Beside it, measured in the same runs, the
// agent's own start-up up to listening, which no console can beat; and the moment the client is
// listed. Each run is a fresh agent (its own scratch machine and session bus), stopped again
// before the next. Needs the Avahi daemon of scripts/services:
//   scripts/services run build/bench/bin/bench_agent_discovery
#include "admincore.h"
#include "programkeys.h"
#include "propertylist.h"
#include "vslog.h"
#include "serveuntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Serves the console's main thread until `done` holds.
template <typename Done>
bool serveUntil(Done done, std::chrono::milliseconds limit = 60s)
{
    return Bench::serveUntil(done, limit, 200us);
}

// A child whose standard output is read line by line while the event loop runs.
class Child
{
public:
    Child(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    QString waitForLine(const QString &prefix, std::chrono::milliseconds limit = 30s)
    {
        QString found;
        serveUntil([&] {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            for (const QString &line : m_output.split(u'\n')) {
                if (line.startsWith(prefix) && m_output.contains(line + u'\n')) {
                    found = line;
                    return true;
                }
            }
            return m_process.state() == QProcess::NotRunning;
        }, limit);
        return found;
    }

private:
    QProcess m_process;
    QString m_output;
};

struct Figures
{
    double listening = 0;    // agent start -> "Listening on"
    double listed = 0;       // agent start -> its client in the console's list
    double configured = 0;   // agent start -> its configuration in the console
};

AdminCore *g_core = nullptr;
QString g_workstationKey;   // one key for every run: the same workstation starting again
Figures g_total;
int g_runs = 0;
std::vector<double> g_configured;   // each run's figure

ServicePtr clientOf(quint16 port)
{
    for (const ServicePtr &service : g_core->allServices()) {
        if (const VSService::State fields = service->state(); !fields.isManual && fields.port == port)
            return service;
    }
    return nullptr;
}

bool failed(const char *why)
{
    std::fprintf(stderr, "bench_agent_discovery: %s\n", why);
    if (qEnvironmentVariableIsSet("MDWK_BENCH_SHOW_LOG")) {
        VSLog::finishWriting();
        QFile log(VSLog::currentLogPath());
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s\n", log.readAll().right(6000).constData());
    }
    return false;
}

// One fresh workstation: its scratch machine, its session bus and the agent program.
bool runOnce(Figures &figures)
{
    QTemporaryDir machine;
    const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Child bus(dbusDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
              environment);
    const QString address = bus.waitForLine(QStringLiteral("unix:"), 10s).trimmed();
    if (address.isEmpty())
        return false;
    const QString home = machine.path() + QStringLiteral("/home");
    const QString bundle = machine.path() + QStringLiteral("/local/Library/PreferencePanes/Mendwick Network Client.prefPane");
    if (!PropertyList::writeFile(home + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetClient.plist"),
                                 QVariantMap{{QStringLiteral("disableBonjour"), 0}}).ok()
        || !PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                                    QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vellastone.MDWKNetClient")},
                                                {QStringLiteral("CFBundleExecutable"), QStringLiteral("MDWKNetClient")},
                                                {QStringLiteral("CFBundleVersion"), QStringLiteral("1234")},
                                                {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")},
                                                {QStringLiteral("VSMinAdminVersion"), QStringLiteral("100")}}).ok())
        return false;
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    QFile::link(QStringLiteral(AGENT_PROGRAM), bundle + QStringLiteral("/Contents/MacOS/MDWKNetClient"));
    // The same workstation key every run, where the agent looks for it: an agent run as root
    // keeps its key in the machine's library, anyone else in the home folder's.
    const QString library = ::geteuid() == 0 ? machine.path() + QStringLiteral("/local/Library") : home + QStringLiteral("/Library");
    const QString key = ProgramKeys::keyFileIn(library, ProgramKeys::kAgent);
    QDir().mkpath(QFileInfo(key).absolutePath());
    if (!QFile::copy(g_workstationKey, key))
        return failed("the workstation's key could not be put in place");
    environment.insert(QStringLiteral("MDWK_AUTHORIZED_CONSOLES"), g_core->publicKeyText());
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("MDWK_LOCAL_ROOT"), machine.path() + QStringLiteral("/local"));
    environment.insert(QStringLiteral("MDWK_SYSTEM_ROOT"), machine.path() + QStringLiteral("/system"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("MDWK_REMOTE_NAMES"), machine.path() + QStringLiteral("/names"));
    environment.insert(QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"), QStringLiteral("unix:path=") + machine.path() + QStringLiteral("/none"));

    QElapsedTimer clock;
    clock.start();
    quint16 port = 0;
    ServicePtr client;
    {
        Child agent(QStringLiteral(AGENT_PROGRAM), {}, environment);
        const QString listening = agent.waitForLine(QStringLiteral("Listening on "));
        figures.listening = double(clock.nsecsElapsed()) / 1e9;
        const auto match = QRegularExpression(QStringLiteral("(\\d+)$")).match(listening.trimmed());
        port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
        if (port == 0)
            return failed("the agent did not start listening");
        if (!serveUntil([&] { return (client = clientOf(port)) != nullptr; }))
            return failed("the console did not list the agent");
        figures.listed = double(clock.nsecsElapsed()) / 1e9;
        if (!serveUntil([&] {
                const VSService::State fields = client->state();
                return client->connection().connected && !fields.configDict.isEmpty() && !fields.isProcessing;
            }))
            return failed("the console did not show the agent's configuration");
        figures.configured = double(clock.nsecsElapsed()) / 1e9;
    }
    // The agent has quit: its client leaves, and its announcement's withdrawal has arrived,
    // before the next run starts (an agent started again at once is a case of its own).
    if (!serveUntil([&] { return clientOf(port) == nullptr; }))
        return failed("the client stayed after its agent quit");
    QElapsedTimer settle;
    settle.start();
    serveUntil([&] { return settle.elapsed() > 2000; });
    return true;
}

void AgentStartToConfiguration(benchmark::State &state)
{
    for (auto _ : state) {
        Figures figures;
        if (!runOnce(figures)) {
            state.SkipWithError("the agent did not start, or the console did not show it");
            return;
        }
        state.SetIterationTime(figures.configured);
        g_total.listening += figures.listening;
        g_total.listed += figures.listed;
        g_total.configured += figures.configured;
        g_configured.push_back(figures.configured);
        ++g_runs;
    }
}
BENCHMARK(AgentStartToConfiguration)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("MDWK_NETNS")) {
        std::fprintf(stderr, "bench_agent_discovery: needs the Avahi daemon of scripts/services (MDWK_NETNS is not set)\n");
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        std::fprintf(stderr, "bench_agent_discovery: needs dbus-daemon (a session bus for each agent)\n");
        return 1;
    }
    QTemporaryDir console;
    qputenv("HOME", QFile::encodeName(console.path() + QStringLiteral("/home")));
    qputenv("MDWK_LOCAL_ROOT", QFile::encodeName(console.path() + QStringLiteral("/local")));
    qputenv("MDWK_REMOTE_NAMES", QFile::encodeName(console.path() + QStringLiteral("/names")));
    VSLog::createNewLog(QStringLiteral("DiscoveryBench"));
    AdminCore::Options options;
    options.info.insert(QStringLiteral("VSMinMDWKVersion"), 0);   // no suite on these machines
    AdminCore core(options);
    g_workstationKey = console.path() + QStringLiteral("/workstation.key");
    if (!RemoteIdentity::loadOrCreate(g_workstationKey)) {
        std::fprintf(stderr, "bench_agent_discovery: cannot make a workstation key\n");
        return 1;
    }
    core.start();
    if (!serveUntil([&] { return core.isBrowsing(); }, 10s)) {
        std::fprintf(stderr, "bench_agent_discovery: the console could not browse\n");
        return 1;
    }
    g_core = &core;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_core = nullptr;
    if (g_runs > 0) {
        const double listening = g_total.listening / g_runs * 1e3;
        const double listed = g_total.listed / g_runs * 1e3;
        const double configured = g_total.configured / g_runs * 1e3;
        std::printf("\nMean of %d runs, from the agent's start:\n", g_runs);
        std::printf("  listening (the agent's own start-up, the baseline): %.0f ms\n", listening);
        std::printf("  listed in the console:                              %.0f ms = %.2fx the baseline\n", listed,
                    listening > 0 ? listed / listening : 0.0);
        std::printf("  configuration shown in the console:                 %.0f ms = %.2fx the baseline\n", configured,
                    listening > 0 ? configured / listening : 0.0);
        std::sort(g_configured.begin(), g_configured.end());
        std::printf("  configuration shown, per run: min %.0f ms, median %.0f ms, max %.0f ms\n", g_configured.front() * 1e3,
                    g_configured[g_configured.size() / 2] * 1e3, g_configured.back() * 1e3);
    }
    return 0;
}
