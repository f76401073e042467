#pragma once

#include "panelimages.h"
#include "panelroles.h"
#include "rowtablemodel.h"

#include <functional>

/// A panel's flat list over the console's shared table model (one row per dictionary, columns
/// by key): it answers the panels' roles (a cell's image name, the row's host name, the raw
/// value for sorting) and shows each cell's image through the shared icon step: the row's own
/// image of the column where it has one, else the computer icon of the row's workstation
/// ("hostname") in the "hostname" column (and, for an outline, in the first column). Main thread
/// only.
class PanelTableModel : public RowTableModel
{
    Q_OBJECT
public:
    /// The image a row shows of its own in a column (by the column's key); empty for none.
    using OwnImage = std::function<QString(const QVariantMap &row, const QString &columnKey)>;

    PanelTableModel(QList<Column> columns, PanelImages::View view, OwnImage ownImage, QObject *parent = nullptr);

    void setImageLookup(ImageLookup lookup);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const PanelImages::View m_view;
    const OwnImage m_ownImage;
    ImageLookup m_images;
};
