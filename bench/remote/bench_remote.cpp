// Remote calls over TCP, which runs under TLS 1.3, against a raw loopback TCP baseline measured in
// the same run:
//   - a small two-way call against a raw ping-pong of the same bytes (goal: at most 1.5x), and
//     over a local socket, where the layer runs without TLS;
//   - the connection itself: TCP connect, TLS handshake with both keys checked and the greeting
//     (goal: under 5 ms);
//   - one-way calls per second on one connection, counted once served (goal: 200,000/s);
//   - a 16 MiB data argument against a raw 16 MiB send (goal: at least half the throughput);
//   - a small call's round trip on one connection while another connection keeps running a
//     slow (50 ms) operation: the same as without it once connections are served side by side.
// Client and server run in this process, on their own threads, like the raw pair.
#include "rawloopback.h"
#include "remoteconnection.h"
#include "remoteidentity.h"
#include "remotemessage.h"
#include "remoteserver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr qsizetype kBulkBytes = 16 * 1024 * 1024;
constexpr int kOneWayBatch = 20000;

// ---- raw loopback baseline ---------------------------------------------------------------------

using RawLoopback::readFully;
using RawLoopback::writeFully;

// The bytes a small remote call puts on the wire, each way.
QByteArray smallRequest()
{
    return RemoteMessage::request(1, 1, 0, "echo:", {42}).encode().value();
}
QByteArray smallReply()
{
    return RemoteMessage::reply(1, 42).encode().value();
}

void RawPingPong(benchmark::State &state)
{
    RawLoopback::pingPong(state, smallRequest(), smallReply());
}

void RawBulk(benchmark::State &state)
{
    RawLoopback::Pair pair(RawLoopback::answerEach(kBulkBytes, QByteArrayLiteral("k")));
    QByteArray data(kBulkBytes, 'd');
    char ack;
    for (auto _ : state) {
        // A fresh buffer each time, as a caller's argument would be.
        QByteArray fresh(kBulkBytes, Qt::Uninitialized);
        std::memcpy(fresh.data(), data.constData(), size_t(kBulkBytes));
        writeFully(pair.client(), fresh.constData(), size_t(fresh.size()));
        readFully(pair.client(), &ack, 1);
    }
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

// ---- remote calls ------------------------------------------------------------------------------

struct Remote
{
    std::atomic<qint64> received{0};
    RemoteObjectPtr root = RemoteObject::create(QStringLiteral("Bench"));
    std::unique_ptr<RemoteServer> server;
    std::unique_ptr<RemoteConnection> connection;

    Remote()
    {
        root->add("echo:", [](const QVariantList &a) { return a.at(0); });
        root->add("size:", [](const QVariantList &a) { return QVariant(a.at(0).toByteArray().size()); });
        root->add("note:", [this](const QVariantList &) {
            received.fetch_add(1, std::memory_order_relaxed);
            return QVariant();
        }, RemoteObject::Call::OneWay);
        root->add("received", [this](const QVariantList &) { return QVariant(received.load()); });
        root->add("slow:", [](const QVariantList &a) {
            std::this_thread::sleep_for(std::chrono::milliseconds(a.at(0).toInt()));
            return QVariant();
        });
        server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, root, serverOptions()).value();
        connection = connect();
    }

    // Each side with its own key, each accepting only the other's, as a console and an agent.
    static const RemoteIdentityPtr &serverKey()
    {
        static const RemoteIdentityPtr key = RemoteIdentity::generate().value();
        return key;
    }
    static const RemoteIdentityPtr &clientKey()
    {
        static const RemoteIdentityPtr key = RemoteIdentity::generate().value();
        return key;
    }
    static RemoteServer::Options serverOptions()
    {
        RemoteServer::Options options;
        options.identity = serverKey();
        options.acceptPeer = [](const QByteArray &key, const QString &) -> Result<void> {
            if (key == clientKey()->publicKey())
                return {};
            return Failure{QStringLiteral("unknown client"), EACCES};
        };
        return options;
    }
    std::unique_ptr<RemoteConnection> connect() const
    {
        RemoteConnection::Options options;
        options.identity = clientKey();
        options.checkPeer = [](const QByteArray &key) -> Result<void> {
            if (key == serverKey()->publicKey())
                return {};
            return Failure{QStringLiteral("unknown server"), EKEYREJECTED};
        };
        return RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server->port(), options).value();
    }
};

void TwoWayCall(benchmark::State &state)
{
    Remote remote;
    const auto proxy = remote.connection->rootProxy();
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->call("echo:", {42}));
}

// The same call over a local socket, which has no TLS: what the layer costs by itself, so the
// difference to TwoWayCall is what the encryption adds to a round trip.
void LocalTwoWayCall(benchmark::State &state)
{
    const RemoteObjectPtr root = RemoteObject::create(QStringLiteral("Bench"));
    root->add("echo:", [](const QVariantList &a) { return a.at(0); });
    const QString name = QStringLiteral("mdwk-bench-remote-%1").arg(QCoreApplication::applicationPid());
    const auto server = RemoteServer::listenLocal(name, root).value();
    const auto connection = RemoteConnection::connectToLocal(name).value();
    const auto proxy = connection->rootProxy();
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->call("echo:", {42}));
}

void Handshake(benchmark::State &state)
{
    Remote remote;
    for (auto _ : state) {
        auto connection = remote.connect();
        benchmark::DoNotOptimize(connection->peerKey());
    }
}

void OneWayCalls(benchmark::State &state)
{
    Remote remote;
    const auto proxy = remote.connection->rootProxy();
    qint64 sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOneWayBatch; ++i)
            proxy->send("note:", {i});
        sent += kOneWayBatch;
        // Counted once served: the two-way call comes after every one above.
        if (proxy->call("received").toLongLong() != sent)
            state.SkipWithError("a one-way call was lost");
    }
    state.SetItemsProcessed(state.iterations() * kOneWayBatch);
}

void PingBesideASlowCall(benchmark::State &state)
{
    Remote remote;
    const auto busy = remote.connect();
    std::atomic<bool> done{false};
    std::thread slow([&] {
        const auto proxy = busy->rootProxy();
        while (!done.load())
            proxy->call("slow:", {50});
    });
    const auto proxy = remote.connection->rootProxy();
    proxy->call("slow:", {60});   // the other connection's first slow call is under way
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->call("echo:", {42}));
    done = true;
    slow.join();
}

void Data16MiB(benchmark::State &state)
{
    Remote remote;
    const auto proxy = remote.connection->rootProxy();
    const QByteArray data(kBulkBytes, 'd');
    for (auto _ : state) {
        QByteArray fresh(kBulkBytes, Qt::Uninitialized);
        std::memcpy(fresh.data(), data.constData(), size_t(kBulkBytes));
        if (proxy->call("size:", {fresh}).toLongLong() != kBulkBytes)
            state.SkipWithError("the data did not arrive whole");
    }
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

BENCHMARK(RawPingPong)->UseRealTime()->MinTime(2.0);
BENCHMARK(TwoWayCall)->UseRealTime()->MinTime(2.0);
BENCHMARK(LocalTwoWayCall)->UseRealTime()->MinTime(2.0);
BENCHMARK(Handshake)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(OneWayCalls)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(PingBesideASlowCall)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawBulk)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Data16MiB)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps the figures for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            m_seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (const auto it = run.counters.find("items_per_second"); it != run.counters.end())
                m_itemsPerSecond[name] = it->second.value;
            if (const auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                m_bytesPerSecond[name] = it->second.value;
        }
    }

    void printRatios() const
    {
        const auto find = [](const std::map<std::string, double> &map, const std::string &prefix) {
            for (const auto &[name, value] : map) {
                if (name.rfind(prefix, 0) == 0)
                    return value;
            }
            return 0.0;
        };
        const double raw = find(m_seconds, "RawPingPong") * 1e6;
        const double call = find(m_seconds, "TwoWayCall") * 1e6;
        const double local = find(m_seconds, "LocalTwoWayCall") * 1e6;
        const double handshake = find(m_seconds, "Handshake") * 1e3;
        const double oneWay = find(m_itemsPerSecond, "OneWayCalls");
        const double besideSlow = find(m_seconds, "PingBesideASlowCall") * 1e6;
        const double rawBulk = find(m_bytesPerSecond, "RawBulk") / (1024.0 * 1024.0);
        const double bulk = find(m_bytesPerSecond, "Data16MiB") / (1024.0 * 1024.0);
        std::printf("\nTwo-way call round trip over TLS: %.1f us against %.1f us raw TCP ping-pong: %.2fx (goal: at most 1.5x)\n",
                    call, raw, raw > 0 ? call / raw : 0.0);
        std::printf("The same call over a local socket, without TLS: %.1f us: TLS adds %.1f us to a round trip\n", local,
                    call - local);
        std::printf("Connection with TLS handshake and greeting: %.2f ms (goal: under 5 ms)\n", handshake);
        std::printf("One-way calls on one connection: %.0f per second (goal: at least 200,000)\n", oneWay);
        std::printf("A call's round trip while another connection runs 50 ms calls: %.1f us (alone: %.1f us)\n",
                    besideSlow, call);
        std::printf("16 MiB data argument over TLS: %.0f MiB/s against %.0f MiB/s raw: %.2f of raw (goal: at least 0.5)\n",
                    bulk, rawBulk, rawBulk > 0 ? bulk / rawBulk : 0.0);
    }

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_itemsPerSecond;
    std::map<std::string, double> m_bytesPerSecond;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
