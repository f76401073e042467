// The path outline's model: its shape under the model tester, what each row shows, where a
// typed path may go and what it asks for.
#include "wayfoldoutlinemodel.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Place = WayfoldOutlineModel::Place;

// Two workstations report the same Motion and Final Cut Pro paths but different cluster storages,
// so one tree holds both settings whose values agree and one whose values differ. Settings neither
// of them reports get no workstation rows.
QList<Wayfold::Group> fixture()
{
    QList<Wayfold::Group> tree = Wayfold::baseList({});
    const auto paths = [](const QString &storage) {
        return QVariantMap{{QStringLiteral("Qmaster"), QVariantMap{{QStringLiteral("Cluster Storage"), storage}}},
                           {QStringLiteral("Motion"), QVariantMap{{QStringLiteral("Library Content"), QStringLiteral("/M")}}},
                           {QStringLiteral("Final Cut Pro"), QVariantMap{{QStringLiteral("Scratch Disk"), QStringLiteral("/S")}}}};
    };
    Wayfold::merge(tree, paths(QStringLiteral("/Shared")), QStringLiteral("a.local."), QStringLiteral("Edit 1"));
    Wayfold::merge(tree, paths(QStringLiteral("/Other")), QStringLiteral("b.local."), QStringLiteral("Edit 2"));
    return tree;
}

// Rows are addressed by Place, read as group, setting, workstation, with -1 for a level that is
// not named: {6, 0, 1} is Qmaster, its first setting, the second workstation; {6, 0, -1} is that
// setting's own row and {6, -1, -1} the application's.
TEST(WayfoldOutlineModel, RowsShowTheFoldAndOnlyEditableSettingsTakeAPath)
{
    WayfoldOutlineModel model;
    // The tester is attached while the model is still empty, so it also watches the change that
    // fills it. In Fatal mode a broken model rule aborts the run instead of only being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(fixture());
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Final Cut Pro (read-only)"));

    const QModelIndex storage = model.indexOf({6, 0, -1});
    EXPECT_EQ(storage.data().toString(), QStringLiteral("Cluster Storage"));
    EXPECT_TRUE(storage.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.indexOf({6, 0, -1}, WayfoldOutlineModel::ValueColumn).data().toString(), QString());   // they differ
    EXPECT_EQ(model.indexOf({6, 0, 1}).data().toString(), QStringLiteral("Edit 2"));
    EXPECT_EQ(model.indexOf({6, 0, 1}).data(PanelRoles::HostName).toString(), QStringLiteral("b.local."));
    // A workstation's row shows its computer icon; settings and applications have none.
    model.setImageLookup([](const QString &name) { return QVariant(name); });
    EXPECT_EQ(model.indexOf({6, 0, 1}).data(Qt::DecorationRole).toString(), PanelImages::hostImage(QStringLiteral("b.local.")));
    EXPECT_FALSE(model.indexOf({6, 0, 1}, WayfoldOutlineModel::ValueColumn).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(storage.data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.indexOf({6, -1, -1}).data(Qt::DecorationRole).isValid());
    EXPECT_EQ(model.indexOf({6, 0, 1}, WayfoldOutlineModel::ValueColumn).data().toString(), QStringLiteral("/Other"));
    EXPECT_EQ(model.indexOf({6, 0, 1}, WayfoldOutlineModel::ResetColumn).data().toString(), QStringLiteral("Reset"));
    EXPECT_EQ(model.indexOf({1, 0, -1}, WayfoldOutlineModel::ValueColumn).data().toString(), QStringLiteral("/M"));   // they agree

    // Read-only: no edit, no reset; Place round-trips through the index.
    const QModelIndex scratch = model.indexOf({0, 1, 0}, WayfoldOutlineModel::ValueColumn);
    // The first workstation under the second setting of Final Cut Pro: its path is shown as in any
    // other group, yet the value cell takes no edit and the reset cell is blank.
    EXPECT_EQ(scratch.data().toString(), QStringLiteral("/S"));
    EXPECT_FALSE(model.flags(scratch) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.hasReset(scratch));
    EXPECT_EQ(model.indexOf({0, 1, 0}, WayfoldOutlineModel::ResetColumn).data().toString(), QString());
    EXPECT_EQ(WayfoldOutlineModel::placeOf(scratch), (Place{0, 1, 0}));
    EXPECT_TRUE(model.flags(model.indexOf({6, 0, -1}, WayfoldOutlineModel::ValueColumn)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.indexOf({6, -1, -1}, WayfoldOutlineModel::ValueColumn)) & Qt::ItemIsEditable);

    // A typed path is handed on, not stored.
    QSignalSpy edits(&model, &WayfoldOutlineModel::editRequested);
    // setData answers false even for a path it hands on, because the model's own data does not
    // change; the signal is what tells the two calls apart. Only the editable row emits it, hence
    // one entry in the spy.
    EXPECT_FALSE(model.setData(model.indexOf({6, 0, 0}, WayfoldOutlineModel::ValueColumn), QStringLiteral("/New")));
    EXPECT_FALSE(model.setData(scratch, QStringLiteral("/New")));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.at(0).at(0).value<Place>(), (Place{6, 0, 0}));
    EXPECT_EQ(edits.at(0).at(1).toString(), QStringLiteral("/New"));
    EXPECT_EQ(model.indexOf({6, 0, 0}, WayfoldOutlineModel::ValueColumn).data().toString(), QStringLiteral("/Shared"));

    // Values changed in place keep the shape.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The callback may alter values but must leave the number of rows alone, since no reset tells
    // the views of a new shape. Both workstations now hold /Same, so the setting's row, blank
    // while they differed, shows that path.
    model.changeValues([](QList<Wayfold::Group> &rows) {
        for (Wayfold::HostPath &host : rows[6].children[0].children)
            host.path = QStringLiteral("/Same");
    });
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(model.indexOf({6, 0, -1}, WayfoldOutlineModel::ValueColumn).data().toString(), QStringLiteral("/Same"));
}

} // namespace
