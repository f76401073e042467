#pragma once

#include <QString>

#include <array>
#include <optional>

/// The New Task sheet's calendar fields as the administrator types: every keystroke keeps the
/// five fields within calendar ranges and gives the values for the plain-language summary, while
/// the field under the cursor keeps exactly what was typed. Plain logic; the sheet applies it.
namespace CalendarFields {

enum Field { Minute, Hour, Day, Weekday, Month, FieldCount };

/// The five fields' texts; an empty text is a field not set.
using Texts = std::array<QString, FieldCount>;

struct Edit
{
    Texts fields;                                    // what the five fields show afterwards
    std::array<std::optional<QString>, FieldCount> summary;   // the values for the summary; none: not set
};

/// `texts` as they are after a keystroke in `edited`: when hour, day, weekday or month is set and
/// the minute is not, the minute becomes "00"; each set field outside its range becomes its
/// nearest bound (minute 0-59, hour 0-23, day 1-31, weekday 0-7 with 0 and 7 Sunday, month 1-12),
/// judged by the integer value of its text (an optional sign and the leading digits, 0 without
/// any). The edited field keeps its text; its correction shows once another field is edited.
Edit edit(const Texts &texts, Field edited);

} // namespace CalendarFields
