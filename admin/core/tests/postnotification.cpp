// A stand-in for one of the maker's tools as the agent sees it finish: posts one distributed
// notification on the session bus of its environment and exits 0, or 1 when it could not.
//   console-post-notification <name>
#include "distributednotifications.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 64;
    const auto posted = DistributedNotifications::post(QString::fromUtf8(argv[1]));
    if (!posted.ok()) {
        std::fprintf(stderr, "console-post-notification: %s\n", qPrintable(posted.errorText()));
        return 1;
    }
    return 0;
}
