// VSUpdater: replaces an application bundle with the signed update at an address and opens the
// application again. Started by the console from a private copy with "-app" <bundle> "-url"
// <archive address>. It runs the tools of the installation it updates: the root helper beside
// that console, which its own copy in the temporary folder cannot be.
#include "buildversion.h"
#include "updatesession.h"
#include "vslog.h"
#include "vsupdaterappdelegate.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char *argv[])
{
    // Before any thread starts: the environment is read from several threads later.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-app") == 0 && !std::getenv("MDWK_TOOLS_DIR")) {
            const std::string tools = std::string(argv[i + 1]) + "/Contents/MacOS";
            ::setenv("MDWK_TOOLS_DIR", tools.c_str(), 0);
            break;
        }
    }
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
