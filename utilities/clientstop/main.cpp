// clientstop: stops the workstation agent of the console user (run as root) or of the caller.
// Takes no arguments, prints nothing and always ends with status 0.
#include "buildversion.h"
#include "clientstop.h"
#include "vslog.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildVersion::bundleVersion));
    VSLog::setOlderForm(true);
    ClientStop::stopAgents();
    VSLog::finishWriting();
    return 0;
}
