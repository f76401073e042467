#include "crashstats.h"

#include "folding.h"

#include <optional>

namespace Faultlens {

namespace {

constexpr qint64 kDay = 86400;

std::pair<int, int> isoWeek(const QDate &date)
{
    int year = 0;
    const int week = date.weekNumber(&year);
    return {week, year};
}

std::optional<QDateTime> dateOf(const QVariantMap &record, const QDateTime &now)
{
    const QVariant value = record.value(QStringLiteral("date"));
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime().toTimeZone(now.timeZone());
}

QString average(qsizetype count, qint64 over)
{
    return QString::asprintf("%0.2f", double(float(count) / float(over)));
}

/// Whole calendar months from `start` to `end`.
qint64 wholeMonths(const QDateTime &start, const QDateTime &end)
{
    qint64 months = (end.date().year() - start.date().year()) * 12 + (end.date().month() - start.date().month());
    while (months > 0 && start.addMonths(int(months)) > end)
        --months;
    return months;
}

} // namespace

QStringList periodTitles()
{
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
        return isoWeek(r) == isoWeek(n);
    case Period::LastWeek:
        return isoWeek(r) == isoWeek(n.addDays(-7));
    case Period::ThisMonth:
        return r.year() == n.year() && r.month() == n.month();
    case Period::LastMonth: {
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
    const bool known = index >= 0 && index <= int(Period::LastYear);
    const Period period = periodOfIndex(index);
    QList<QVariantMap> chosen;
    std::optional<QDateTime> earliest;
    std::optional<QDateTime> latest;
    for (const QVariantMap &record : records) {
        const auto date = dateOf(record, now);
        if (period != Period::All && (!date || !inPeriod(*date, period, now)))
            continue;
        chosen.append(record);
        if (date) {
            if (!earliest || *date < *earliest)
                earliest = date;
            if (!latest || *latest < *date)
                latest = date;
        }
    }

    QList<StatisticsRow> rows;
    rows.append({QStringLiteral("Total number of crashes"), qint64(chosen.size())});
    if (workstations > 0)
        rows.append({QStringLiteral("Average crashes per computer"), average(chosen.size(), workstations)});
    if (period == Period::All) {
        const auto within = [&](qint64 seconds) {
            qint64 count = 0;
            for (const QVariantMap &record : chosen) {
                const auto date = dateOf(record, now);
                if (date && date->secsTo(now) <= seconds)
                    ++count;
            }
            return count;
        };
        rows.append({QStringLiteral("Number of crashes in last 24 hours"), within(kDay)});
        rows.append({QStringLiteral("Number of crashes in last 7 days"), within(7 * kDay)});
        rows.append({QStringLiteral("Number of crashes in last 30 days"), within(30 * kDay)});
    }

    if (known) {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end = now;
        const QDateTime monthStart(QDate(now.date().year(), now.date().month(), 1), now.time(), now.timeZone());
        const QDateTime yearStart(QDate(now.date().year(), 1, 1), now.time(), now.timeZone());
        switch (period) {
        case Period::All:
            start = earliest;
            end = latest;
            break;
        case Period::Today:
        case Period::Yesterday:
            start = now;
            break;
        case Period::ThisWeek:
            start = now.addSecs(-qint64(now.date().dayOfWeek()) * kDay);
            break;
        case Period::LastWeek:
            start = now.addSecs(-7 * kDay);
            break;
        case Period::ThisMonth:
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
            const qint64 days = std::max<qint64>(1, start->secsTo(*end) / kDay);
            const qint64 weeks = std::max<qint64>(1, start->secsTo(*end) / (7 * kDay));
            const qint64 months = std::max<qint64>(1, wholeMonths(*start, *end));
            rows.append({QStringLiteral("Average crashes per day"), average(chosen.size(), days)});
            rows.append({QStringLiteral("Average crashes per week"), average(chosen.size(), weeks)});
            rows.append({QStringLiteral("Average crashes per month"), average(chosen.size(), months)});
        }
    }

    const auto highest = [&](const QString &key) -> std::optional<QString> {
        QVariantMap counts;
        for (const QVariantMap &record : chosen) {
            const QVariant value = record.value(key);
            if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
                continue;
            counts.insert(value.toString(), counts.value(value.toString()).toLongLong() + 1);
        }
        return Folding::highestValueFromDict(counts);
    };
    if (const auto cause = highest(QStringLiteral("cause")))
        rows.append({QStringLiteral("Most common cause of crashes"), *cause});
    if (const auto host = highest(QStringLiteral("hostname")))
        rows.append({QStringLiteral("Most unstable machine"), friendlyName ? friendlyName(*host) : *host});
    if (const auto app = highest(QStringLiteral("app")))
        rows.append({QStringLiteral("Most unstable application"), *app});
    return rows;
}

} // namespace Faultlens
