// The preference tree's model: its shape under the model tester, and what a click changes.
#include "settlewisebackupmodel.h"
#include "settlewiseprefmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(SettlewisePrefModel, ClicksFollowTheTreesRulesAndEveryChangedRowIsReported)
{
    SettlewisePrefModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setTree(SettlewisePrefs::tree(QStringLiteral("/p")));
    ASSERT_EQ(model.rowCount(), 10);
    const QModelIndex fcp = model.index(0, 0);
    EXPECT_EQ(fcp.data().toString(), QStringLiteral("Final Cut Pro"));
    EXPECT_EQ(fcp.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(fcp.data(PanelRoles::ImageName).toString(), QStringLiteral("Final_Cut_Pro_Icon_Small"));
    ASSERT_EQ(model.rowCount(fcp), 9);
    const QModelIndex buttons = model.index(2, 0, fcp);
    EXPECT_EQ(buttons.data().toString(), QStringLiteral("Button Bars"));
    EXPECT_EQ(buttons.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(buttons.data(PanelRoles::ImageName).toString(), QStringLiteral("Package_Icon_Small"));
    EXPECT_TRUE(model.flags(buttons) & Qt::ItemIsUserCheckable);

    // A click on the mixed box (the view sends "checked") checks the application and its groups.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(model.setData(fcp, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(fcp.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(buttons.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(changed.size(), 2);   // the application row, then its groups
    EXPECT_EQ(model.tree().first().children.at(8).selected, 1);

    // Unchecking one group makes the application mixed again; its key list follows.
    ASSERT_TRUE(model.setData(buttons, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(fcp.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_FALSE(SettlewisePrefs::selectedKeys(model.tree()).contains(QStringLiteral("fcpButton")));
    EXPECT_TRUE(SettlewisePrefs::selectedKeys(model.tree()).contains(QStringLiteral("fcpKeyboard")));

    // Only check states are taken.
    EXPECT_FALSE(model.setData(fcp, QStringLiteral("renamed"), Qt::EditRole));
    EXPECT_EQ(fcp.data().toString(), QStringLiteral("Final Cut Pro"));

    model.setTree(SettlewisePrefs::tree(QStringLiteral("/p")));
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
}

} // namespace

namespace {

TEST(SettlewiseBackupModel, ShowsEachBackupWithItsKindAndWorkstation)
{
    SettlewiseBackupModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setImageLookup([](const QString &name) { return QVariant(name); });
    model.setRows({{{"name", "Monday"}, {"type", 1}, {"hostname", "edit-1.local."}, {"items", "stp,ct"}},
                   {{"name", "Odd"}, {"type", 7}, {"hostname", "edit-2"}}});
    ASSERT_EQ(model.rowCount(), 2);
    const int name = model.columnOf(QStringLiteral("name"));
    const int host = model.columnOf(QStringLiteral("hostname"));
    EXPECT_EQ(model.index(0, name).data().toString(), QStringLiteral("Monday"));
    EXPECT_EQ(model.index(0, name).data(Qt::DecorationRole).toString(), QStringLiteral("FCPProj-18"));
    EXPECT_EQ(model.index(0, host).data().toString(), QStringLiteral("edit-1"));
    EXPECT_EQ(model.index(0, host).data(PanelRoles::HostName).toString(), QStringLiteral("edit-1.local."));
    // A kind without a picture shows none: not the workstation's icon in its place.
    EXPECT_FALSE(model.index(1, name).data(Qt::DecorationRole).isValid());
    // The workstation's computer icon beside its name.
    EXPECT_EQ(model.index(0, host).data(Qt::DecorationRole).toString(), PanelImages::hostImage(QStringLiteral("edit-1.local.")));
    EXPECT_EQ(model.index(1, host).data(PanelRoles::ImageName).toString(), PanelImages::hostImage(QStringLiteral("edit-2")));
}

} // namespace
