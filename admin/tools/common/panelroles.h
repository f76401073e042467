#pragma once

#include <QString>
#include <QVariant>

#include <functional>

/// Roles the panels' models answer beyond Qt's own.
namespace PanelRoles {
enum Role {
    /// The name of the image a cell shows ("TickIcon", "sync.png", ...); the widget draws it.
    /// (Above RowTableModel's own roles, which a panel's table model answers too.)
    ImageName = Qt::UserRole + 100,
    /// A per-workstation row's host name, as the agent gave it.
    HostName,
    /// The row's value under the column's key, unformatted, for sorting.
    SortValue,
};
} // namespace PanelRoles

/// Turns an image name into what Qt::DecorationRole answers (an icon); set by the widget that
/// shows a model, so that the models stay free of painting. Unset: no decoration.
using ImageLookup = std::function<QVariant(const QString &name)>;
