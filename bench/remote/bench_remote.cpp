// Remote calls against a raw loopback TCP baseline measured in the same run:
//   - a small two-way call against a raw ping-pong of the same bytes (goal: at most 1.5x);
//   - one-way calls per second on one connection, counted once served (goal: 200,000/s);
//   - a 16 MiB data argument against a raw 16 MiB send (goal: at least half the throughput).
// Client and server run in this process, on their own threads, like the raw pair.
#include "remoteconnection.h"
#include "remotemessage.h"
#include "remoteserver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qsizetype kBulkBytes = 16 * 1024 * 1024;
constexpr int kOneWayBatch = 20000;

// ---- raw loopback baseline ---------------------------------------------------------------------

void readFully(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            std::abort();
        data += n;
        size -= size_t(n);
    }
}

void writeFully(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort();
        data += n;
        size -= size_t(n);
    }
}

// A connected loopback pair whose far end runs `serve` on a thread of its own.
class RawPair
{
public:
    explicit RawPair(std::function<void(int)> serve)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_client, reinterpret_cast<sockaddr *>(&address), sizeof address);
        m_server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int on = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(m_server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_thread = std::thread([this, serve = std::move(serve)] { serve(m_server); });
    }
    ~RawPair()
    {
        ::shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        ::close(m_client);
        ::close(m_server);
    }
    int client() const { return m_client; }

private:
    int m_client = -1;
    int m_server = -1;
    std::thread m_thread;
};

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
    const QByteArray request = smallRequest();
    const QByteArray reply = smallReply();
    RawPair pair([&](int fd) {
        QByteArray in(request.size(), Qt::Uninitialized);
        for (;;) {
            ssize_t got = 0;
            while (got < in.size()) {
                const ssize_t n = ::read(fd, in.data() + got, size_t(in.size() - got));
                if (n <= 0)
                    return;
                got += n;
            }
            writeFully(fd, reply.constData(), size_t(reply.size()));
        }
    });
    QByteArray in(reply.size(), Qt::Uninitialized);
    for (auto _ : state) {
        writeFully(pair.client(), request.constData(), size_t(request.size()));
        readFully(pair.client(), in.data(), size_t(in.size()));
    }
}

void RawBulk(benchmark::State &state)
{
    RawPair pair([](int fd) {
        QByteArray in(kBulkBytes, Qt::Uninitialized);
        for (;;) {
            qsizetype got = 0;
            while (got < in.size()) {
                const ssize_t n = ::read(fd, in.data() + got, size_t(in.size() - got));
                if (n <= 0)
                    return;
                got += n;
            }
            writeFully(fd, "k", 1);
        }
    });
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
        server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, root).value();
        connection = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server->port()).value();
    }
};

void TwoWayCall(benchmark::State &state)
{
    Remote remote;
    const auto proxy = remote.connection->rootProxy();
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->call("echo:", {42}));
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
BENCHMARK(OneWayCalls)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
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
        const double oneWay = find(m_itemsPerSecond, "OneWayCalls");
        const double rawBulk = find(m_bytesPerSecond, "RawBulk") / (1024.0 * 1024.0);
        const double bulk = find(m_bytesPerSecond, "Data16MiB") / (1024.0 * 1024.0);
        std::printf("\nTwo-way call round trip: %.1f us against %.1f us raw ping-pong: %.2fx (goal: at most 1.5x)\n",
                    call, raw, raw > 0 ? call / raw : 0.0);
        std::printf("One-way calls on one connection: %.0f per second (goal: at least 200,000)\n", oneWay);
        std::printf("16 MiB data argument: %.0f MiB/s against %.0f MiB/s raw: %.2f of raw (goal: at least 0.5)\n",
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
