// The agent program's resident memory once it idles: started the way a workstation's launch job
// starts it (its own machine folders and session bus, no announcement, no update check), left
// until its start-up work and its pooled threads are done, then read from /proc/PID/status.
// Three cases: no tray host on its session bus; a tray host (this program, as the StatusNotifier
// watcher) that shows the item and reads its picture as a desktop does; and no tray host but a
// console (this program) that asked for the computer icon at both sizes the console asks for,
// which loads the agent's image module, and went. Beside them, this program's own resident
// size: a bare Qt program with a session bus connection.
//   build/bench/bin/bench_agent_memory [--settle-seconds=8] [--agent=PROGRAM] [benchmark options]
// --agent measures another build of the agent program (an older one, to compare). The agent gets
// this program's environment; an agent that draws with a window system gets its DISPLAY too.
#include "propertylist.h"
#include "remoteconnection.h"
#include "remoteidentity.h"
#include "remoteproxy.h"
#include "serveuntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Length of the idle wait in measure(), in seconds; main() replaces it from --settle-seconds
// before the benchmarks run.
int g_settleSeconds = 8;
// Set in main() before the benchmarks run, since startAgent() dereferences it for the public key
// and askForIcons() connects with it.
RemoteIdentityPtr g_console;   // the bench's console key, authorized by every agent it starts
// Also the target of the link made in startAgent(), so --agent is turned into an absolute path
// first: a relative target would be looked up from the link's own folder.
QString g_agentProgram = QStringLiteral(AGENT_PROGRAM);
constexpr double kGoalMiB = 25.0;

// Waits lightly: the agent's idle memory is measured meanwhile.
template <typename Done>
bool serveUntil(Done done, std::chrono::milliseconds limit)
{
    return Bench::serveUntil(done, limit, 1ms);
}

struct Memory
{
    double vmRss = 0;     // MiB
    double rssAnon = 0;
    double rssFile = 0;
    int threads = 0;
};

// Reads the kernel's text line by line. A line such as "VmRSS:   20480 kB" is simplified to
// "VmRSS:", "20480", "kB" and gives 20480 / 1024 = 20.0 MiB. A figure whose line is absent stays
// 0. The result is empty when the file cannot be opened, as for the process id 0 that QProcess
// gives once its program has ended.
std::optional<Memory> memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    Memory memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        // Computed for every line before its name is known. On lines of text the conversion gives
        // 0, which no branch uses; the thread count has no unit and is parsed again as an integer.
        const double mib = fields[1].toDouble() / 1024.0;
        if (fields[0] == "VmRSS:")
            memory.vmRss = mib;
        else if (fields[0] == "RssAnon:")
            memory.rssAnon = mib;
        else if (fields[0] == "RssFile:")
            memory.rssFile = mib;
        else if (fields[0] == "Threads:")
            memory.threads = fields[1].toInt();
    }
    return memory;
}

/// The desktop's tray host: answers as the StatusNotifier watcher on `bus` and, when an item
/// registers, reads its picture and its menu as a host that shows it does.
class TrayHost final : public QDBusVirtualObject
{
public:
    explicit TrayHost(QDBusConnection bus) : m_bus(std::move(bus)) {}

    bool start()
    {
        // The object goes onto the bus before the name, so whoever sees the name appear finds
        // something that answers. When the first step fails the name is not requested.
        return m_bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this)
               && m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    // Polled by measure() on the main thread while the reading thread of handleMessage() sets the
    // flag, hence the atomic.
    bool hasShown() const { return m_shown; }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "</interface>");
    }
    // Tells calls apart by member name alone. Returning false leaves the message unhandled, and Qt
    // then answers the caller with an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("Get")) {
            // Some items ask whether a host that shows them is there before they register.
            const QString property = message.arguments().value(1).toString();
            // Properties.Get passes the interface first and the property second, so value(1) is
            // the property. Anything but the host question, the protocol version included, is
            // answered with 0. The reply wraps the value in QDBusVariant because Get returns a
            // D-Bus variant, not a bare boolean or integer.
            const QVariant value = property == QLatin1String("IsStatusNotifierHostRegistered") ? QVariant(true) : QVariant(0);
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.member() != QLatin1String("RegisterStatusNotifierItem"))
            return false;
        // Answered before the item is asked for anything, so an item that waits for its
        // registration to return is free to serve the two reads below.
        connection.send(message.createReply());
        // The registered string is used as the bus name the two calls below go to.
        const QString item = message.arguments().value(0).toString();
        QDBusMessage picture = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        picture << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
        QDBusMessage menu = QDBusMessage::createMethodCall(item, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        // From the root entry (0), at unlimited depth (-1), with an empty list of names for all
        // properties: the agent has to build its whole menu.
        menu << 0 << -1 << QStringList();
        // Asked from a thread of their own: this one is the bus connection's.
        std::thread([this, picture, menu] {
            // The menu is asked for after the picture has been answered. Each call blocks for up
            // to 10 s, and the flag becomes true when both got a proper reply; an error or a
            // timeout leaves it false, and measure() gives up after its own limit.
            const bool read = m_bus.call(picture, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage
                              && m_bus.call(menu, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
            m_shown = read;
        }).detach();
        return true;
    }

private:
    QDBusConnection m_bus;
    std::atomic<bool> m_shown{false};
};

/// One workstation's folders, its session bus and the agent program, stopped when it goes.
class Workstation
{
public:
    // Starts a private session bus and learns its address from the line the daemon prints.
    // --nofork keeps the daemon as this object's child, so the destructor can stop it, and
    // separate channels keep its error messages out of the address line.
    Workstation()
    {
        m_bus.setProcessChannelMode(QProcess::SeparateChannels);
        m_bus.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Ends early if the daemon stops. Without a line the address stays empty, which
        // startAgent() takes as failure.
        serveUntil([&] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, 10s);
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    }
    ~Workstation()
    {
        // The agent is stopped before the bus it is connected to. Each gets 10 s to end by itself
        // before it is killed, so no process of one case is left running to disturb the next.
        for (QProcess *process : {&m_agent, &m_bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        // The name is set by bus() alone; without such a call there is no connection to drop.
        if (!m_busName.isEmpty())
            QDBusConnection::disconnectFromBus(m_busName);
    }

    QString busAddress() const { return m_busAddress; }
    QDBusConnection bus()
    {
        // The name is the same for every workstation, and Qt returns the existing connection for a
        // name already in use. The destructor must therefore disconnect it, or the next
        // workstation would get the connection to a bus that is gone, and two workstations with a
        // connection must not overlap.
        m_busName = QStringLiteral("workstation-bus");
        return QDBusConnection::connectToBus(m_busAddress, m_busName);
    }

    /// Starts the agent; false unless it is listening within 30 s.
    bool startAgent(double &secondsToListening)
    {
        // Everything the agent is pointed to lies below this temporary folder: its home, local and
        // system roots, and names.
        const QString root = m_machine.path();
        const QString bundle = root + QStringLiteral("/local/Library/PreferencePanes/Mendwick Network Client.prefPane");
        const QVariantMap preferences{{QStringLiteral("disableBonjour"), 1}, {QStringLiteral("autoUpdateCheck"), 0},
                                      {QStringLiteral("enableMaintenanceRequests"), 1}};
        if (m_busAddress.isEmpty()
            || !PropertyList::writeFile(root + QStringLiteral("/home/Library/Preferences/com.vellastone.MDWKNetClient.plist"), preferences).ok()
            || !PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                                        QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vellastone.MDWKNetClient")},
                                                    {QStringLiteral("CFBundleExecutable"), QStringLiteral("MDWKNetClient")},
                                                    {QStringLiteral("CFBundleVersion"), QStringLiteral("1234")},
                                                    {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")}}).ok())
            return false;
        // The link below needs its folder to exist. Its file name matches CFBundleExecutable in
        // the Info.plist just written.
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        QDir().mkpath(root + QStringLiteral("/names"));
        QFile::link(g_agentProgram, bundle + QStringLiteral("/Contents/MacOS/MDWKNetClient"));
        // Starts from this program's own environment and then overrides single values, so DISPLAY
        // and the like pass through.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        environment.insert(QStringLiteral("MDWK_LOCAL_ROOT"), root + QStringLiteral("/local"));
        environment.insert(QStringLiteral("MDWK_SYSTEM_ROOT"), root + QStringLiteral("/system"));
        environment.insert(QStringLiteral("MDWK_REMOTE_NAMES"), root + QStringLiteral("/names"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        // Authorizes the key that askForIcons() later connects with.
        environment.insert(QStringLiteral("MDWK_AUTHORIZED_CONSOLES"), g_console->publicKeyText(QStringLiteral("bench console")));
        environment.insert(QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"), QStringLiteral("unix:path=") + root + QStringLiteral("/none"));
        m_agent.setProcessEnvironment(environment);
        // Error output joins the text collected below, so it is there to print when the start
        // fails.
        m_agent.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        // Started before the process is, so the time covers loading the program as well as its own
        // start-up.
        clock.start();
        m_agent.start(g_agentProgram, {});
        QByteArray output;
        // Collects output on each turn and looks for the phrase at the start of a line, either the
        // first or after a line break. The wait also ends when the agent exits, so the state is
        // checked once more afterwards: an agent that has gone does not count as listening.
        const bool listening = serveUntil([&] {
            output += m_agent.readAll();
            return output.contains("\nListening on ") || output.startsWith("Listening on ")
                   || m_agent.state() == QProcess::NotRunning;
        }, 30s) && m_agent.state() == QProcess::Running;
        secondsToListening = double(clock.nsecsElapsed()) / 1e9;
        const qsizetype at = output.indexOf("Listening on port ");
        // The searched text is 18 characters long: from "Listening on port 40123" the rest after
        // it, up to the line break, is "40123". The port is 0 when the phrase is missing;
        // askForIcons() is what uses it, so it must follow a successful startAgent().
        m_port = at < 0 ? 0 : quint16(output.mid(at + 18).split('\n').value(0).trimmed().toUInt());
        if (!listening)
            std::fprintf(stderr, "bench_agent_memory: the agent did not start listening:\n%s\n", output.constData());
        return listening;
    }
    qint64 agentPid() const { return m_agent.processId(); }

    /// A console's visit: connects, asks for the computer icon at 16 and 48 points, and goes.
    bool askForIcons() const
    {
        RemoteConnection::Options options;
        options.identity = g_console;
        options.checkPeer = [](const QByteArray &) -> Result<void> { return {}; };
        auto connection = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), m_port, options);
        if (!connection.ok())
            return false;
        // A failed call surfaces as an exception and becomes false here, so measure() can skip the
        // case with a message.
        try {
            const RemoteProxyPtr agent = connection.value()->rootProxy();
            // Both answers are fetched before they are combined, so the second size is requested
            // even if the first came back empty. The proxy and the connection are locals, released
            // on return and so before the idle wait starts.
            const bool small = !agent->call("computerIcon").toByteArray().isEmpty();
            const bool large = !agent->call("computerIcon:", {QVariantMap{{QStringLiteral("width"), 48}, {QStringLiteral("height"), 48}}})
                                    .toByteArray()
                                    .isEmpty();
            return small && large;
        } catch (const std::exception &) {
            return false;
        }
    }

private:
    // Declared first and so destroyed last: the folder is removed after the process objects that
    // used it are gone.
    QTemporaryDir m_machine;
    QProcess m_bus;
    QProcess m_agent;
    QString m_busAddress;
    QString m_busName;
    quint16 m_port = 0;
};

struct Row
{
    // Not owned; the callers pass string literals, which are still valid when main() prints the
    // table.
    const char *name;
    Memory memory;
};
// Filled in the order of measurement, with the floor added last by main().
std::vector<Row> g_rows;

enum class Visitor
{
    None,
    TrayHost,
    ConsoleAskingForIcons,
};

// Runs one case: a fresh workstation, the visitor if there is one, the idle wait, then the
// reading. Any step that fails skips the benchmark with a message and adds no row, and leaving the
// scope stops the agent and its bus.
void measure(benchmark::State &state, const char *name, Visitor visitor)
{
    const bool trayHost = visitor == Visitor::TrayHost;
    for (auto _ : state) {
        Workstation workstation;
        // Declared after the workstation and so destroyed before it, while the bus connection it
        // answers on still exists.
        std::unique_ptr<TrayHost> host;
        if (trayHost) {
            // The watcher has to be on the bus before the agent starts, so that the agent finds it
            // when it registers its item.
            host = std::make_unique<TrayHost>(workstation.bus());
            if (!host->start()) {
                state.SkipWithError("could not answer as the tray host");
                return;
            }
        }
        double listening = 0;
        if (!workstation.startAgent(listening)) {
            state.SkipWithError("the agent did not start");
            return;
        }
        // The idle wait must begin after the picture and menu were read, or their cost would fall
        // into the middle of it.
        if (host && !serveUntil([&] { return host->hasShown(); }, 20s)) {
            state.SkipWithError("the tray host did not get the agent's item");
            return;
        }
        if (visitor == Visitor::ConsoleAskingForIcons && !workstation.askForIcons()) {
            state.SkipWithError("the console did not get the computer icons");
            return;
        }
        // The condition never holds, so this waits for the full limit.
        serveUntil([] { return false; }, std::chrono::seconds(g_settleSeconds));
        const auto memory = memoryOf(workstation.agentPid());
        if (!memory) {
            state.SkipWithError("the agent's /proc/PID/status could not be read");
            return;
        }
        // The benchmark's time is the agent's start-up, in seconds, without the idle wait; 0.35 is
        // reported as 350 ms. The memory figures travel as counters.
        state.SetIterationTime(listening);
        state.counters["VmRSS_MiB"] = memory->vmRss;
        state.counters["RssAnon_MiB"] = memory->rssAnon;
        state.counters["RssFile_MiB"] = memory->rssFile;
        state.counters["threads"] = memory->threads;
        g_rows.push_back({name, *memory});
    }
}

void AgentIdleWithoutTrayHost(benchmark::State &state)
{
    measure(state, "agent, no tray host", Visitor::None);
}
void AgentIdleWithTrayHost(benchmark::State &state)
{
    measure(state, "agent, tray host showing its item", Visitor::TrayHost);
}
void AgentIdleAfterIconsForAConsole(benchmark::State &state)
{
    measure(state, "agent, after a console asked for icons", Visitor::ConsoleAskingForIcons);
}
// One iteration each, because every iteration costs the whole idle wait and the library would
// otherwise choose the number of runs itself.
BENCHMARK(AgentIdleWithoutTrayHost)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AgentIdleWithTrayHost)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AgentIdleAfterIconsForAConsole)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Collects what the benchmark library is to see. The program's name stays in front, where the
    // library expects it.
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--settle-seconds=", 17) == 0) {
            char *end = nullptr;
            const long seconds = std::strtol(argv[i] + 17, &end, 10);
            // strtol stops at the first character that is no digit, so "12s" leaves end at the "s"
            // and is refused. Bad arguments exit with 2, a missing prerequisite with 1.
            if (*end != '\0' || seconds < 0 || seconds > 600) {
                std::fprintf(stderr, "bench_agent_memory: --settle-seconds takes 0 ... 600\n");
                return 2;
            }
            g_settleSeconds = int(seconds);
        } else if (std::strncmp(argv[i], "--agent=", 8) == 0) {
            g_agentProgram = QFileInfo(QString::fromLocal8Bit(argv[i] + 8)).absoluteFilePath();
            if (!QFileInfo(g_agentProgram).isExecutable()) {
                std::fprintf(stderr, "bench_agent_memory: --agent names no program\n");
                return 2;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        std::fprintf(stderr, "bench_agent_memory: needs dbus-daemon (a session bus for each agent)\n");
        return 1;
    }
    QTemporaryDir keys;
    // The folder is new and empty, so a key is created here, not loaded.
    auto console = RemoteIdentity::loadOrCreate(keys.path() + QStringLiteral("/console.key"));
    if (!console) {
        std::fprintf(stderr, "bench_agent_memory: cannot make a console key: %s\n", qPrintable(console.errorText()));
        return 1;
    }
    g_console = console.value();
    // A separate variable because Initialize() lowers the count as it takes out the options it
    // knows.
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The floor: this program, a bare Qt program with a session bus connection of its own.
    Workstation floor;
    QDBusConnection bus = floor.bus();
    serveUntil([] { return false; }, 1s);
    // Without a working connection the figure would not be the floor it is labelled as, so the row
    // is left out.
    if (const auto self = memoryOf(QCoreApplication::applicationPid()); self && bus.isConnected())
        g_rows.push_back({"bare Qt program with a bus connection (floor)", *self});
    // The goal is printed for comparison only; exceeding it does not change the exit code.
    std::printf("\nResident memory after %d s idle (goal for the agent: under %.0f MiB), %s\n", g_settleSeconds, kGoalMiB,
                qPrintable(g_agentProgram));
    // The widths match the rows below: "%5.1f MiB" fills 5 + 4 = 9 characters.
    std::printf("  %-48s %9s %9s %9s %8s\n", "", "VmRSS", "RssAnon", "RssFile", "threads");
    for (const Row &row : g_rows)
        std::printf("  %-48s %5.1f MiB %5.1f MiB %5.1f MiB %8d\n", row.name, row.memory.vmRss, row.memory.rssAnon,
                    row.memory.rssFile, row.memory.threads);
    return 0;
}
