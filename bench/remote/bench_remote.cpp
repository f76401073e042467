// Remote calls over TCP, which runs under TLS 1.3, against baselines measured in the same run: a
// raw loopback TCP ping-pong and the same ping-pong under plain TLS 1.3 (OpenSSL on blocking
// sockets, an Ed25519 key on each side, each checking the other's), both writing each message
// in one call and reading until it is whole:
//   - a small two-way call against the TLS ping-pong of the same bytes (goal: at most 1.3x), and
//     over a local socket, where the layer runs without TLS;
//   - the connection itself: TCP connect, TLS handshake with both keys checked and the greeting
//     (goal: under 5 ms);
//   - one-way calls per second on one connection, counted once served (goal: 200,000/s);
//   - a 16 MiB data argument against the same 16 MiB sent under plain TLS (goal: at least 0.8 of
//     its rate), and raw;
//   - a small call's round trip on one connection while another connection keeps running a
//     slow (50 ms) operation: the same as without it once connections are served side by side.
// Client and server run in this process, on their own threads, like the baseline pairs.
//
// How the round trip is compared: TlsPingPong and TwoWayCall each run for two seconds, one after
// the other, and a change in the machine's state between them (another process, the frequency,
// where the scheduler puts the threads) moves their ratio by a third on a busy machine. So
// TwoWayInterleaved measures the two side by side in one process: both pairs are connected once,
// then ten pairs of short rounds (about 0.1 s each) alternate between them, the order within a
// pair swapped each time, and each pair gives its own ratio. The figure to judge by is the median
// of those ten ratios, printed beside the median of each side's rounds; the separate runs above
// are kept as the absolute figures.
#include "rawloopback.h"
#include "remoteconnection.h"
#include "remoteidentity.h"
#include "remoteidentity_p.h"
#include "remotemessage.h"
#include "remoteserver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// ---- plain TLS baseline ------------------------------------------------------------------------

const RemoteIdentityPtr &serverKey()
{
    static const RemoteIdentityPtr key = RemoteIdentity::generate().value();
    return key;
}
const RemoteIdentityPtr &clientKey()
{
    static const RemoteIdentityPtr key = RemoteIdentity::generate().value();
    return key;
}

// Accepts the one certificate whose key is `expected`'s, as the layer accepts one known key.
int checkPeerKey(X509_STORE_CTX *store, void *expected)
{
    EVP_PKEY *key = X509_get0_pubkey(X509_STORE_CTX_get0_cert(store));
    unsigned char raw[64];
    size_t length = sizeof raw;
    if (!key || EVP_PKEY_get_raw_public_key(key, raw, &length) != 1)
        return 0;
    return QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length))
               == static_cast<const RemoteIdentity *>(expected)->publicKey()
        ? 1
        : 0;
}

// TLS 1.3 only, Ed25519 signatures only, a key required of the peer, no session resumption.
SSL_CTX *tlsContext(const RemoteIdentityPtr &own, const RemoteIdentityPtr &peer, bool server)
{
    SSL_CTX *context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1
        || SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1
        || SSL_CTX_use_certificate(context, own->internals().certificate.get()) != 1
        || SSL_CTX_use_PrivateKey(context, own->internals().key.get()) != 1
        || SSL_CTX_set1_sigalgs_list(context, "ed25519") != 1)
        std::abort();
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_set_cert_verify_callback(context, &checkPeerKey, const_cast<RemoteIdentity *>(peer.get()));
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context, 0);
    return context;
}

void tlsReadFully(SSL *ssl, char *data, qsizetype size)
{
    while (size > 0) {
        const int n = SSL_read(ssl, data, int(std::min<qsizetype>(size, 1 << 30)));
        if (n <= 0)
            std::abort();
        data += n;
        size -= n;
    }
}

// SSL_write() of a blocking session returns once all of it is written.
void tlsWrite(SSL *ssl, const char *data, qsizetype size)
{
    if (SSL_write(ssl, data, int(size)) != int(size))
        std::abort();
}

// A loopback pair under TLS: the far end reads `size` bytes at a time and answers each time with
// `reply`, until the near end goes.
class TlsPair
{
public:
    TlsPair(qsizetype size, QByteArray reply)
        : m_client(tlsContext(clientKey(), serverKey(), false)), m_server(tlsContext(serverKey(), clientKey(), true))
    {
        m_pair = std::make_unique<RawLoopback::Pair>([context = m_server, size, reply = std::move(reply)](int fd) {
            SSL *ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                QByteArray in(size, Qt::Uninitialized);
                for (;;) {
                    qsizetype got = 0;
                    while (got < size) {
                        const int n = SSL_read(ssl, in.data() + got, int(size - got));
                        if (n <= 0)
                            break;
                        got += n;
                    }
                    if (got < size)
                        break;
                    tlsWrite(ssl, reply.constData(), reply.size());
                }
            }
            SSL_free(ssl);
            ERR_clear_error();
        });
        m_ssl = SSL_new(m_client);
        SSL_set_fd(m_ssl, m_pair->client());
        if (SSL_connect(m_ssl) != 1)
            std::abort();
    }
    ~TlsPair()
    {
        SSL_free(m_ssl);
        m_pair.reset();   // the far end has finished with its context
        SSL_CTX_free(m_client);
        SSL_CTX_free(m_server);
    }
    SSL *client() const { return m_ssl; }

private:
    SSL_CTX *const m_client;
    SSL_CTX *const m_server;
    std::unique_ptr<RawLoopback::Pair> m_pair;
    SSL *m_ssl = nullptr;
};

void TlsPingPong(benchmark::State &state)
{
    const QByteArray request = smallRequest();
    const QByteArray reply = smallReply();
    TlsPair pair(request.size(), reply);
    QByteArray in(reply.size(), Qt::Uninitialized);
    for (auto _ : state) {
        tlsWrite(pair.client(), request.constData(), request.size());
        tlsReadFully(pair.client(), in.data(), in.size());
    }
}

void TlsBulk(benchmark::State &state)
{
    TlsPair pair(kBulkBytes, QByteArrayLiteral("k"));
    QByteArray data(kBulkBytes, 'd');
    char ack;
    for (auto _ : state) {
        QByteArray fresh(kBulkBytes, Qt::Uninitialized);
        std::memcpy(fresh.data(), data.constData(), size_t(kBulkBytes));
        tlsWrite(pair.client(), fresh.constData(), fresh.size());
        tlsReadFully(pair.client(), &ack, 1);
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

    // Each side with its own key, each accepting only the other's, as a console and an agent
    // (the same keys as the TLS baseline's).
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

constexpr int kInterleavedPairs = 10;
constexpr auto kInterleavedRound = std::chrono::milliseconds(100);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Seconds per round trip over `count` of `once`.
template<typename Body>
double perRound(qint64 count, Body &&once)
{
    const auto started = std::chrono::steady_clock::now();
    for (qint64 i = 0; i < count; ++i)
        once();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(count);
}

void TwoWayInterleaved(benchmark::State &state)
{
    const QByteArray request = smallRequest();
    const QByteArray reply = smallReply();
    TlsPair pair(request.size(), reply);
    QByteArray in(reply.size(), Qt::Uninitialized);
    const auto ping = [&] {
        tlsWrite(pair.client(), request.constData(), request.size());
        tlsReadFully(pair.client(), in.data(), in.size());
    };
    Remote remote;
    const auto proxy = remote.connection->rootProxy();
    const auto call = [&] { benchmark::DoNotOptimize(proxy->call("echo:", {42})); };

    // Warm both up and size the rounds so that each takes about kInterleavedRound.
    const auto roundOf = [](double seconds) {
        return std::max<qint64>(100, qint64(std::chrono::duration<double>(kInterleavedRound).count() / seconds));
    };
    const qint64 pings = roundOf(perRound(2000, ping));
    const qint64 calls = roundOf(perRound(2000, call));

    std::vector<double> tls, remoteCalls, ratios;
    for (auto _ : state) {
        for (int i = 0; i < kInterleavedPairs; ++i) {
            double pingTime = 0;
            double callTime = 0;
            if (i % 2 == 0) {
                pingTime = perRound(pings, ping);
                callTime = perRound(calls, call);
            } else {
                callTime = perRound(calls, call);
                pingTime = perRound(pings, ping);
            }
            tls.push_back(pingTime);
            remoteCalls.push_back(callTime);
            ratios.push_back(callTime / pingTime);
        }
    }
    state.counters["call_us"] = median(remoteCalls) * 1e6;
    state.counters["tls_us"] = median(tls) * 1e6;
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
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
BENCHMARK(TlsPingPong)->UseRealTime()->MinTime(2.0);
BENCHMARK(TwoWayCall)->UseRealTime()->MinTime(2.0);
BENCHMARK(TwoWayInterleaved)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LocalTwoWayCall)->UseRealTime()->MinTime(2.0);
BENCHMARK(Handshake)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(OneWayCalls)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(PingBesideASlowCall)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawBulk)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(TlsBulk)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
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
            for (const auto &[counter, value] : run.counters)
                m_counters[counter] = value.value;   // only the interleaved run has its own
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
        const double tls = find(m_seconds, "TlsPingPong") * 1e6;
        const double call = find(m_seconds, "TwoWayCall") * 1e6;
        const double local = find(m_seconds, "LocalTwoWayCall") * 1e6;
        const double handshake = find(m_seconds, "Handshake") * 1e3;
        const double oneWay = find(m_itemsPerSecond, "OneWayCalls");
        const double besideSlow = find(m_seconds, "PingBesideASlowCall") * 1e6;
        const double rawBulk = find(m_bytesPerSecond, "RawBulk") / (1024.0 * 1024.0);
        const double tlsBulk = find(m_bytesPerSecond, "TlsBulk") / (1024.0 * 1024.0);
        const double bulk = find(m_bytesPerSecond, "Data16MiB") / (1024.0 * 1024.0);
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        // A line for each figure that was measured (a filter may leave benchmarks out).
        std::printf("\n");
        if (call > 0 && tls > 0)
            std::printf("Two-way call round trip over TLS: %.1f us against a TLS ping-pong of the same bytes %.1f us: "
                        "%.2fx (goal: at most 1.3x)\n",
                        call, tls, ratio(call, tls));
        if (find(m_counters, "ratio") > 0)
            std::printf("  measured interleaved, %d pairs of rounds: round trip %.1f us, TLS ping-pong %.1f us (medians); "
                        "median of the paired ratios %.2fx (from %.2fx to %.2fx; goal: at most 1.3x)\n",
                        kInterleavedPairs, find(m_counters, "call_us"), find(m_counters, "tls_us"),
                        find(m_counters, "ratio"), find(m_counters, "ratio_min"), find(m_counters, "ratio_max"));
        if (tls > 0 && raw > 0)
            std::printf("  the TLS ping-pong against a raw TCP one (%.1f us): %.2fx\n", raw, ratio(tls, raw));
        if (local > 0 && call > 0)
            std::printf("The same call over a local socket, without TLS: %.1f us: TLS adds %.1f us to a round trip\n",
                        local, call - local);
        if (handshake > 0)
            std::printf("Connection with TLS handshake and greeting: %.2f ms (goal: under 5 ms)\n", handshake);
        if (oneWay > 0)
            std::printf("One-way calls on one connection: %.0f per second (goal: at least 200,000)\n", oneWay);
        if (besideSlow > 0)
            std::printf("A call's round trip while another connection runs 50 ms calls: %.1f us (alone: %.1f us)\n",
                        besideSlow, call);
        if (bulk > 0 && tlsBulk > 0)
            std::printf("16 MiB data argument over TLS: %.0f MiB/s against %.0f MiB/s under plain TLS: %.2f of it "
                        "(goal: at least 0.8)%s\n",
                        bulk, tlsBulk, ratio(bulk, tlsBulk),
                        rawBulk > 0 ? qPrintable(QStringLiteral("; raw TCP %1 MiB/s").arg(rawBulk, 0, 'f', 0)) : "");
    }

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_itemsPerSecond;
    std::map<std::string, double> m_bytesPerSecond;
    std::map<std::string, double> m_counters;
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
