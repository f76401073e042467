/*
 * Swaps an application bundle for a new one through a set of file operations that work either in
 * this process as its user or through VSAuthorization's tools. The swap copies the new bundle to a
 * hidden sibling of the target, matches its owner, renames the old bundle aside, renames the copy
 * into place, strips set-id programs from the old one and sends it to the Trash. A failure before
 * the old bundle is aside only drops the copy; a later one also runs the renames backwards. The
 * variant with rights judges a step by what the file system shows, not merely by the tool having
 * started.
 */
#include "bundleswap.h"

#include "filecopy.h"
#include "trash.h"
#include "vsauthorization.h"
#include "vslog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mode holds the file type as well as the permission bits, so one comparison covers both. The
// owner is left out because takeOwnerOf settles it in a later step.
struct EntryFacts
{
    mode_t mode = 0;
    off_t size = 0;
    bool operator==(const EntryFacts &) const = default;
};

std::optional<EntryFacts> factsOf(const QString &path)
{
    struct stat info{};
    // lstat describes a link itself, so a link is compared as a link even when its target is
    // absent.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // A directory's size depends on the file system and its past entries, so equal trees could
    // differ in it; it counts for regular files only.
    return EntryFacts{info.st_mode, S_ISREG(info.st_mode) ? info.st_size : 0};
}

/// Whether `copy` holds every entry of `source` with its kind, permissions and size: the sign
/// that a copy started with rights has finished.
bool isWholeCopy(const QString &source, const QString &copy)
{
    // The iterator below yields only what lies under the root, so the root is compared here. While
    // the copy has not appeared, its facts are nullopt and differ from those of the source.
    if (factsOf(source) != factsOf(copy))
        return false;
    // Hidden brings in dot files and System brings in dangling links, which would otherwise be
    // passed over. Links to directories are listed but not entered.
    QDirIterator entries(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // The cut keeps the leading slash: with source /a/N.app and copy /b/.N.app.new-1,
        // /a/N.app/Contents is compared with /b/.N.app.new-1/Contents.
        if (factsOf(path) != factsOf(copy + path.mid(source.size())))
            return false;
    }
    return true;
}

class UserOperations final : public BundleSwap::FileOperations
{
public:
    Result<void> copy(const QString &source, const QString &destination) override
    {
        return FileCopy::copyItem(source, destination);
    }
    Result<void> move(const QString &source, const QString &destination) override
    {
        return FileCopy::moveItem(source, destination);
    }
    Result<void> remove(const QString &path) override { return FileCopy::removeItem(path); }
    Result<void> takeOwnerOf(const QString &, const QString &) override { return {}; }   // ours already
    Result<void> trash(const QString &item, const QString &nameLike) override
    {
        const Result<Trash::Slot> slot = Trash::reserve(nameLike);
        if (!slot)
            return slot.failure();
        if (const Result<void> moved = FileCopy::moveItem(item, slot->path); !moved) {
            // The name was reserved before the move, so a failed move has to give it back, or the
            // reservation would stay for an item that never came.
            Trash::release(*slot);
            return moved;
        }
        return {};
    }
};

// Copy, move, remove and takeOwnerOf share one form: EPERM when the tool could not be started with
// rights, then a wait, then EIO when the effect did not show within m_effectWait. EIO therefore
// does not prove that nothing was changed.
class PrivilegedOperations final : public BundleSwap::FileOperations
{
public:
    explicit PrivilegedOperations(std::chrono::milliseconds effectWait) : m_effectWait(effectWait) {}

    Result<void> copy(const QString &source, const QString &destination) override
    {
        if (!rights().authCopyFile(source, destination))
            return Failure{QStringLiteral("administrator rights were not given"), EPERM};
        // A file still being written is shorter than its source, so the comparison fails until the
        // sizes match too.
        if (!VSAuthorization::waitForEffect(m_effectWait, [&] { return isWholeCopy(source, destination); }))
            return Failure{QStringLiteral("the copy to %1 did not finish").arg(destination), EIO};
        return {};
    }
    Result<void> move(const QString &source, const QString &destination) override
    {
        if (!rights().authMoveFile(source, destination))
            return Failure{QStringLiteral("administrator rights were not given"), EPERM};
        // Both halves are needed: a move between file systems is a copy followed by a removal, so
        // the destination can show while the source is still there.
        if (!VSAuthorization::waitForEffect(m_effectWait, [&] { return !FileCopy::itemExists(source) && FileCopy::itemExists(destination); }))
            return Failure{QStringLiteral("%1 could not be moved to %2").arg(source, destination), EIO};
        return {};
    }
    Result<void> remove(const QString &path) override
    {
        if (!rights().authRemoveFile(path))
            return Failure{QStringLiteral("administrator rights were not given"), EPERM};
        if (!VSAuthorization::waitForEffect(m_effectWait, [&] { return !FileCopy::itemExists(path); }))
            return Failure{QStringLiteral("%1 could not be removed").arg(path), EIO};
        return {};
    }
    Result<void> takeOwnerOf(const QString &path, const QString &reference) override
    {
        struct stat wanted{};
        if (::stat(QFile::encodeName(reference).constData(), &wanted) != 0)
            return Failure{QStringLiteral("%1 cannot be read").arg(reference), errno};
        const passwd *user = ::getpwuid(wanted.st_uid);
        const group *userGroup = ::getgrgid(wanted.st_gid);
        if (!user || !userGroup)
            return Failure{QStringLiteral("the owner of %1 has no name").arg(reference), ENOENT};
        // The tool takes names instead of numbers, so ids 0 and 0 become "root:root" where the
        // databases name them so. An id without an entry has already failed above.
        const QString owner = QString::fromLocal8Bit(user->pw_name) + u':' + QString::fromLocal8Bit(userGroup->gr_name);
        if (!rights().authChangeOwner(path, owner))
            return Failure{QStringLiteral("administrator rights were not given"), EPERM};
        const bool taken = VSAuthorization::waitForEffect(m_effectWait, [&] {
            struct stat now{};
            return ::stat(QFile::encodeName(path).constData(), &now) == 0 && now.st_uid == wanted.st_uid
                   && now.st_gid == wanted.st_gid;
        });
        return taken ? Result<void>() : Failure{QStringLiteral("%1 did not change its owner").arg(path), EIO};
    }

    Result<void> trash(const QString &item, const QString &nameLike) override
    {
        // The helper's move into the reserved name, which follows no link the user may have put
        // there; then what is at that name is checked, not merely that something is.
        const std::optional<QString> slot = rights().authTrashFileNamedLike(item, nameLike);
        if (!slot)
            return Failure{QStringLiteral("%1 could not be moved to the Trash").arg(item), EIO};
        struct stat placed{};
        // lstat makes a link at the slot fail S_ISDIR even if it leads to a directory. The check
        // for Contents/Info.plist means that only bundles can be trashed this way.
        if (FileCopy::itemExists(item) || ::lstat(QFile::encodeName(*slot).constData(), &placed) != 0
            || !S_ISDIR(placed.st_mode) || !QFileInfo::exists(*slot + QStringLiteral("/Contents/Info.plist")))
            return Failure{QStringLiteral("%1 is not in the Trash at %2").arg(item, *slot), EIO};
        return {};
    }

private:
    static VSAuthorization &rights() { return VSAuthorization::sharedController(); }

    const std::chrono::milliseconds m_effectWait;
};

/// A hidden name beside `target` that is free.
QString besideName(const QString &target, const QString &purpose)
{
    const QFileInfo info(target);
    for (;;) {
        // Staying in the target's folder lets the later moves be plain renames. For
        // /Applications/A.app and "new" this gives /Applications/.A.app.new- followed by up to
        // seven base-36 digits of a 32-bit number. Nothing is created here.
        const QString candidate = info.path() + QStringLiteral("/.") + info.fileName() + u'.' + purpose + u'-'
                                  + QString::number(QRandomGenerator::system()->generate(), 36);
        if (!FileCopy::itemExists(candidate))
            return candidate;
    }
}

} // namespace

std::unique_ptr<BundleSwap::FileOperations> BundleSwap::asUser()
{
    return std::make_unique<UserOperations>();
}

std::unique_ptr<BundleSwap::FileOperations> BundleSwap::withAdministratorRights(std::chrono::milliseconds effectWait)
{
    return std::make_unique<PrivilegedOperations>(effectWait);
}

bool BundleSwap::userMayReplace(const QString &target)
{
    // Without cleanPath, "/Applications/A.app/" would give the bundle itself as the folder;
    // cleaned, it gives "/Applications".
    const QString folder = QFileInfo(QDir::cleanPath(target)).path();
    // Making or renaming an entry needs both write and search permission on the folder. A missing
    // folder also gives false.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// The caller chooses the operations, as userMayReplace is not asked here. The new bundle is
// copied, not moved, so it stays where it was.
Result<void> BundleSwap::replace(const QString &newBundle, const QString &target, FileOperations &operations)
{
    const QString staged = besideName(target, QStringLiteral("new"));
    const auto removeStaged = [&] {
        if (!FileCopy::itemExists(staged))
            return;
        // A failed removal is only logged, so that the caller still gets the error that stopped
        // the swap.
        if (const Result<void> removed = operations.remove(staged); !removed)
            VSLog::appendLog(QStringLiteral("Unable to remove %@ - %@"), staged, removed.errorText());
    };
    if (const Result<void> copied = operations.copy(newBundle, staged); !copied) {
        // A copy that failed midway may have left part of the tree behind.
        removeStaged();
        return copied;
    }
    // Read once, before anything moves: later the target's state no longer tells whether there was
    // an old bundle.
    const bool hadOld = FileCopy::itemExists(target);
    if (hadOld) {
        // Done while the copy still has its hidden name and the old bundle is still at the target
        // to serve as the reference.
        if (const Result<void> owned = operations.takeOwnerOf(staged, target); !owned) {
            removeStaged();
            return owned;
        }
    }
    const QString previous = besideName(target, QStringLiteral("old"));
    if (hadOld) {
        if (const Result<void> aside = operations.move(target, previous); !aside) {
            removeStaged();
            return aside;
        }
    }
    // From here on, anything that fails puts the old bundle back.
    const auto putBack = [&](const Failure &why) -> Result<void> {
        // The order matters: the new bundle, if already placed, must leave the target before the
        // old one can return. It goes back to the staged name, free since the placing move, where
        // removeStaged finds it. If the placing move failed, the target is empty and only the
        // second move runs.
        if (hadOld) {
            if (FileCopy::itemExists(target) && !operations.move(target, staged))
                VSLog::appendLog(QStringLiteral("Unable to move the new application away from %@"), target);
            if (!operations.move(previous, target))
                VSLog::appendLog(QStringLiteral("Unable to put the old application back from %@ to %@"), previous, target);
        }
        removeStaged();
        return why;
    };
    if (const Result<void> placed = operations.move(staged, target); !placed)
        return putBack(placed.failure());
    if (!hadOld)
        return {};

    // Its root helper (set-user-id) must not reach the user's Trash, where the user could keep
    // it for ever: it goes first, or the old bundle stays.
    if (const Result<void> stripped = Trash::removeSetIdPrograms(
            previous, [&](const QString &program) { return operations.remove(program).ok(); });
        !stripped)
        return putBack(stripped.failure());
    VSLog::appendLog(QStringLiteral("Moving old app to Trash..."));
    // The target is passed for the name: the Trash then shows "A.app" and not the hidden name the
    // old bundle has by now.
    if (const Result<void> trashed = operations.trash(previous, target); !trashed)
        return putBack(trashed.failure());
    return {};
}
