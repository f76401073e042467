// A process of its own for the notification tests:
//   notify-probe post <name> [<key>=<value>...]   posts; prints "posted" or "failed: <why>"
//   notify-probe observe <name> <seconds>         prints "observing" once the observer is in
//                                                 force, then "received <name> <user info>"
//                                                 (old-style text on one line) at the first
//                                                 arrival; exits 3 when none comes in time
// Both print "failed: <why>" and go on to exit 0 when notifications are unavailable, as the
// programs do.
#include "distributednotifications.h"
#include "propertylist.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString &mode = args[0];
    const QString &name = args[1];
    auto say = [](const QString &text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };

    if (mode == QLatin1String("post")) {
        QVariantMap info;
        for (const QString &pair : args.mid(2))
            info.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const Result<void> posted = DistributedNotifications::post(name, info);
        say(posted.ok() ? QStringLiteral("posted") : QStringLiteral("failed: ") + posted.errorText());
        return 0;
    }
    if (mode == QLatin1String("observe") && args.size() == 3) {
        const Result<DistributedNotifications::ObserverId> observer = DistributedNotifications::observe(
            name, nullptr, [&](const QString &arrived, const QVariantMap &info) {
                say(QStringLiteral("received ") + arrived + QLatin1Char(' ') + PropertyList::toOldStyleText(info).simplified());
                app.exit(0);
            });
        if (!observer.ok()) {
            say(QStringLiteral("failed: ") + observer.errorText());
            return 0;
        }
        say(QStringLiteral("observing"));
        QTimer::singleShot(args[2].toInt() * 1000, &app, [&] { app.exit(3); });
        return app.exec();
    }
    return 2;
}
