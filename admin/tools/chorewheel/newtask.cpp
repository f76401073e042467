/*
 * Turns what was chosen and typed on the New Task sheet into the settings map for one scheduled
 * task, or into a refusal with its alert texts. taskSettings() takes the schedule kind from its
 * position, checks that kind's parameter, looks the chosen task up again by its tag, then builds
 * the map. The summary line and the calendar parameter both come from calendarValues(), so the
 * administrator reads the same values that are sent. Nothing is kept between calls except the
 * fixed list of kinds.
 */
#include "newtask.h"

#include "plistvalues.h"
#include "vsscheduledtask.h"

namespace NewTask {

namespace {

bool isPresent(const QVariant &value)
{
    // QVariantMap::value() gives an invalid variant for a missing key, so an absent key and a null
    // value count alike.
    return value.isValid() && !value.isNull();
}

int tagOf(const QVariantMap &task)
{
    const QVariant id = task.value(QStringLiteral("id"));
    return isPresent(id) ? int(integerOf(id)) : -1;
}

/// The declared task of the application whose id is `tag`.
std::optional<QVariantMap> declaredTaskWithTag(const QVariantMap &application, int tag)
{
    // Tasks without an id carry the tag -1 themselves, so without this test a search for -1 would
    // find one of them.
    if (tag < 0)
        return std::nullopt;
    for (const QVariant &item : application.value(QStringLiteral("tasks")).toList()) {
        // When two tasks share an id, the first in the list wins.
        if (item.typeId() == QMetaType::QVariantMap && tagOf(item.toMap()) == tag)
            return item.toMap();
    }
    return std::nullopt;
}

bool isPlainNumber(const QString &text)
{
    // Empty text passes too, as all_of() holds for no characters; a minus sign or a space fails.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

Refusal refusal(const char *message, const char *informative)
{
    return {QString::fromUtf8(message), QString::fromUtf8(informative)};
}

} // namespace

const QStringList &scheduleKinds()
{
    // The position goes out as "scheduletype", so reordering changes the meaning of what is sent:
    // "Every day" is 4, "At specific interval" is 7.
    static const QStringList kinds{
        QStringLiteral("When the computer starts up"),
        QStringLiteral("When a user logs in"),
        QStringLiteral("When a user logs out"),
        QStringLiteral("Every hour"),
        QStringLiteral("Every day"),
        QStringLiteral("Every week"),
        kEverySeconds,
        kAtInterval,
        kDirectoryChanges,
    };
    return kinds;
}

QList<DeclaredTask> declaredTasks(const QVariantMap &application)
{
    QList<DeclaredTask> tasks;
    for (const QVariant &item : application.value(QStringLiteral("tasks")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap task = item.toMap();
        tasks.append({textOfValue(task.value(QStringLiteral("description"))), tagOf(task)});
    }
    return tasks;
}

/// The calendar fields as the summary line shows them: kept within their ranges, the minute
/// "00" beside any later field; nothing for a field not set.
static std::array<QString, CalendarFields::FieldCount> calendarValues(const Calendar &fields)
{
    // Just the summary half is used. It is range-kept even for the field named as edited, so a
    // minute typed as "75" comes out as "59".
    const CalendarFields::Edit edit = CalendarFields::edit(fields, CalendarFields::Minute);
    std::array<QString, CalendarFields::FieldCount> values;
    for (size_t field = 0; field < values.size(); ++field)
        values[field] = edit.summary[field].value_or(QString());
    return values;
}

QString calendarSummary(const Calendar &fields)
{
    const auto values = calendarValues(fields);
    return VSScheduledTask::friendlyIntervalDescription(values[CalendarFields::Minute], values[CalendarFields::Hour],
                                                        values[CalendarFields::Day], values[CalendarFields::Weekday],
                                                        values[CalendarFields::Month]);
}

std::variant<Refusal, QVariantMap> taskSettings(const Input &input)
{
    const QString kind = scheduleKinds().value(input.scheduleType);
    // Stays unset for the first six kinds, and "intervalval" is then left out of the settings.
    std::optional<QString> parameter;
    if (kind == kEverySeconds) {
        if (input.seconds.isEmpty())
            return refusal("You must specify an interval", "You cannot leave this field blank.");
        const qint64 seconds = integerOfText(input.seconds);
        if (seconds <= 0)
            return refusal("Invalid interval", "Interval must be greater than zero.");
        parameter = QString::number(seconds);
    } else if (kind == kAtInterval) {
        if (std::all_of(input.calendar.cbegin(), input.calendar.cend(), [](const QString &f) { return f.isEmpty(); }))
            return refusal("Invalid interval", "You must complete at least one of the boxes in the interval field.");
        // The values the summary line shows, each a plain number for the tool.
        QStringList fields;
        // Hour "4" alone becomes "00", "4" and three empty texts, joined as "00,4,,,". Empty
        // places must stay, since the position tells which field a value belongs to.
        for (const QString &field : calendarValues(input.calendar))
            fields << (field.isEmpty() || isPlainNumber(field) ? field : QString::number(integerOfText(field)));
        parameter = fields.join(QLatin1Char(','));
    } else if (kind == kDirectoryChanges) {
        const QString &path = input.directory;
        if (path.isEmpty())
            return refusal("Invalid watch directory", "You must specify a directory.");
        // A path from the home folder stays as typed: each workstation's agent expands it for
        // its own user.
        parameter = path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('~')) ? path : u'/' + path;
    }

    // Comes after the parameter checks, so a bad parameter is reported before a missing task.
    const auto task = declaredTaskWithTag(input.application, input.taskTag);
    if (!task)
        return refusal("Unable to add task", "The selected task cannot be found in the application's task list.");
    const QVariant root = task->value(QStringLiteral("root"));
    QVariantMap settings{
        {QStringLiteral("taskid"), QString::number(input.taskTag)},
        {QStringLiteral("scheduletype"), QString::number(input.scheduleType)},
        {QStringLiteral("root"), isPresent(root) ? root : QVariant(0)},
    };
    if (isPresent(input.application.value(QStringLiteral("bundleid"))))
        settings.insert(QStringLiteral("bundleid"), input.application.value(QStringLiteral("bundleid")));
    if (parameter)
        settings.insert(QStringLiteral("intervalval"), *parameter);
    return settings;
}

} // namespace NewTask
