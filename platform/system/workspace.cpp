/*
 * Finds application bundles on disk, matches them to running processes, and launches or opens
 * things. Lookup goes from applicationWithIdentifier() through applications() and the recursive
 * collect() to bundleAt(), which reads Info.plist; listing and launching rely on bundleAt() as
 * well. Bundles started by launchApplication() and targets handed to xdg-open both end in
 * startDetached(). No state is kept between calls, and failures carry a number from 1 to 6, one
 * for each cause.
 */
#include "workspace.h"

#include "childprocess.h"
#include "processes.h"
#include "propertylist.h"
#include "systemtools.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>

namespace Workspace {
namespace {

// Folder levels entered below a root: with 3, root/a/b/c/X.app is found and root/a/b/c/d/X.app is
// not.
constexpr int kSearchDepth = 3;
// 4,194,304 bytes, passed to the property list reader as its limit.
constexpr qint64 kMaxInfoPlistBytes = 4 * 1024 * 1024;

// Judges the name alone; whether the folder really is a bundle is for bundleAt() to say.
bool isBundleName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".prefPane"), Qt::CaseInsensitive);
}

void collect(const QString &folder, int depthLeft, QList<ApplicationBundle> &found)
{
    const QDir dir(folder);
    // Sorting by name keeps the order stable, so the same one of two equal identifiers wins each
    // time. Plain files are left out, and a missing folder gives an empty list.
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QString path = dir.filePath(entry);
        // A folder with a bundle name is never descended into, even when its Info.plist cannot be
        // read, so helper applications inside a bundle stay out of the result.
        if (isBundleName(entry)) {
            if (auto bundle = bundleAt(path))
                found << *bundle;
        } else if (depthLeft > 0) {
            collect(path, depthLeft - 1, found);
        }
    }
}

// Starts `program` in a session of its own with nothing of ours attached: the standard streams
// go to /dev/null, so a caller that reads this process's output is never held open by it. The
// program runs on by itself; it is reaped when it ends.
Result<int> startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    ChildProcess::Options options;
    options.workingDirectory = workingFolder;
    options.ownSession = true;
    auto started = ChildProcess::start(program, arguments, options);
    if (!started)
        return Failure{QStringLiteral("Unable to start %1: %2").arg(program, started.errorText()), 1};
    const std::unique_ptr<ChildProcess> child = std::move(started).value();
    // The id is read and the child detached before the object is destroyed on return, as the
    // program is meant to run on without it.
    const int pid = child->pid();
    child->detach();
    return pid;
}

Result<void> runOpener(const QString &target)
{
    const QString opener = SystemTools::path(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return Failure{QStringLiteral("No program to open %1 is installed (xdg-open).").arg(target), 2};
    // The target is a single list element, so spaces in it split nothing. The opener starts in the
    // home folder, so a file has to be given by absolute path. Success means the opener was
    // started, not that it could open the target.
    const Result<int> started = startDetached(opener, {target}, QDir::homePath());
    if (!started.ok())
        return started.failure();
    return {};
}

} // namespace

std::optional<ApplicationBundle> bundleAt(const QString &bundlePath)
{
    // Removes a trailing slash and any ".." so that the last section is the bundle's name and
    // paths can be compared as strings, which runningApplications() does.
    const QString path = QDir::cleanPath(QFileInfo(bundlePath).absoluteFilePath());
    const Result<QVariantMap> info =
        PropertyList::readDictionary(path + QStringLiteral("/Contents/Info.plist"), kMaxInfoPlistBytes);
    if (!info.ok())
        return std::nullopt;
    const QVariantMap &plist = info.value();
    // Takes strings only: a version stored as a number gives an empty string and is not converted.
    // Missing keys do the same, and the bundle is still returned.
    auto text = [&](const char *key) {
        const QVariant value = plist.value(QLatin1String(key));
        return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
    };
    ApplicationBundle bundle;
    bundle.path = path;
    bundle.identifier = text("CFBundleIdentifier");
    bundle.shortVersion = text("CFBundleShortVersionString");
    const QString fileName = path.section(u'/', -1);
    // Cuts at the last dot, so "Cinema Tools.app" becomes "Cinema Tools" and "Foo.v2.app" becomes
    // "Foo.v2".
    bundle.name = fileName.left(fileName.lastIndexOf(u'.'));
    const QString executable = text("CFBundleExecutable");
    // The executable is a file name inside Contents/MacOS, never a path out of the bundle.
    if (!executable.isEmpty() && !executable.contains(u'/') && executable != QLatin1String("..")
        && executable != QLatin1String("."))
        bundle.executablePath = path + QStringLiteral("/Contents/MacOS/") + executable;
    return bundle;
}

QList<ApplicationBundle> applications(const QStringList &roots)
{
    QList<ApplicationBundle> found;
    for (const QString &root : roots) {
        // An empty path must be skipped, because QDir takes it to mean the current folder.
        if (!root.isEmpty())
            collect(root, kSearchDepth, found);
    }
    return found;
}

std::optional<ApplicationBundle> applicationWithIdentifier(const QString &identifier, const QStringList &roots)
{
    // Bundles without an identifier carry an empty one, so an empty search would match the first
    // of them.
    if (identifier.isEmpty())
        return std::nullopt;
    for (const ApplicationBundle &bundle : applications(roots)) {
        if (bundle.identifier.compare(identifier, Qt::CaseInsensitive) == 0)
            return bundle;
    }
    return std::nullopt;
}

QList<RunningApplication> runningApplications(uint uid)
{
    QList<RunningApplication> running;
    // Unreadable bundles are remembered too, as an empty optional.
    QHash<QString, std::optional<ApplicationBundle>> bundles;   // one read per bundle and call
    for (const RunningProcess &process : Processes::list(uid)) {
        // ".../Name.app/Contents/MacOS/<executable>"
        const QString macOSFolder = process.executablePath.section(u'/', 0, -2);
        if (!macOSFolder.endsWith(QLatin1String("/Contents/MacOS")))
            continue;
        // Drops the last two parts: "/x/Motion.app/Contents/MacOS" becomes "/x/Motion.app".
        const QString bundlePath = macOSFolder.section(u'/', 0, -3);
        if (!isBundleName(bundlePath.section(u'/', -1)))
            continue;
        if (!bundles.contains(bundlePath))
            bundles.insert(bundlePath, bundleAt(bundlePath));
        const std::optional<ApplicationBundle> &bundle = bundles[bundlePath];
        // Only the executable named in Info.plist counts; another tool running from the same MacOS
        // folder is not listed as the application.
        if (bundle && bundle->executablePath == process.executablePath)
            running << RunningApplication{process.pid, *bundle};
    }
    return running;
}

Result<int> launchApplication(const QString &bundlePath)
{
    const std::optional<ApplicationBundle> bundle = bundleAt(bundlePath);
    if (!bundle)
        return Failure{QStringLiteral("%1 is not an application bundle.").arg(bundlePath), 3};
    const QFileInfo executable(bundle->executablePath);
    if (bundle->executablePath.isEmpty() || !executable.isFile() || !executable.isExecutable())
        return Failure{QStringLiteral("%1 has no executable to run.").arg(bundlePath), 4};
    // A copy already run by this user is reported by its process id and no new one starts. Copies
    // of other users do not count.
    const QList<RunningProcess> running = Processes::findByPath(bundle->executablePath, ::geteuid());
    if (!running.isEmpty())
        return running.first().pid;
    return startDetached(bundle->executablePath, {}, executable.absolutePath());
}

Result<void> openFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Failure{QStringLiteral("%1 does not exist.").arg(path), 5};
    // Only folders count as bundles here; a plain file called "x.app" goes to the opener.
    if (info.isDir() && isBundleName(info.fileName())) {
        const Result<int> launched = launchApplication(info.absoluteFilePath());
        if (!launched.ok())
            return launched.failure();
        return {};
    }
    // An absolute path can never be taken for an option of the opener.
    return runOpener(info.absoluteFilePath());
}

Result<void> openURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return Failure{QStringLiteral("%1 is not a valid address.").arg(url.toString()), 6};
    // The encoded form with its scheme first cannot start with "-", so it is never an option.
    return runOpener(QString::fromUtf8(url.toEncoded()));
}

} // namespace Workspace
