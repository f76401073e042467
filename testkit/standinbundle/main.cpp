// The executable of every stand-in tool bundle (testkit/standinbundle.h): one program that acts
// as whichever of the maker's tools its bundle says it is.
//
// It reads what to do from "<its folder>/../Resources/StandIn/<its file name>.plist", afresh at
// every run, so a test may change the answers between runs:
//   "record":    path of the file each run appends one line to (JSON: arguments, uid, euid, pid)
//   "responses": array of {"arguments": patterns, "delay": seconds, "files": {path: text},
//                "copies": {source path: destination path}, "stdout": text, "stdoutFile": path,
//                "eachArgument": {"from": N, "line": text}, "stderr": text,
//                "notifications": [{"name", "userInfo", "delay"}], "exitStatus": number}
// The first response whose patterns match the arguments is played in that order: wait, write
// the files, copy, print (the text, then the file's contents when it exists), post the notifications (distributed notifications on the session bus
// of the environment), exit. A pattern is a literal argument, "*" (any one argument) or, last, "**"
// (whatever follows, nothing included); a response without patterns matches every run. In
// texts, names, paths and user-info strings, "%{N}" stands for argument N (1 is the first).
// "eachArgument" prints its line once for every argument from N on, "%{arg}" standing for it.
// Without a matching response it exits 0 and says nothing.
#include "distributednotifications.h"
#include "propertylist.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>

#include <sys/file.h>
#include <unistd.h>

namespace {

bool matches(const QStringList &patterns, const QStringList &arguments)
{
    for (qsizetype i = 0; i < patterns.size(); ++i) {
        if (patterns[i] == QLatin1String("**") && i == patterns.size() - 1)
            return true;
        if (i >= arguments.size())
            return false;
        if (patterns[i] != QLatin1String("*") && patterns[i] != arguments[i])
            return false;
    }
    return patterns.size() == arguments.size();
}

QString substituted(QString text, const QStringList &arguments)
{
    for (qsizetype i = arguments.size(); i >= 1; --i)
        text.replace(QStringLiteral("%{%1}").arg(i), arguments[i - 1]);
    return text;
}

QVariant substitutedValue(const QVariant &value, const QStringList &arguments)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return substituted(value.toString(), arguments);
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &item : value.toList())
            list << substitutedValue(item, arguments);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), substitutedValue(it.value(), arguments));
        return map;
    }
    default:
        return value;
    }
}

void record(const QString &path, const QStringList &arguments)
{
    if (path.isEmpty())
        return;
    QJsonObject line{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                     {QStringLiteral("uid"), qint64(::getuid())},
                     {QStringLiteral("euid"), qint64(::geteuid())},
                     {QStringLiteral("pid"), qint64(::getpid())}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Runs at the same time append whole lines.
    ::flock(file.handle(), LOCK_EX);
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    file.flush();
    ::flock(file.handle(), LOCK_UN);
}

void pause(const QVariant &seconds)
{
    const double span = seconds.toDouble();
    if (span > 0)
        QThread::msleep(static_cast<unsigned long>(span * 1000));
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

/// Copies a file, or a folder with everything in it (links left out), to `to`, made anew.
void copyTree(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    if (source.isSymLink())
        return;
    if (source.isDir()) {
        QDir().mkpath(to);
        const QStringList entries = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            copyTree(from + u'/' + entry, to + u'/' + entry);
        return;
    }
    if (!source.isFile())
        return;
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    QFile::copy(from, to);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString executable = self.symLinkTarget().isEmpty() ? app.applicationFilePath() : self.symLinkTarget();
    const QFileInfo exe(executable);
    const QString behaviourPath = QDir::cleanPath(exe.path() + QStringLiteral("/../Resources/StandIn/") + exe.fileName()
                                                  + QStringLiteral(".plist"));

    const auto behaviour = PropertyList::readDictionary(behaviourPath);
    if (!behaviour) {
        print(stderr, QStringLiteral("stand-in tool: no behaviour at %1\n").arg(behaviourPath));
        return 70;
    }
    record(behaviour->value(QStringLiteral("record")).toString(), arguments);

    for (const QVariant &entry : behaviour->value(QStringLiteral("responses")).toList()) {
        const QVariantMap response = entry.toMap();
        if (response.contains(QStringLiteral("arguments"))
            && !matches(response.value(QStringLiteral("arguments")).toStringList(), arguments))
            continue;

        pause(response.value(QStringLiteral("delay")));
        const QVariantMap files = response.value(QStringLiteral("files")).toMap();
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = substituted(it.key(), arguments);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(substituted(it.value().toString(), arguments).toUtf8());
        }
        const QVariantMap copies = response.value(QStringLiteral("copies")).toMap();
        for (auto it = copies.begin(); it != copies.end(); ++it)
            copyTree(substituted(it.key(), arguments), substituted(it.value().toString(), arguments));
        print(stdout, substituted(response.value(QStringLiteral("stdout")).toString(), arguments));
        if (const QString printed = response.value(QStringLiteral("stdoutFile")).toString(); !printed.isEmpty()) {
            QFile file(substituted(printed, arguments));
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray contents = file.readAll();
                std::fwrite(contents.constData(), 1, size_t(contents.size()), stdout);
                std::fflush(stdout);
            }
        }
        const QVariantMap each = response.value(QStringLiteral("eachArgument")).toMap();
        if (!each.isEmpty()) {
            const QString line = each.value(QStringLiteral("line")).toString();
            for (qsizetype i = qMax(1, each.value(QStringLiteral("from")).toInt()); i <= arguments.size(); ++i)
                print(stdout, substituted(QString(line).replace(QStringLiteral("%{arg}"), arguments[i - 1]), arguments));
        }
        print(stderr, substituted(response.value(QStringLiteral("stderr")).toString(), arguments));

        const QVariantList notifications = response.value(QStringLiteral("notifications")).toList();
        for (const QVariant &item : notifications) {
            const QVariantMap notification = item.toMap();
            pause(notification.value(QStringLiteral("delay")));
            const Result<void> posted = DistributedNotifications::post(
                substituted(notification.value(QStringLiteral("name")).toString(), arguments),
                substitutedValue(notification.value(QStringLiteral("userInfo")), arguments).toMap());
            if (!posted)
                print(stderr, QStringLiteral("stand-in tool: %1\n").arg(posted.errorText()));
        }
        if (!notifications.isEmpty()) {
            // A round trip to the bus: everything sent before it has left this process.
            QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                QDBus::Block, 5000);
        }
        return response.value(QStringLiteral("exitStatus")).toInt();
    }
    return 0;
}
