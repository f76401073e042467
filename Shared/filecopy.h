#pragma once

#include "result.h"

#include <QString>

#include <atomic>
#include <cstdint>

/// Copies, moves and removes file-system items as the user the process runs as, the way the
/// platform's file manager does: links are copied as links and never followed, permissions and
/// modification dates are kept, an existing destination is never replaced. Any thread.
namespace FileCopy {

/// Where a copy stands, readable from another thread while it runs.
struct Progress
{
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> items{0};
    std::atomic<bool> cancelled{false};
    std::uint64_t bytesPerSecond = 0;   // 0: as fast as it goes (tests slow copies down)
};

struct Size
{
    std::uint64_t bytes = 0;
    std::uint64_t items = 0;
};

/// The bytes of the files and the number of items in a tree (links and folders count as items
/// of no size).
Size measure(const QString &path);

/// Copies `source` to `destination`, the full new path, which must not exist. A failed or
/// cancelled copy removes what it made.
Result<void> copyItem(const QString &source, const QString &destination, Progress *progress = nullptr);

/// Moves by renaming, or by copying and removing across file systems. Never replaces an item.
Result<void> moveItem(const QString &source, const QString &destination);

/// Removes the item, a folder with everything in it; never follows a link.
Result<void> removeItem(const QString &path);

/// Whether something (a link included) is at `path`.
bool itemExists(const QString &path);

/// Whether this user may take the entry at `path` out of its folder (remove, rename or move it):
/// the folder is writable and searchable, and in a sticky folder the folder or the entry is this
/// user's (or the user is root).
bool userMayRemove(const QString &path);

} // namespace FileCopy
