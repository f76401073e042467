/*
 * Finds installed tool bundles by walking folders or by matching identifiers read from each
 * bundle's information file, and checks the ownership and modes of a tool's path. The recursive
 * walk shares one set of visited canonical folders per call, so links cannot make it loop. The
 * lookup by identifier goes from cheap to broad: the likely folders by name first, then the
 * workspace's list, then the agent's own bundle. The executable's path is then built from the
 * bundle's name alone.
 */
#include "toollookup.h"

#include "agentidentity.h"
#include "propertylist.h"
#include "vsfilemanager.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <pwd.h>
#include <sys/stat.h>

namespace {

/// Plain sub-folders of the Applications folder that never hold the maker's tools.
bool isSkippedFolder(const QString &name)
{
    static const QStringList skipped{
        QStringLiteral("plugins"), QStringLiteral("help"), QStringLiteral("application backups"),
        QStringLiteral("doc"), QStringLiteral("documentation"), QStringLiteral("html"),
        QStringLiteral("applescript"), QStringLiteral("final draft"), QStringLiteral("mamp"),
        QStringLiteral("shake"),
    };
    // The list is in lower case, so the name is lowered first; "Plugins" and "AVID Media" are both
    // skipped.
    const QString lower = name.toLower();
    return skipped.contains(lower) || lower.startsWith(QLatin1String("avid"));
}

bool isMakersTool(const QString &bundle)
{
    // The cheap existence test runs first, so the information file is parsed only for bundles that
    // carry the update list.
    return QFileInfo::exists(bundle + QStringLiteral("/Contents/VSUpdates.plist"))
        && ToolLookup::identifierOf(bundle).startsWith(QLatin1String("com.vellastone"));
}

// Nothing means that this folder could not be walked, an empty list that it held no tools or was
// walked already. `walked` is shared by the whole recursion.
std::optional<QStringList> walkFolder(const QString &folder, QSet<QString> &walked)
{
    const QFileInfo info(folder);
    if (info.isSymLink() && QDir::cleanPath(info.symLinkTarget()).startsWith(ToolLookup::localApplications())) {
        VSLog::appendLog(QStringLiteral("Warning: Symbolic link links back to itself."));
        return std::nullopt;
    }
    QDir dir(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        VSLog::appendLog(QStringLiteral("Unable to get contents of directory %@ - %@"), folder,
                         info.exists() ? QStringLiteral("The folder could not be read.")
                                       : QStringLiteral("The folder doesn't exist."));
        return std::nullopt;
    }
    // Links may lead into a folder walked already (or one that holds this one): each folder once.
    const QString real = info.canonicalFilePath();
    // An empty list and not nothing: a repeated folder is no failure, its tools are already in the
    // result of the earlier visit.
    if (walked.contains(real))
        return QStringList();
    walked.insert(real);
    QStringList found;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    for (const QString &entry : entries) {
        const QString path = dir.filePath(entry);
        const QFileInfo item(path);
        if (!item.exists() || !item.isDir())
            continue;
        // Only a folder without a suffix that is no package is descended into. A folder named
        // "Tools 1.2" has the suffix "2", so it is tested as a bundle and its contents are not
        // searched.
        if (!VSFileManager::isPackageAtPath(path) && item.suffix().isEmpty()) {
            if (isSkippedFolder(entry))
                continue;
            // A sub-folder that cannot be walked has logged its own reason and is left out; the
            // rest of the walk goes on.
            if (const auto below = walkFolder(path, walked))
                found << *below;
        } else if (isMakersTool(path)) {
            found << path;
        }
    }
    return found;
}


} // namespace

namespace ToolLookup {

QString localApplications()
{
    return QDir::cleanPath(VSLocalPaths::applicationDirectory(false));
}

QString identifierOf(const QString &bundle)
{
    const auto info = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!info)
        return QString();
    const QVariant identifier = info->value(QStringLiteral("CFBundleIdentifier"));
    // An identifier that is not a string counts as none, like a missing file, so callers need to
    // test only for empty.
    return identifier.typeId() == QMetaType::QString ? identifier.toString() : QString();
}

QString executableOfBundle(const QString &bundle)
{
    // Only the last extension goes: "/Applications/Disk Tool.app" gives "/Applications/Disk
    // Tool.app/Contents/MacOS/Disk Tool". Nothing checks here that the file exists.
    return bundle + QStringLiteral("/Contents/MacOS/") + QFileInfo(bundle).completeBaseName();
}

std::optional<QStringList> vsAppsInFolder(const QString &folder)
{
    QSet<QString> walked;
    return walkFolder(folder, walked);
}

QString pathForBundleID(const QString &bundleIdentifier, const QString &folder)
{
    if (bundleIdentifier.isEmpty())
        return QString();
    // The last part of the identifier is compared with the entry's name, without extension, spaces
    // and case: "com.example.DiskTool" gives "disktool", which "Disk Tool.app" matches. A bundle
    // whose name does not follow its identifier is not found here.
    QString shortName = bundleIdentifier.section(QLatin1Char('.'), -1).toLower();
    if (shortName == QLatin1String("softwareupdate"))
        shortName = QStringLiteral("vellastonesoftwareupdate");
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name)) {
        const QFileInfo item(dir.filePath(entry));
        const QString base = entry.contains(QLatin1Char('.')) ? entry.left(entry.lastIndexOf(QLatin1Char('.'))) : entry;
        if (QString(base).remove(QLatin1Char(' ')).toLower() != shortName)
            continue;
        // The name only picks candidates; the exact, case-sensitive identifier decides, and a
        // mismatch lets the search go on.
        if (identifierOf(item.filePath()) == bundleIdentifier)
            return QDir::cleanPath(item.filePath());
    }
    return QString();
}

QString pathForAppWithBundleID(const QString &bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return QString();
    const QString applications = localApplications();
    // The order is the precedence: when copies lie in several folders, the first folder that has
    // one wins.
    const QStringList folders{applications + QStringLiteral("/Vellastone/Mendwick"),
                              applications + QStringLiteral("/Vellastone"), applications};
    for (const QString &folder : folders) {
        const QString found = pathForBundleID(bundleIdentifier, folder);
        if (!found.isEmpty())
            return found;
    }
    // Every application bundle the workspace knows, by the exact identifier.
    const QStringList roots{VSLocalPaths::applicationDirectory(true), applications};
    for (const ApplicationBundle &bundle : Workspace::applications(roots)) {
        if (bundle.identifier == bundleIdentifier)
            return bundle.path;
    }
    // The bundles this process knows: its own.
    const QString own = QDir::cleanPath(AgentIdentity::bundlePath());
    if (!own.isEmpty() && identifierOf(own) == bundleIdentifier)
        return own;
    return QString();
}

QString exePathForAppWithBundleID(const QString &bundleIdentifier)
{
    const QString bundle = pathForAppWithBundleID(bundleIdentifier);
    return bundle.isEmpty() ? QString() : executableOfBundle(bundle);
}

QString findTool(const QString &bundleIdentifier, const QString &notFoundLine)
{
    const QString tool = ToolLookup::exePathForAppWithBundleID(bundleIdentifier);
    if (tool.isEmpty())
        VSLog::appendLog(QStringLiteral("%@"), notFoundLine);
    else
        VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), tool, bundleIdentifier);
    return tool;
}

Result<void> checkTrusted(const QString &executable, const QString &adminUser)
{
    // Stays 0 when no user is given or the account is unknown, so that only root's files pass the
    // owner test below.
    uid_t admin = 0;
    if (!adminUser.isEmpty()) {
        if (const passwd *account = ::getpwnam(adminUser.toLocal8Bit().constData()))
            admin = account->pw_uid;
    }
    const QString tool = QDir::cleanPath(QFileInfo(executable).absoluteFilePath());
    // The tool and every folder from it up to its bundle (or, outside a bundle, up to "/").
    QStringList chain{tool};
    // The path of "/" is "/" again, so without the test for it this loop would not end outside a
    // bundle.
    for (QString folder = QFileInfo(tool).path();; folder = QFileInfo(folder).path()) {
        chain << folder;
        if (QFileInfo(folder).fileName() == QLatin1String("Contents") || folder == QLatin1String("/"))
            break;
    }
    // Adds the bundle folder itself. For "/Applications/A.app/Contents/MacOS/A" the chain is the
    // tool, "MacOS", "Contents" and "A.app".
    if (QFileInfo(chain.last()).fileName() == QLatin1String("Contents"))
        chain << QFileInfo(chain.last()).path();
    for (const QString &item : chain) {
        struct stat info{};
        // lstat looks at the link itself; stat would follow it and the test for links below could
        // not match.
        if (::lstat(QFile::encodeName(item).constData(), &info) != 0)
            return Failure{QStringLiteral("%1 does not exist").arg(item)};
        if (S_ISLNK(info.st_mode))
            return Failure{QStringLiteral("%1 is a symbolic link").arg(item)};
        if (info.st_uid != 0 && info.st_uid != admin)
            return Failure{QStringLiteral("%1 belongs to another user").arg(item)};
        // One write bit for group or others is enough to fail: mode 0755 passes, 0775 does not.
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return Failure{QStringLiteral("%1 can be changed by other users").arg(item)};
    }
    return {};
}

} // namespace ToolLookup
