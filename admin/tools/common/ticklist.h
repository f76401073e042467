#pragma once

#include "rowtablemodel.h"

class QTableView;
class QWidget;

/// The fixed tick lists of the panels that run a choice of tasks on the workstations (the
/// housekeeping tasks, the components to remove): dictionary rows with "selected" (1 or 0),
/// "title" and "icon" (an image name), shown as a check box and the title with its image.
namespace TickList {

/// The table model: column "selected" (the check box) and "title" (with the row's image).
/// Ticking a box stores 0 or 1 under the row's "selected".
RowTableModel *model(QObject *parent);

/// The table of such a model: no header, no grid, the check box column narrow.
QTableView *table(RowTableModel *model, QWidget *parent, const QString &objectName);

} // namespace TickList
