// The crash-log statistics for each period, against fixed dates around a turn of the year (weeks
// from Monday, week 1 holding 1 January: 2026-01-01 is a Thursday, so week 1 runs from Monday
// 2025-12-29, whose December days count to 2025).
#include "crashstats.h"

#include <gtest/gtest.h>

namespace {

using namespace Faultlens;

// UTC keeps the day, week and year boundaries in these tests the same on every machine.
QDateTime at(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
}

// The defaults describe one typical crash, so a record spells out only what sets it apart from the
// others.
QVariantMap crash(const QDateTime &date, const QString &host = QStringLiteral("a.local."), const QString &cause = QStringLiteral("Render"),
                  const QString &app = QStringLiteral("Motion"))
{
    return {{"date", date}, {"hostname", host}, {"cause", cause}, {"app", app}, {"filename", QString("/x/" + app + "_1.crash")}};
}

// For looking rows up by title. The order of the rows is lost here; the test of the empty list
// compares the rows themselves to check it.
QVariantMap asMap(const QList<StatisticsRow> &rows)
{
    QVariantMap map;
    for (const auto &[title, value] : rows)
        map.insert(title, value);
    return map;
}

// Passed to crashStatistics to turn a host name into the name in its rows: "b.local." becomes "b".
QString friendly(const QString &host)
{
    return QString(host).remove(QStringLiteral(".local."));
}

const QDateTime kNow = at(2026, 1, 2, 10);   // a Friday in week 1 of 2026

const QList<QVariantMap> kRecords{
    crash(at(2026, 1, 2, 8)),                                     // today
    crash(at(2026, 1, 1, 23)),                                    // yesterday
    crash(at(2025, 12, 30), "b.local.", "Bad plug-in", "Color"),  // week 1 of 2025: last month, last year
    crash(at(2025, 12, 24), "b.local.", "Bad plug-in", "Color"),  // last week, last month, last year
    crash(at(2025, 11, 15), "b.local.", "Bad plug-in"),           // last year
    crash(at(2024, 6, 1)),                                        // long ago
    crash(at(2026, 1, 3)),                                        // tomorrow: this week, month and year
    {{"cause", "Undated"}},                                       // only in "all"
};

// The index chooses the period: 0 takes every record, 1 to 8 run from today to last year, and 9
// lies past the end.
TEST(CrashStatistics, EachPeriodCountsItsRecords)
{
    struct Case
    {
        int index;
        qint64 total;
        QVariantMap expected;   // further rows that must have these values
        QStringList absent;
    };
    const QStringList spanRows{"Average crashes per day", "Average crashes per week", "Average crashes per month"};
    // For index 0 the recent counts have no upper bound, so tomorrow's crash is included: three
    // within 24 hours, a fourth on 30 December and a fifth on 24 December. The undated record
    // counts only in the total, and 8 crashes on 2 computers give 4.00. For index 3, three crashes
    // over the five days from Monday 29 December to Friday give 0.60 a day, while the span, being
    // shorter than a week, is raised to one week and gives 3.00.
    const QList<Case> cases{
        {0, 8,
         {{"Number of crashes in last 24 hours", 3}, {"Number of crashes in last 7 days", 4}, {"Number of crashes in last 30 days", 5},
          {"Average crashes per computer", "4.00"}},
         {}},
        // A day's span is raised to one day, one week and one month: every average is the count.
        {1, 1, {{"Average crashes per day", "1.00"}, {"Average crashes per week", "1.00"}, {"Average crashes per month", "1.00"}},
         {"Number of crashes in last 24 hours"}},
        {2, 1, {{"Average crashes per month", "1.00"}}, {}},
        {3, 3, {{"Average crashes per day", "0.60"}, {"Average crashes per week", "3.00"}}, {}},
        {4, 1, {}, {}},
        {5, 3, {}, {}},
        {6, 2, {{"Average crashes per month", "2.00"}}, {}},   // December of the year before
        {7, 3, {}, {}},
        {8, 3, {{"Most common cause of crashes", "Bad plug-in"}, {"Most unstable machine", "b"}}, {}},
        {9, 8, {}, spanRows},   // beyond the last period: every record, no averages over a span
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // The 2 is the number of computers that the average per computer divides by; it is not
        // worked out from the records.
        const QVariantMap stats = asMap(crashStatistics(kRecords, c.index, kNow, 2, friendly));
        EXPECT_EQ(stats.value("Total number of crashes").toLongLong(), c.total);
        // Compared as text, so that whole counts such as 3 and formatted averages such as "0.60"
        // can share one table.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(stats.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
        for (const QString &title : c.absent)
            EXPECT_FALSE(stats.contains(title)) << title.toStdString();
    }
}

TEST(CrashStatistics, PeriodsAtTheTurnOfAMonthAndAYear)
{
    struct Case
    {
        const char *what;
        QDateTime date;
        Period period;
        QDateTime now;
        bool in;
    };
    // A week matches by its number together with the calendar year of the date. Monday 29 December
    // 2025 is in week 1 but in the year 2025, so on 2 January 2026 it belongs neither to this week
    // nor to last week. 1 January 2027 is a Friday, which ISO numbering would put in week 53 of
    // 2026; here it opens week 1, and 23 December falls in the week before.
    const QList<Case> cases{
        {"yesterday on the first of a month", at(2026, 2, 28), Period::Yesterday, at(2026, 3, 1), true},
        {"the day before yesterday is not", at(2026, 2, 27), Period::Yesterday, at(2026, 3, 1), false},
        {"last week in week 1 is the year before's last", at(2025, 12, 22), Period::LastWeek, at(2026, 1, 2), true},
        {"last week's Sunday", at(2025, 12, 28, 23), Period::LastWeek, at(2026, 1, 2), true},
        {"this week's Monday in December counts to its own year", at(2025, 12, 29, 0), Period::ThisWeek, at(2026, 1, 2), false},
        {"nor is it last week", at(2025, 12, 29, 0), Period::LastWeek, at(2026, 1, 2), false},
        {"this week's first of January", at(2026, 1, 1, 0), Period::ThisWeek, at(2026, 1, 2), true},
        {"a week number of another year", at(2025, 1, 3), Period::ThisWeek, at(2026, 1, 2), false},
        {"1 January on a Friday is week 1", at(2027, 1, 1), Period::ThisWeek, at(2027, 1, 2), true},
        {"and the week before is the last of the year before", at(2026, 12, 23), Period::LastWeek, at(2027, 1, 2), true},
        {"this week from its Monday", at(2026, 3, 9, 0), Period::ThisWeek, at(2026, 3, 11), true},
        {"the Sunday before is last week", at(2026, 3, 8, 23), Period::LastWeek, at(2026, 3, 11), true},
        {"two weeks ago is not", at(2026, 3, 1, 23), Period::LastWeek, at(2026, 3, 11), false},
        {"last month in January", at(2025, 12, 31), Period::LastMonth, at(2026, 1, 15), true},
        {"the same month a year before", at(2025, 1, 31), Period::LastMonth, at(2026, 1, 15), false},
        {"last year in December", at(2025, 1, 1, 0), Period::LastYear, at(2026, 12, 31), true},
        {"two years ago", at(2024, 12, 31), Period::LastYear, at(2026, 12, 31), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The current time is an argument, which is what lets each case set its own turn of the
        // month or year.
        EXPECT_EQ(inPeriod(c.date, c.period, c.now), c.in);
    }
}

TEST(CrashStatistics, AnEmptyListAndTheMostFrequentValues)
{
    const auto empty = crashStatistics({}, 0, kNow, 2, friendly);
    // With no records the counts and the average stay as zeros, but the rows naming a most common
    // cause, machine or application are left out.
    const QList<StatisticsRow> expected{{"Total number of crashes", qint64(0)},
                                        {"Average crashes per computer", "0.00"},
                                        {"Number of crashes in last 24 hours", qint64(0)},
                                        {"Number of crashes in last 7 days", qint64(0)},
                                        {"Number of crashes in last 30 days", qint64(0)}};
    EXPECT_EQ(empty, expected);
    // With no computers there is nothing to divide by, so the average is omitted and not given as
    // zero.
    EXPECT_EQ(asMap(crashStatistics({}, 0, kNow, 0, friendly)).contains("Average crashes per computer"), false);

    const QVariantMap all = asMap(crashStatistics(kRecords, 0, kNow, 2, friendly));
    // The four crashes left at the default cause outnumber the three with "Bad plug-in". The same
    // four put machine a ahead of b, and Motion leads Color by five to two, since one of b's
    // crashes was in Motion.
    EXPECT_EQ(all.value("Most common cause of crashes"), "Render");   // 4 against 3
    EXPECT_EQ(all.value("Most unstable machine"), "a");
    EXPECT_EQ(all.value("Most unstable application"), "Motion");
    // The titles run from index 0 through LastYear, one for each value, so the list of titles and
    // the enumeration have to change together.
    EXPECT_EQ(periodTitles().size(), int(Period::LastYear) + 1);
}

} // namespace
