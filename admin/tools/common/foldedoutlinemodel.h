#pragma once

#include "panelimages.h"
#include "panelroles.h"

#include <QAbstractItemModel>
#include <QList>
#include <QVariantMap>

/// The tree of a panel's folded outline: top-level rows (one per application, plug-in, task...)
/// that unfold into one level of rows below them (one per workstation, group...). A derived model
/// says how many rows there are and answers data() and flags(); the indexes, parents and counts
/// are this base's, as are the image lookup its widget sets and the shared icon step.
///
/// An index's internal id tells its level: 0 for a top-level row, the top-level row's position + 1
/// for a row below it. Only column 0 has rows below it. Main thread only.
class FoldedOutlineModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit FoldedOutlineModel(int columnCount, QObject *parent = nullptr);

    /// The lookup that turns the image names the model answers into pictures (the widget's
    /// PanelWidgets::images()); unset, the cells answer image names only.
    void setImageLookup(ImageLookup lookup);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const final;
    QModelIndex parent(const QModelIndex &child) const final;
    int rowCount(const QModelIndex &parent = {}) const final;
    int columnCount(const QModelIndex &parent = {}) const final;

protected:
    virtual int topLevelCount() const = 0;
    /// The rows shown below a top-level row (0: it does not unfold).
    virtual int childCount(int topRow) const = 0;

    static bool isTopLevel(const QModelIndex &index) { return index.isValid() && index.internalId() == 0; }
    /// The top-level row of an index, its own or its parent's; -1 for an index of no row.
    int topRowOf(const QModelIndex &index) const;
    /// The position of a row below its top-level row; -1 for a top-level row or no row.
    int childRowOf(const QModelIndex &index) const;
    /// A folded flag's check box: on (not 0), off (0), or partly on for the mixed marker
    /// (Folding::kMixed: the workstations differ).
    static Qt::CheckState checkStateOf(int value);
    /// Enabled and selectable, and ItemNeverHasChildren where the row has none below it.
    Qt::ItemFlags rowFlags(const QModelIndex &index) const;
    /// A top-level row and every row below it changed (an edit that applies to all).
    void rowAndChildrenChanged(int topRow, const QList<int> &roles = {});
    /// A cell's answer for an image role (PanelImages::isImageRole()) through the shared icon
    /// step: its own image, else the computer icon of the row's workstation (`hostName`) in the
    /// first column and a "hostname" column.
    QVariant imageData(const QModelIndex &index, int role, const QString &ownImage, const QString &columnKey,
                       const QString &hostName) const;

private:
    const int m_columns;
    ImageLookup m_images;
};

/// The folded outline of rows that fold one entry per workstation (a plug-in, a scheduled task):
/// `Item` has `state` (0 when the workstations agree), `shownChildren()`, the entries below it
/// (dictionaries), and `shownHost(i)`, the workstation of entry i. A row unfolds only where the
/// workstations disagree. Main thread only.
template <typename Item>
class FoldedItemModel : public FoldedOutlineModel
{
public:
    using FoldedOutlineModel::FoldedOutlineModel;

    /// Replaces every row (the panel's refresh).
    void setRows(QList<Item> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    const QList<Item> &rows() const { return m_rows; }

    /// The row of an index (its own or its parent's); nothing for an invalid index.
    const Item *itemAt(const QModelIndex &index) const
    {
        if (index.model() != this)
            return nullptr;
        const int row = topRowOf(index);
        return row >= 0 ? &m_rows.at(row) : nullptr;
    }

protected:
    int topLevelCount() const override { return int(m_rows.size()); }
    int childCount(int topRow) const override
    {
        const Item &item = m_rows.at(topRow);
        // Where every workstation agrees, nothing unfolds.
        return item.state > 0 ? int(item.shownChildren().size()) : 0;
    }
    /// The entry of a row below a top-level row; null for a top-level row.
    const QVariantMap *entryAt(const QModelIndex &index) const
    {
        const Item *item = itemAt(index);
        const int child = childRowOf(index);
        if (!item || child < 0 || child >= item->shownChildren().size())
            return nullptr;
        return &item->shownChildren().at(child);
    }
    /// The workstation of a row below a top-level row; empty for a top-level row.
    QString hostAt(const QModelIndex &index) const
    {
        const Item *item = itemAt(index);
        return item && entryAt(index) ? item->shownHost(childRowOf(index)) : QString();
    }
    /// The row an edit changes in place (itemAt() without const).
    Item &editableItem(const QModelIndex &index) { return m_rows[topRowOf(index)]; }

private:
    QList<Item> m_rows;
};
