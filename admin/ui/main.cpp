// Mendwick Network Admin: the console an administrator opens. It finds the workstations'
// agents, shows them in the client outline and drives the tool panels on the selected ones.
#include "admincore.h"
#include "appcontroller.h"
#include "buildversion.h"
#include "consoleimages.h"
#include "consoleinfo.h"
#include "remoteserver.h"
#include "vsbugreporter.h"

#include <QApplication>

#include <chrono>
#include <csignal>
#include <cstring>

int main(int argc, char **argv)
{
    // A workstation that goes away mid-write must not end the console.
    ::signal(SIGPIPE, SIG_IGN);
    // "--print-public-key" prints the line an administrator adds to the workstations' setting
    // "AuthorizedConsoles" and ends; it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print-public-key") == 0)
            return AdminCore::printPublicKey();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendwick Network Admin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mendwick Network Admin"));
    QApplication::setOrganizationName(QStringLiteral("Vellastone"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildVersion::bundleVersion));   // the log's "Version:"
    // The crash check keeps its stamps in the console's own defaults.
    app.setProperty("CFBundleIdentifier", ConsoleInfo::bundleIdentifier);
    QApplication::setWindowIcon(ConsoleImages::icon(QStringLiteral("Mendwick Network Admin")));
    // The console quits when its last window closes.
    QApplication::setQuitOnLastWindowClosed(true);

    int status = 0;
    {
        AppController controller;
        if (!controller.awakeFromNib())
            return 1;   // administrator rights were required and refused
        status = QApplication::exec();
    }
    // The tear-down ended every connection: their serving threads end now, and none may still
    // be ending while the process exits.
    RemoteServer::waitForServingThreads(std::chrono::seconds(2));
    // A clean exit, for the crash check of the next start.
    VSBugReporter::stopBugReporter();
    return status;
}
