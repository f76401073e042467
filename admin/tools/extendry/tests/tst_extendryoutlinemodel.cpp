// The plug-in outline: what unfolds, what each cell shows, and the edits it turns into requests.
#include "extendryoutlinemodel.h"
#include "extendryrows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Name and path are the same for every record, so a test row is told apart by its version,
// disabled flag and access type alone.
QVariantMap glowItem(const QString &version, bool disabled, int access)
{
    return {{"name", "Glow"}, {"fullPath", "/p/Glow.fxplug"}, {"version", version}, {"type", "FxPlug"},
            {"disabled", disabled}, {"accessType", access}};
}

// Gives three rows in a fixed order that the tests address by number: 0 has copies that differ in
// their disabled flag, 1 lacks a copy on c, and 2 agrees. Rows are folded by name and all are
// called Glow, so each comes from its own call; a single call would merge them.
QList<VSPluginItem> rows()
{
    QVariantMap answers{{"a.local.", QVariantList{glowItem("2.0", false, 0)}},
                        {"b.local.", QVariantList{glowItem("2.0", true, 0)}}};
    QList<VSPluginItem> all = Extendry::rowsFromAnswers({"a.local.", "b.local."}, answers);   // disabled differs
    QVariantMap missing = answers;
    missing.insert("c.local.", QVariantList());
    // Host c is selected but has no entry among these answers, which makes it a missing
    // workstation of this row.
    all << Extendry::rowsFromAnswers({"a.local.", "c.local."}, QVariantMap{{"a.local.", QVariantList{glowItem("1.0", false, 1)}}});
    all << Extendry::rowsFromAnswers({"a.local."}, QVariantMap{{"a.local.", QVariantList{glowItem("3.0", false, 1)}}});
    return all;
}

TEST(ExtendryOutlineModel, UnfoldsOnlyWhereCopiesDifferAndShowsMissingRows)
{
    ExtendryOutlineModel model;
    // The tester is attached before the rows are set, so it also checks the reset. With Fatal
    // reporting an inconsistent index or count aborts the test at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rows());
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex differs = model.index(0, 0);
    const QModelIndex missing = model.index(1, 0);
    const QModelIndex agrees = model.index(2, 0);
    // A row whose copies differ unfolds into one line per copy.
    EXPECT_EQ(model.rowCount(differs), 2);
    // Here the one line is for c, which lacks the plug-in; the copy on a is not listed.
    EXPECT_EQ(model.rowCount(missing), 1);
    EXPECT_EQ(model.rowCount(agrees), 0);   // no disclosure where the copies agree
    EXPECT_EQ(differs.data(PanelRoles::ImageName), "WarningIcon");
    EXPECT_EQ(missing.data(PanelRoles::ImageName), "ErrorIcon");
    EXPECT_EQ(agrees.data(PanelRoles::ImageName), "TickIcon");

    // One of two copies is disabled, so the folded check box is neither on nor off.
    EXPECT_EQ(model.index(0, ExtendryOutlineModel::DisabledColumn).data(Qt::CheckStateRole), Qt::PartiallyChecked);
    // A tick means disabled, and b holds the disabled copy.
    EXPECT_EQ(model.index(1, ExtendryOutlineModel::DisabledColumn, differs).data(Qt::CheckStateRole), Qt::Checked);
    // The line shows the short name without the trailing domain; the full name remains available
    // through the HostName role.
    EXPECT_EQ(model.index(1, 0, differs).data(), "b");
    // Access type 1 reads Current User and 0 reads All Users, on folded rows as on single copies.
    EXPECT_EQ(model.index(2, ExtendryOutlineModel::AccessColumn).data(), "Current User");
    EXPECT_EQ(model.index(0, ExtendryOutlineModel::AccessColumn).data(), "All Users");

    // A missing workstation's row: its name, and neither a check box nor an access type to change.
    const QModelIndex onC = model.index(0, 0, missing);
    EXPECT_EQ(onC.data(), "Missing on c");
    // Each workstation's line shows its computer icon; an access type the picture of its choice.
    EXPECT_EQ(onC.data(PanelRoles::ImageName).toString(), PanelImages::hostImage(QStringLiteral("c.local.")));
    EXPECT_EQ(model.index(1, 0, differs).data(PanelRoles::ImageName).toString(), PanelImages::hostImage(QStringLiteral("b.local.")));
    EXPECT_EQ(model.index(1, 0, differs).data(PanelRoles::HostName).toString(), QStringLiteral("b.local."));
    EXPECT_FALSE(model.index(1, ExtendryOutlineModel::VersionColumn, differs).data(PanelRoles::ImageName).isValid());
    EXPECT_EQ(model.index(2, ExtendryOutlineModel::AccessColumn).data(PanelRoles::ImageName), "NSUser");
    EXPECT_EQ(model.index(0, ExtendryOutlineModel::AccessColumn, differs).data(PanelRoles::ImageName), "NSEveryone");
    EXPECT_FALSE(model.index(0, ExtendryOutlineModel::AccessColumn, missing).data(PanelRoles::ImageName).isValid());
    // An invalid value for the check state makes a view draw no check box at all, where Unchecked
    // would draw an empty one.
    EXPECT_FALSE(model.index(0, ExtendryOutlineModel::DisabledColumn, missing).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.index(0, ExtendryOutlineModel::AccessColumn, missing).data().isValid());
    EXPECT_FALSE(model.index(0, ExtendryOutlineModel::DisabledColumn, missing).flags() & Qt::ItemIsUserCheckable);
    // The edit is refused in setData too, so even a caller that ignores the flags cannot change a
    // copy that does not exist.
    EXPECT_FALSE(model.setData(model.index(0, ExtendryOutlineModel::AccessColumn, missing), 0));
}

TEST(ExtendryOutlineModel, EditsUpdateTheRowsAndAskForTheChange)
{
    ExtendryOutlineModel model;
    model.setRows(rows());
    // Each request is taken out of the spy as it is checked, so the spy is empty at the end only
    // if the refused edits emitted nothing.
    QSignalSpy requested(&model, &ExtendryOutlineModel::changeRequested);

    // Ticking the folded row disables every copy.
    ASSERT_TRUE(model.setData(model.index(0, ExtendryOutlineModel::DisabledColumn), Qt::Checked, Qt::CheckStateRole));
    auto request = requested.takeFirst().at(0).value<Extendry::PluginRequest>();
    EXPECT_EQ(request.kind, Extendry::PluginRequest::Enable);
    // The value is the new disabled flag, so 1 switches the copies off although the kind is called
    // Enable.
    EXPECT_EQ(request.value, 1);
    ASSERT_TRUE(std::holds_alternative<VSPluginItem>(request.plugin));
    // The request holds the whole row with both copies, which lets the receiver address each
    // workstation.
    EXPECT_EQ(std::get<VSPluginItem>(request.plugin).children.size(), 2);
    // The model takes over the new value without waiting for an answer: the row goes from mixed to
    // 1, and the copy on a from false to true.
    EXPECT_EQ(model.rows().at(0).disabled, 1);
    EXPECT_EQ(model.rows().at(0).children.at(0).value("disabled"), true);

    // One copy's access type.
    const QModelIndex differs = model.index(0, 0);
    ASSERT_TRUE(model.setData(model.index(1, ExtendryOutlineModel::AccessColumn, differs), 1));
    request = requested.takeFirst().at(0).value<Extendry::PluginRequest>();
    EXPECT_EQ(request.kind, Extendry::PluginRequest::Access);
    // A bare record in place of a row marks a request for one copy, and its hostname tells which.
    ASSERT_TRUE(std::holds_alternative<QVariantMap>(request.plugin));
    EXPECT_EQ(std::get<QVariantMap>(request.plugin).value("hostname"), "b.local.");
    EXPECT_EQ(model.index(1, ExtendryOutlineModel::AccessColumn, differs).data(), "Current User");

    // Values that are no access type are refused.
    EXPECT_FALSE(model.setData(model.index(1, ExtendryOutlineModel::AccessColumn, differs), 7));
    EXPECT_FALSE(model.setData(model.index(0, ExtendryOutlineModel::NameColumn), "x"));
    EXPECT_TRUE(requested.isEmpty());
}

} // namespace
