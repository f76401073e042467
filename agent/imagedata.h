#pragma once

#include "traypixmap.h"

#include <QByteArray>
#include <QString>

/// Images the agent sends or shows. Stateless; any thread. The pictures for the consoles are made
/// by the image module (imagecodecs.h), loaded on the first call that needs one; without the
/// module they are empty.
namespace ImageData {

/// TIFF data of the image in `data` (any format Qt reads) drawn at width x height points,
/// stretched, each side clamped to 1 ... 1024; empty when the data is no image or a side is not
/// a finite number.
QByteArray scaleImageData(const QByteArray &data, double width, double height);
/// The bundle's own icon ("CFBundleIconFile" among its resources), else the desktop's
/// application icon, else a drawn one, as image data.
QByteArray bundleIconData(const QString &bundlePath);
/// The computer icon (the desktop's, else a drawn one) at that size, as TIFF data.
QByteArray computerIconAt(double width, double height);
/// The bytes of an image file: empty when it is no plain file or larger than 16 MiB.
QByteArray readImageFile(const QString &path);
/// The PNG picture in `data` (at most 256 pixels a side) for a tray host, else a spanner drawn in
/// `colour` (ARGB). Done without the image module: a tray host never loads it.
TrayPixmap trayPicture(const QByteArray &data, quint32 colour);

} // namespace ImageData
