#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

/// The crash-log panel's logic without widgets: the console's cache of every workstation's
/// crash records, the list the panel shows, and the texts of its viewer. Plain functions of
/// their arguments (the file functions touch only the given file): any thread.
///
/// A crash record is the dictionary an agent reports for one log: "hostname", "filename" (the
/// log's path on its workstation), "date", "cause" and "app". The cache is a dictionary:
/// "version" (the console's build that wrote it) and, per host name, {"logs": the records in
/// the order merged, "date": the console's clock at the last merge that brought records}.
namespace Faultlens {

/// The cache file in the console's cache folder.
QString cacheFilePath(const QString &cacheFolder);

/// The cache as stored; an empty dictionary when the file is missing or unreadable.
QVariantMap readCache(const QString &path);
/// Writes the cache whole, beside the old file and renamed over it. False when it failed.
bool writeCache(const QString &path, const QVariantMap &cache);

/// What a refresh starts from: the cache (emptied when another build wrote it), the cached
/// records of the selected workstations in selection order, and for each of them the date to
/// ask from (none: every log).
struct RefreshStart
{
    QVariantMap cache;
    QList<QVariantMap> list;
    QHash<QString, QDateTime> since;
};
RefreshStart refreshStart(const QVariantMap &cache, const QString &version, const QStringList &hosts);

/// Merges one workstation's new records, reported over the connection of `host`: each record
/// is filed under `host` whatever host name it carries, and appended in the order given to the
/// list and to the host's cached logs; records are not compared with those already there, so
/// one reported twice is listed twice. The host's date becomes `now` (the console's clock at a
/// merge that brought records), from which the next refresh asks. Values that are no
/// dictionary are passed over; with nothing to merge the cache only takes the version. `list`
/// is extended in place.
QVariantMap mergeLogs(QVariantMap cache, const QVariant &records, const QString &host, const QString &version,
                      QList<QVariantMap> &list, const QDateTime &now);

/// The cache without the log `filename` of `host`.
QVariantMap removeFromCache(QVariantMap cache, const QString &host, const QString &filename);
/// The list without every record equal to `record`.
QList<QVariantMap> listWithout(const QList<QVariantMap> &list, const QVariantMap &record);

/// The comment a submission sends: up to 2048 characters whole, a longer one cut to 2047.
QString submittedComment(const QString &comment);

/// The lines of the thread that crashed: after the first line that begins with "Thread " and
/// contains "Crashed", up to the next line that begins with "Thread "; empty without one.
QString crashedThreadText(const QString &log);

/// The log as the viewer shows it: at most `limit` characters, cut at a line end, followed by a
/// line that says how much was left out.
QString limitedLogText(const QString &text, qsizetype limit);

/// The analysis shown for a record whose cause is "Unknown", without asking its workstation.
QString unknownCauseHtml();
/// The analysis text as the suggestion view's page body: the workstation's text, or a line
/// saying there is none.
QString suggestionBody(const QVariant &analysis);

} // namespace Faultlens
