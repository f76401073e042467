/*
 * Corrects minute, hour, day, weekday and month texts after one of them was edited. edit() works
 * on a copy: it supplies a missing minute, clamps the filled fields with integerValue() and
 * kRanges, and collects them in the summary. Last it puts the typed text back into the edited
 * field.
 */
#include "calendarfields.h"

#include <limits>

namespace CalendarFields {
namespace {

struct Range
{
    int lowest;
    int highest;
};

// Indexed by Field, so the rows must keep that enum's order.
constexpr Range kRanges[FieldCount] = {{0, 59}, {0, 23}, {1, 31}, {0, 7}, {1, 12}};
// The order in which the fields are corrected.
constexpr Field kOrder[FieldCount] = {Hour, Minute, Day, Weekday, Month};

} // namespace

int integerValue(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        value = value * 10 + (text.at(i).unicode() - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return int(negative ? -value : value);
}

Edit edit(const Texts &texts, Field edited)
{
    Edit result;
    result.fields = texts;
    Texts &fields = result.fields;
    const bool anyButMinute = !fields[Hour].isEmpty() || !fields[Day].isEmpty() || !fields[Weekday].isEmpty()
                              || !fields[Month].isEmpty();
    if (anyButMinute && fields[Minute].isEmpty())
        fields[Minute] = QStringLiteral("00");
    for (const Field field : kOrder) {
        if (fields[field].isEmpty())
            continue;
        // Text without leading digits counts as 0: "abc" in Day becomes "1", while "07" in Month
        // stays as typed.
        const int value = integerValue(fields[field]);
        if (value < kRanges[field].lowest)
            fields[field] = QString::number(kRanges[field].lowest);
        else if (value > kRanges[field].highest)
            fields[field] = QString::number(kRanges[field].highest);
    }
    // Must run before the typed text returns: an edited minute of "75" gives "59" here while its
    // field keeps "75".
    for (int field = 0; field < FieldCount; ++field) {
        if (!fields[field].isEmpty())
            result.summary[field] = fields[field];
    }
    // The field under the cursor keeps what was typed.
    fields[edited] = texts[edited];
    return result;
}

} // namespace CalendarFields
