// A process of its own for the keychain tests, on the item the console keeps for one host:
//   keychain-probe add <password>   prints "stored" or "failed <code>: <why>"
//   keychain-probe find             prints "found <password>", "none" or "failed <code>: <why>"
// It exits 0 either way: the programs run on without a keychain.
#include "keychainstore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const KeychainAttributes item{QStringLiteral("Mendwick Network Admin"), QStringLiteral("Host password"),
                                  QStringLiteral("probe"), QStringLiteral("probe-host")};
    QString answer;
    auto failed = [](const Failure &f) { return QStringLiteral("failed %1: %2").arg(f.code).arg(f.what); };
    if (args.size() == 2 && args[0] == QLatin1String("add")) {
        const Result<void> stored = KeychainStore::addItem(item, args[1]);
        answer = stored.ok() ? QStringLiteral("stored") : failed(stored.failure());
    } else if (args.size() == 1 && args[0] == QLatin1String("find")) {
        const Result<std::optional<QString>> found = KeychainStore::findPassword(item);
        answer = !found.ok() ? failed(found.failure())
                             : found.value() ? QStringLiteral("found ") + *found.value() : QStringLiteral("none");
    } else {
        return 2;
    }
    std::printf("%s\n", answer.toUtf8().constData());
    return 0;
}
