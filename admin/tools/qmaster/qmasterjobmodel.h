#pragma once

#include "panelroles.h"
#include "rowtablemodel.h"

/// The Qmaster job list: one row per job and workstation, flat, in the console's shared table
/// model. Columns by key: the job ("name", with its status picture), its workstation
/// ("hostname", by its friendly name), its "status", its progress ("percentComplete", shown with
/// a percent sign), its batch ("batchname") and its cluster ("clustername"). It also answers the
/// panels' roles (the picture's name, the row's host name, the raw value for sorting). Main
/// thread only.
class QmasterJobModel final : public RowTableModel
{
    Q_OBJECT
public:
    explicit QmasterJobModel(QObject *parent = nullptr);

    static QString columnKey(int column);
    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    ImageLookup m_images;
};
