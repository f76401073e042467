// The other process of the remote tests:
//   serve-tcp <address> [<connect ms> [<max frame bytes>]]
//                                serves a TestObject; prints "port <n>" once listening
//   serve-local <name>           the same on a local name; prints "ready"
//   hold-name <folder> <name> <port>   registers the name; prints "held" or "refused <code>"
// Every mode runs until its standard input closes (the test ends) or, for the servers, until
// stopServer is called (which stops the server from inside that request); then it exits 0.
#include "nameregistry.h"
#include "remoteserver.h"
#include "testobject.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <atomic>
#include <condition_variable>
#include <thread>

#include <unistd.h>

namespace {
std::atomic<RemoteServer *> g_server{nullptr};
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_stopRequested = false;

void requestStop()
{
    {
        std::scoped_lock lock(g_mutex);
        g_stopRequested = true;
    }
    g_changed.notify_all();
}

// Ends the wait when the test closes our standard input.
void watchStandardInput()
{
    std::thread([] {
        char byte;
        while (::read(0, &byte, 1) > 0) {}
        requestStop();
    }).detach();
}

void waitForStop()
{
    std::unique_lock lock(g_mutex);
    g_changed.wait(lock, [] { return g_stopRequested; });
}
} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 64;
    watchStandardInput();
    const QString mode = args.at(0);

    if (mode == QLatin1String("serve-tcp") || mode == QLatin1String("serve-local")) {
        const auto stopInside = [] {
            if (RemoteServer *server = g_server.load())
                server->stop();
            requestStop();
        };
        auto test = TestObject::create(QStringLiteral("Server"), TestObject::Hooks{stopInside, {}});
        RemoteServer::Options options;
        if (args.size() > 2)
            options.settings.connectTimeout = std::chrono::milliseconds(args.at(2).toLongLong());
        if (args.size() > 3)
            options.settings.maxFrameBytes = args.at(3).toLongLong();
        Result<std::unique_ptr<RemoteServer>> server =
            mode == QLatin1String("serve-tcp")
                ? RemoteServer::listenTcp(QHostAddress(args.value(1)), 0, test->object(), options)
                : RemoteServer::listenLocal(args.value(1), test->object(), options);
        if (!server.ok()) {
            std::fprintf(stderr, "remote-peer: %s\n", qPrintable(server.failure().what));
            return 1;
        }
        g_server = server.value().get();
        if (mode == QLatin1String("serve-tcp"))
            std::printf("port %u\n", unsigned(server.value()->port()));
        else
            std::printf("ready\n");
        std::fflush(stdout);
        waitForStop();
        server.value()->stop();
        g_server = nullptr;
        return 0;
    }
    if (mode == QLatin1String("hold-name")) {
        NameRegistry registry(args.value(1));
        const auto held = registry.registerName(args.value(2), quint16(args.value(3).toUInt()));
        if (held.ok())
            std::printf("held\n");
        else
            std::printf("refused %d\n", held.failure().code);
        std::fflush(stdout);
        waitForStop();
        return 0;
    }
    return 64;
}
