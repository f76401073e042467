// VSUpdater: replaces an application bundle with the signed update at an address and opens the
// application again. Started by the console from a private copy with "-app" <bundle> "-url"
// <archive address>.
#include "buildversion.h"
#include "updatesession.h"
#include "vslog.h"
#include "vsupdaterappdelegate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(BuildVersion::bundleVersion));
    QApplication::setQuitOnLastWindowClosed(false);
    VSLog::setOlderForm(true);
    VSUpdaterAppDelegate delegate(application.arguments().mid(1), UpdateSession::optionsFromSettings());
    delegate.applicationDidFinishLaunching();
    const int status = application.exec();
    delegate.applicationWillTerminate();
    VSLog::finishWriting();
    return status;
}
