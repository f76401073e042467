// How long a console waits from an agent's publication to a resolved service, beside how long
// the daemon itself takes to establish the publication (its probing for a free name), which no
// browser can beat. Needs the Avahi daemon of scripts/services:
//   scripts/services run build/bench/bin/bench_bonjour_discovery
#include "vsnetservice.h"
#include "vsnetservicebrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

namespace {

// Runs the event loop by hand until the condition holds; the signals that change it are delivered
// from processEvents(). The condition is tested before the clock, so one that already holds
// succeeds at once.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() returns immediately when nothing is pending; the short sleep keeps the
        // loop from taking a whole processor from the daemon being timed.
        QThread::usleep(200);
    }
    return true;
}

void BM_PublicationToResolution(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("MDWK_TEST_INTERFACE")) {
        state.SkipWithError("needs the Avahi daemon of scripts/services (MDWK_TEST_INTERFACE is not set)");
        return;
    }
    VSNetServiceBrowser browser;
    QString wanted;
    std::optional<DiscoveredService> found;
    // One browser serves all rounds and is already searching when a service is published. The slot
    // sees the current name by reference and ignores other services, including those of earlier
    // rounds.
    QObject::connect(&browser, &VSNetServiceBrowser::didFindService, [&](const DiscoveredService &s) {
        if (s.name == wanted)
            found = s;
    });
    browser.searchForServicesOfType(QStringLiteral("_mendwick._tcp."));

    double establishedTotal = 0;
    double foundTotal = 0;
    double resolvedTotal = 0;
    int round = 0;
    for (auto _ : state) {
        // Process id and round make the name new each time, as in "MDWK bench 4711 3", so a late
        // report of an earlier round cannot match.
        wanted = QStringLiteral("MDWK bench %1 %2").arg(QCoreApplication::applicationPid()).arg(++round);
        found.reset();
        VSNetService agent(QString(), QStringLiteral("_mendwick._tcp."), wanted, 35011);
        agent.setTXTRecordData(VSNetService::dataFromTXTRecordDictionary(
            {{QStringLiteral("model"), QStringLiteral("MacPro5,1")}, {QStringLiteral("name"), QStringLiteral("MDWKNetClient - bench")}}));
        bool established = false;
        double establishedAt = 0;
        QElapsedTimer clock;
        QObject::connect(&agent, &VSNetService::didPublish, [&] {
            established = true;
            establishedAt = double(clock.nsecsElapsed()) / 1e6;
        });
        clock.start();
        agent.publish();
        if (!spinUntil([&] { return found.has_value(); }, std::chrono::seconds(20))) {
            state.SkipWithError("the browser did not find the service");
            return;
        }
        const double foundAt = double(clock.nsecsElapsed()) / 1e6;
        VSNetService service(*found);
        bool resolved = false;
        double resolvedAt = 0;
        QObject::connect(&service, &VSNetService::didResolveAddress, [&] {
            // Several addresses may be reported; the first one sets the time.
            if (!resolved)
                resolvedAt = double(clock.nsecsElapsed()) / 1e6;
            resolved = true;
        });
        service.resolveWithTimeout(std::chrono::seconds(20));
        // The publisher's own signal may arrive after the resolution, so it is awaited too;
        // otherwise establishedAt could still be 0 when added up.
        if (!spinUntil([&] { return resolved; }, std::chrono::seconds(20)) || !spinUntil([&] { return established; }, std::chrono::seconds(20))) {
            state.SkipWithError("the service was not resolved");
            return;
        }
        // The clock values are in milliseconds, the library wants seconds: 850 becomes 0.85.
        state.SetIterationTime(resolvedAt / 1000.0);
        establishedTotal += establishedAt;
        foundTotal += foundAt;
        resolvedTotal += resolvedAt;
    }
    // A failed round returns before this point, so round equals the number of rounds added up.
    const double n = double(round);
    state.counters["established_ms"] = establishedTotal / n;
    state.counters["found_ms"] = foundTotal / n;
    state.counters["resolved_ms"] = resolvedTotal / n;
    // Totals of 8800 ms resolved and 8000 ms established give 1.1, that is, 10 % on top of the
    // daemon's own time.
    state.counters["resolved_per_established"] = resolvedTotal / establishedTotal;
}
BENCHMARK(BM_PublicationToResolution)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
