#pragma once

#include <QString>

/// Removes the folder or file `path` with everything in it, following no link, as a scratch
/// folder of a test must go whatever its test left there: names that are not UTF-8 (which a
/// QString cannot name again), entries that another program (a daemon ending beside it)
/// removes meanwhile, folders without write or read permission. What it cannot remove stays,
/// quietly.
void removeTree(const QString &path);
