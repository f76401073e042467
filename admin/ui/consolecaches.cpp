/*
 * Keeps the console's cache folder in one place: folder() builds the path, and creating, trashing
 * and the clean-up after a crash all go through it.
 */
#include "consolecaches.h"

#include "trash.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <QDir>
#include <QFileInfo>

namespace ConsoleCaches {
namespace {
QString folder()
{
    return VSLocalPaths::cacheDirectory(true) + QStringLiteral("/Mendwick Network Admin");
}
} // namespace

QString cacheDirectory()
{
    const QString path = folder();
    QDir().mkpath(path);
    return path;
}

TrashOutcome trashCaches()
{
    // Takes the path from folder() and not from cacheDirectory(), which would create the folder
    // first, so that Missing could not be told from Trashed.
    const QString path = folder();
    if (!QFileInfo::exists(path))
        return TrashOutcome::Missing;
    return Trash::moveToTrash(path).ok() ? TrashOutcome::Trashed : TrashOutcome::Failed;
}

void clearAfterCrash()
{
    VSLog::appendLog(QStringLiteral("Application crashed on last run. Clearing caches..."));
    switch (trashCaches()) {
    case TrashOutcome::Trashed:
        VSLog::appendLog(QStringLiteral("Caches trashed successfully."));
        break;
    case TrashOutcome::Missing:
        VSLog::appendLog(QStringLiteral("No caches to trash."));
        break;
    case TrashOutcome::Failed:
        VSLog::appendLog(QStringLiteral("Unable to trash caches."));
        break;
    }
}

} // namespace ConsoleCaches
