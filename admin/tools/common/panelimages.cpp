/*
 * Gives a workstation's icon an image name made of a prefix and its host name, takes such names
 * apart again, and decides which name a cell answers.
 */
#include "panelimages.h"

namespace PanelImages {

namespace {
// Image names of the console's own pictures never take this form.
const QString kHostPrefix = QStringLiteral("host:");
} // namespace

QString hostImage(const QString &hostName)
{
    return hostName.isEmpty() ? QString() : kHostPrefix + hostName;
}

std::optional<QString> hostOfImage(const QString &imageName)
{
    // The bare prefix names no host: "host:" gives nothing, while "host:lab1" gives "lab1".
    if (!imageName.startsWith(kHostPrefix) || imageName.size() == kHostPrefix.size())
        return std::nullopt;
    return imageName.mid(kHostPrefix.size());
}

QString cellImage(View view, const QString &ownImage, int column, const QString &columnKey, const QString &hostName)
{
    // The cell's own image wins even in the "hostname" column.
    if (!ownImage.isEmpty())
        return ownImage;
    if ((view == View::Outline && column == 0) || columnKey == QLatin1String("hostname"))
        return hostImage(hostName);
    return QString();
}

QVariant imageData(int role, const QString &name, const ImageLookup &lookup)
{
    // No image answers an invalid variant, not an empty string.
    if (role == PanelRoles::ImageName)
        return name.isEmpty() ? QVariant() : QVariant(name);
    if (role == Qt::DecorationRole && !name.isEmpty() && lookup)
        return lookup(name);
    return QVariant();
}

} // namespace PanelImages
