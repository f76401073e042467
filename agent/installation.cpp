// The installation step ("-setup", as root): the launch job, the root helper, and the hand-over
// to the console user that loads the job; and the detaching of leftover installer images.
#include "installation.h"

#include "agentidentity.h"
#include "clientpaths.h"
#include "propertylist.h"
#include "systemconsole.h"
#include "systemtools.h"
#include "useraccount.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
const QString kHelperName = QStringLiteral("mdwk-authhelper");

/// Whether only root can change `folder` and every folder above it (a folder that others may
/// write must carry the sticky bit, like /tmp).
bool onlyRootCanChange(const QString &folder, QString *why)
{
    // The walk up ends at "/", so the folder must be an absolute path; installRootHelper() passes
    // the program's own folder. Cleaning first removes ".." and doubled slashes, so each step up
    // is a real parent by name.
    QString path = QDir::cleanPath(folder);
    while (true) {
        // lstat looks at the entry itself, so a link anywhere on the way up is refused as no
        // folder, even when it leads to one.
        struct stat info{};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            *why = QStringLiteral("%1 is not a folder").arg(path);
            return false;
        }
        // Whoever may write a folder can rename or replace what lies in it, unless the sticky bit
        // limits that to the owners. Root's folder with mode 0775 is refused, with 1777 accepted.
        if (info.st_uid != 0 || ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))) {
            *why = QStringLiteral("%1 can be changed by others than root").arg(path);
            return false;
        }
        if (path == QLatin1String("/"))
            return true;
        path = QFileInfo(path).path();
    }
}
} // namespace

namespace Installation {

// Gives no result: failures are logged or shown on the console, and runSetup() goes on with the
// helper either way.
void setupClient()
{
    try {
        VSLog::appendLog(QStringLiteral("Setting up client..."));
        QString executable = AgentIdentity::bundledExecutablePath();
        if (executable.isEmpty() || !QFileInfo(executable).isFile()) {
            const QString fallback = ClientPaths::defaultExecutablePath();
            if (!QFileInfo(fallback).isFile())
                writeToSystemConsole(
                    QStringLiteral("Error - unable to determine application path. Please report this error to Vellastone."));
            executable = fallback;
        }
        const QString job = ClientPaths::jobFilePath();
        const QString folder = QFileInfo(job).path();
        // Root writes the job itself, straight into its folder: nothing passes through a folder
        // that someone else could change.
        QDir().mkpath(folder);
        // The job names the executable chosen above, so that choice has to be settled before the
        // dictionary is built.
        const Result<void> written = PropertyList::writeFile(job, ClientPaths::jobDictionary(executable));
        if (!written) {
            VSLog::appendLog(QStringLiteral("Error: Unable to write LaunchAgent data. Please check you have correct "
                                            "permissions for the directory %@"),
                             folder);
            writeToSystemConsole(written.errorText());
            return;
        }
        const QByteArray path = QFile::encodeName(job);
        // Mode 0644 lets the console user's launchctl read the job later, while only root may
        // write it.
        if (::chown(path.constData(), 0, 0) != 0 || ::chmod(path.constData(), 0644) != 0)
            VSLog::appendLog(QStringLiteral("Error: Unable to create LaunchAgent. Please check you have correct "
                                            "permissions for the directory %@"),
                             folder);
    } catch (const std::exception &e) {
        VSException::logException(e, "+[AppController setupClient]");
    }
}

// The folder chain is checked first, then the file is opened once, and its checks and changes all
// go through that descriptor. They therefore concern the same file even if the name is given to
// another one meanwhile.
bool installRootHelper()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString helper = folder + QLatin1Char('/') + kHelperName;
    // Returns false so that each failing step can report its reason and leave in one statement.
    auto refuse = [&helper](const QString &why) {
        const QString text = formatTextOf(QStringLiteral("Unable to install the administrator helper %@: %@"), helper, why);
        VSLog::appendLog(QStringLiteral("%@"), text);
        writeToSystemConsole(text);
        return false;
    };
    QString why;
    if (!onlyRootCanChange(folder, &why))
        return refuse(why);
    const int fd = ::open(QFile::encodeName(helper).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info{};
    bool installed = false;
    // A second link would be another name for the same set-user-id file, perhaps in a folder that
    // was not checked. The owner is set before the mode because Linux clears the set-user-id bit
    // of an executable when its owner changes. 04755 is that bit plus write access for the owner
    // alone. The error text is taken before close() can change errno.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = QStringLiteral("not a regular file");
    else if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) || info.st_nlink != 1)
        why = QStringLiteral("not a file that only root can change");
    else if (::fchown(fd, 0, 0) != 0 || ::fchmod(fd, 04755) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else
        installed = true;
    ::close(fd);
    if (!installed)
        return refuse(why);
    VSLog::appendLog(QStringLiteral("Installed the administrator helper %@"), helper);
    return true;
}

// Everything that needs root must be done before this call, since there is no way back. runSetup()
// therefore calls it after the job and the helper are in place, and before runClient().
Result<void> switchToConsoleUser()
{
    // Who holds the console, from logind; else the user who ran the installation with sudo.
    const std::optional<UserAccount> account = UserAccount::consoleUser();
    if (!account)
        return Failure{QStringLiteral("Unable to determine the console user: nobody is logged in at the console and "
                                      "SUDO_UID is not set. The launch job was written but not loaded."),
                       ESRCH};
    // SUDO_UID or the console may name root itself; going on would load the job for root instead
    // of a desktop user.
    if (account->uid == 0)
        return Failure{QStringLiteral("The console user is root; the agent runs only for a logged-in user."), EPERM};
    // A failed switch ends here, before the environment is touched, and runSetup() then exits with
    // 1 without loading the job.
    if (const Result<void> switched = account->becomeForGood(); !switched)
        return switched.failure();

    // That user's environment: root's home, runtime folder and session bus are not theirs.
    account->adoptEnvironment();
    return {};
}

// Runs after switchToConsoleUser(), so launchctl is started as that user and with that user's
// environment. Without launchctl it returns quietly and the job stays written but not loaded.
void runClient()
{
    const QString launchctl = SystemTools::path(QStringLiteral("launchctl"));
    if (launchctl.isEmpty())
        return;
    const QString job = ClientPaths::jobFilePath();
    VSTask::runTask(launchctl, {QStringLiteral("unload"), job});
    // Unloading sends a running agent SIGTERM, which it answers with an orderly shutdown; the
    // pause gives it time to finish before the new one is loaded.
    QThread::sleep(3);
    VSTask::runTask(launchctl, {QStringLiteral("load"), job});
}

// Called during setup and at each normal start. A missing Volumes folder gives an empty list, so
// nothing happens then.
void cleanupMountedDisks()
{
    const QDir volumes(QDir::cleanPath(VSLocalPaths::localRoot() + QStringLiteral("/Volumes")));
    const QString hdiutil = SystemTools::path(QStringLiteral("hdiutil"));
    for (const QString &entry : volumes.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Matching by prefix also catches a name with something added, such as a trailing " 1" on
        // a second mount.
        if (!entry.startsWith(QLatin1String("Mendwick Network Client")) && !entry.startsWith(QLatin1String("MDWKNetClient")))
            continue;
        VSLog::appendLog(QStringLiteral("Unmounting disk image %@..."), entry);
        // Without hdiutil the image is logged but stays mounted.
        if (!hdiutil.isEmpty())
            VSTask::runTask(hdiutil, {QStringLiteral("detach"), volumes.filePath(entry)});
    }
}

} // namespace Installation
