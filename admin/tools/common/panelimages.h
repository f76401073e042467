#pragma once

#include "panelroles.h"

#include <QString>
#include <QVariant>

#include <optional>

/// The shared icon step of every panel's outline and table: a per-workstation row shows the
/// computer icon of its workstation in a "hostname" column (and, in an outline, in the first
/// column), unless the cell has an image of its own there. Models answer image names (PanelRoles::ImageName) and
/// leave the pictures to the ImageLookup the widget sets (PanelWidgets::images()), which knows
/// the workstations' icons; a workstation's icon has an image name of its own, hostImage().
/// Plain functions: any thread.
namespace PanelImages {

/// The image name of the computer icon of the workstation with this host name (as the agent
/// gave it); empty for an empty host name.
QString hostImage(const QString &hostName);
/// The host name a hostImage() name stands for; nothing for any other image name.
std::optional<QString> hostOfImage(const QString &imageName);

/// Where the workstation's icon goes: an outline shows it in the first column too, a table only
/// in its "hostname" column.
enum class View { Outline, Table };

/// The image a cell shows: `ownImage` when it has one; otherwise, in a column whose key is
/// "hostname" (and in an outline's first column), the icon of the row's workstation
/// (`hostName`, empty for a row that is none); otherwise none (empty).
QString cellImage(View view, const QString &ownImage, int column, const QString &columnKey, const QString &hostName);

/// What a cell answers for an image role: PanelRoles::ImageName gives `name`,
/// Qt::DecorationRole the picture `lookup` gives for it (nothing for no name or no lookup); any
/// other role nothing.
QVariant imageData(int role, const QString &name, const ImageLookup &lookup);
/// Whether `role` is one of the two image roles above.
inline bool isImageRole(int role)
{
    return role == PanelRoles::ImageName || role == Qt::DecorationRole;
}

} // namespace PanelImages
