#pragma once

#include <QString>

/// How tall a row of the error table is: a description of up to 69 characters keeps the table's
/// standard height; a longer one gets as many lines as its measured width (`textWidth`, drawn in
/// the small system font of size `fontSize`) needs in the description column, with 100 points of
/// slack: ceil((textWidth + 100) / columnWidth) lines of fontSize + 3 each.
int errorRowHeight(const QString &description, double textWidth, double columnWidth, double fontSize,
                   int standardHeight);
