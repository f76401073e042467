#pragma once

#include "foldedoutlinemodel.h"
#include "settlewiseprefs.h"

/// The preference tree: application rows unfolding into their groups, one column, every row a
/// check box (an application's box mixed while its groups differ) titled with the row's name.
/// A click applies the tree's rules at once: an application passes its state to its groups,
/// a group's state makes its application on, off or mixed. Application rows show their image,
/// groups "Package_Icon_Small". Main thread only.
class SettlewisePrefModel final : public FoldedOutlineModel
{
    Q_OBJECT
public:
    explicit SettlewisePrefModel(QObject *parent = nullptr);

    /// Replaces the tree (the panel was chosen).
    void setTree(QList<SettlewisePrefs::Item> tree);
    const QList<SettlewisePrefs::Item> &tree() const { return m_tree; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    int topLevelCount() const override { return int(m_tree.size()); }
    int childCount(int application) const override { return int(m_tree.at(application).children.size()); }
    const SettlewisePrefs::Item *itemAt(const QModelIndex &index) const;

    QList<SettlewisePrefs::Item> m_tree;
};
