// The folded outlines' tree: rows that unfold only where the workstations disagree, into their
// copies or into the workstations that lack them; the indexes, parents and flags of both levels;
// the change of a row with all its children; and the shared icon step on the rows below.
#include "foldedoutlinemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Row type the model template is filled with here. The optional list decides what lies below a
// row: while missingHosts is unset the copies are shown, and once it is set it replaces them, even
// when it is empty.
struct Folded
{
    int state = 0;   // 0: the workstations agree
    QString name;
    QList<QVariantMap> children;
    std::optional<QList<QVariantMap>> missingHosts;
    // Returns a reference into this item, so the result must not outlive the item or a change of
    // its lists.
    const QList<QVariantMap> &shownChildren() const { return missingHosts ? *missingHosts : children; }
    // The caller must keep i below the size of shownChildren(), since at() does not accept an
    // index past the end. An entry without "hostname" gives an empty text.
    QString shownHost(qsizetype i) const { return shownChildren().at(i).value(QStringLiteral("hostname")).toString(); }
};

class FoldedModel final : public FoldedItemModel<Folded>
{
public:
    FoldedModel() : FoldedItemModel(2) {}
    using FoldedItemModel::rowAndChildrenChanged;

    // Answers for both levels: entryAt() gives null for a top row and the workstation's dictionary
    // for a row below it, so entry tells the levels apart.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Folded *item = itemAt(index);
        // No item belongs to an invalid index or to one of another model, so such an index gets an
        // empty value before anything is read through the pointer.
        if (!item)
            return {};
        const QVariantMap *entry = entryAt(index);
        const QString host = hostAt(index);
        if (PanelImages::isImageRole(role)) {
            // Only a top row's first column has a picture of its own. The rows below pass an empty
            // name, which leaves the cell to the shared icon step and the host handed to it.
            const QString own = !entry && index.column() == 0 ? QStringLiteral("TickIcon") : QString();
            return imageData(index, role, own, index.column() == 0 ? QStringLiteral("name") : QStringLiteral("version"), host);
        }
        if (role == Qt::DisplayRole)
            return entry ? host : item->name;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override { return rowFlags(index); }
};

QVariantMap copyOn(const char *host)
{
    return {{QStringLiteral("hostname"), QLatin1String(host)}, {QStringLiteral("version"), QStringLiteral("1.0")}};
}

// One row for each case: state 0 must stay folded although it has two copies, state 1 shows its
// two copies, and state 4 has a copy on a.local. but must show c.local., the workstation that
// lacks it.
QList<Folded> rows()
{
    return {{0, QStringLiteral("Agreeing"), {copyOn("a.local."), copyOn("b.local.")}, std::nullopt},
            {1, QStringLiteral("Differing"), {copyOn("a.local."), copyOn("b.local.")}, std::nullopt},
            {4, QStringLiteral("Missing"), {copyOn("a.local.")}, QList<QVariantMap>{copyOn("c.local.")}}};
}

TEST(FoldedOutlineModel, UnfoldsOnlyWhereTheWorkstationsDisagree)
{
    FoldedModel model;
    // Attached before setRows() so that it also watches the model being filled. In Fatal mode a
    // broken model rule aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rows());
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);

    const struct
    {
        int row;
        int children;
        QStringList shown;
    } expected[] = {{0, 0, {}}, {1, 2, {"a.local.", "b.local."}}, {2, 1, {"c.local."}}};
    for (const auto &e : expected) {
        const QModelIndex top = model.index(e.row, 0);
        ASSERT_EQ(model.rowCount(top), e.children) << e.row;
        EXPECT_EQ(bool(model.flags(top) & Qt::ItemNeverHasChildren), e.children == 0) << e.row;
        EXPECT_EQ(model.rowCount(model.index(e.row, 1)), 0) << "only the first column unfolds";
        for (int child = 0; child < e.children; ++child) {
            // Taken from column 1 on purpose: the parent of a cell in any column must be the top
            // row's index in column 0.
            const QModelIndex below = model.index(child, 1, top);
            EXPECT_EQ(below.parent(), top);
            // Compares addresses: itemAt() must point into the model's own rows, and a row below
            // must lead to the item of its top row.
            EXPECT_EQ(model.itemAt(below), &model.rows().at(e.row));
            EXPECT_EQ(model.index(child, 0, top).data().toString(), e.shown.at(child));
            EXPECT_TRUE(model.flags(below) & Qt::ItemNeverHasChildren);
            EXPECT_FALSE(model.index(0, 0, model.index(child, 0, top)).isValid()) << "one level only";
        }
        // One past the last child. For the folded row this is child 0, so its two copies cannot be
        // reached by an index either.
        EXPECT_FALSE(model.index(e.children, 0, top).isValid());
    }
    EXPECT_FALSE(model.index(3, 0).isValid());
    EXPECT_FALSE(model.index(0, 2).isValid());
    EXPECT_EQ(model.itemAt({}), nullptr);
    // An index with the same row and column but from another model must be turned away, which
    // shows that itemAt() checks the index's model and not just its numbers.
    FoldedModel other;
    other.setRows(rows());
    EXPECT_EQ(model.itemAt(other.index(0, 0)), nullptr);
}

TEST(FoldedOutlineModel, RowsShowTheirImageAndTheRowsBelowTheirWorkstation)
{
    FoldedModel model;
    model.setRows(rows());
    // The prefix tells the two roles apart: ImageName answers the bare name, while DecorationRole
    // answers what the lookup made of it.
    model.setImageLookup([](const QString &name) { return QVariant(QStringLiteral("picture of ") + name); });
    const QModelIndex missing = model.index(2, 0);
    EXPECT_EQ(missing.data(PanelRoles::ImageName).toString(), QStringLiteral("TickIcon"));
    EXPECT_EQ(model.index(0, 0, missing).data(PanelRoles::ImageName).toString(), PanelImages::hostImage(QStringLiteral("c.local.")));
    EXPECT_EQ(model.index(0, 0, missing).data(Qt::DecorationRole).toString(),
              QStringLiteral("picture of ") + PanelImages::hostImage(QStringLiteral("c.local.")));
    EXPECT_FALSE(model.index(0, 1, missing).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.index(2, 1).data(PanelRoles::ImageName).isValid());
}

TEST(FoldedOutlineModel, ARowChangesWithEveryRowBelowIt)
{
    FoldedModel model;
    model.setRows(rows());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.rowAndChildrenChanged(1, {Qt::CheckStateRole});
    // One signal cannot span two parents, so two are expected: first the top row over both
    // columns, then the block from its first child to its last. ASSERT stops here if one is
    // absent, because the lines below read both.
    ASSERT_EQ(changed.size(), 2);
    const QModelIndex top = model.index(1, 0);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), top);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(1, 1));
    EXPECT_EQ(changed.at(1).at(0).toModelIndex(), model.index(0, 0, top));
    EXPECT_EQ(changed.at(1).at(1).toModelIndex(), model.index(1, 1, top));
    EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(), QList<int>{Qt::CheckStateRole});
    changed.clear();
    model.rowAndChildrenChanged(0);   // a row that does not unfold: itself only
    EXPECT_EQ(changed.size(), 1);
}

} // namespace
