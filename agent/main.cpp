// MDWKNetClient: the workstation agent. Started by the user's launch job without arguments;
// "-setup" (as root) installs and loads that job; "-wait" starts after 5 s.
#include "appcontroller.h"
#include "buildversion.h"
#include "fullio.h"
#include "installation.h"
#include "remoteserver.h"
#include "systemconsole.h"
#include "vslog.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

/// SIGTERM (the launch job being unloaded) and SIGINT quit the agent the orderly way.
void quitOnSignals(AppController &controller, QObject *context)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [&controller] {
        char bytes[16];
        while (FullIo::readSome(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        controller.disconnect();
    });
    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int runSetup(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    writeToSystemConsole(QStringLiteral("Setting up client..."));
    if (::geteuid() != 0 && ::seteuid(0) != 0) {
        // Nothing to do without root's rights; the step itself did not fail.
        writeToSystemConsole(QStringLiteral("Error - the client can only be set up by root."));
        return 0;
    }
    Installation::setupClient();
    Installation::installRootHelper();
    Installation::cleanupMountedDisks();
    writeToSystemConsole(QStringLiteral("Running client..."));
    VSLog::finishWriting();
    const Result<void> switched = Installation::switchToConsoleUser();
    if (!switched) {
        writeToSystemConsole(switched.errorText());
        return 1;
    }
    Installation::runClient();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Passwords pass through this process's memory: no other process of the same user may read
    // it (ptrace, /proc/<pid>/mem) and no core file keeps it.
    ::prctl(PR_SET_DUMPABLE, 0);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A reader of standard output (the status lines) that goes away must not end the agent.
    ::signal(SIGPIPE, SIG_IGN);
    if (arguments.contains(QLatin1String("-setup")))
        return runSetup(argc, argv);
    if (arguments.contains(QLatin1String("-wait")))
        std::this_thread::sleep_for(5s);

    // No window system: the menu-bar item is drawn by the desktop's tray host, which the item
    // reaches over the session bus, and pictures are made by a module loaded when one is asked for.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildVersion::bundleVersion));   // the log's "Version:"
    {
        AppController controller;
        quitOnSignals(controller, &controller);
        Installation::cleanupMountedDisks();
        QTimer::singleShot(0, &controller, [&controller] { controller.applicationDidFinishLaunching(); });
        QCoreApplication::exec();
    }
    // The tear-down let go of every server and connection: their serving threads end now, and
    // none may still be ending while the process exits.
    RemoteServer::waitForServingThreads(2s);
    VSLog::finishWriting();
    return 0;
}
