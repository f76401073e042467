/*
 * Detects that the previous run of a program ended without a clean stop, and reports the crash log
 * it left. Two stamps in a property list carry the state from run to run: starting writes "launch"
 * and stopping writes "exit", so a launch with no later exit means the run was cut short. Starting
 * first evaluates the old stamps, then overwrites the launch stamp and installs the crash handler.
 * A log that is found goes to an opener, which can be replaced, and to the delegate if there is
 * one. Start and stop must therefore be given the same store path.
 */
#include "vsbugreporter.h"

#include "crashhandler.h"
#include "mainthreadchannel.h"
#include "propertylist.h"
#include "systemtools.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vstask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <mutex>

#include <pwd.h>
#include <sys/stat.h>

namespace {

std::mutex g_openerMutex;
std::function<void(const QString &)> g_opener;   // guarded by g_openerMutex; empty: the default

// Empty without an application object. Callers take an empty name as a reason to skip the log
// search and the crash handler.
QString bundleName()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

QString storePath(const QString &plistPath)
{
    return plistPath.isEmpty() ? VSBugReporter::userDefaultsPath() : plistPath;
}

QVariantMap readStore(const QString &path)
{
    // A store that cannot be read counts as an empty one, so the crash check sees no launch stamp
    // and treats this as a first run.
    const auto store = PropertyList::readDictionary(path);
    return store ? *store : QVariantMap();
}

// How far a file's time may lag behind the clock the stamps are read from.
constexpr qint64 kFileClockSlackMs = 50;

void writeStamp(const QString &plistPath, const QString &key)
{
    const QString path = storePath(plistPath);
    // A new store is binary, whose dates keep their fractions of a second: a stop and a crash
    // within the same second must still tell apart. An existing store keeps its form. Other
    // programs rewrite the store too (the pane the agent's preferences), all under its lock.
    const Result<void> written = PropertyList::updateDictionary(path, [&key](QVariantMap &store) {
        store.insert(key, QDateTime::currentDateTimeUtc());
        return true;
    }, PropertyList::Format::Binary);
    if (!written)
        return;
    // Only a path named by the caller is handed over to the owner of the home folder it lies in;
    // the default store keeps the owner it has.
    if (!plistPath.isEmpty())
        VSBugReporter::chownPlist(path);
}

void openCrashLog(const QString &path)
{
    std::function<void(const QString &)> opener;
    {
        // The opener is copied under the lock and called after its release: the mutex is not
        // recursive, so an opener that calls setCrashLogOpener() would otherwise deadlock.
        std::scoped_lock lock(g_openerMutex);
        opener = g_opener;
    }
    if (opener) {
        opener(path);
        return;
    }
    if (!QCoreApplication::instance())
        return;
    const QString tool = QCoreApplication::applicationDirPath()
        + QStringLiteral("/../Resources/Bug Reporter.app/Contents/MacOS/Bug Reporter");
    if (VSTask::isExecutableTool(tool))
        VSTask::runTaskAndReturn(QDir::cleanPath(tool), {path});
}

} // namespace

QString VSBugReporter::userDefaultsPath()
{
    QString identifier;
    if (QCoreApplication::instance())
        identifier = QCoreApplication::instance()->property("CFBundleIdentifier").toString();
    // Without an identifier property on the application, the name with its spaces removed
    // completes the file name: "My Tool" gives an identifier ending in "MyTool".
    if (identifier.isEmpty())
        identifier = QStringLiteral("com.vellastone.") + bundleName().remove(u' ');
    return VSLocalPaths::prefsDirectory(true) + u'/' + identifier + QStringLiteral(".plist");
}

QStringList VSBugReporter::crashLogDirectories()
{
    return {VSLocalPaths::logDirectory(true) + QStringLiteral("/CrashReporter"),
            VSLocalPaths::logDirectory(false) + QStringLiteral("/CrashReporter")};
}

// An empty function brings back the default, the bundled tool started by openCrashLog().
void VSBugReporter::setCrashLogOpener(std::function<void(const QString &)> opener)
{
    std::scoped_lock lock(g_openerMutex);
    g_opener = std::move(opener);
}

QString VSBugReporter::checkForCrashes(const QString &applicationName, const QString &plistPath)
{
    try {
        const QVariantMap store = readStore(storePath(plistPath));
        const QDateTime launch = store.value(QStringLiteral("launch")).toDateTime();
        if (!launch.isValid())
            return {};   // the first run
        const QDateTime exit = store.value(QStringLiteral("exit")).toDateTime();
        // Equal stamps count as a clean stop. After a crash, "exit" is absent or still dates from
        // an earlier run, hence before "launch".
        if (exit.isValid() && exit >= launch)
            return {};   // the last run stopped cleanly
        const QString name = applicationName.isEmpty() ? bundleName() : applicationName;
        if (name.isEmpty())
            return {};
        for (const QString &folder : crashLogDirectories()) {
            // The order by name matters: the loop below keeps the last match, so the name and not
            // the file time picks the one candidate of each folder.
            const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                                QDir::Name | QDir::IgnoreCase);
            QString last;
            for (const QString &entry : entries) {
                if (entry.startsWith(name, Qt::CaseInsensitive))
                    last = entry;
            }
            if (last.isEmpty())
                continue;
            const QString path = folder + u'/' + last;
            const QFileInfo info(path);   // a link is followed
            // A file's time comes from the kernel's coarse clock, which can be a tick behind the
            // clock the launch was stamped with: a crash right after the start still counts.
            if (info.exists() && info.lastModified().msecsTo(launch) < kFileClockSlackMs) {
                openCrashLog(path);
                return path;
            }
        }
        return {};
    } catch (const std::exception &e) {
        VSException::logException(e, "+[VSBugReporter checkForCrashes:plistPath:]");
        return {};
    }
}

QString VSBugReporter::checkForCrashes()
{
    return checkForCrashes(QString(), QString());
}

void VSBugReporter::startBugReporter(const QString &applicationName, const QString &plistPath, QObject *delegate)
{
    try {
        // Must come before the launch stamp is written, which would replace the stamp of the run
        // being judged.
        const QString log = checkForCrashes(applicationName, plistPath);
        if (!log.isEmpty() && delegate && dynamic_cast<VSBugReporterDelegate *>(delegate)) {
            // The call is delivered through postTo(), so the delegate may be gone by then; the
            // guarded pointer is then null and the cast yields nothing.
            QPointer<QObject> target(delegate);
            postTo(delegate, [target, log] {
                if (auto *receiver = dynamic_cast<VSBugReporterDelegate *>(target.data()))
                    receiver->applicationDidCrashWithLog(log);
            });
        }
        writeStamp(plistPath, QStringLiteral("launch"));
        const QString name = applicationName.isEmpty() ? bundleName() : applicationName;
        if (!name.isEmpty())
            CrashHandler::install(name);
    } catch (const std::exception &e) {
        VSException::logException(e, "+[VSBugReporter startBugReporter:plistPath:delegate:]");
    }
}

void VSBugReporter::startBugReporterWithDelegate(QObject *delegate)
{
    startBugReporter(QString(), QString(), delegate);
}

void VSBugReporter::startBugReporter(const QString &applicationName, const QString &plistPath)
{
    startBugReporter(applicationName, plistPath, nullptr);
}

void VSBugReporter::startBugReporter()
{
    startBugReporter(QString(), QString(), nullptr);
}

void VSBugReporter::stopBugReporter(const QString &plistPath)
{
    try {
        // Marks the run as cleanly ended; if this is never reached, the next start looks for a
        // crash log.
        writeStamp(plistPath, QStringLiteral("exit"));
    } catch (const std::exception &e) {
        VSException::logException(e, "+[VSBugReporter stopBugReporter:]");
    }
}

void VSBugReporter::stopBugReporter()
{
    stopBugReporter(QString());
}

// Gives the file to the account whose home folder contains it, found by walking all accounts. A
// file outside every home, one that does not exist or one that already has the right owner is left
// alone.
void VSBugReporter::chownPlist(const QString &path)
{
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString owner;
    uid_t ownerId = 0;
    qsizetype longest = 0;
    ::setpwent();
    while (const passwd *account = ::getpwent()) {
        const QString home = QDir::cleanPath(QFile::decodeName(account->pw_dir));
        // The longest matching home wins, so a home nested in another takes precedence. A home of
        // "/" is skipped because it would contain everything, and the added slash keeps /Users/ann
        // from matching /Users/anna.
        if (home.size() > 1 && home.size() > longest && file.startsWith(home + u'/')) {
            owner = QString::fromLocal8Bit(account->pw_name);
            ownerId = account->pw_uid;
            longest = home.size();
        }
    }
    ::endpwent();
    struct stat info{};
    if (owner.isEmpty() || ::lstat(QFile::encodeName(file).constData(), &info) != 0 || info.st_uid == ownerId)
        return;
    const QString chown = SystemTools::path(QStringLiteral("chown"));
    if (!chown.isEmpty())   // -h: a link put in place of the file is changed, never its target
        VSTask::runTask(chown, {QStringLiteral("-h"), owner, file});
}
