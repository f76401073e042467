/*
 * Keeps crash records per workstation in a cache dictionary and prepares log texts for display. A
 * refresh runs readCache(), then refreshStart() for the records already known and the dates to ask
 * from, then mergeLogs() for each answer, and writeCache() stores the result. The cache is passed
 * in and returned by value, so a caller must keep the returned one. Removing a log takes two
 * steps, removeFromCache() for the cache and listWithout() for the list.
 */
#include "crashlogs.h"

#include "plistvalues.h"
#include "propertylist.h"

#include <QSet>

namespace Faultlens {

namespace {

const QString kVersion = QStringLiteral("version");
const QString kLogs = QStringLiteral("logs");
const QString kDate = QStringLiteral("date");
const QString kHostname = QStringLiteral("hostname");
const QString kFilename = QStringLiteral("filename");

QVariantMap hostEntry(const QVariantMap &cache, const QString &host)
{
    // The type is checked before converting, here and in the two helpers below, so a malformed
    // entry reads as empty instead of being converted.
    const QVariant entry = cache.value(host);
    return entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap();
}

QVariantList logsOf(const QVariantMap &entry)
{
    const QVariant logs = entry.value(kLogs);
    return logs.typeId() == QMetaType::QVariantList ? logs.toList() : QVariantList();
}

QDateTime dateOf(const QVariant &value)
{
    // A date stored as text is not parsed; it counts as no date, and the host is then asked for
    // all its logs.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

} // namespace

QString cacheFilePath(const QString &cacheFolder)
{
    return cacheFolder + QStringLiteral("/Faultlens/com.vellastone.Faultlens.cache.plist");
}

QVariantMap readCache(const QString &path)
{
    // Any failed read gives an empty cache, which refreshStart() treats as one without a version.
    return PropertyList::readDictionary(path).valueOr({});
}

bool writeCache(const QString &path, const QVariantMap &cache)
{
    return PropertyList::writeFile(path, cache).ok();
}

RefreshStart refreshStart(const QVariantMap &cache, const QString &version, const QStringList &hosts)
{
    RefreshStart start;
    const QVariant stored = cache.value(kVersion);
    // A version that is missing, no string or different empties the cache here, which also leaves
    // `list` and `since` empty: the next answers then rebuild everything.
    start.cache = stored.typeId() == QMetaType::QString && stored.toString() == version ? cache : QVariantMap();
    for (const QString &host : hosts) {
        const QVariantMap entry = hostEntry(start.cache, host);
        for (const QVariant &record : logsOf(entry)) {
            if (record.typeId() == QMetaType::QVariantMap)
                start.list.append(record.toMap());
        }
        // A host without a valid date gets no entry in `since`, even when it has cached records.
        if (const QDateTime since = dateOf(entry.value(kDate)); since.isValid())
            start.since.insert(host, since);
    }
    return start;
}

QVariantMap mergeLogs(QVariantMap cache, const QVariant &records, const QString &host, const QString &version,
                      QList<QVariantMap> &list, const QDateTime &now)
{
    QVariantList accepted;
    if (records.typeId() == QMetaType::QVariantList && !host.isEmpty()) {
        for (const QVariant &value : records.toList()) {
            if (value.typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap record = value.toMap();
            // Filed under the connection it came in on: a workstation cannot list its records
            // as another's (whose removal would then go to that other workstation).
            record.insert(kHostname, host);
            accepted << record;
        }
    }
    // Without an accepted record the host's date stays as it was, so the next refresh asks from
    // the same point again.
    if (!accepted.isEmpty()) {
        QVariantMap entry = hostEntry(cache, host);
        QVariantList logs = logsOf(entry);
        // Every record as it came, in its order: one reported twice is listed twice.
        for (const QVariant &record : std::as_const(accepted)) {
            logs << record;
            list.append(record.toMap());
        }
        entry.insert(kLogs, logs);
        entry.insert(kDate, now);
        cache.insert(host, entry);
    }
    if (!version.isEmpty())
        cache.insert(kVersion, version);
    return cache;
}

QVariantMap removeFromCache(QVariantMap cache, const QString &host, const QString &filename)
{
    QVariantMap entry = hostEntry(cache, host);
    QVariantList kept;
    for (const QVariant &record : logsOf(entry)) {
        if (record.typeId() != QMetaType::QVariantMap || record.toMap().value(kFilename).toString() != filename)
            kept << record;
    }
    // The entry's date is kept, so the removed log is not asked for again on account of the
    // removal. A host not in the cache gains an entry with an empty log list.
    entry.insert(kLogs, kept);
    cache.insert(host, entry);
    return cache;
}

QList<QVariantMap> listWithout(const QList<QVariantMap> &list, const QVariantMap &record)
{
    QList<QVariantMap> kept;
    for (const QVariantMap &entry : list) {
        // Whole records are compared, not just file names, so the same path on another workstation
        // stays in the list. Equal duplicates all go.
        if (!plistValuesEqual(entry, record))
            kept.append(entry);
    }
    return kept;
}

QString submittedComment(const QString &comment)
{
    return comment.size() > 2048 ? comment.left(2047) : comment;
}

QString crashedThreadText(const QString &log)
{
    QString shown;
    bool inThread = false;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (!inThread) {
            // The heading line itself is not part of the result.
            inThread = line.startsWith(QLatin1String("Thread ")) && line.contains(QLatin1String("Crashed"));
            continue;
        }
        if (line.startsWith(QLatin1String("Thread ")))
            break;
        shown += line + QLatin1Char('\n');
    }
    return shown;
}

QString limitedLogText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // The search runs backwards from the last character within the limit. With 12 characters, a
    // limit of 10 and a line end at position 7, the cut is 7 and 5 characters are reported as left
    // out.
    qsizetype cut = text.lastIndexOf(QLatin1Char('\n'), limit - 1);
    // Without a line end to cut at, or with one only at the very start, the text is cut hard at
    // the limit instead of being shown empty.
    if (cut <= 0)
        cut = limit;
    const qsizetype left = text.size() - cut;
    // arg() applies to the notice alone, before the texts are joined, so a "%1" inside the log is
    // left as it is. The notice comes on top of the limit.
    return text.left(cut) + QStringLiteral("\n\n[The log is too long to show whole: the last %1 characters are left out.]\n").arg(left);
}

QString unknownCauseHtml()
{
    return QStringLiteral("<h2>Unknown</h2>Faultlens was unable to determine the cause of the crash. Ctrl-click the log and click Send "
                          "Log to Vellastone and we'll update the software to support this type of crash in the future.")
        + QStringLiteral("<h3>General troubleshooting tips</h3><ul><li>Trash preferences.</li><li>Use Final Cut Pro's Render Manager "
                         "to trash render files.</li><li>Make sure you are running the latest versions of Final Cut Studio, OS X and "
                         "QuickTime.</li>")
        + QStringLiteral("<li>Repair disk permissions.</li><li>Remove and reinstall Final Cut Studio.</li></ul>");
}

QString suggestionBody(const QVariant &analysis)
{
    const QString text = textOfValue(analysis);
    // A value that is no string gets the notice as well, even if textOfValue() can make text of
    // it.
    if (analysis.typeId() != QMetaType::QString || text.trimmed().isEmpty())
        return QStringLiteral("<p>The workstation gave no analysis of this log.</p>");
    return text;
}

} // namespace Faultlens
