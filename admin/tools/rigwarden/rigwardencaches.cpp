/*
 * Supplies the cache table's rows, turns the ticked ones into a comma-joined list of keys, and
 * keeps the host names a cleaning run still waits for. The number of progress steps is counted
 * from that same list, so the separator has to match in both functions. Wait only shrinks: a
 * failed call, a report or the deadline takes names out.
 */
#include "rigwardencaches.h"

#include <utility>

namespace Rigwarden {

QList<QVariantMap> cacheRows()
{
    static const char *const caches[][2] = {
        {"audio", "Audio cache"},
        {"audiounit", "Audio Unit cache"},
        {"boot", "Boot cache"},
        {"core", "Core cache"},
        {"cups", "Common Unix Printing Service (CUPS) cache"},
        {"font", "Font cache"},
        {"kernel", "Kernel cache"},
        {"lookupd", "Lookupd cache"},
        {"qt", "QuickTime cache"},
        {"launchservices", "LaunchServices cache"},
        {"updatedb", "Locate Database"},
        {"prebinding", "Prebinding"},
        {"spotlight", "Spotlight Index"},
        {"whatis", "Whatis Database"},
    };
    QList<QVariantMap> rows;
    for (const auto &cache : caches) {
        rows.append({{QStringLiteral("key"), QString::fromLatin1(cache[0])},
                     {QStringLiteral("title"), QString::fromLatin1(cache[1])},
                     {QStringLiteral("selected"), 1}});
    }
    return rows;
}

QString cacheList(const QList<QVariantMap> &rows)
{
    QStringList keys;
    for (const QVariantMap &row : rows) {
        if (row.value(QStringLiteral("selected")).toInt() == 1)
            keys << row.value(QStringLiteral("key")).toString();
    }
    return keys.join(u',');
}

int progressMaximum(int workstations, const QString &cacheList)
{
    // Commas plus one gives the number of keys: "boot,qt,whatis" on two workstations makes 2 * 3 =
    // 6. An empty list has its own case because it would otherwise count as one key.
    return cacheList.isEmpty() ? 0 : workstations * int(cacheList.count(u',') + 1);
}

std::optional<QString> Wait::callEnded(const QString &hostName, CallEnd end, const QString &reason)
{
    // A failure for a host that has already left gives no text, so it is not logged as an error
    // after its report.
    if (end == CallEnd::Replied || !m_waiting.contains(hostName))
        return std::nullopt;
    m_waiting.removeAll(hostName);
    const QString why = reason.isEmpty() ? QString::fromLatin1(callEndName(end)) : reason;
    return QStringLiteral("The caches were not cleared: %1").arg(why);
}

bool Wait::reported(const QString &hostName)
{
    return m_waiting.removeAll(hostName) > 0;
}

QStringList Wait::expire()
{
    // The list is emptied as it is handed out, so a second call returns nothing.
    return std::exchange(m_waiting, {});
}

} // namespace Rigwarden
