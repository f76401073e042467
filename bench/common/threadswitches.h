#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <map>

namespace BenchThreads {

/// A number from a "Name:  value" line of a /proc status file; -1 when missing.
inline qint64 statusField(const QString &path, const QByteArray &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(QByteArray(name + ':')))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

/// Each thread of this process (by its id) and how often it has been switched to so far,
/// voluntarily and not: its wake-ups.
inline std::map<qint64, qint64> threadSwitches()
{
    std::map<qint64, qint64> switches;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = tasks.filePath(task) + QStringLiteral("/status");
        const qint64 voluntary = statusField(status, "voluntary_ctxt_switches");
        const qint64 forced = statusField(status, "nonvoluntary_ctxt_switches");
        if (voluntary >= 0 && forced >= 0)
            switches[task.toLongLong()] = voluntary + forced;
    }
    return switches;
}

} // namespace BenchThreads
