/*
 * Finds the client bundle on disk, reads the agent's version texts from its information file, and
 * settles the host name. The version functions go through objectForInfoDictionaryKey(), which
 * calls bundlePath() anew, so nothing is cached and each call repeats the search and the read. A
 * missing bundle, file or key travels up as a null value and ends as "Unknown". The host name
 * takes a separate path: hostName() gathers the system's names, and hostNameFrom() chooses using
 * its arguments alone.
 */
#include "agentidentity.h"

#include "clientpaths.h"
#include "propertylist.h"
#include "systemfacts.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "wirevalue.h"
#include "workspace.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kUnknown = QStringLiteral("Unknown");

/// A version as text: written as text or as a number in the information files.
QString versionTextOf(const QVariant &value)
{
    return argumentOf(value).value_or(QString());
}
} // namespace

namespace AgentIdentity {

QString bundlePath()
{
    try {
        auto holdsExecutable = [](const QString &bundle) {
            return !bundle.isEmpty() && QFileInfo(bundle + ClientPaths::kExecutableInBundle).isFile();
        };
        if (const auto bundle = Workspace::applicationWithIdentifier(ClientPaths::kBundleIdentifier,
                                                                     ClientPaths::bundleSearchFolders())) {
            // cleanPath() drops a trailing slash, so one is put back: callers append relative
            // paths such as "Contents/Info.plist" directly.
            const QString path = QDir::cleanPath(bundle->path) + QLatin1Char('/');
            if (holdsExecutable(path))
                return path;
        }
        // The launch job starts the agent in the folder that holds it, two levels inside the bundle.
        const QString fromWorkingFolder = QDir::cleanPath(QDir::currentPath() + QStringLiteral("/../..")) + QLatin1Char('/');
        if (holdsExecutable(fromWorkingFolder))
            return fromWorkingFolder;
        // Returned without the executable test, so a path that is not empty does not prove that
        // the agent is there.
        return ClientPaths::defaultPaneBundlePath();
    } catch (const std::exception &e) {
        VSException::logException(e, "+[AppController bundlePath]");
        return QString();
    }
}

QString bundledExecutablePath()
{
    const QString bundle = bundlePath();
    return bundle.isEmpty() ? QString() : bundle + ClientPaths::kExecutableInBundle;
}

QVariant objectForInfoDictionaryKey(const QString &key)
{
    const QString bundle = bundlePath();
    if (bundle.isEmpty())
        return QVariant();
    const auto info = PropertyList::readDictionary(bundle + QStringLiteral("Contents/Info.plist"));
    return info ? info->value(key) : QVariant();
}

QString clientVersion()
{
    const QString version = versionTextOf(objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")));
    return version.isEmpty() ? kUnknown : version;
}

QString clientVersionString()
{
    const QString version = versionTextOf(objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")));
    return version.isEmpty() ? kUnknown : version;
}

QString hostName()
{
    return hostNameFrom(SystemFacts::hostNames(), SystemFacts::hostName());
}

QString hostNameFrom(const QStringList &names, const QString &primaryName)
{
    QString chosen;
    QString remembered;
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".local.")) && !name.endsWith(QLatin1String(".local")))
            continue;
        // Differing from its own lower-case form means the name has a capital; "Mac.local" ends
        // the search at once.
        if (name != name.toLower()) {
            chosen = name;
            break;
        }
        // Overwritten on each pass: "a.local" then "b.local" leaves "b.local".
        remembered = name;
    }
    if (chosen.isEmpty())
        chosen = remembered.isEmpty() ? primaryName : remembered;
    // "b.local" becomes "b.local.", while "b.local." stays as it is; with no names at all and an
    // empty primaryName the result is ".".
    if (!chosen.endsWith(QLatin1Char('.')))
        chosen += QLatin1Char('.');
    return chosen;
}

} // namespace AgentIdentity
