// vslaunchd-probe start <program> | remove
// The pane's job handling in a process that does not run as root: reads an administrator's name
// and password (one line each) from standard input, holds the rights, then installs and loads the
// client's launch job for <program> (start) or unloads and removes it (remove). Prints
// "auth <0|1>", "alert <message>" for each alert and "result <0|1>" for start.
#include "clientpaths.h"
#include "vsauthorization.h"
#include "vslaunchd.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    std::string user;
    std::string password;
    std::getline(std::cin, user);
    std::getline(std::cin, password);
    VSAuthorization &auth = VSAuthorization::sharedController(false);
    std::printf("auth %d\n", auth.authStartWithUser(QString::fromStdString(user), QString::fromStdString(password)) ? 1 : 0);
    std::fflush(stdout);

    const VSLaunchd::Alert alert = [](const QString &message, const QString &) {
        std::printf("alert %s\n", qPrintable(message));
        std::fflush(stdout);
    };
    if (args.value(0) == QLatin1String("start")) {
        const bool started = VSLaunchd::startJob(ClientPaths::kJobLabel, ClientPaths::jobDictionary(args.value(1)), false,
                                                 true, true, QString(), alert);
        std::printf("result %d\n", started ? 1 : 0);
    } else if (args.value(0) == QLatin1String("remove")) {
        VSLaunchd::removeJob(ClientPaths::kJobLabel, false, true, true, alert);
    }
    auth.authEnd();
    return 0;
}
