// vsauth-probe <operation> <arguments...>
// A program that does not run as root using administrator rights: reads a user name and a
// password (one line each) from standard input, asks for rights with them, then runs one
// operation and prints "auth <0|1>" and "result <value>".
//   check                        rights only
//   copy|move <source> <dest>    authCopyFile / authMoveFile
//   remove|mkdir|trash <path>    authRemoveFile / authCreateDir / authTrashFile
//   exec <tool> <arguments...>   authExecTask
//   session <first> <second>     a session of its own instead: creates the folder <first> with it,
//                                ends it, then tries <second>; prints "result <first> <process
//                                authorized meanwhile> <second>"
//   installjob <program> <job>   the client's job for <program>, written into the private
//                                temporary folder and installed with authInstallJobFile
#include "propertylist.h"
#include "vsauthorization.h"
#include "vslocalpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <optional>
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
    if (args.value(0) == QLatin1String("session")) {
        std::optional<AdminSession> session =
            VSAuthorization::startSession(QString::fromStdString(user), QString::fromStdString(password));
        std::printf("auth %d\n", session ? 1 : 0);
        if (!session)
            return 0;
        const bool first = session->createDir(args.value(1));
        const bool processAuthorized = auth.isAuthorized();
        session->end();
        const bool second = session->createDir(args.value(2));
        std::printf("result %d %d %d\n", int(first), int(processAuthorized), int(second));
        return 0;
    }
    const bool authorized = auth.authStartWithUser(QString::fromStdString(user), QString::fromStdString(password));
    std::printf("auth %d\n", authorized ? 1 : 0);

    const QString operation = args.value(0);
    QString result;
    if (operation == QLatin1String("copy"))
        result = QString::number(auth.authCopyFile(args.value(1), args.value(2)));
    else if (operation == QLatin1String("move"))
        result = QString::number(auth.authMoveFile(args.value(1), args.value(2)));
    else if (operation == QLatin1String("remove"))
        result = QString::number(auth.authRemoveFile(args.value(1)));
    else if (operation == QLatin1String("mkdir"))
        result = QString::number(auth.authCreateDir(args.value(1)));
    else if (operation == QLatin1String("trash"))
        result = QString::number(auth.authTrashFile(args.value(1)));
    else if (operation == QLatin1String("exec"))
        result = QString::number(auth.authExecTask(args.value(1), args.mid(2)));
    else if (operation == QLatin1String("installjob")) {
        const QString staging = VSLocalPaths::tempFile();
        const QVariantMap job{{QStringLiteral("Label"), QStringLiteral("com.vellastone.MendwickNetClient")},
                              {QStringLiteral("Program"), args.value(1)},
                              {QStringLiteral("WorkingDirectory"), QFileInfo(args.value(1)).path()},
                              {QStringLiteral("RunAtLoad"), true}};
        const bool written = PropertyList::writeFile(staging, job).ok();
        result = QString::number(written && auth.authInstallJobFile(staging, args.value(2)));
        QFile::remove(staging);
    }
    if (!result.isEmpty())
        std::printf("result %s\n", qPrintable(result));
    auth.authEnd();
    return 0;
}
