/*
 * Decides from a path's text and from the links on disk whether it names an entry below one of
 * several folders. isInside turns away unsuitable text first, then resolves the entry's parent and
 * the folders and compares them through hasFolderPrefix, and last looks at the target of an entry
 * that is a link. A parent or target that cannot be resolved counts as outside.
 */
#include "folderconfinement.h"

#include <QDir>
#include <QFileInfo>

namespace FolderConfinement {

namespace {

/// `path` with links resolved as far as it exists; the missing rest appended as it is.
QString resolvedAsFarAsItExists(const QString &path)
{
    QString existing = path;
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.path() == existing)
            return {};
        // With only "/a" existing, "/a/b/c" gives "c", then "b" in front of it; the result is the
        // canonical "/a" plus "/b/c".
        missing.prepend(info.fileName());
        existing = info.path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return missing.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + missing.join(u'/'));
}

} // namespace

bool hasFolderPrefix(const QString &path, const QString &prefix)
{
    if (prefix.isEmpty() || !path.startsWith(prefix))
        return false;
    // The sizes differ when at() is reached, so its index is in range.
    return path.size() == prefix.size() || prefix.endsWith(u'/') || path.at(prefix.size()) == u'/';
}

bool isInside(const QString &path, const QStringList &folders)
{
    if (!path.startsWith(u'/'))
        return false;
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return false;
    // Refused before cleanPath, which would drop "x/.." as text although the system follows a link
    // "x" first.
    for (const QString &component : components) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    const QString cleaned = QDir::cleanPath(path);
    const QString parent = resolvedAsFarAsItExists(QFileInfo(cleaned).path());
    if (parent.isEmpty())
        return false;
    QStringList canonicalFolders;
    for (const QString &folder : folders) {
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (!canonicalFolder.isEmpty())
            canonicalFolders << canonicalFolder;
    }
    // The parent may be the folder itself; a link's target must lie below it.
    auto within = [&](const QString &place, bool strictly) {
        for (const QString &folder : std::as_const(canonicalFolders)) {
            if (hasFolderPrefix(place, folder) && (!strictly || place.size() > folder.size()))
                return true;
        }
        return false;
    };
    if (!within(parent, false))
        return false;
    // An entry that is a link is taken for what it leads to: a tool given its path would act there.
    const QFileInfo entry(cleaned);
    if (entry.isSymLink()) {
        const QString target = resolvedAsFarAsItExists(entry.symLinkTarget());
        if (target.isEmpty() || !within(target, true))
            return false;
    }
    return true;
}

} // namespace FolderConfinement
