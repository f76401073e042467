/*
 * Folds the entries that several workstations report for one task into a single row, and words
 * calendar schedules in English. scheduledTaskWithDictionary() starts a row and passes its entry
 * through addChild(), which takes the row's shared values from the first entry and compares later
 * ones with them. The number of children and enabledCount together decide whether the enabled flag
 * is mixed. The schedule wording uses no row state and depends only on its arguments.
 */
#include "vsscheduledtask.h"

#include "folding.h"
#include "plistvalues.h"

namespace {

const QString kEnabled = QStringLiteral("enabled");
const QString kFrequencyDescription = QStringLiteral("frequencyDescription");

bool isPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

QString monthName(const QString &month)
{
    static const char *const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    // Months count from 1, so "3" picks names[2], March. The range check keeps other numbers from
    // indexing outside the table.
    const qint64 number = integerOfText(month);
    return number >= 1 && number <= 12 ? QString::fromLatin1(names[number - 1]) : QStringLiteral("Unknown");
}

QString weekdayName(const QString &weekday)
{
    static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const qint64 number = integerOfText(weekday);
    // Sunday is both 0 and 7; 7 needs its own branch because the table ends at index 6.
    if (number == 7)
        return QStringLiteral("Sunday");
    return number >= 0 && number <= 6 ? QString::fromLatin1(names[number]) : QStringLiteral("Unknown");
}

} // namespace

VSScheduledTask VSScheduledTask::scheduledTaskWithDictionary(const QVariantMap &entry, const QString &hostName)
{
    VSScheduledTask task;
    task.addChild(entry, hostName);
    return task;
}

void VSScheduledTask::addChild(QVariantMap entry, const QString &hostName)
{
    entry.insert(QStringLiteral("hostname"), hostName);
    const bool isEnabled = Folding::flagOf(entry.value(kEnabled));
    const QVariant frequency = entry.value(kFrequencyDescription);
    children.append(entry);
    if (isEnabled)
        ++enabledCount;
    // The entry is already appended, so a size of 1 means it is the first and there is nothing to
    // compare it with.
    if (children.size() == 1) {
        enabled = isEnabled ? 1 : 0;
        frequencyDescription = frequency;
        taskBundleID = entry.value(QStringLiteral("taskBundleID"));
        taskDescription = entry.value(QStringLiteral("taskDescription"));
        root = entry.value(QStringLiteral("root"));
    } else if (!isPresent(frequency) || !isPresent(frequencyDescription)
               || !plistValuesEqual(frequency, frequencyDescription)) {
        // A schedule missing on either side also counts as a difference, even when both entries
        // lack one.
        frequencyDescription = Folding::kVarious;
        state = SchedulesDiffer;
    }
    // Off then on gives 1 of 2 and marks the row mixed; two entries that are off give 0 and leave
    // enabled at 0. This check runs after the schedule check, so EnabledDiffers replaces
    // SchedulesDiffer when both apply.
    if (enabledCount >= 1 && enabledCount != children.size()) {
        state = EnabledDiffers;
        enabled = Folding::kMixed;
    }
}

QVariant VSScheduledTask::valueForKey(const QString &key) const
{
    if (key == QLatin1String("taskDescription"))
        return taskDescription;
    if (key == kFrequencyDescription)
        return frequencyDescription;
    if (key == QLatin1String("taskBundleID"))
        return taskBundleID;
    if (key == kEnabled)
        return enabled;
    if (key == QLatin1String("root"))
        return root;
    if (key == QLatin1String("state"))
        return state;
    if (key == QLatin1String("enabledCount"))
        return enabledCount;
    // An unknown key gives an invalid QVariant, not an error.
    return QVariant();
}

QString VSScheduledTask::friendlyIntervalDescription(const QString &minuteText, const QString &hour, const QString &day,
                                                     const QString &weekday, const QString &month)
{
    const bool hasMinute = !minuteText.isEmpty();
    const bool hasHour = !hour.isEmpty();
    const bool hasDay = !day.isEmpty();
    const bool hasWeekday = !weekday.isEmpty();
    const bool hasMonth = !month.isEmpty();
    if (!hasMinute && !hasHour && !hasDay && !hasWeekday && !hasMonth)
        return QStringLiteral("");

    // Only a one-character minute is padded, so "5" becomes "05". The hour is shown as given,
    // hence "at 4:00".
    QString minute = minuteText;
    if (!hasMinute)
        minute = QStringLiteral("00");
    else if (minute.size() == 1)
        minute.prepend(QLatin1Char('0'));

    const QString atTime = QStringLiteral("at %1:%2").arg(hour, minute);
    const QString everyHour = QStringLiteral("Every hour at minute %1").arg(minute);
    QString text;
    if (hasMonth)
        text += QStringLiteral("Every %1 ").arg(monthName(month));
    else if (hasDay)
        text += QStringLiteral("Every month ");

    // A day takes precedence, and a weekday given with it is left out of the text. Day 15, hour 9
    // and minute 30 read "Every month on day 15 at 9:30".
    if (hasDay) {
        text += QStringLiteral("on day %1 ").arg(day);
    } else if (hasWeekday) {
        text += (hasMonth ? QStringLiteral("on every %1 ") : QStringLiteral("Every %1 ")).arg(weekdayName(weekday));
    } else {
        // With neither day nor weekday, month 3, hour 9 and minute 30 read "Every March on every
        // day at 9:30". Without the hour the text is "Every March Every hour at minute 30".
        if (hasHour)
            return text + (hasMonth ? QStringLiteral("on every day ") : QStringLiteral("Every day ")) + atTime;
        return text + everyHour;
    }
    return text + (hasHour ? atTime : everyHour);
}
