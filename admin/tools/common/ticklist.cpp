/*
 * Builds the two halves of a tick list, a model of dictionary rows and a table view set up to show
 * it. The caller creates the model first and hands it to the table function, which attaches it
 * before it sets the columns.
 */
#include "ticklist.h"

#include "panelwidgets.h"
#include "vstableview.h"

#include <QHeaderView>

namespace TickList {

RowTableModel *model(QObject *parent)
{
    return new RowTableModel(
        {{QStringLiteral("selected"), QString(), RowTableModel::Show::Selected, {}},
         {QStringLiteral("title"), QStringLiteral("Name"), RowTableModel::Show::Value,
          [](const QVariantMap &row) { return PanelWidgets::icon(row.value(QStringLiteral("icon")).toString()); }}},
        parent);
}

QTableView *table(RowTableModel *model, QWidget *parent, const QString &objectName)
{
    auto *view = new VSTableView(parent);
    view->setObjectName(objectName);
    // The view does not take ownership of the model, which lives as long as its own parent. It
    // must be set before the resize mode of column 0 below, because that section exists only once
    // a model supplies columns.
    view->setModel(model);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAlternatingRowColors(true);
    view->setIconSize(QSize(16, 16));
    view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    view->setColumnWidth(0, 28);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->setDefaultSectionSize(20);
    return view;
}

} // namespace TickList
