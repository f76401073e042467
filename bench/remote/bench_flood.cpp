// A console connecting while strangers flood the port: 1,000 TCP connections that never finish a
// handshake, held and reopened as fast as one thread can, from one loopback address (127.0.0.2),
// from 64 and from 256 addresses (127.0.1.1 and on), either bare (they send nothing) or stalled
// (they send a handshake's opening message, which the server answers, and nothing after). The
// console comes from 127.0.0.1, the lowest address of all. Each round connects a console (TCP,
// TLS handshake with both keys checked, the greeting) and waits for the answer to its first call.
// The same rounds without the flood, in the same run, are the baseline. Goal: every connect
// succeeds, median under 1 s.
#include "handshakeflood.h"
#include "remoteconnection.h"
#include "remoteidentity.h"
#include "remoteserver.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStrangers = 1000;
constexpr int kRounds = 40;

const RemoteIdentityPtr &serverKey()
{
    static const RemoteIdentityPtr key = RemoteIdentity::generate().value();
    return key;
}

const RemoteIdentityPtr &consoleKey()
{
    static const RemoteIdentityPtr key = RemoteIdentity::generate().value();
    return key;
}

struct Figures
{
    int failures = 0;
    std::vector<double> milliseconds;   // of the rounds that succeeded, sorted
    QStringList reasons;                // of the rounds that failed: when and why

    double median() const { return milliseconds.empty() ? 0.0 : milliseconds[milliseconds.size() / 2]; }
    double worst() const { return milliseconds.empty() ? 0.0 : milliseconds.back(); }
};

Figures rounds(quint16 port)
{
    RemoteConnection::Options options;
    options.identity = consoleKey();
    options.checkPeer = [](const QByteArray &key) -> Result<void> {
        if (key == serverKey()->publicKey())
            return {};
        return Failure{QStringLiteral("unknown server"), EKEYREJECTED};
    };
    Figures figures;
    for (int round = 0; round < kRounds; ++round) {
        const auto began = Clock::now();
        auto connection = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port, options);
        QString failed = connection.errorText();
        if (connection.ok()) {
            try {
                if (connection.value()->rootProxy()->call("echo:", {round}) != QVariant(round))
                    failed = QStringLiteral("a wrong answer");
            } catch (const std::exception &e) {
                failed = QString::fromUtf8(e.what());
            }
        }
        if (!failed.isEmpty()) {
            ++figures.failures;
            figures.reasons << QStringLiteral("%1 ms: %2")
                                   .arg(std::chrono::duration<double, std::milli>(Clock::now() - began).count(), 0, 'f', 1)
                                   .arg(failed);
            continue;
        }
        figures.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
    std::sort(figures.milliseconds.begin(), figures.milliseconds.end());
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    const RemoteObjectPtr root = RemoteObject::create(QStringLiteral("Bench"));
    root->add("echo:", [](const QVariantList &a) { return a.at(0); });
    RemoteServer::Options options;   // the limits as the agent has them
    options.identity = serverKey();
    options.acceptPeer = [](const QByteArray &key, const QString &) -> Result<void> {
        if (key == consoleKey()->publicKey())
            return {};
        return Failure{QStringLiteral("unknown console"), EACCES};
    };
    const auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, root, options).value();

    const Figures alone = rounds(server->port());
    std::printf("Console connect and first answer, %d rounds each\n", kRounds);
    std::printf("  alone:                      %d of %d connected, median %.1f ms, worst %.1f ms\n",
                kRounds - alone.failures, kRounds, alone.median(), alone.worst());
    for (const QString &reason : std::as_const(alone.reasons))
        std::printf("    failed after %s\n", qPrintable(reason));
    struct Flood
    {
        const char *name;
        int addresses;
        HandshakeFlood::Sends sends;
    };
    const Flood floods[] = {
        {"1 address, bare", 1, HandshakeFlood::Sends::Nothing},
        {"64 addresses, bare", 64, HandshakeFlood::Sends::Nothing},
        {"256 addresses, bare", 256, HandshakeFlood::Sends::Nothing},
        {"64 addresses, stalled", 64, HandshakeFlood::Sends::Opening},
        {"256 addresses, stalled", 256, HandshakeFlood::Sends::Opening},
    };
    int failures = 0;
    for (const Flood &flood : floods) {
        HandshakeFlood::Options options;
        options.port = server->port();
        options.held = kStrangers;
        options.sends = flood.sends;
        options.sources.clear();
        for (int i = 0; i < flood.addresses; ++i) {
            options.sources << (flood.addresses == 1 ? QHostAddress(QStringLiteral("127.0.0.2"))
                                                     : QHostAddress(QHostAddress(QStringLiteral("127.0.1.1")).toIPv4Address() + quint32(i)));
        }
        Figures flooded;
        long opened = 0;
        {
            HandshakeFlood strangers(options);
            while (strangers.opened() < 2 * kStrangers)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto began = Clock::now();
            const long before = strangers.opened();
            flooded = rounds(server->port());
            const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
            opened = long(double(strangers.opened() - before) / std::max(seconds, 0.001));
        }
        failures += flooded.failures;
        std::printf("  %-27s %d of %d connected, median %.1f ms (%.2fx alone), worst %.1f ms; about %ld connections opened per second\n",
                    (std::string(flood.name) + ":").c_str(), kRounds - flooded.failures, kRounds, flooded.median(),
                    alone.median() > 0 ? flooded.median() / alone.median() : 0.0, flooded.worst(), opened);
        for (const QString &reason : std::as_const(flooded.reasons))
            std::printf("    failed after %s\n", qPrintable(reason));
    }
    std::printf("  goal: every connect succeeds, median under 1 s\n");
    return failures == 0 ? 0 : 1;
}
