// The console's window, on the offscreen platform, each figure beside a baseline measured in the
// same run:
//   - WindowShown: from making the console's controller (its core, the window and its sheets)
//     to the main window shown; baseline: a plain main window with one tree view shown;
//   - OutlineStateChange1000: 1,000 clients in the client outline change their state at once
//     (each asks for maintenance, so its row shows the spanner); main-thread CPU time from the
//     first change until every row shows the change (the model takes changes in passes a beat
//     apart: the waits between passes are not the main thread's work) and the outline was
//     repainted; baseline: the same
//     1,000 row changes in a plain item model under a plain tree view.
//   - then, once: the idle window (20 clients, none busy) left alone for a few seconds: the
//     wake-ups a second of its main thread and of all its threads;
//   - then, once: N clients (5,000 by default) added one after another as the search for agents
//     adds them, each connecting to stand-in agents (4 processes) and taking its configuration,
//     while the window is shown; reported: the time until every client is configured, the
//     longest stall of the main thread (the longest gap between two ticks of a 1 ms timer), the
//     longest stretch of the main thread's own work inside such a gap (its CPU time between two
//     ticks: what is left of a stall once the scheduler's share, waiting for a processor that
//     other programs hold, is taken out), and the main thread's CPU time; beside it, the same
//     without a window (the core alone).
// Goals: 1,000 row changes under 50 ms of main-thread time; the idle window's main thread under 3
// wake-ups a second; no main-thread stall of 50 ms or more while 5,000 clients connect.
//
//   bench_window [--connect=5000] [--agents=4] [--idle-seconds=5] [benchmark options]
#include "admincoreparts.h"
#include "appcontroller.h"
#include "benchagents.h"
#include "threadswitches.h"
#include "mainthreadchannel.h"
#include "clientoutlinemodel.h"
#include "consolenotification.h"
#include "vserrorcallback.h"
#include "clientoutlineview.h"
#include "mainwindow.h"
#include "vslog.h"
#include "vsservice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr int kClients = 1000;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void drain()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
}

bool shown(QWidget *window)
{
    return window->windowHandle() && window->windowHandle()->isExposed();
}

AppController::Options quiet()
{
    AppController::Options options;
    options.adminGate = false;
    options.firstRunSheet = false;
    options.updateCheck = false;
    options.crashCheckAndLog = false;
    return options;
}

void WindowShownBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        QMainWindow window;
        auto *view = new QTreeView;
        window.setCentralWidget(view);
        window.show();
        while (!shown(&window))
            drain();
    }
}
BENCHMARK(WindowShownBaseline)->Unit(benchmark::kMillisecond)->Iterations(10);

void WindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        AppController controller(quiet());
        controller.awakeFromNib();
        while (!shown(controller.mainWindow()))
            drain();
    }
}
BENCHMARK(WindowShown)->Unit(benchmark::kMillisecond)->Iterations(10);

void OutlineStateChange1000Baseline(benchmark::State &state)
{
    QStandardItemModel model;
    for (int i = 0; i < kClients; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("Client %1").arg(i)));
    QTreeView view;
    view.setModel(&model);
    view.resize(300, 800);
    view.show();
    drain();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        const double start = threadSeconds();
        for (int i = 0; i < kClients; ++i)
            model.item(i)->setData(on, Qt::UserRole + 1);
        drain();
        view.viewport()->repaint();
        state.SetIterationTime(threadSeconds() - start);
    }
}
BENCHMARK(OutlineStateChange1000Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

/// How many client rows of the outline show `needsMaintenance` as `on`.
int marked(const QAbstractItemModel &model, bool on)
{
    const QModelIndex heading = model.index(0, 0);
    int count = 0;
    for (int row = 0; row < model.rowCount(heading); ++row)
        count += model.index(row, 0, heading).data(ClientOutlineModel::NeedsMaintenanceRole).toBool() == on ? 1 : 0;
    return count;
}

void OutlineStateChange1000(benchmark::State &state)
{
    AppController controller(quiet());
    controller.awakeFromNib();
    controller.mainWindow()->resize(1180, 1000);
    QList<ServicePtr> clients;
    for (int i = 0; i < kClients; ++i) {
        // Clients read back from their archived form: no connection, no thread.
        ServicePtr client = VSService::fromArchive({{QStringLiteral("name"), QStringLiteral("Client %1").arg(i, 4, 10, QChar(u'0'))},
                                                     {QStringLiteral("hostName"), QStringLiteral("client-%1.local.").arg(i)}});
        controller.core().addService(client);
        clients << client;
    }
    while (!shown(controller.mainWindow()))
        drain();
    drain();
    QTreeView *view = controller.mainWindow()->serviceOutlineView();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        // The changes come as the clients' own notices do: each client marks itself and asks for
        // its row to be redrawn (from a connection thread in use); the main thread's share is what
        // is measured.
        const auto notifications = AdminCoreParts::errorCallback(controller.core())->environment().notifications;
        for (const ServicePtr &client : std::as_const(clients)) {
            client->update([on](VSService::State &fields) { fields.needsMaintenance = on; });
            notifications->post(ConsoleNotification{ConsoleNotificationName::serviceRefresh, {}, client});
        }
        // The model takes the changes in passes at most a beat apart: the time runs until every
        // row shows the change (the main thread's own work only: its waits for the next pass
        // cost it nothing), then the outline is repainted.
        double spent = 0;
        QElapsedTimer deadline;
        deadline.start();
        for (;;) {
            const double start = threadSeconds();
            QApplication::sendPostedEvents();
            QApplication::processEvents(QEventLoop::AllEvents);
            spent += threadSeconds() - start;
            if (marked(*view->model(), on) == kClients)
                break;
            if (deadline.elapsed() > 10000) {
                state.SkipWithError("not every row took the change");
                return;
            }
            // Sleeps until the next pass is due (or anything else happens), then runs it.
            const double waited = threadSeconds();
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            spent += threadSeconds() - waited;
        }
        const double start = threadSeconds();
        view->viewport()->repaint();
        state.SetIterationTime(spent + threadSeconds() - start);
    }
}
BENCHMARK(OutlineStateChange1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The figures again as ratios to their baselines, and the goal.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            m_seconds[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    void printRatios()
    {
        const double shown = m_seconds["WindowShown"], shownBase = m_seconds["WindowShownBaseline"];
        const double change = m_seconds["OutlineStateChange1000"], changeBase = m_seconds["OutlineStateChange1000Baseline"];
        // Only what ran (a filter may leave both out).
        if (shown > 0)
            std::printf("\nConsole start to window shown: %.1f ms = %.0fx a plain window\n", shown * 1e3,
                        shownBase > 0 ? shown / shownBase : 0.0);
        if (change > 0)
            std::printf("%d outline rows changing at once: %.1f ms of main-thread time = %.1fx a plain model and view "
                        "(goal: under 50 ms: %s)\n",
                        kClients, change * 1e3, changeBase > 0 ? change / changeBase : 0.0,
                        change < 0.050 ? "met" : "missed");
    }

private:
    std::map<std::string, double> m_seconds;
};

// ---- clients connecting while the window is shown ----------------------------------------------

struct ConnectFigures
{
    bool configured = false;
    double seconds = 0;            // from the first client added until every one is configured
    double longestStallMs = 0;     // the longest gap between two ticks of the main thread's 1 ms timer
    double longestBusyMs = 0;      // the most CPU time the main thread spent between two ticks
    double mainThreadSeconds = 0;  // the main thread's CPU time over the same span
    int outlinePaints = 0;         // paint events of the client outline's rows
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) : QObject(widget)
    {
        if (widget)
            widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Adds `count` clients of the agents' ports one at a time from another thread, each waiting for
// the main thread as the search for agents does, and serves the main thread until every client
// has connected and applied its configuration. `core` is the console's core, with or without
// its window; `outline` the window's client outline (its rows' widget), null without a window.
ConnectFigures connectClients(AdminCore &core, const QList<quint16> &ports, int count, QWidget *outline = nullptr)
{
    ConnectFigures figures;
    PaintCounter *paints = outline ? new PaintCounter(outline) : nullptr;
    QList<ServicePtr> clients;   // main thread
    qsizetype configured = 0;
    const auto allConfigured = [&] {
        while (configured < clients.size()) {
            const ServicePtr &client = clients.at(configured);
            const VSService::State fields = client->state();
            if (!client->connection().connected || fields.configDict.isEmpty() || fields.isProcessing)
                return false;
            ++configured;
        }
        return configured == count;
    };

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    double lastTickCpu = threadSeconds();
    double longestBusy = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        const double cpu = threadSeconds();
        longestBusy = std::max(longestBusy, cpu - lastTickCpu);
        lastTickCpu = cpu;
    });
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (allConfigured() || clock.elapsed() > 180000)
            loop.quit();
    });

    const double cpuBefore = threadSeconds();
    lastTickCpu = cpuBefore;
    clock.start();
    beat.start();
    check.start();
    std::thread adder([&core, &clients, &ports, count] {
        const auto channel = MainThreadChannel::forApplication();
        for (int i = 0; i < count; ++i) {
            channel->postAndWait([&core, &clients, &ports, i] {
                clients.append(core.addManualConnection(QStringLiteral("ws%1").arg(i, 5, 10, QChar(u'0')),
                                                        QStringLiteral("127.0.0.1"), ports.at(i % ports.size())));
            });
        }
    });
    loop.exec();
    adder.join();
    figures.mainThreadSeconds = threadSeconds() - cpuBefore;
    figures.seconds = double(clock.nsecsElapsed()) / 1e9;
    figures.longestStallMs = double(longestGap) / 1e6;
    figures.longestBusyMs = longestBusy * 1e3;
    figures.configured = allConfigured();
    if (paints) {
        figures.outlinePaints = paints->count;
        delete paints;
    }
    return figures;
}

void printConnect(const char *what, int count, const ConnectFigures &f)
{
    std::printf("%-22s %6d clients: %s in %.2f s, longest main-thread stall %.1f ms (its own work %.1f ms), "
                "main-thread CPU %.2f s",
                what, count, f.configured ? "configured" : "NOT ALL configured", f.seconds, f.longestStallMs,
                f.longestBusyMs, f.mainThreadSeconds);
    if (f.outlinePaints > 0)
        std::printf(", %d paints of the outline", f.outlinePaints);
    std::printf("\n");
}

bool connectRuns(const QString &self, int count, int agents)
{
    BenchAgents::Fleet fleet;
    if (!fleet.start(self, count, agents)) {
        std::fprintf(stderr, "bench_window: the stand-in agents did not start\n");
        return false;
    }
    std::printf("\n%d clients connecting to %d agent processes:\n", count, agents);
    ConnectFigures alone;
    {
        AdminCore core;
        alone = connectClients(core, fleet.ports, count);
    }
    printConnect("core alone", count, alone);
    ConnectFigures shown;
    {
        AppController controller(quiet());
        controller.awakeFromNib();
        controller.mainWindow()->resize(1180, 1000);
        while (!::shown(controller.mainWindow()))
            drain();
        drain();
        auto *outline = controller.mainWindow()->findChild<ClientOutlineView *>();
        shown = connectClients(controller.core(), fleet.ports, count, outline ? outline->viewport() : nullptr);
    }
    printConnect("window shown", count, shown);
    std::printf("window / core alone: main-thread CPU %.1fx; stall goal under 50 ms: %s\n",
                alone.mainThreadSeconds > 0 ? shown.mainThreadSeconds / alone.mainThreadSeconds : 0.0,
                shown.configured && shown.longestStallMs < 50 ? "met" : "missed");
    return alone.configured && shown.configured;
}

// ---- the idle window -----------------------------------------------------------------------------

// The console with its window shown and 20 clients in the outline (none connecting, none busy),
// left alone for `seconds`: the wake-ups a second of its main thread and of all its threads.
void idleWindow(int seconds)
{
    AppController controller(quiet());
    controller.awakeFromNib();
    for (int i = 0; i < 20; ++i) {
        controller.core().addService(VSService::fromArchive({{QStringLiteral("name"), QStringLiteral("Client %1").arg(i)},
                                                             {QStringLiteral("hostName"), QStringLiteral("client-%1.local.").arg(i)}}));
    }
    while (!shown(controller.mainWindow()))
        drain();
    // What the start left behind settles first (the outline's passes, the first refresh).
    QEventLoop settle;
    QTimer::singleShot(std::chrono::seconds(3), &settle, &QEventLoop::quit);
    settle.exec();

    const auto before = BenchThreads::threadSwitches();
    QEventLoop idle;
    QTimer::singleShot(std::chrono::seconds(seconds), &idle, &QEventLoop::quit);
    idle.exec();
    const auto after = BenchThreads::threadSwitches();
    const qint64 mainThread = QCoreApplication::applicationPid();
    qint64 main = 0;
    qint64 all = 0;
    for (const auto &[task, count] : after) {
        const auto earlier = before.find(task);
        const qint64 woken = count - (earlier == before.end() ? 0 : earlier->second);
        all += woken;
        if (task == mainThread)
            main = woken;
    }
    std::printf("\nThe idle window, %d s: %.1f wake-ups a second on the main thread, %.1f in all %zu threads "
                "(goal: the main thread under 3: %s)\n",
                seconds, double(main) / seconds, double(all) / seconds, after.size(), double(main) / seconds < 3 ? "met" : "missed");
}

// Takes --connect=N, --agents=N and --idle-seconds=N out of argv.
void readOptions(int &argc, char **argv, int &connect, int &agents, int &idleSeconds)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--connect=", 0) == 0)
            connect = std::max(0, std::atoi(argument.c_str() + 10));
        else if (argument.rfind("--agents=", 0) == 0)
            agents = std::max(1, std::atoi(argument.c_str() + 9));
        else if (argument.rfind("--idle-seconds=", 0) == 0)
            idleSeconds = std::max(0, std::atoi(argument.c_str() + 15));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == "--agent") {
        QCoreApplication app(argc, argv);
        return BenchAgents::serve(std::max(1, std::atoi(argv[2])));
    }
    ::signal(SIGPIPE, SIG_IGN);
    int connect = 5000;
    int agents = 4;
    int idleSeconds = 5;
    readOptions(argc, argv, connect, agents, idleSeconds);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("MDWK_LOCAL_ROOT", QFile::encodeName(home.path() + QStringLiteral("/local")));
    QApplication app(argc, argv);
    VSLog::createNewLog(QStringLiteral("BenchWindow"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    if (idleSeconds > 0)
        idleWindow(idleSeconds);
    if (connect > 0 && !connectRuns(QCoreApplication::applicationFilePath(), connect, agents))
        return 1;
    return 0;
}
