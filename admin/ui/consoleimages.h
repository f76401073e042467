#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

/// The console's pictures, by the image names the interface uses ("Faultlens_Icon",
/// "spanner-16", "ErrorIcon", ...), drawn by the console itself so that it ships no artwork:
/// the fifteen tool icons, the row marks of the client outline and the small status and kind
/// images of the panels' tables. Painting only (Qt GUI); any thread that may paint on images.
namespace ConsoleImages {

/// Every name that has a picture.
QStringList names();
bool has(const QString &name);
/// The picture of `name` drawn at `size` x `size` pixels (device pixel ratio 1); a null image
/// for a name without one.
QImage image(const QString &name, int size);
/// The picture at the sizes views ask for; a null icon for a name without one.
QIcon icon(const QString &name);

/// A workstation's computer icon from its image data (a client's icon), at 16 x 16; a null image
/// for no data and for data that is no picture. Each distinct data is decoded once: rows that
/// show it are drawn often, the icon changes rarely. Main thread only (the decoded icons are
/// kept in one table).
QImage clientIcon(const QByteArray &data);

} // namespace ConsoleImages
