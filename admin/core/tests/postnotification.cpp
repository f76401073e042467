// A stand-in for one of the maker's tools as the agent sees it finish: posts one distributed
// notification on the session bus of its environment and exits 0 once the bus has delivered it
// (to this process too, so it has gone out to every observer), or 1 when it could not. Pairs of
// arguments after the name become the user info's texts.
//   console-post-notification <name> [<key> <text>]...
#include "distributednotifications.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 64;
    const QString name = QString::fromUtf8(argv[1]);
    QVariantMap userInfo;
    for (int i = 2; i + 1 < argc; i += 2)
        userInfo.insert(QString::fromUtf8(argv[i]), QString::fromUtf8(argv[i + 1]));
    const auto observed = DistributedNotifications::observe(name, &app, [](const QString &, const QVariantMap &) {
        QCoreApplication::exit(0);
    });
    const auto posted = observed.ok() ? DistributedNotifications::post(name, userInfo) : Result<void>(observed.failure());
    if (!posted.ok()) {
        std::fprintf(stderr, "console-post-notification: %s\n", qPrintable(posted.errorText()));
        return 1;
    }
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    return app.exec();
}
