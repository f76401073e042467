#pragma once

#include "panelcontroller.h"
#include "sortableheader.h"
#include "viewsorting.h"

#include <QHeaderView>

class ConsoleDefaults;

/// Binds a sortable outline or table of a panel once: the header remembers the view's order
/// under `viewName` (docs/sorting.md), a header click re-sorts the rows shown, and the
/// controller puts fresh rows in that order before it publishes them. `valueOf` reads a row's
/// value of a column key. Returns the binding (owned by the header). Main thread.
template <typename Row, typename Model>
SortableHeader *bindSortable(QHeaderView *header, ConsoleDefaults &defaults, const QString &viewName,
                             const QStringList &columns, RowsController<Row, Model> &controller,
                             std::function<QVariant(const Row &row, const QString &key)> valueOf)
{
    Model *model = controller.model();
    auto *sorting = new SortableHeader(header, defaults, viewName, columns, [model, valueOf](const SortOrder &order) {
        QList<Row> rows = model->rows();
        RowSorting::sort(rows, order, valueOf);
        model->setRows(rows);
    });
    controller.setRowOrder([sorting, valueOf](QList<Row> &rows) { RowSorting::sort(rows, sorting->order(), valueOf); });
    sorting->apply();
    return sorting;
}
