// The scheduled-task rows: merging the workstations' task lists, the calendar text, and the
// plans of synchronisation, removal and enabling.
#include "chorewheelrows.h"
#include "missinghosts.h"
#include "folding.h"
#include "testhosts.h"

#include <gtest/gtest.h>

namespace {

using namespace Chorewheel;

using namespace TestHosts;

/// A task entry as an agent lists it.
QVariantMap entry(const QString &description, const QString &schedule, bool enabled, int root = 0,
                  const QString &bundle = QStringLiteral("com.vellastone.Tidyhand"))
{
    // The schedule text also decides the type: "Every day" gives 4 and any other text gives 7. The
    // interval dictionary is present in both cases, so a plan that leaves it out for type 4 does
    // so because of the type and not for lack of data.
    return {{QStringLiteral("taskDescription"), description},
            {QStringLiteral("taskBundleID"), bundle},
            {QStringLiteral("frequencyDescription"), schedule},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("root"), root},
            {QStringLiteral("taskID"), 2},
            {QStringLiteral("scheduleType"), schedule == QLatin1String("Every day") ? 4 : 7},
            {QStringLiteral("interval"), QVariantMap{{QStringLiteral("Minute"), 30}, {QStringLiteral("Hour"), 9}}}};
}

/// A workstation's answer: file name -> entry.
QVariantMap answer(std::initializer_list<std::pair<QString, QVariantMap>> tasks)
{
    // The file name is the key, so a workstation that lists one task twice needs two different
    // names; with the same name the second entry would replace the first.
    QVariantMap map;
    for (const auto &[file, task] : tasks)
        map.insert(file, task);
    return map;
}

// The entries made above have no hostname, so what is read here was added by rowsFromAnswers. An
// entry without one gives an empty string and keeps its place, so the comparison still notices it.
QStringList hostsOf(const QList<QVariantMap> &entries)
{
    QStringList hosts;
    for (const QVariantMap &e : entries)
        hosts << e.value(QStringLiteral("hostname")).toString();
    return hosts;
}

// The two workstations store Clean under different file names, so the row must be formed from the
// task's own values, while each child remembers the file name of its workstation.
TEST(ChorewheelRows, OneRowPerTaskWithAChildPerWorkstationInSelectionOrder)
{
    const QVariantMap answers{
        {kB, answer({{QStringLiteral("b-1.plist"), entry(QStringLiteral("Clean"), QStringLiteral("Every day"), true)}})},
        {kA, answer({{QStringLiteral("a-9.plist"), entry(QStringLiteral("Clean"), QStringLiteral("Every day"), true)},
                     {QStringLiteral("a-2.plist"), entry(QStringLiteral("Check"), QStringLiteral("Every day"), false)}})},
    };
    const auto rows = rowsFromAnswers({kA, kB}, answers);
    ASSERT_EQ(rows.size(), 2);
    // Searches by description because the order of the rows is not part of what is tested; the
    // assertion after it keeps a failed search from being dereferenced.
    const auto clean = std::find_if(rows.cbegin(), rows.cend(), [](const VSScheduledTask &t) { return t.taskDescription == QStringLiteral("Clean"); });
    ASSERT_NE(clean, rows.cend());
    EXPECT_EQ(hostsOf(clean->children), (QStringList{kA, kB}));   // different file names, one row
    EXPECT_EQ(clean->children.at(0).value(QStringLiteral("filename")), QStringLiteral("a-9.plist"));
    EXPECT_EQ(clean->children.at(1).value(QStringLiteral("filename")), QStringLiteral("b-1.plist"));
    EXPECT_EQ(clean->state, VSScheduledTask::Agreeing);
    EXPECT_EQ(clean->enabled, 1);
    // Task a-2 is absent on b, but that concerns only the Check row; Clean is on both, so it has
    // no list of missing workstations at all, not an empty one.
    EXPECT_FALSE(clean->missingHosts.has_value());
}

TEST(ChorewheelRows, StateAndFoldedValuesFollowTheChildren)
{
    const QString day = QStringLiteral("Every day");
    const QString hour = QStringLiteral("Every hour");
    // In the expected states, 0 means that the children agree, 1 that only the schedules differ
    // and 2 that the enabled flags differ. State 2 outranks 1, and a later child that agrees with
    // the first does not lower it.
    const struct
    {
        const char *name;
        QList<QVariantMap> entries;   // one per workstation a, b, c
        int state;
        int enabled;
        QString schedule;
    } cases[] = {
        {"enabled on one, disabled on the other", {entry("T", day, true), entry("T", day, false)}, 2, Folding::kMixed, day},
        {"disabled, then enabled", {entry("T", day, false), entry("T", day, true)}, 2, Folding::kMixed, day},
        {"disabled on both", {entry("T", day, false), entry("T", day, false)}, 0, 0, day},
        {"schedules differ, flags agree", {entry("T", day, true), entry("T", hour, true)}, 1, 1, QStringLiteral("(various)")},
        {"both differ: enabled wins", {entry("T", day, true), entry("T", hour, false)}, 2, Folding::kMixed, QStringLiteral("(various)")},
        {"state 2 stays after an agreeing child", {entry("T", day, true), entry("T", day, false), entry("T", day, true)}, 2,
         Folding::kMixed, day},
    };
    for (const auto &c : cases) {
        // Only as many workstations are selected as there are entries. With two entries, selecting
        // c as well would turn it into a missing workstation and change the state.
        const QStringList hosts = QStringList{kA, kB, kC}.mid(0, c.entries.size());
        QVariantMap answers;
        for (qsizetype i = 0; i < c.entries.size(); ++i)
            answers.insert(hosts.at(i), answer({{QStringLiteral("t.plist"), c.entries.at(i)}}));
        const auto rows = rowsFromAnswers(hosts, answers);
        ASSERT_EQ(rows.size(), 1) << c.name;
        EXPECT_EQ(rows.first().state, c.state) << c.name;
        EXPECT_EQ(rows.first().enabled, c.enabled) << c.name;
        EXPECT_EQ(rows.first().frequencyDescription.toString(), c.schedule) << c.name;
    }
}

// Each block differs in why a workstation has no entry: it answered without the task, it did not
// answer, the run was cancelled, or another workstation listed the task twice.
TEST(ChorewheelRows, WorkstationsLackingATaskBecomePlaceholders)
{
    const QVariantMap task = entry(QStringLiteral("Clean"), QStringLiteral("Every day"), true);
    {
        // Three selected, the task on two, the third answers without it.
        const auto rows = rowsFromAnswers({kA, kB, kC}, {{kA, answer({{"x", task}})}, {kB, answer({})}, {kC, answer({{"y", task}})}});
        ASSERT_EQ(rows.size(), 1);
        const VSScheduledTask &row = rows.first();
        // The two children agree with each other, yet the missing workstation decides the state.
        EXPECT_EQ(row.state, VSScheduledTask::MissingOnSome);
        ASSERT_TRUE(row.missingHosts.has_value());
        // For such a row shownChildren gives the placeholders instead of the workstations that
        // have the task, which is why only b appears.
        EXPECT_EQ(hostsOf(row.shownChildren()), QStringList{kB});
        const QVariantMap placeholder = row.missingHosts->first();
        EXPECT_EQ(placeholder.value(QStringLiteral("taskDescription")), QStringLiteral("Clean"));
        // The placeholder borrows the description from the row but no schedule, and its enabled
        // value is the mixed one, so it does not pass for a disabled task.
        EXPECT_EQ(placeholder.value(QStringLiteral("frequencyDescription")), QString());
        EXPECT_EQ(placeholder.value(QStringLiteral("enabled")), Folding::kMixed);
        // Without a file name there is nothing on that workstation to edit, enable or remove; the
        // plans below rely on this difference.
        EXPECT_FALSE(placeholder.contains(QStringLiteral("filename")));
    }
    {
        // A workstation that did not answer (offline) shows as missing too, marked: a Sync
        // sends it nothing, since what it holds is unknown.
        const auto rows = rowsFromAnswers({kA, kB, kC}, {{kA, answer({{"x", task}})}, {kC, answer({{"y", task}})}});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().state, VSScheduledTask::MissingOnSome);
        EXPECT_EQ(hostsOf(rows.first().shownChildren()), QStringList{kB});
        EXPECT_FALSE(MissingHosts::mayChange(rows.first().missingHosts->first()));
        EXPECT_TRUE(syncPlan(rows).isEmpty()) << "a Sync would go to the workstation that did not answer";
    }
    {
        // Cancelled: no workstation is missing, the asked nor the unasked.
        const auto rows = rowsFromAnswers({kA, kB, kC}, {{kA, answer({{"x", task}})}, {kB, answer({})}}, false);
        // The last argument is false here. Even b, which did answer without the task, is not
        // counted as missing, so the row keeps its one child and a Sync has nothing to add.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_FALSE(rows.first().missingHosts.has_value());
        EXPECT_TRUE(syncPlan(rows).isEmpty());
    }
    {
        // A workstation listing the task twice does not hide one that answered without it.
        const auto rows = rowsFromAnswers({kA, kB}, {{kA, answer({{"x", task}, {"y", task}})}, {kB, answer({})}});
        ASSERT_EQ(rows.size(), 1);
        // Two children for two selected workstations would look complete if only the numbers were
        // compared. Both belong to a, so the missing ones have to be found by hostname.
        EXPECT_EQ(rows.first().children.size(), 2);
        EXPECT_EQ(hostsOf(rows.first().shownChildren()), QStringList{kB});
        EXPECT_TRUE(MissingHosts::mayChange(rows.first().missingHosts->first()));
    }
    // Bad answers add nothing; no selection gives no rows.
    EXPECT_TRUE(rowsFromAnswers({kA}, {{kA, QStringLiteral("not a list")}}).isEmpty());
    // An entry that is not a map, here the number 5, is skipped on its own; the valid entry y
    // beside it still makes a row.
    EXPECT_EQ(rowsFromAnswers({kA}, {{kA, QVariantMap{{"x", 5}, {"y", task}}}}).size(), 1);
    // Only selected workstations count: an answer from a that was not asked for in the selection
    // is ignored.
    EXPECT_TRUE(rowsFromAnswers({}, {{kA, answer({{"x", task}})}}).isEmpty());
}

// The expected texts are literal, including the second "Every" in the middle of some of them. The
// minute is padded to two digits and the hour is not, so 8 and 5 give 8:05, and numbers outside
// the weekday or month range read Unknown.
TEST(ChorewheelRows, CalendarTextJoinsItsFragmentsAsWritten)
{
    const struct
    {
        // The columns follow the argument order of friendlyIntervalDescription, with weekday
        // before month: in the fourth case 1 is Monday, in the fifth 6 is June.
        const char *minute, *hour, *day, *weekday, *month;
        const char *text;
    } cases[] = {
        {"5", "", "", "", "", "Every hour at minute 05"},
        {"", "14", "", "", "", "Every day at 14:00"},
        {"30", "9", "15", "", "3", "Every March on day 15 at 9:30"},
        {"5", "8", "", "1", "", "Every Monday at 8:05"},
        {"", "10", "", "", "6", "Every June on every day at 10:00"},
        {"", "", "1", "", "", "Every month on day 1 Every hour at minute 00"},
        {"", "", "", "7", "12", "Every December on every Sunday Every hour at minute 00"},
        {"", "", "", "8", "", "Every Unknown Every hour at minute 00"},
        {"", "", "", "", "13", "Every Unknown Every hour at minute 00"},
        {"", "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        const QString text = VSScheduledTask::friendlyIntervalDescription(
            QString::fromUtf8(c.minute), QString::fromUtf8(c.hour), QString::fromUtf8(c.day), QString::fromUtf8(c.weekday),
            QString::fromUtf8(c.month));
        EXPECT_EQ(text.toStdString(), c.text);
    }
}

// --- plans ---

/// Rows of three workstations from their entries (an absent entry: the workstation lacks it).
QList<VSScheduledTask> rowsOf(const QList<std::optional<QVariantMap>> &entries)
{
    // There are three names, so a caller may pass at most three entries. The position picks both
    // the workstation and the file name: entry 2 belongs to c and is stored as f-2.plist, which
    // lets the plan tests tell whose file a call addresses.
    const QStringList hosts{kA, kB, kC};
    QVariantMap answers;
    // No entry: the workstation answered without the task.
    for (qsizetype i = 0; i < entries.size(); ++i)
        answers.insert(hosts.at(i), entries.at(i) ? answer({{QStringLiteral("f-%1.plist").arg(i), *entries.at(i)}}) : answer({}));
    return rowsFromAnswers(hosts.mid(0, entries.size()), answers);
}

// A Sync brings the outvoted workstations to the values of the majority. Workstations that already
// match get no call.
TEST(ChorewheelPlans, SynchronisationEditsTheMinorityAndAddsWhereMissing)
{
    const QVariantMap day = entry(QStringLiteral("Clean"), QStringLiteral("Every day"), true);
    // Same description as the entry above but a different schedule text, so both fall into one
    // row, with type 7 here against type 4 there.
    const QVariantMap calendar = entry(QStringLiteral("Clean"), QStringLiteral("At 9:30"), true);
    {
        // Schedules A, A and B: only B is edited, with the type and parameter of A.
        const auto plan = syncPlan(rowsOf({calendar, calendar, day}));
        ASSERT_EQ(plan.size(), 1);
        EXPECT_EQ(plan.first().hostname, kC);
        EXPECT_EQ(plan.first().selector, AgentSelector::chorewheelEditTaskSettings);
        EXPECT_FALSE(plan.first().withRights);
        const QVariantMap settings = plan.first().obj1.toMap();
        // The file name is that of c itself, while the schedule comes from a and b; the name
        // differs per workstation and cannot be copied from the majority.
        EXPECT_EQ(settings.value(QStringLiteral("filename")), QStringLiteral("f-2.plist"));
        EXPECT_EQ(settings.value(QStringLiteral("scheduletype")), QStringLiteral("7"));
        // Five places separated by commas, beginning with minute and hour: Minute 30 and Hour 9
        // give 30,9 and three empty places.
        EXPECT_EQ(settings.value(QStringLiteral("intervalval")), QStringLiteral("30,9,,,"));   // missing parts empty
        EXPECT_EQ(settings.value(QStringLiteral("bundleid")), QStringLiteral("com.vellastone.Tidyhand"));
        EXPECT_EQ(settings.value(QStringLiteral("taskid")), 2);
        EXPECT_EQ(settings.value(QStringLiteral("enabled")), true);
        // An argument that is not set is left out of the settings map, so an edit holds obj1
        // alone.
        EXPECT_EQ(plan.first().settings(), (QVariantMap{{QStringLiteral("obj1"), settings}}));
    }
    {
        // Agreeing everywhere but missing on one workstation: only an add, without a file name.
        const auto plan = syncPlan(rowsOf({day, std::nullopt, day}));
        ASSERT_EQ(plan.size(), 1);
        EXPECT_EQ(plan.first().hostname, kB);
        EXPECT_EQ(plan.first().selector, AgentSelector::chorewheelAddTaskSettings);
        EXPECT_FALSE(plan.first().obj1.toMap().contains(QStringLiteral("filename")));
        EXPECT_FALSE(plan.first().obj1.toMap().contains(QStringLiteral("intervalval")));   // type 4 has none
    }
    {
        // A row in agreement is left alone even when a value it does not compare differs.
        QVariantMap otherInterval = day;
        // Schedule text and enabled flag are still equal, so the row counts as agreeing and the
        // plan does not look any further.
        otherInterval.insert(QStringLiteral("intervalSeconds"), 99);
        EXPECT_TRUE(syncPlan(rowsOf({day, otherInterval})).isEmpty());
    }
    {
        // A task with rights sends every change with them.
        const QVariantMap rooted = entry(QStringLiteral("Clean"), QStringLiteral("Every day"), true, 1);
        QVariantMap disabled = rooted;
        // Here the enabled flag differs instead of the schedule: two are enabled and one is not,
        // so c is the one to change.
        disabled.insert(QStringLiteral("enabled"), false);
        const auto plan = syncPlan(rowsOf({rooted, rooted, disabled}));
        ASSERT_EQ(plan.size(), 1);
        EXPECT_TRUE(plan.first().withRights);
        EXPECT_EQ(plan.first().hostname, kC);
    }
}

// The schedule type chooses which key supplies the parameter: 6 takes intervalSeconds, 8 takes
// intervalDirectory and 7 takes the interval dictionary. When that key is absent or unusable, the
// edit is still sent, but without intervalval.
TEST(ChorewheelPlans, ParameterFollowsTheWinningScheduleType)
{
    // The text S6, S7 and so on makes entry set type 7, which is then overwritten. The interval
    // dictionary from entry stays unless the key replaces it, so the cases of type 3 and 6 also
    // show that it is not used in place of the right key.
    const auto withType = [](int type, const QString &key, const QVariant &value) {
        QVariantMap task = entry(QStringLiteral("Watch"), QStringLiteral("S%1").arg(type), true);
        task.insert(QStringLiteral("scheduleType"), type);
        task.insert(key, value);
        return task;
    };
    const struct
    {
        const char *name;
        QVariantMap winner;
        std::optional<QString> parameter;
    } cases[] = {
        {"seconds", withType(6, QStringLiteral("intervalSeconds"), 90), QStringLiteral("90")},
        {"folder", withType(8, QStringLiteral("intervalDirectory"), QStringLiteral("~/Movies")), QStringLiteral("~/Movies")},
        {"calendar without a dictionary", withType(7, QStringLiteral("interval"), QStringLiteral("x")), std::nullopt},
        {"a kind without one", withType(3, QStringLiteral("intervalSeconds"), 90), std::nullopt},
        {"seconds missing", withType(6, QStringLiteral("other"), 1), std::nullopt},
    };
    for (const auto &c : cases) {
        // The loser differs in the schedule text alone, which is enough to make the row disagree;
        // two winners against one loser settle the majority and leave exactly one edit, to c.
        QVariantMap loser = c.winner;
        loser.insert(QStringLiteral("frequencyDescription"), QStringLiteral("something else"));
        const auto plan = syncPlan(rowsOf({c.winner, c.winner, loser}));
        ASSERT_EQ(plan.size(), 1) << c.name;
        const QVariantMap settings = plan.first().obj1.toMap();
        // Checks the presence of the key separately, because value() on a missing key and an empty
        // parameter could be confused.
        EXPECT_EQ(settings.contains(QStringLiteral("intervalval")), c.parameter.has_value()) << c.name;
        if (c.parameter) {
            EXPECT_EQ(settings.value(QStringLiteral("intervalval")), *c.parameter) << c.name;
        }
    }
}

TEST(ChorewheelPlans, RemovalAndEnablingGoToTheWorkstationsThatHaveTheTask)
{
    // The same task is plain on a, absent on b and needs rights on c. A different root value does
    // not split the row, so rights have to be decided for each workstation.
    const QVariantMap plain = entry(QStringLiteral("Clean"), QStringLiteral("Every day"), true);
    QVariantMap rooted = plain;
    rooted.insert(QStringLiteral("root"), 1);
    const auto rows = rowsOf({plain, std::nullopt, rooted});

    const auto removal = removalPlan(rows);
    ASSERT_EQ(removal.size(), 2);   // the placeholder of b gets nothing
    // The third and fourth members become obj1 and obj2. Removal passes the file name as obj2 and
    // leaves obj1 unset, while enabling passes the file name as obj1 and the new flag as obj2.
    EXPECT_EQ(removal.at(0), (SettingsCall{kA, AgentSelector::chorewheelRemoveTaskSettings, QVariant(), QStringLiteral("f-0.plist"), false}));
    EXPECT_EQ(removal.at(1), (SettingsCall{kC, AgentSelector::chorewheelRemoveTaskSettings, QVariant(), QStringLiteral("f-2.plist"), true}));
    EXPECT_EQ(removal.at(0).settings(), (QVariantMap{{QStringLiteral("obj2"), QStringLiteral("f-0.plist")}}));

    // One task on every workstation that has it, each with its own rights.
    const auto forRow = enablePlan({rows.first(), false}, rows);
    ASSERT_EQ(forRow.size(), 2);
    EXPECT_EQ(forRow.at(1), (SettingsCall{kC, AgentSelector::chorewheelEnableTaskSettings, QStringLiteral("f-2.plist"), false, true}));
    // One task on one workstation; a placeholder sends nothing.
    EXPECT_EQ(enablePlan({rows.first().children.first(), true}, rows),
              (QList<SettingsCall>{{kA, AgentSelector::chorewheelEnableTaskSettings, QStringLiteral("f-0.plist"), true, false}}));
    // The placeholder has the same type as a real entry, so it can be put into a request, but it
    // has no file name and the plan comes out empty.
    EXPECT_TRUE(enablePlan({rows.first().missingHosts->first(), true}, rows).isEmpty());
}

TEST(ChorewheelPlans, EnablingAllTasksUsesRightsForEveryoneWhenOneRowNeedsThem)
{
    const QVariantMap plain = entry(QStringLiteral("Clean"), QStringLiteral("Every day"), true);
    QVariantMap rooted = entry(QStringLiteral("Check"), QStringLiteral("Every day"), true, 1);
    // With monostate the request means all tasks. The result is one call without a hostname and
    // without a file name, however many workstations there are, and only the flag is sent, as
    // obj2.
    const auto without = enablePlan({std::monostate(), false}, rowsOf({plain, plain}));
    EXPECT_EQ(without, (QList<SettingsCall>{{std::nullopt, AgentSelector::chorewheelEnableTaskSettings, QVariant(), false, false}}));
    EXPECT_EQ(without.first().settings(), (QVariantMap{{QStringLiteral("obj2"), false}}));

    // rowsOf makes one row per shared task, so the two tasks are built separately and joined:
    // Clean without rights on two workstations, Check with rights on a alone.
    auto rows = rowsOf({plain, plain});
    rows += rowsOf({rooted});
    const auto with = enablePlan({std::monostate(), true}, rows);
    ASSERT_EQ(with.size(), 1);
    // The single call cannot differ per workstation, so one row that needs rights, Check on a, is
    // enough to send it with rights.
    EXPECT_TRUE(with.first().withRights);
    EXPECT_FALSE(with.first().hostname.has_value());
}

} // namespace
