// A process of its own for the DNS-SD tests:
//   bonjour-probe publish <name> <port> [--interface <name>] [<key>=<value>...]
//       publishes "_mendwick._tcp." with those TXT entries and prints "published <name>" (or
//       "conflict <name>", "failed <code>: <why>"); a line "quit" or the end of standard input
//       withdraws it and exits 0
//   bonjour-probe browse
//       searches for "_mendwick._tcp." and prints "found <name>" per service, or
//       "failed <code>: <why>" and exits 0
#include "vsnetservice.h"
#include "vsnetservicebrowser.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {
void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

QString failed(const Failure &why)
{
    return QStringLiteral("failed %1: %2").arg(why.code).arg(why.what);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString type = QStringLiteral("_mendwick._tcp.");

    // Standard input: "quit" or its end ends the probe in order.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, int(n)).contains("quit"))
            app.exit(0);
    });

    if (args.value(0) == QLatin1String("publish") && args.size() >= 3) {
        VSNetService service(QString(), type, args[1], args[2].toInt());
        QVariantMap txt;
        for (int i = 3; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--interface") && i + 1 < args.size())
                service.setInterfaceName(args[++i]);
            else
                txt.insert(args[i].section(u'=', 0, 0), args[i].section(u'=', 1));
        }
        service.setTXTRecordData(VSNetService::dataFromTXTRecordDictionary(txt));
        QObject::connect(&service, &VSNetService::didPublish, [&] { say(QStringLiteral("published ") + service.name()); });
        QObject::connect(&service, &VSNetService::nameConflict, [](const QString &taken) { say(QStringLiteral("conflict ") + taken); });
        QObject::connect(&service, &VSNetService::didNotPublish, [&](const Failure &why) {
            say(failed(why));
            app.exit(0);
        });
        service.publish();
        return app.exec();
    }
    if (args.value(0) == QLatin1String("browse")) {
        VSNetServiceBrowser browser;
        QObject::connect(&browser, &VSNetServiceBrowser::didFindService,
                         [](const DiscoveredService &found) { say(QStringLiteral("found ") + found.name); });
        QObject::connect(&browser, &VSNetServiceBrowser::didNotSearch, [&](const Failure &why) {
            say(failed(why));
            app.exit(0);
        });
        browser.searchForServicesOfType(type);
        return app.exec();
    }
    return 2;
}
