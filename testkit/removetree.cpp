/*
 * Deletes a tree depth first, working with open folder descriptors and raw byte names instead of
 * full paths. Each item is first tried as a file, and only what proves to be a folder is opened,
 * emptied by recursion and then removed.
 */
#include "removetree.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void removeItem(int folder, const char *name)
{
    if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)   // unlink of a folder: EISDIR on Linux, EPERM elsewhere
        return;
    ::fchmodat(folder, name, 0700, 0);   // a folder the test made read-only or closed
    // O_NOFOLLOW makes the open fail if the name has become a symbolic link meanwhile.
    const int inside = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inside < 0)
        return;
    // On success the listing owns the descriptor and closedir closes it; only on failure must it
    // be closed directly.
    if (DIR *listing = ::fdopendir(inside)) {
        while (const dirent *entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                removeItem(::dirfd(listing), entry->d_name);
        }
        ::closedir(listing);
    } else {
        ::close(inside);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

} // namespace

void removeTree(const QString &path)
{
    if (!path.isEmpty())
        removeItem(AT_FDCWD, QFile::encodeName(path).constData());
}
