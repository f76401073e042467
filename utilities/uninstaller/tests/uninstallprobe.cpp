// Runs the uninstaller's list in a process of its own (the tests start it as another user) and
// prints each item it could not move, one a line.
#include "uninstaller.h"
#include "vsauthorization.h"
#include "vslog.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    VSAuthorization::sharedController(false);   // no one to ask for rights
    Uninstaller::Options options;
    options.settlePause = std::chrono::milliseconds(0);
    for (const QString &path : Uninstaller(options).run())
        std::printf("%s\n", path.toLocal8Bit().constData());
    VSLog::finishWriting();
    return 0;
}
