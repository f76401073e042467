#pragma once

#include "result.h"

#include <QString>

/// Moving an item to a name that must be free (a Trash slot, for one), as root may do it in
/// folders that another user can change: no symbolic link is followed, neither in the folders
/// of either path nor at the destination's name, and nothing that is there is replaced.
namespace SlotMove {

/// Moves the item at `source` to `destination` (both absolute, without "." or ".." parts). Each
/// folder of both paths is opened one part at a time without following links; the item then
/// goes with a rename that replaces nothing. Across file systems the item is copied (files
/// created exclusively, folders made anew, links copied as links, owners, modes and times kept)
/// and then removed; a copy that fails is removed again. A failure leaves the source in place:
/// EEXIST when something is at the destination, ELOOP or ENOTDIR when a folder is a link.
Result<void> move(const QString &source, const QString &destination);

} // namespace SlotMove
