// The scheduled-task outline: what unfolds, what each cell shows and what a tick asks for.
#include "chorewheeloutlinemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace Chorewheel;

// Builds a task entry without a file name or a hostname. The hostname is put in by
// rowsFromAnswers, which is why later tests can read it from a child.
QVariantMap outlineEntry(const QString &description, const QString &schedule, bool enabled)
{
    return {{QStringLiteral("taskDescription"), description},
            {QStringLiteral("taskBundleID"), QStringLiteral("com.vellastone.Tidyhand")},
            {QStringLiteral("frequencyDescription"), schedule},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("root"), 0}};
}

/// Four tasks over a, b and c: agreeing, schedules differing, enabled differing, missing on c.
QList<VSScheduledTask> fixture()
{
    const QString day = QStringLiteral("Every day");
    // The flag onA sets two differences at once: on a, the task sched runs every day and the task
    // flag is enabled, while on b and c sched uses scheduleB and flag is disabled. Each
    // disagreeing row therefore has a as the odd one out.
    const auto answer = [&](bool onA, const QString &scheduleB, bool hasMissing) {
        QVariantMap map{{QStringLiteral("same"), outlineEntry(QStringLiteral("Same"), day, true)},
                        {QStringLiteral("sched"), outlineEntry(QStringLiteral("Schedules"), onA ? day : scheduleB, true)},
                        {QStringLiteral("flag"), outlineEntry(QStringLiteral("Flags"), day, onA)}};
        if (hasMissing)
            map.insert(QStringLiteral("miss"), outlineEntry(QStringLiteral("Missing"), day, true));
        return map;
    };
    // All three workstations answer, so c counts as lacking the task miss because its list omits
    // it, not because it stayed silent.
    return rowsFromAnswers({QStringLiteral("a.local."), QStringLiteral("b.local."), QStringLiteral("c.virtual.")},
                           {{QStringLiteral("a.local."), answer(true, day, true)},
                            {QStringLiteral("b.local."), answer(false, QStringLiteral("Hourly"), true)},
                            {QStringLiteral("c.virtual."), answer(false, QStringLiteral("Hourly"), false)}});
}

// Finds a top-level row by its shown text, so the tests do not depend on the order in which
// rowsFromAnswers returns the tasks. An unknown description gives an invalid index, which callers
// have to rule out, because an invalid parent would address the top level instead.
QModelIndex rowNamed(const ChorewheelOutlineModel &model, const QString &description)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        if (index.data().toString() == description)
            return index;
    }
    return QModelIndex();
}

TEST(ChorewheelOutlineModel, PassesTheModelTesterWhileRowsAreReplaced)
{
    ChorewheelOutlineModel model;
    // The tester listens to the model's signals and rechecks its structure on each of them, so the
    // calls below need no expectations of their own. In Fatal mode the first inconsistency aborts
    // the run. It is declared after the model and so is destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(fixture());
    // Changes a value while the tester is attached, so the change notification is covered as well
    // as the replacing of rows.
    model.setData(model.index(0, ChorewheelOutlineModel::EnabledColumn), Qt::Unchecked, Qt::CheckStateRole);
    // Going to empty and back covers both edges: rows with children disappear, then return to a
    // model that has none.
    model.setRows({});
    model.setRows(fixture());
}

// A row's child count depends on its kind: none when all agree, one per workstation when a value
// differs, and only the lacking workstations when the task is missing somewhere.
TEST(ChorewheelOutlineModel, UnfoldsOnlyWhereWorkstationsDisagree)
{
    ChorewheelOutlineModel model;
    model.setRows(fixture());
    const QModelIndex same = rowNamed(model, QStringLiteral("Same"));
    const QModelIndex schedules = rowNamed(model, QStringLiteral("Schedules"));
    const QModelIndex flags = rowNamed(model, QStringLiteral("Flags"));
    const QModelIndex missing = rowNamed(model, QStringLiteral("Missing"));
    // Stops here if a description was not found, since the checks below would otherwise count the
    // children of the invalid root index.
    ASSERT_TRUE(same.isValid() && schedules.isValid() && flags.isValid() && missing.isValid());

    const struct
    {
        QModelIndex row;
        int children;
        const char *image;
        Qt::CheckState box;
    } cases[] = {
        {same, 0, "TickIcon", Qt::Checked},
        {schedules, 3, "WarningIcon", Qt::Checked},
        {flags, 3, "WarningIcon", Qt::PartiallyChecked},
        {missing, 1, "ErrorIcon", Qt::Checked},
    };
    for (const auto &c : cases) {
        const std::string name = c.row.data().toString().toStdString();
        EXPECT_EQ(model.rowCount(c.row), c.children) << name;
        EXPECT_EQ(c.row.data(PanelRoles::ImageName).toString().toStdString(), c.image) << name;
        // An absent box would convert to 0, which equals Qt::Unchecked. No case expects that
        // value, so a row that lost its box fails here.
        EXPECT_EQ(c.row.siblingAtColumn(ChorewheelOutlineModel::EnabledColumn).data(Qt::CheckStateRole).toInt(), c.box) << name;
    }
    EXPECT_EQ(schedules.siblingAtColumn(ChorewheelOutlineModel::ScheduleColumn).data().toString(), QStringLiteral("(various)"));

    // Workstations by their friendly names; a box only where the enabled flags differ.
    const QModelIndex scheduleChild = model.index(2, 0, schedules);
    EXPECT_EQ(scheduleChild.data().toString(), QStringLiteral("c"));
    EXPECT_EQ(scheduleChild.siblingAtColumn(ChorewheelOutlineModel::ScheduleColumn).data().toString(), QStringLiteral("Hourly"));
    // Checks isValid rather than the number, because a missing value converts to 0 and would look
    // like an unticked box.
    EXPECT_FALSE(scheduleChild.siblingAtColumn(ChorewheelOutlineModel::EnabledColumn).data(Qt::CheckStateRole).isValid());
    // Child 1 is b, where the fixture disables the task, so a real box with the value Unchecked is
    // expected here.
    const QModelIndex flagChild = model.index(1, ChorewheelOutlineModel::EnabledColumn, flags);
    EXPECT_EQ(flagChild.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(flagChild) & Qt::ItemIsUserCheckable);

    // The missing workstation, and no box in its line.
    const QModelIndex missingChild = model.index(0, 0, missing);
    EXPECT_EQ(missingChild.data().toString(), QStringLiteral("Missing on c"));
    EXPECT_EQ(missingChild.data(PanelRoles::HostName).toString(), QStringLiteral("c.virtual."));
    // A workstation's line, a missing one too, shows that workstation's computer icon.
    EXPECT_EQ(missingChild.data(PanelRoles::ImageName).toString(), PanelImages::hostImage(QStringLiteral("c.virtual.")));
    EXPECT_EQ(scheduleChild.data(PanelRoles::ImageName).toString(), PanelImages::hostImage(scheduleChild.data(PanelRoles::HostName).toString()));
    // The icon belongs to the first column; the other cells of the same line must not repeat it.
    EXPECT_FALSE(scheduleChild.siblingAtColumn(ChorewheelOutlineModel::ScheduleColumn).data(PanelRoles::ImageName).isValid());
    EXPECT_FALSE(missingChild.siblingAtColumn(ChorewheelOutlineModel::EnabledColumn).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.flags(missingChild.siblingAtColumn(ChorewheelOutlineModel::EnabledColumn)) & Qt::ItemIsUserCheckable);
}

TEST(ChorewheelOutlineModel, TickingUpdatesTheRowsAndAsksForTheChange)
{
    ChorewheelOutlineModel model;
    model.setRows(fixture());
    QList<EnableRequest> requests;
    // The lambda is connected without a receiver object, so it runs directly inside setData and
    // the list is already filled when setData returns.
    QObject::connect(&model, &ChorewheelOutlineModel::enableRequested, [&](const EnableRequest &r) { requests.append(r); });

    // The folded box of a mixed row: the row and every child take the new state.
    const QModelIndex flags = rowNamed(model, QStringLiteral("Flags"));
    ASSERT_TRUE(model.setData(flags.siblingAtColumn(ChorewheelOutlineModel::EnabledColumn), Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(requests.size(), 1);
    // A request holds either a whole row or a single workstation's entry, and get_if tells which.
    // The pointer refers into the list element, so it must not be used after another request is
    // appended.
    const auto *row = std::get_if<VSScheduledTask>(&requests.last().task);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(requests.last().enabled);
    // The request carries the row as it is after the tick, so its children already say enabled, b
    // and c included.
    for (const QVariantMap &child : row->children)
        EXPECT_EQ(child.value(QStringLiteral("enabled")), true);
    EXPECT_EQ(model.taskAt(flags)->enabled, 1);
    // The plan covers all three workstations, even a, where the task was enabled before the tick.
    EXPECT_EQ(enablePlan(requests.last(), model.rows()).size(), 3);

    // One workstation's box.
    model.setRows(fixture());
    const QModelIndex child = model.index(1, ChorewheelOutlineModel::EnabledColumn, rowNamed(model, QStringLiteral("Flags")));
    ASSERT_TRUE(model.setData(child, Qt::Checked, Qt::CheckStateRole));
    const auto *entryRequest = std::get_if<QVariantMap>(&requests.last().task);
    ASSERT_NE(entryRequest, nullptr);
    EXPECT_EQ(entryRequest->value(QStringLiteral("hostname")), QStringLiteral("b.local."));
    // Reads the same child again: a and b are now enabled and c is not, so the row stays mixed and
    // the child keeps its box.
    EXPECT_EQ(child.data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // Lines without a box take nothing.
    const QModelIndex missingChild = model.index(0, ChorewheelOutlineModel::EnabledColumn, rowNamed(model, QStringLiteral("Missing")));
    EXPECT_FALSE(model.setData(missingChild, Qt::Checked, Qt::CheckStateRole));
    // One request came from the folded row and one from b's box; neither the refused tick nor
    // setRows added another.
    EXPECT_EQ(requests.size(), 2);
}

TEST(ChorewheelOutlineModel, SelectedWorkstationRowsStandForTheirTask)
{
    ChorewheelOutlineModel model;
    model.setRows(fixture());
    const QModelIndex schedules = rowNamed(model, QStringLiteral("Schedules"));
    // Two children of one row and the row itself are passed, the second child through column 1.
    // All three reduce to one task, and the result follows the order of first appearance:
    // Schedules, then Same.
    const auto tasks = model.tasksOf({model.index(0, 0, schedules), schedules, model.index(2, 1, schedules),
                                      rowNamed(model, QStringLiteral("Same"))});
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks.at(0).taskDescription, QStringLiteral("Schedules"));
    EXPECT_EQ(tasks.at(1).taskDescription, QStringLiteral("Same"));
}

} // namespace
