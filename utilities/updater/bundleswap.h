#pragma once

#include "result.h"

#include <QString>

#include <chrono>
#include <memory>

/// Replaces an application bundle with a new one so that the path always holds a whole bundle:
/// the new one is copied beside the old one under a hidden name, the two are swapped by renames
/// inside the folder, and only then does the old one go to the user's Trash. When any step
/// fails, the old bundle is back at its path and the copy is gone.
///
/// Blocks the calling thread for the copy; never call it on a thread whose events must run.
namespace BundleSwap {

/// The file operations of a replacement: as the user the process runs as, or with administrator
/// rights (VSAuthorization) where that user may not change the bundle's folder.
class FileOperations
{
public:
    virtual ~FileOperations() = default;
    /// Copies a bundle to `destination`, which does not exist yet.
    virtual Result<void> copy(const QString &source, const QString &destination) = 0;
    /// Renames (or moves) an item to `destination`, which does not exist yet.
    virtual Result<void> move(const QString &source, const QString &destination) = 0;
    virtual Result<void> remove(const QString &path) = 0;
    /// Gives `path` and everything in it the owner and group of `reference`.
    virtual Result<void> takeOwnerOf(const QString &path, const QString &reference) = 0;
    /// Moves `item` into the user's Trash under a free name made from `nameLike`'s last part.
    /// The user owns the Trash: with rights, no link there is followed and nothing replaced.
    virtual Result<void> trash(const QString &item, const QString &nameLike) = 0;
};

std::unique_ptr<FileOperations> asUser();
/// Rights come from VSAuthorization's shared controller (which may ask for them). Its tools are
/// started, not waited for: each operation waits at most `effectWait` for its effect to show.
std::unique_ptr<FileOperations> withAdministratorRights(std::chrono::milliseconds effectWait = std::chrono::minutes(2));

/// Whether this user may create and rename entries in the folder that holds `target`.
bool userMayReplace(const QString &target);

/// Puts the bundle `newBundle` at `target`; an old bundle there goes to the user's Trash.
Result<void> replace(const QString &newBundle, const QString &target, FileOperations &operations);

} // namespace BundleSwap
