/*
 * Turns crash records into the rows of the statistics table for a chosen period. crashStatistics()
 * maps the index to a Period, picks the records with inPeriod(), then builds the rows in a fixed
 * order: totals, recent counts, averages over the period's length, and the most frequent cause,
 * machine and application. Rows that cannot be worked out are left out, so their positions vary.
 * The current time is an argument, and its time zone decides where a day begins.
 */
#include "crashstats.h"

#include "folding.h"

#include <QHash>

#include <optional>

namespace Faultlens {

namespace {

constexpr qint64 kDay = 86400;

/// The week of the year: weeks begin on Monday, and week 1 is the week that holds 1 January, so
/// the last days of December that share their week with the next 1 January are in week 1 as well.
int weekOfYear(const QDate &date)
{
    // dayOfWeek() is 1 for Monday and 7 for Sunday, so this steps back to the Monday of the date's
    // week.
    const QDate monday = date.addDays(1 - date.dayOfWeek());
    if (monday.addDays(6) >= QDate(date.year() + 1, 1, 1))
        return 1;
    const QDate january(date.year(), 1, 1);
    const QDate firstMonday = january.addDays(1 - january.dayOfWeek());
    // If 1 January is a Wednesday, the first Monday is 30 December. For 8 January the Monday is
    // the 6th, 7 days on, which gives week 2.
    return int(firstMonday.daysTo(monday) / 7) + 1;
}

/// The week of the year beside the calendar year (not the week's own year).
std::pair<int, int> weekAndYear(const QDate &date)
{
    // 31 December and 1 January of one shared week give different pairs, as their years differ.
    return {weekOfYear(date), date.year()};
}

QString average(qsizetype count, qint64 over)
{
    // `over` must not be 0; the callers pass a positive workstation count or a length raised to at
    // least 1. 7 over 2 gives "3.50".
    return QString::asprintf("%0.2f", double(float(count) / float(over)));
}

/// Whole calendar months from `start` to `end`.
qint64 wholeMonths(const QDateTime &start, const QDateTime &end)
{
    // The difference of the month numbers counts a begun month as whole; the loop takes it back.
    // From 15 January to 10 March it is 2, but 15 March lies after the end, so 1 remains.
    qint64 months = (end.date().year() - start.date().year()) * 12 + (end.date().month() - start.date().month());
    while (months > 0 && start.addMonths(int(months)) > end)
        --months;
    return months;
}

} // namespace

QStringList periodTitles()
{
    // The order must follow Period, since periodOfIndex() casts an index straight to it.
    return {QStringLiteral("All"),        QStringLiteral("Today"),     QStringLiteral("Yesterday"),
            QStringLiteral("This Week"),  QStringLiteral("Last Week"), QStringLiteral("This Month"),
            QStringLiteral("Last Month"), QStringLiteral("This Year"), QStringLiteral("Last Year")};
}

Period periodOfIndex(int index)
{
    return index >= 0 && index <= int(Period::LastYear) ? Period(index) : Period::All;
}

bool inPeriod(const QDateTime &date, Period period, const QDateTime &now)
{
    // Both days are read in the time zone of `now`; a record made near midnight elsewhere may fall
    // on another day here.
    const QDate r = date.toTimeZone(now.timeZone()).date();
    const QDate n = now.date();
    switch (period) {
    case Period::All:
        return true;
    case Period::Today:
        return r == n;
    case Period::Yesterday:
        return r == n.addDays(-1);
    case Period::ThisWeek:
        return weekAndYear(r) == weekAndYear(n);
    case Period::LastWeek:
        // In week 1 the week before lies in the year before; otherwise it is the week before
        // in this calendar year (the December days of week 1 count to neither).
        if (weekOfYear(n) == 1)
            return weekAndYear(r) == weekAndYear(n.addDays(-7));
        return weekOfYear(r) + 1 == weekOfYear(n) && r.year() == n.year();
    case Period::ThisMonth:
        return r.year() == n.year() && r.month() == n.month();
    case Period::LastMonth: {
        // addMonths() shortens the day where needed, so 31 March gives the last day of February
        // and not a day in March. January leads to December of the year before.
        const QDate before = n.addMonths(-1);
        return r.year() == before.year() && r.month() == before.month();
    }
    case Period::ThisYear:
        return r.year() == n.year();
    case Period::LastYear:
        return r.year() + 1 == n.year();
    }
    return false;
}

QList<StatisticsRow> crashStatistics(const QList<QVariantMap> &records, int index, const QDateTime &now, int workstations,
                                     const std::function<QString(const QString &)> &friendlyName)
{
    // An index out of range is counted like All, but `known` keeps the averages per day, week and
    // month out of its result.
    const bool known = index >= 0 && index <= int(Period::LastYear);
    const Period period = periodOfIndex(index);
    // Pointers into `records`, which must stay unchanged while they are used. `dates` runs
    // parallel to this list.
    QList<const QVariantMap *> chosen;
    QList<QDateTime> dates;   // of the chosen records; invalid for none
    chosen.reserve(records.size());
    dates.reserve(records.size());
    std::optional<QDateTime> earliest;
    std::optional<QDateTime> latest;
    for (const QVariantMap &record : records) {
        const QVariant value = record.value(QStringLiteral("date"));
        const QDateTime date = value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
        // Records without a valid date count under All, but cannot belong to any narrower period.
        if (period != Period::All && (!date.isValid() || !inPeriod(date, period, now)))
            continue;
        chosen.append(&record);
        dates.append(date);
        if (date.isValid()) {
            if (!earliest || date < *earliest)
                earliest = date;
            if (!latest || *latest < date)
                latest = date;
        }
    }

    QList<StatisticsRow> rows;
    rows.append({QStringLiteral("Total number of crashes"), qint64(chosen.size())});
    // Without workstations the row is dropped, which also avoids a division by 0.
    if (workstations > 0)
        rows.append({QStringLiteral("Average crashes per computer"), average(chosen.size(), workstations)});
    if (period == Period::All) {
        qint64 day = 0, week = 0, month = 0;
        const qint64 nowSeconds = now.toSecsSinceEpoch();
        for (const QDateTime &date : std::as_const(dates)) {
            if (!date.isValid())
                continue;
            // These are spans back from this moment, not calendar days. A crash 3 days old counts
            // for the 7 and the 30 days; one dated after `now` gives a negative span and counts in
            // all three.
            const qint64 ago = nowSeconds - date.toSecsSinceEpoch();
            day += ago <= kDay ? 1 : 0;
            week += ago <= 7 * kDay ? 1 : 0;
            month += ago <= 30 * kDay ? 1 : 0;
        }
        rows.append({QStringLiteral("Number of crashes in last 24 hours"), day});
        rows.append({QStringLiteral("Number of crashes in last 7 days"), week});
        rows.append({QStringLiteral("Number of crashes in last 30 days"), month});
    }

    if (known) {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end = now;
        // The first of the month at the current time of day; both ends of last month then share
        // one time.
        const QDateTime monthStart(QDate(now.date().year(), now.date().month(), 1), now.time(), now.timeZone());
        const QDateTime yearStart(QDate(now.date().year(), 1, 1), now.time(), now.timeZone());
        switch (period) {
        case Period::All:
            // Without a dated record both ends stay empty and the averages are left out.
            start = earliest;
            end = latest;
            break;
        case Period::Today:
        case Period::Yesterday:
            // Start and end coincide, so each length becomes 1 below and the averages equal the
            // total.
            start = now;
            break;
        case Period::ThisWeek:
            // On a Wednesday this goes back 3 days, so today counts as a full day of the week.
            start = now.addSecs(-qint64(now.date().dayOfWeek()) * kDay);
            break;
        case Period::LastWeek:
            start = now.addSecs(-7 * kDay);
            break;
        case Period::ThisMonth:
            // On the 10th this goes back 10 days, counting today in the same way.
            start = now.addSecs(-qint64(now.date().day()) * kDay);
            break;
        case Period::LastMonth:
            start = monthStart.addMonths(-1);
            end = monthStart;
            break;
        case Period::ThisYear:
            start = yearStart;
            break;
        case Period::LastYear:
            start = yearStart.addYears(-1);
            end = yearStart;
            break;
        }
        if (start && end) {
            // At least 1, so that short periods do not divide by 0. A 30-day last month gives 30
            // days, 4 weeks and 1 month.
            const qint64 days = std::max<qint64>(1, start->secsTo(*end) / kDay);
            const qint64 weeks = std::max<qint64>(1, start->secsTo(*end) / (7 * kDay));
            const qint64 months = std::max<qint64>(1, wholeMonths(*start, *end));
            rows.append({QStringLiteral("Average crashes per day"), average(chosen.size(), days)});
            rows.append({QStringLiteral("Average crashes per week"), average(chosen.size(), weeks)});
            rows.append({QStringLiteral("Average crashes per month"), average(chosen.size(), months)});
        }
    }

    const auto highest = [&](const QString &key) -> std::optional<QString> {
        QHash<QString, qint64> counts;
        for (const QVariantMap *record : std::as_const(chosen)) {
            const QVariant value = record->value(key);
            // Records without a text under the key take no part, so a missing cause cannot become
            // the most common one.
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                ++counts[value.toString()];
        }
        // The map hands the counts on sorted by key, so the changing order of the hash does not
        // reach the choice.
        QVariantMap asMap;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            asMap.insert(it.key(), it.value());
        return Folding::highestValueFromDict(asMap);
    };
    if (const auto cause = highest(QStringLiteral("cause")))
        rows.append({QStringLiteral("Most common cause of crashes"), *cause});
    // Counted by the raw host name; the friendly name is applied to the winner alone, so two
    // machines shown alike are not added together.
    if (const auto host = highest(QStringLiteral("hostname")))
        rows.append({QStringLiteral("Most unstable machine"), friendlyName ? friendlyName(*host) : *host});
    if (const auto app = highest(QStringLiteral("app")))
        rows.append({QStringLiteral("Most unstable application"), *app});
    return rows;
}

} // namespace Faultlens
