// The console's window, on the offscreen platform, each figure beside a baseline measured in the
// same run:
//   - WindowShown: from making the console's controller (its core, the window and its sheets)
//     to the main window shown; baseline: a plain main window with one tree view shown;
//   - OutlineStateChange1000: 1,000 clients in the client outline change their state at once
//     (each asks for maintenance, so its row shows the spanner); main-thread CPU time from the
//     first change until every row was updated and the outline repainted; baseline: the same
//     1,000 row changes in a plain item model under a plain tree view.
// Goal: 1,000 row changes under 50 ms of main-thread time.
#include "appcontroller.h"
#include "clientoutlinemodel.h"
#include "consolenotification.h"
#include "vserrorcallback.h"
#include "clientoutlineview.h"
#include "mainwindow.h"
#include "vslog.h"
#include "vsservice.h"

#include <QApplication>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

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
    bool on = false;
    for (auto _ : state) {
        on = !on;
        // The changes come as the clients' own notices do: each client marks itself and asks for
        // its row to be redrawn (from a connection thread in use); the main thread's share is what
        // is measured.
        const auto notifications = controller.core().errorCallback()->environment().notifications;
        for (const ServicePtr &client : std::as_const(clients)) {
            client->setNeedsMaintenance(on);
            notifications->post(ConsoleNotification{ConsoleNotificationName::serviceRefresh, {}, client});
        }
        const double start = threadSeconds();
        drain();
        controller.mainWindow()->serviceOutlineView()->viewport()->repaint();
        state.SetIterationTime(threadSeconds() - start);
    }
    // Every row took the change (the figure is worth nothing otherwise).
    const auto *model = controller.mainWindow()->serviceOutlineView()->model();
    const QModelIndex heading = model->index(0, 0);
    int marked = 0;
    for (int row = 0; row < model->rowCount(heading); ++row)
        marked += model->index(row, 0, heading).data(ClientOutlineModel::NeedsMaintenanceRole).toBool() == on ? 1 : 0;
    if (marked != kClients)
        state.SkipWithError("not every row took the change");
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
        std::printf("\nConsole start to window shown: %.1f ms = %.0fx a plain window\n", shown * 1e3,
                    shownBase > 0 ? shown / shownBase : 0.0);
        std::printf("%d outline rows changing at once: %.1f ms of main-thread time = %.1fx a plain model and view "
                    "(goal: under 50 ms: %s)\n",
                    kClients, change * 1e3, changeBase > 0 ? change / changeBase : 0.0, change < 0.050 ? "met" : "missed");
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    VSLog::createNewLog(QStringLiteral("BenchWindow"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
