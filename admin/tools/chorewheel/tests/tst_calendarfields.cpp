// The New Task sheet's calendar fields as the administrator types.
#include "calendarfields.h"

#include <gtest/gtest.h>

namespace {

using CalendarFields::Texts;

struct CalendarCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    Texts typed;                     // minute, hour, day, weekday, month
    // The field the administrator is typing in; its text must come back unchanged in `shown`, even
    // when it is out of range.
    CalendarFields::Field edited;
    Texts shown;                     // what the fields show afterwards
    Texts summary;                   // what the summary gets; "-" for a field not set
};

class CalendarEdits : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(CalendarEdits, FieldsStayInRangeWhileTheEditedOneKeepsItsText)
{
    const auto &c = GetParam();
    const auto edit = CalendarFields::edit(c.typed, c.edited);
    EXPECT_EQ(edit.fields, c.shown);
    for (int field = 0; field < CalendarFields::FieldCount; ++field) {
        const QString expected = c.summary[field];
        // Texts cannot hold "not set", so the dash stands for it. Such a field must have no
        // summary value at all; an empty text would fail.
        if (expected == QStringLiteral("-"))
            EXPECT_FALSE(edit.summary[field].has_value()) << field;
        else
            EXPECT_EQ(edit.summary[field], expected) << field;
    }
}

const QString E;   // an empty field
QString S(const char *text) { return QString::fromUtf8(text); }

// The ranges show in the negative-hour case: hour -3 becomes 0, day 0 becomes 1, weekday 8 becomes
// 7 and month 13 becomes 12. Text that is no number differs by field: a day "x" turns into 1,
// while a minute "x" is kept. The minute "00" is filled in for a set hour, but not when all fields
// are empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalendarEdits,
    ::testing::Values(
        CalendarCase{"hourFillsTheMinute", {E, S("4"), E, E, E}, CalendarFields::Hour, {S("00"), S("4"), E, E, E},
                     {S("00"), S("4"), S("-"), S("-"), S("-")}},
        CalendarCase{"minuteTooHighStaysAsTyped", {S("75"), E, E, E, E}, CalendarFields::Minute,
                     {S("75"), E, E, E, E}, {S("59"), S("-"), S("-"), S("-"), S("-")}},
        CalendarCase{"earlierCorrectionShowsWhenAnotherFieldIsEdited", {S("75"), S("3"), E, E, E}, CalendarFields::Hour,
                     {S("59"), S("3"), E, E, E}, {S("59"), S("3"), S("-"), S("-"), S("-")}},
        CalendarCase{"negativeHourAndHourTooHigh", {S("0"), S("-3"), S("0"), S("8"), S("13")}, CalendarFields::Minute,
                     {S("0"), S("0"), S("1"), S("7"), S("12")}, {S("0"), S("0"), S("1"), S("7"), S("12")}},
        CalendarCase{"midnightAndSundayStay", {S("0"), S("0"), E, S("0"), E}, CalendarFields::Weekday,
                     {S("0"), S("0"), E, S("0"), E}, {S("0"), S("0"), S("-"), S("0"), S("-")}},
        CalendarCase{"dayThatIsNoNumberBecomesOne", {S("10"), E, S("x"), E, E}, CalendarFields::Minute,
                     {S("10"), E, S("1"), E, E}, {S("10"), S("-"), S("1"), S("-"), S("-")}},
        CalendarCase{"minuteThatIsNoNumberStays", {S("x"), S("5"), E, E, E}, CalendarFields::Hour,
                     {S("x"), S("5"), E, E, E}, {S("x"), S("5"), S("-"), S("-"), S("-")}},
        CalendarCase{"allEmptyAddsNoMinute", {E, E, E, E, E}, CalendarFields::Month, {E, E, E, E, E},
                     {S("-"), S("-"), S("-"), S("-"), S("-")}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
