// uninstall-probe: runs the uninstaller's list in a process of its own (the tests start it as a
// test user). Reads an administrator's user name and password (one line each, both may be empty)
// from standard input and takes rights with them when given; prints each item it could not move,
// one a line.
#include "uninstaller.h"
#include "vsauthorization.h"
#include "vslog.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    std::string user;
    std::string password;
    std::getline(std::cin, user);
    std::getline(std::cin, password);
    VSAuthorization &rights = VSAuthorization::sharedController(false);   // nobody to ask
    if (!user.empty())
        rights.authStartWithUser(QString::fromStdString(user), QString::fromStdString(password));
    Uninstaller::Options options;
    options.settlePause = std::chrono::milliseconds(0);
    for (const QString &path : Uninstaller(options).run())
        std::printf("%s\n", path.toLocal8Bit().constData());
    rights.authEnd();
    VSLog::finishWriting();
    return 0;
}
