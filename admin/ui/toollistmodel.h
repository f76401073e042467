#pragma once

#include <QAbstractListModel>

/// The tool list: the fifteen tools of the tool table as rows with their names and icons, in
/// the table's order. Fixed content. Main thread.
class ToolListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IconNameRole = Qt::UserRole + 1 };

    explicit ToolListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
};
