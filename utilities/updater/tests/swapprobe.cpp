// swap-probe <new bundle> <target>
// The bundle swap in a process that does not run as root: reads an administrator's user name and
// password (one line each) from standard input, takes rights with them, replaces the target with
// administrator rights and prints "result ok" or "result <why>".
#include "bundleswap.h"
#include "vsauthorization.h"
#include "vslog.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    std::string user;
    std::string password;
    std::getline(std::cin, user);
    std::getline(std::cin, password);
    VSAuthorization &rights = VSAuthorization::sharedController(false);
    rights.authStartWithUser(QString::fromStdString(user), QString::fromStdString(password));
    const auto operations = BundleSwap::withAdministratorRights(std::chrono::seconds(20));
    const Result<void> replaced = BundleSwap::replace(arguments.value(0), arguments.value(1), *operations);
    std::printf("result %s\n", replaced ? "ok" : qPrintable(replaced.errorText()));
    rights.authEnd();
    VSLog::finishWriting();
    return 0;
}
