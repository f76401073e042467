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
/// Weeks start on Monday, and week 1 of a year is the week that holds its 1 January. A week is
/// named by its number and the calendar year of the day: the last days of December that share
/// week 1 with the next January count to their own year, so in the first days of January they
/// are neither this week nor last week.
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
