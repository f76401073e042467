/*
 * Turns a description's length and measured width into a row height, using plain numbers and no
 * widget.
 */
#include "errortablerules.h"

#include <cmath>

int errorRowHeight(const QString &description, double textWidth, double columnWidth, double fontSize, int standardHeight)
{
    // Also keeps a zero column width out of the division.
    if (description.size() <= 69 || columnWidth <= 0)
        return standardHeight;
    const double lines = std::ceil((textWidth + 100) / columnWidth);
    return int(std::ceil(lines * (fontSize + 3)));
}
