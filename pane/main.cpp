// Mendwick Network Client: the workstation's control pane. Turns the client agent on and off
// through its launch job, shows the agent's status and sets the options the agent reads.
#include "buildversion.h"
#include "panewindow.h"

#include <QApplication>

#include <csignal>

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendwick Network Client"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mendwick Network Client"));
    QApplication::setDesktopFileName(QStringLiteral("com.vellastone.MendwickNetworkClient"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildVersion::bundleVersion));
    PaneWindow window;
    window.show();
    return QApplication::exec();
}
