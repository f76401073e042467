// The other process of the remote tests. It writes its answer to <ready-file> (whole, by
// renaming) once it is ready, and runs until SIGTERM or, for the servers, until stopServer is
// called (which stops the server from inside that request); then it exits 0.
//   remote-peer <ready-file> serve-tcp <address> [<connect ms> [<max frame bytes>]]
//                                          serves a TestObject; answers "port <n>"
//   remote-peer <ready-file> serve-local <name>        the same on a local name; answers "ready"
//   remote-peer <ready-file> hold-name <folder> <name> <port>
//                                          registers the name; answers "held" or "refused <code>"
#include "nameregistry.h"
#include "remoteserver.h"
#include "testkeys.h"
#include "testobject.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace {
std::atomic<RemoteServer *> g_server{nullptr};
std::atomic<bool> g_stoppedInside{false};

// Never destroyed: the signal thread may still use it while the process exits.
struct StopSignal
{
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
};
StopSignal &stopSignal()
{
    static auto *signal = new StopSignal;
    return *signal;
}

void requestStop()
{
    StopSignal &stop = stopSignal();
    {
        std::scoped_lock lock(stop.mutex);
        stop.requested = true;
    }
    stop.changed.notify_all();
}

void waitForStop()
{
    StopSignal &stop = stopSignal();
    std::unique_lock lock(stop.mutex);
    stop.changed.wait(lock, [&] { return stop.requested; });
}

// SIGTERM ends the wait; blocked in every thread, taken by one that waits for it.
void stopOnTerminate()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        sigwait(&set, &signal);
        requestStop();
    }).detach();
}

bool answer(const QString &readyFile, const QByteArray &text)
{
    QFile file(readyFile + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return QFile::rename(file.fileName(), readyFile);
}
} // namespace

int main(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlive the test
    ::signal(SIGPIPE, SIG_IGN);
    stopOnTerminate();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 64;
    const QString readyFile = args.at(0);
    const QString mode = args.at(1);

    if (mode == QLatin1String("serve-tcp") || mode == QLatin1String("serve-local")) {
        const auto stopInside = [] {
            if (RemoteServer *server = g_server.load())
                server->stop();
            g_stoppedInside = true;
            requestStop();
        };
        const auto count = [] {
            RemoteServer *server = g_server.load();
            return server ? server->connectionCount() : -1;
        };
        auto test = TestObject::create(QStringLiteral("Server"), TestObject::Hooks{stopInside, {}, count});
        // A local server needs no keys (and one of another user could not read the tests').
        RemoteServer::Options options = mode == QLatin1String("serve-tcp") ? TestKeys::serverOptions() : RemoteServer::Options();
        if (args.size() > 3)
            options.settings.connectTimeout = std::chrono::milliseconds(args.at(3).toLongLong());
        if (args.size() > 4)
            options.settings.maxFrameBytes = args.at(4).toLongLong();
        Result<std::unique_ptr<RemoteServer>> server =
            mode == QLatin1String("serve-tcp")
                ? RemoteServer::listenTcp(QHostAddress(args.value(2)), 0, test->object(), options)
                : RemoteServer::listenLocal(args.value(2), test->object(), options);
        if (!server.ok()) {
            std::fprintf(stderr, "remote-peer: %s\n", qPrintable(server.failure().what));
            return 1;
        }
        g_server = server.value().get();
        answer(readyFile, mode == QLatin1String("serve-tcp") ? "port " + QByteArray::number(server.value()->port())
                                                             : QByteArray("ready"));
        waitForStop();
        server.value()->stop();
        g_server = nullptr;
        // The serving thread that stopped the server may still be finishing that request, its
        // I/O thread with it: nothing is left to clean up that the end of the process does not.
        if (g_stoppedInside)
            ::_exit(0);
        // As the programs do: the serving threads end now, before the exit clean-up takes
        // OpenSSL's per-thread state away from under them (a thread still ending would free it
        // a second time).
        server.value().reset();
        test.reset();
        RemoteServer::waitForServingThreads(std::chrono::seconds(30));
        return 0;
    }
    if (mode == QLatin1String("hold-name")) {
        NameRegistry registry(args.value(2));
        const auto held = registry.registerName(args.value(3), quint16(args.value(4).toUInt()));
        answer(readyFile, held.ok() ? QByteArray("held") : "refused " + QByteArray::number(held.failure().code));
        waitForStop();
        return 0;
    }
    return 64;
}
