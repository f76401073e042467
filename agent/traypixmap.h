#pragma once

#include <QByteArray>

/// A picture as a tray host takes it: width x height pixels of ARGB32, each pixel's four bytes in
/// network order (alpha first, not premultiplied), row after row. Null when there is no picture.
struct TrayPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;

    bool isNull() const { return width <= 0 || height <= 0; }
    bool operator==(const TrayPixmap &) const = default;
};
