// The New Task sheet's check of the input and the task settings it sends.
#include "newtask.h"

#include <gtest/gtest.h>

namespace {

using namespace NewTask;

// The list holds four forms of entry: an id as text with a root flag, a plain string in place of a
// dictionary, a numeric id without "root", and a dictionary without an id. The cases below count
// on these ids, so changing 3 or 5 here changes what they expect.
QVariantMap application()
{
    return {{QStringLiteral("name"), QStringLiteral("Tidyhand")},
            {QStringLiteral("bundleid"), QStringLiteral("com.vellastone.Tidyhand")},
            {QStringLiteral("tasks"),
             QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("3")}, {QStringLiteral("description"), QStringLiteral("Repair")},
                                      {QStringLiteral("root"), 1}},
                          QStringLiteral("not a task"),
                          QVariantMap{{QStringLiteral("id"), 5}, {QStringLiteral("description"), QStringLiteral("Clean")}},
                          QVariantMap{{QStringLiteral("description"), QStringLiteral("No id")}}}}};
}

/// The five calendar fields; "-" for an empty one.
Calendar cal(const char *minute, const char *hour, const char *day, const char *weekday, const char *month)
{
    Calendar fields;
    // Weekday comes before month here, and the comma-separated interval in the expected settings
    // has the same order.
    const char *texts[] = {minute, hour, day, weekday, month};
    // Only a lone "-" stands for empty, so "-3" reaches the tested code as typed. The bound comes
    // from Calendar, so the array above must hold at least that many texts.
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i] = QString::fromUtf8(texts[i]) == QLatin1String("-") ? QString() : QString::fromUtf8(texts[i]);
    return fields;
}

// The default tag 5 picks the "Clean" task, which has no "root" entry; the settings expected for
// it therefore read root=0. Tag 3 picks "Repair" and gives root=1.
Input input(int type, int tag = 5)
{
    Input in;
    in.application = application();
    in.taskTag = tag;
    in.scheduleType = type;
    return in;
}

// Flattens either alternative to one line, so that a single table can hold refusals and settings
// alike. The map iterates in key order, so an expected string must list its keys alphabetically,
// whatever order they were inserted in.
std::string show(const std::variant<Refusal, QVariantMap> &result)
{
    if (const auto *refusal = std::get_if<Refusal>(&result))
        return QString(refusal->message + QStringLiteral(" / ") + refusal->informativeText).toStdString();
    const QVariantMap settings = std::get<QVariantMap>(result);
    QStringList parts;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        parts << it.key() + u'=' + it.value().toString();
    return parts.join(QLatin1Char(' ')).toStdString();
}

// A kind's position in this list is the number the inputs below use as their schedule type and
// expect back as scheduletype. A kind inserted before these three would shift those numbers.
TEST(NewTask, TheScheduleKindsWithAParameterSitAtTheirTypes)
{
    EXPECT_EQ(scheduleKinds().size(), 9);
    EXPECT_EQ(scheduleKinds().at(6), kEverySeconds);
    EXPECT_EQ(scheduleKinds().at(7), kAtInterval);
    EXPECT_EQ(scheduleKinds().at(8), kDirectoryChanges);
}

// Of the four entries the plain string is dropped, which leaves three. The text "3" and the number
// 5 both become integer tags. The entry without an id is kept with tag -1, which taskSettings()
// refuses in the cases below.
TEST(NewTask, DeclaredTasksAreTaggedWithTheirId)
{
    const auto tasks = declaredTasks(application());
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.at(0).title, QStringLiteral("Repair"));
    EXPECT_EQ(tasks.at(0).tag, 3);
    EXPECT_EQ(tasks.at(1).tag, 5);
    EXPECT_EQ(tasks.at(2).tag, -1);
}

TEST(NewTask, InputIsCheckedAndBecomesTheTaskSettings)
{
    const auto seconds = [](const char *text) {
        Input in = input(6);
        in.seconds = QString::fromUtf8(text);
        return in;
    };
    const auto directory = [](const char *text) {
        Input in = input(8);
        in.directory = QString::fromUtf8(text);
        return in;
    };
    const auto calendar = [](Calendar fields) {
        Input in = input(7);
        in.calendar = fields;
        return in;
    };
    // Numbers are read leniently: " 90s" counts as 90 and "x" as 0. An interval of 0 is refused,
    // so "abc" gets the same message as "0", but 0 is a valid minute, so "x" with hour " 7" is
    // sent as "0,7,,,". An empty calendar field keeps its place between the commas: 75, 4, none,
    // 8, none becomes "59,4,,7,".
    const struct
    {
        const char *name;
        Input in;
        const char *expected;
    } cases[] = {
        {"no interval", seconds(""), "You must specify an interval / You cannot leave this field blank."},
        {"zero", seconds("0"), "Invalid interval / Interval must be greater than zero."},
        {"negative", seconds("-5"), "Invalid interval / Interval must be greater than zero."},
        {"not a number", seconds("abc"), "Invalid interval / Interval must be greater than zero."},
        {"90 seconds", seconds("90"),
         "bundleid=com.vellastone.Tidyhand intervalval=90 root=0 scheduletype=6 taskid=5"},
        {"the parsed number is sent", seconds(" 90s"),
         "bundleid=com.vellastone.Tidyhand intervalval=90 root=0 scheduletype=6 taskid=5"},
        {"only the minute", calendar(cal("5", "-", "-", "-", "-")),
         "bundleid=com.vellastone.Tidyhand intervalval=5,,,, root=0 scheduletype=7 taskid=5"},
        {"the fields as the summary shows them", calendar(cal("75", "4", "-", "8", "-")),
         "bundleid=com.vellastone.Tidyhand intervalval=59,4,,7, root=0 scheduletype=7 taskid=5"},
        {"fields that are no numbers are sent as their number", calendar(cal("x", " 7", "-", "-", "-")),
         "bundleid=com.vellastone.Tidyhand intervalval=0,7,,, root=0 scheduletype=7 taskid=5"},
        {"no calendar field",
         calendar(cal("-", "-", "-", "-", "-")), "Invalid interval / You must complete at least one of the boxes in the interval field."},
        {"no folder", directory(""), "Invalid watch directory / You must specify a directory."},
        {"a relative folder", directory("Movies"),
         "bundleid=com.vellastone.Tidyhand intervalval=/Movies root=0 scheduletype=8 taskid=5"},
        {"a folder from the home folder stays as typed", directory("~/Movies"),
         "bundleid=com.vellastone.Tidyhand intervalval=~/Movies root=0 scheduletype=8 taskid=5"},
        {"a kind without a parameter", input(2), "bundleid=com.vellastone.Tidyhand root=0 scheduletype=2 taskid=5"},
        {"a task that needs rights", input(0, 3), "bundleid=com.vellastone.Tidyhand root=1 scheduletype=0 taskid=3"},
        {"a task without an id", input(0, -1),
         "Unable to add task / The selected task cannot be found in the application's task list."},
        {"an id the application does not declare", input(0, 4),
         "Unable to add task / The selected task cannot be found in the application's task list."},
    };
    // All cases share this one expectation, so the name is streamed to tell which of them failed.
    for (const auto &c : cases)
        EXPECT_EQ(show(taskSettings(c.in)), c.expected) << c.name;
}

TEST(NewTask, TheSummaryShowsTheCalendarWithinItsRanges)
{
    // A value outside its range moves to the nearest limit: minute 75 to 59, hour 24 to 23 and -3
    // to 0, day 0 and month 0 to 1, weekday 8 to 7, which is Sunday. The wording comes after that,
    // so minute 1, hour 24, day 0 and month 0 read "Every January on day 1 at 23:01".
    const struct
    {
        Calendar typed;
        const char *summary;
    } cases[] = {
        {cal("-", "4", "-", "-", "-"), "Every day at 4:00"},
        {cal("75", "-", "-", "-", "-"), "Every hour at minute 59"},
        {cal("0", "-3", "-", "-", "-"), "Every day at 0:00"},
        {cal("1", "24", "0", "-", "0"), "Every January on day 1 at 23:01"},
        {cal("-", "-", "-", "8", "-"), "Every Sunday Every hour at minute 00"},
        {cal("-", "-", "-", "-", "-"), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(calendarSummary(c.typed).toStdString(), c.summary);
}

} // namespace
