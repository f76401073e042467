#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <utility>

/// The crash-log panel's statistics over the listed records, for a period. Plain functions of
/// their arguments: any thread.
///
/// Weeks are those of ISO 8601: they start on Monday, and week 1 is the week that holds the
/// year's first Thursday, so the last days of December may lie in week 1 of the next year and
/// the first days of January in the last week of the year before. A week is named by its week
/// number and that week's own year.
namespace Faultlens {

enum class Period { All, Today, Yesterday, ThisWeek, LastWeek, ThisMonth, LastMonth, ThisYear, LastYear };

/// The titles of the period pop-up, in the order of Period.
QStringList periodTitles();

/// The period of a pop-up index; above the last: every record.
Period periodOfIndex(int index);

/// Whether a record's date lies in the period, as seen at `now` (both in now's time zone).
bool inPeriod(const QDateTime &date, Period period, const QDateTime &now);

/// One statistics row: its title and value (a number or a text).
using StatisticsRow = std::pair<QString, QVariant>;

/// The statistics of the records in the period, in a fixed order: total; average per computer
/// (when `workstations` is above 0); for every record also the counts of the last 24 hours, 7
/// days and 30 days; the averages per day, week and month over the period's span (spans below
/// one raised to one); the most common cause, the least stable workstation (through
/// `friendlyName`) and application, each left out when no record has one. `index` above the
/// last period: every record, and no averages over a span.
QList<StatisticsRow> crashStatistics(const QList<QVariantMap> &records, int index, const QDateTime &now, int workstations,
                                     const std::function<QString(const QString &)> &friendlyName);

} // namespace Faultlens
