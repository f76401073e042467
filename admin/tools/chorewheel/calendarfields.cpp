#include "calendarfields.h"

#include "wirevalue.h"


namespace CalendarFields {
namespace {

struct Range
{
    int lowest;
    int highest;
};

constexpr Range kRanges[FieldCount] = {{0, 59}, {0, 23}, {1, 31}, {0, 7}, {1, 12}};
// The order in which the fields are corrected.
constexpr Field kOrder[FieldCount] = {Hour, Minute, Day, Weekday, Month};

} // namespace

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
        // An optional sign and the leading digits; 0 without any.
        const qint64 value = integerOf(fields[field]);
        if (value < kRanges[field].lowest)
            fields[field] = QString::number(kRanges[field].lowest);
        else if (value > kRanges[field].highest)
            fields[field] = QString::number(kRanges[field].highest);
    }
    for (int field = 0; field < FieldCount; ++field) {
        if (!fields[field].isEmpty())
            result.summary[field] = fields[field];
    }
    // The field under the cursor keeps what was typed.
    fields[edited] = texts[edited];
    return result;
}

} // namespace CalendarFields
