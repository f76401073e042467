// The maker's tools: finding them by bundle identifier, the index of the installed ones, their
// declared tasks, running those tasks (also with administrator rights), and named task callbacks.
#include "appcontroller.h"

#include "distributednotifications.h"
#include "propertylist.h"
#include "vsauthorization.h"
#include "vsencryption.h"
#include "vsexception.h"
#include "vsfilemanager.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "wirevalue.h"
#include "workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Shown to consoles as well as logged: the callback form of authExecuteTask puts "Error: " in
// front of it when the rights are refused.
const QString kUnableToAuthorize = QStringLiteral("Unable to authorize. Username and password may be incorrect.");
// These codes travel to the consoles through postErrorWithCode or inside an AgentError, so a
// changed number changes what they receive. Codes 1000 to 1003 come from looking up a tool or its
// task; 1006 comes from authWithDict and is compared again further on to choose the text of the
// answer.
constexpr qint64 kNotFound = 1000;
constexpr qint64 kNoInformationFile = 1001;
constexpr qint64 kOldFormat = 1002;
constexpr qint64 kTaskNotFound = 1003;
constexpr qint64 kUnauthorized = 1006;
// Upper bound on how long vsAppTasks waits for populateVSApps to fill the index.
constexpr auto kIndexWait = 10s;
// Applies to tasks run without rights by executeTask; the forms with rights don't pass it on.
constexpr auto kTaskTimeout = 30s;
// A declared task with a named callback ends for the consoles at the latest after this.
constexpr double kCallbackTaskTimeout = 600;

/// Plain sub-folders of the Applications folder that never hold the maker's tools.
bool isSkippedFolder(const QString &name)
{
    // The entries must be lower case, because the folder name is lowered before the comparison.
    // The list is built once, on the first call.
    static const QStringList skipped{
        QStringLiteral("plugins"), QStringLiteral("help"), QStringLiteral("application backups"),
        QStringLiteral("doc"), QStringLiteral("documentation"), QStringLiteral("html"),
        QStringLiteral("applescript"), QStringLiteral("final draft"), QStringLiteral("mamp"),
        QStringLiteral("shake"),
    };
    // Listed names must match in full, while "avid" matches as a prefix: "Avid Media Composer" is
    // skipped, and "Help Desk" is not.
    const QString lower = name.toLower();
    return skipped.contains(lower) || lower.startsWith(QLatin1String("avid"));
}

// The path is cleaned because walkFolder compares it as a text prefix with cleaned link targets; a
// trailing slash or a ".." would spoil that comparison.
QString localApplications()
{
    return QDir::cleanPath(VSLocalPaths::applicationDirectory(false));
}

// Gives an empty text when Info.plist can't be read, or when its identifier is missing or isn't a
// text. Callers compare the result with an identifier that isn't empty, so such a bundle never
// matches.
QString identifierOf(const QString &bundle)
{
    const auto info = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!info)
        return QString();
    const QVariant identifier = info->value(QStringLiteral("CFBundleIdentifier"));
    return identifier.typeId() == QMetaType::QString ? identifier.toString() : QString();
}

// The cheap test for VSUpdates.plist comes first, so Info.plist is parsed only for bundles that
// have one. Both conditions must hold.
bool isMakersTool(const QString &bundle)
{
    return QFileInfo::exists(bundle + QStringLiteral("/Contents/VSUpdates.plist"))
        && identifierOf(bundle).startsWith(QLatin1String("com.vellastone"));
}

// Collects the maker's tools below a folder, depth first and in name order. No value means that
// this folder itself could not be walked; an empty list means that it held nothing or had been
// walked before. The set of walked folders is shared by the whole recursion, so the caller starts
// with an empty one.
std::optional<QStringList> walkFolder(const QString &folder, QSet<QString> &walked)
{
    const QFileInfo info(folder);
    // Only a folder that is itself a link is tested here. One that leads back into the
    // Applications folder would list the same tools a second time.
    if (info.isSymLink() && QDir::cleanPath(info.symLinkTarget()).startsWith(localApplications())) {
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
    // The canonical path is compared, so two links to one folder count as the same folder.
    if (walked.contains(real))
        return QStringList();
    // Entered before the loop below goes deeper: a link back to this folder then finds it in the
    // set and the recursion ends.
    walked.insert(real);
    QStringList found;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    for (const QString &entry : entries) {
        const QString path = dir.filePath(entry);
        const QFileInfo item(path);
        // QFileInfo follows links, so a link to a folder passes, and a link whose target is gone
        // is dropped.
        if (!item.exists() || !item.isDir())
            continue;
        // Only a plain folder without a suffix is searched further. Everything else is tested as a
        // tool itself: "Utilities" is entered, while "Tools 2.0" has the suffix "0" and is not.
        if (!VSFileManager::isPackageAtPath(path) && item.suffix().isEmpty()) {
            if (isSkippedFolder(entry))
                continue;
            // A subfolder that can't be read has already been logged and is left out; the search
            // goes on with the next entry.
            if (const auto below = walkFolder(path, walked))
                found << *below;
        } else if (isMakersTool(path)) {
            found << path;
        }
    }
    return found;
}

// The program is taken to have the bundle's own name without its last suffix: "Disk Tool.app"
// gives "Disk Tool.app/Contents/MacOS/Disk Tool". Info.plist isn't asked, and nothing here checks
// that the file exists.
QString executableOfBundle(const QString &bundle)
{
    return bundle + QStringLiteral("/Contents/MacOS/") + QFileInfo(bundle).completeBaseName();
}

// The reasons why locateTask finds nothing to run; reportOf turns each into a code and its texts.
enum class TaskFailure { None, NotFound, NoInformationFile, OldFormat, TaskNotFound };

// Executable and arguments are filled only when failure is None, so callers test failure first.
struct LocatedTask
{
    TaskFailure failure = TaskFailure::None;
    QString executable;
    QStringList arguments;
};

/// Finds a declared task of a tool, as every task operation does; logs what it finds.
LocatedTask locateTask(const QString &taskId, const QString &bundleId, const QVariant &options)
{
    // The checks run from the outside in: bundle, Info.plist, task list, task. The first that
    // fails decides which error the consoles see.
    const QString bundle = AppController::pathForAppWithBundleID(bundleId);
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"),
                     bundle.isEmpty() ? QVariant() : QVariant(bundle), bundleId);
    if (bundle.isEmpty() || !QFileInfo::exists(bundle))
        return {TaskFailure::NotFound};
    // The contents aren't used here; reading the file only tells a bundle without a usable
    // Info.plist (1001) from one with an outdated task list (1002).
    if (!PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist")))
        return {TaskFailure::NoInformationFile};
    const auto declaration = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/VSTasks.plist"));
    const QVariant tasks = declaration ? declaration->value(QStringLiteral("VSTasks")) : QVariant();
    // A missing VSTasks.plist and a "VSTasks" value that isn't a list both end here. vsAppTasks
    // still lists tools that declare their tasks as a map, or in Info.plist, but they can't be run
    // through this function.
    if (tasks.typeId() != QMetaType::QVariantList)
        return {TaskFailure::OldFormat};
    for (const QVariant &item : tasks.toList()) {
        const QVariantMap entry = item.toMap();
        const QVariant id = entry.value(QStringLiteral("id"));
        // An entry that isn't a map turns into an empty one, has no id and is passed over.
        if (!id.isValid() || id.toString() != taskId)
            continue;
        const QStringList command = argumentsOf(entry.value(QStringLiteral("command")));
        // The first entry with the right id decides. If its command isn't a list or is empty, the
        // task counts as not found, and later entries with the same id aren't tried.
        if (entry.value(QStringLiteral("command")).typeId() != QMetaType::QVariantList || command.isEmpty())
            return {TaskFailure::TaskNotFound};
        // The caller's options follow the declared command: a command of "--scan", "--all" with
        // the option "-v" runs the tool with --scan --all -v.
        return {TaskFailure::None, executableOfBundle(bundle), command + argumentsOf(options)};
    }
    return {TaskFailure::TaskNotFound};
}

// The texts are plain pointers, so they must point to string literals, as they do in reportOf; a
// temporary's buffer would be gone before the caller reads it.
struct FailureReport
{
    qint64 code;
    const char *logLine;
    const char *callbackOutput;
};

// Only the log line for a missing application depends on whether rights were asked for; code and
// callback text are the same for both forms.
FailureReport reportOf(TaskFailure failure, bool unprivileged)
{
    switch (failure) {
    case TaskFailure::NotFound:
        return {kNotFound, unprivileged ? "Application doesn't exist" : "Cannot find application",
                "Error: Cannot find application"};
    case TaskFailure::NoInformationFile:
        return {kNoInformationFile, "Cannot find application Info.plist",
                "Error: Cannot find application's Info.plist file"};
    case TaskFailure::OldFormat:
        return {kOldFormat, "Application uses old task format. Please update this application.",
                "Error: Application uses old task format. Please update the application."};
    case TaskFailure::TaskNotFound:
    // Callers ask only after a failure, so None isn't expected. It shares the last answer so that
    // each value yields a report.
    case TaskFailure::None:
        break;
    }
    return {kTaskNotFound, "Task not found", "Error: Task not found."};
}

// Wraps a text as the map that goes to a callback, so an answer made by the agent takes the same
// way through executeCallback as the user info of a notification.
QVariantMap resultOf(const QString &output)
{
    return {{QStringLiteral("output"), output}};
}

} // namespace

// Binds the wire names to the methods. Arguments are read with value(n), which gives an invalid
// variant past the end of the list, so a call with too few arguments reaches the method with empty
// values instead of reading out of range. Passwords are handed on as they came, because
// decryptPassword accepts only a byte array.
void AppController::addToolOperations()
{
    addOperation("vsAppTasks", [this](const QVariantList &) { return QVariant(vsAppTasks()); });
    addOperation("executeTask:bundleID:options:", [this](const QVariantList &a) {
        // The empty answer says nothing about success; failures reach the consoles through
        // postErrorWithCode.
        executeTask(textOf(a.value(0)), textOf(a.value(1)), a.value(2));
        return QVariant();
    });
    addOperation("authExecuteTask:bundleID:options:username:password:", [this](const QVariantList &a) {
        authExecuteTask(textOf(a.value(0)), textOf(a.value(1)), a.value(2), textOf(a.value(3)), a.value(4));
        return QVariant();
    });
    addOperation("authExecuteTask:bundleID:options:username:password:callback:callbackName:",
                 [this](const QVariantList &a) {
                     // An argument that isn't a proxy becomes a null pointer here, which
                     // authExecuteTask turns away.
                     authExecuteTask(textOf(a.value(0)), textOf(a.value(1)), a.value(2), textOf(a.value(3)), a.value(4),
                                     a.value(5).value<RemoteProxyPtr>(), textOf(a.value(6)));
                     return QVariant();
                 });
    addOperation("validateUsername:password:", [this](const QVariantList &a) {
        return QVariant(validateUsername(textOf(a.value(0)), a.value(1)));
    });
}

// --- finding the tools ---

void AppController::populateVSApps()
{
    VSLog::appendLog(QStringLiteral("Getting Vellastone app list..."));
    // Cleared first and set again only after the new list is stored, so that vsAppTasks waits
    // during a refresh. A folder that can't be walked gives an empty list and still counts as
    // populated.
    m_vsAppsPopulated = false;
    const QStringList found = vsAppsInFolder(localApplications()).value_or(QStringList());
    {
        std::scoped_lock lock(m_stateMutex);
        m_vsAppArray = found;
    }
    m_vsAppsPopulated = true;
}

// Returns a copy made under the lock, so the caller can go through it while populateVSApps stores
// a new list.
QStringList AppController::vsAppArray() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_vsAppArray;
}

std::optional<QStringList> AppController::vsAppsInFolder(const QString &folder)
{
    QSet<QString> walked;
    return walkFolder(folder, walked);
}

QString AppController::pathForBundleID(const QString &bundleIdentifier, const QString &folder)
{
    if (bundleIdentifier.isEmpty())
        return QString();
    QString shortName = bundleIdentifier.section(QLatin1Char('.'), -1).toLower();
    // This tool's bundle name is longer than the last part of its identifier, so the name to look
    // for is replaced.
    if (shortName == QLatin1String("softwareupdate"))
        shortName = QStringLiteral("vellastonesoftwareupdate");
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name)) {
        const QFileInfo item(dir.filePath(entry));
        // Cuts at the last dot only, so "Disk.Tool.app" becomes "Disk.Tool"; a name without a dot
        // stays whole.
        const QString base = entry.contains(QLatin1Char('.')) ? entry.left(entry.lastIndexOf(QLatin1Char('.'))) : entry;
        if (QString(base).remove(QLatin1Char(' ')).toLower() != shortName)
            continue;
        if (identifierOf(item.filePath()) == bundleIdentifier)
            return QDir::cleanPath(item.filePath());
    }
    return QString();
}

// Tries the places from the most specific to the most general and stops at the first hit, so a
// copy in the maker's folders wins over one elsewhere. An empty result means that the tool wasn't
// found, and callers test for that.
QString AppController::pathForAppWithBundleID(const QString &bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return QString();
    const QString applications = localApplications();
    // The order sets the priority: the innermost folder first, the Applications folder last.
    const QStringList folders{applications + QStringLiteral("/Vellastone/Mendwick"),
                              applications + QStringLiteral("/Vellastone"), applications};
    for (const QString &folder : folders) {
        const QString found = pathForBundleID(bundleIdentifier, folder);
        if (!found.isEmpty())
            return found;
    }
    // Every application bundle the workspace knows, by the exact identifier.
    const QStringList roots{VSLocalPaths::applicationDirectory(true), applications};
    // Reached when the name test in pathForBundleID found nothing, for example because a bundle
    // was renamed or lies deeper; only the identifier counts here.
    for (const ApplicationBundle &bundle : Workspace::applications(roots)) {
        if (bundle.identifier == bundleIdentifier)
            return bundle.path;
    }
    // The bundles this process knows: its own.
    const QString own = QDir::cleanPath(bundlePath());
    if (!own.isEmpty() && identifierOf(own) == bundleIdentifier)
        return own;
    return QString();
}

QString AppController::exePathForAppWithBundleID(const QString &bundleIdentifier)
{
    const QString bundle = pathForAppWithBundleID(bundleIdentifier);
    return bundle.isEmpty() ? QString() : executableOfBundle(bundle);
}

// Lists the tools from the index with their name, icon and tasks. A tool without any declared task
// is left out, as is one with neither property list.
QVariantList AppController::vsAppTasks()
{
    VSLog::appendLog(QStringLiteral("Getting Vellastone apps with available tasks..."));
    const auto deadline = std::chrono::steady_clock::now() + kIndexWait;
    // Polls every 50 ms and gives up after ten seconds or when the agent is being torn down. After
    // a timeout the list is built from whatever the index holds at that moment, which may be
    // nothing.
    while (!m_vsAppsPopulated && !m_tearingDown && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);

    QVariantList tools;
    for (const QString &bundle : vsAppArray()) {
        const auto info = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
        const auto declared = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/VSTasks.plist"));
        if (!declared && !info)
            continue;
        // VSTasks.plist takes precedence; Info.plist is consulted for tasks only when that file
        // can't be read.
        const QVariant tasks = (declared ? *declared : *info).value(QStringLiteral("VSTasks"));
        QVariantList entries;
        if (tasks.typeId() == QMetaType::QVariantList) {
            entries = tasks.toList();
        } else if (tasks.typeId() == QMetaType::QVariantMap) {
            const QVariantMap older = tasks.toMap();
            // In the map form the key is the command, its parts joined by " ### ", and the value
            // is the description: "scan ### -a" becomes the command "scan", "-a". These entries
            // get no id.
            for (auto it = older.begin(); it != older.end(); ++it) {
                if (!it.value().isValid() || it.value().isNull())
                    continue;
                entries << QVariantMap{{QStringLiteral("description"), it.value()},
                                       {QStringLiteral("command"), it.key().split(QStringLiteral(" ### "))}};
            }
        }
        if (entries.isEmpty())
            continue;
        const QVariantMap plist = info ? *info : QVariantMap();
        tools << QVariantMap{{QStringLiteral("name"), plist.value(QStringLiteral("CFBundleName"))},
                             {QStringLiteral("bundleid"), plist.value(QStringLiteral("CFBundleIdentifier"))},
                             {QStringLiteral("icon"), scaleImageData(bundleIconData(bundle), 48, 48)},
                             {QStringLiteral("tasks"), entries}};
    }
    return tools;
}

// --- running declared tasks ---

QString AppController::decryptPassword(const QVariant &encrypted)
{
    // Every failure gives a null text and not an error: a value that isn't bytes, no bytes, no
    // passphrase, or a result that isn't UTF-8. Callers pass it on as the password and let the
    // authorization decide.
    if (encrypted.typeId() != QMetaType::QByteArray)
        return QString();
    const QByteArray bytes = encrypted.toByteArray();
    if (bytes.isEmpty())
        return QString();
    const QString passphrase = VSEncryption::transportPassphrase();
    if (passphrase.isNull())
        return QString();   // unreadable settings (logged): no password, so the rights are refused
    const QByteArray plain = VSEncryption::AESDecryptData(bytes, passphrase);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The result must be stored as a QString before hasError is asked: decode returns a lazy
    // object, and the decoding happens in this conversion.
    const QString text = decoder.decode(plain);
    return decoder.hasError() ? QString() : text.trimmed();
}

// Gives the reason why a program may not run with administrator rights, or no value when none is
// found. The program and the folders around it must be real entries, owned by root or by the
// administrator named, and writable by neither group nor others.
std::optional<QString> AppController::untrustedToolReason(const QString &executable, const QString &adminUser)
{
    // Stays 0, which is root, when no name is given or the account is unknown; then only root's
    // files are accepted.
    uid_t admin = 0;
    if (!adminUser.isEmpty()) {
        if (const passwd *account = ::getpwnam(adminUser.toLocal8Bit().constData()))
            admin = account->pw_uid;
    }
    const QString tool = QDir::cleanPath(QFileInfo(executable).absoluteFilePath());
    // The tool and every folder from it up to its bundle (or, outside a bundle, up to "/").
    QStringList chain{tool};
    // For /Applications/T.app/Contents/MacOS/T the chain becomes T, MacOS and Contents, and the
    // step after the loop adds T.app. The path is absolute and clean, so the climb ends at "/" at
    // the latest.
    for (QString folder = QFileInfo(tool).path();; folder = QFileInfo(folder).path()) {
        chain << folder;
        if (QFileInfo(folder).fileName() == QLatin1String("Contents") || folder == QLatin1String("/"))
            break;
    }
    if (QFileInfo(chain.last()).fileName() == QLatin1String("Contents"))
        chain << QFileInfo(chain.last()).path();
    for (const QString &item : chain) {
        struct stat info{};
        // lstat and not stat: it describes a link itself, which the next test needs, where stat
        // would describe the target.
        if (::lstat(QFile::encodeName(item).constData(), &info) != 0)
            return QStringLiteral("%1 does not exist").arg(item);
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("%1 is a symbolic link").arg(item);
        if (info.st_uid != 0 && info.st_uid != admin)
            return QStringLiteral("%1 belongs to another user").arg(item);
        // Mode 0755 passes; 0775 has the group's write bit set and is refused.
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return QStringLiteral("%1 can be changed by other users").arg(item);
    }
    return std::nullopt;
}

// Runs a task without extra rights and reports only failures. Lookup errors go out with the bundle
// identifier as their information, while a nonzero status from VSTask is posted as the error code
// itself, with no information.
void AppController::executeTask(const QString &taskId, const QString &bundleId, const QVariant &options)
{
    VSLog::appendLog(QStringLiteral("Executing task %@ in %@ with options %@..."), taskId, bundleId, options);
    const LocatedTask task = locateTask(taskId, bundleId, options);
    if (task.failure != TaskFailure::None) {
        const FailureReport report = reportOf(task.failure, true);
        VSLog::appendLog(QString::fromLatin1(report.logLine));
        postErrorWithCode(report.code, bundleId);
        return;
    }
    VSLog::appendLog(QStringLiteral("Executing task..."));
    const int status = VSTask::terminationCodeFromTask(task.executable, task.arguments, kTaskTimeout);
    if (status == 0) {
        VSLog::appendLog(QStringLiteral("Task finished successfully."));
        return;
    }
    VSLog::appendLog(QStringLiteral("Task finished with an error."));
    postErrorWithCode(status, QString());
}

void AppController::authExecuteTask(const QString &taskId, const QString &bundleId, const QVariant &options,
                                    const QString &username, const QVariant &password)
{
    VSLog::appendLog(QStringLiteral("Auth executing task %@ in %@ with options %@ for user %@..."), taskId, bundleId,
                     options, username);
    {
        // Raised before the lookup, because the failure branch below already calls
        // postFinishedTask.
        std::scoped_lock lock(m_finishedMutex);
        m_shouldPostFinishedTask = true;
        ++m_finishTimerGeneration;   // no completion timer for this form
    }
    const LocatedTask task = locateTask(taskId, bundleId, options);
    if (task.failure != TaskFailure::None) {
        const FailureReport report = reportOf(task.failure, false);
        VSLog::appendLog(QString::fromLatin1(report.logLine));
        postErrorWithCode(report.code, bundleId);
        postFinishedTask();
        return;
    }
    const QVariantMap authInfo{{QStringLiteral("authUser"), username}, {QStringLiteral("authPass"), password}};
    // A returned value means that the tool wasn't started. Nobody else would then report the end,
    // so it is posted here; after a successful start this method posts nothing.
    if (startWithRights(task.executable, task.arguments, authInfo, bundleId))
        postFinishedTask();   // the consoles have been told why
}

void AppController::authExecuteTask(const QString &taskId, const QString &bundleId, const QVariant &options,
                                    const QString &username, const QVariant &password,
                                    const RemoteProxyPtr &callback, const QString &callbackName)
{
    if (!callback) {
        VSLog::appendLog(QStringLiteral("Error: No callback specified."));
        return;
    }
    // Registered before anything can fail: answer goes through executeCallback, which finds the
    // proxy only under this name.
    setupCallbackListener(callback, callbackName);
    VSLog::appendLog(QStringLiteral("Auth executing task %@ in %@ with options %@ for user %@ (with callback)..."), taskId,
                     bundleId, options, username);
    // Agent-made answers are sent from a worker of their own, so this operation doesn't wait for
    // the console to take them. The values are captured by copy because they outlive this call.
    auto answer = [this, callbackName](const QString &output) {
        startWorker(QStringLiteral("agent-callback"),
                    [this, callbackName, output] { executeCallback(callbackName, resultOf(output)); });
    };
    const LocatedTask task = locateTask(taskId, bundleId, options);
    if (task.failure != TaskFailure::None) {
        const FailureReport report = reportOf(task.failure, false);
        VSLog::appendLog(QString::fromLatin1(report.logLine));
        answer(QString::fromLatin1(report.callbackOutput));
        return;
    }
    const QVariantMap authInfo{{QStringLiteral("authUser"), username}, {QStringLiteral("authPass"), password}};
    // Goes through launchAuthTask, whose empty refusal information means that error 1006 is posted
    // without the bundle identifier; the callback gets its own text below.
    if (const auto refused = launchAuthTask(task.executable, task.arguments, authInfo)) {
        answer(refused->code == kUnauthorized ? QStringLiteral("Error: ") + kUnableToAuthorize
                                              : QStringLiteral("Error: ") + refused->userInfo.value(QStringLiteral("info")).toString());
        return;
    }
    // A tool that never posts its result must not leave the consoles waiting for ever.
    shouldPostFinishedTaskWithTimeout(kCallbackTaskTimeout);
}

// Tries the credentials and gives the rights back at once, all under the authorization lock, so
// that a task being started with rights can't lose them to this authEnd. An exception counts as
// refused.
bool AppController::validateUsername(const QString &username, const QVariant &password)
{
    try {
        VSAuthorization &authorization = VSAuthorization::sharedController(false);
        std::scoped_lock lock(authorization.authorizationLock());
        const bool granted = authorization.authStartWithUser(username, decryptPassword(password));
        authorization.authEnd();
        return granted;
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController validateUsername:password:]");
        return false;
    }
}

// Obtains the rights and leaves them open on success: the caller must call authEnd. It takes no
// lock itself, so it relies on the caller holding authorizationLock, as startWithRights does. No
// value means granted; otherwise the code is 1006 for refused credentials and -1 for an exception.
std::optional<AppController::AgentError> AppController::authWithDict(const QVariant &authInfo)
{
    try {
        const QVariantMap info = authInfo.toMap();
        const QString user = textOf(info.value(QStringLiteral("authUser")));
        const QString password = decryptPassword(info.value(QStringLiteral("authPass")));
        if (VSAuthorization::sharedController(false).authStartWithUser(user, password))
            return std::nullopt;
        VSLog::appendLog(kUnableToAuthorize);
        return ErrorObject::mdwk(kUnauthorized);
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController authWithDict:]");
        return ErrorObject::mdwk(-1);
    }
}

std::optional<AppController::AgentError> AppController::launchAuthTask(const QString &path, const QStringList &arguments,
                                                                      const QVariant &authInfo)
{
    return startWithRights(path, arguments, authInfo, QString());
}

// Obtains rights, checks the program, starts it and gives the rights back. The authorization is
// shared, so its lock is held from the first step to the last; otherwise another caller could end
// the rights in between. No value means that the start was attempted, not that the tool succeeded.
std::optional<AppController::AgentError> AppController::startWithRights(const QString &path, const QStringList &arguments,
                                                                       const QVariant &authInfo, const QString &refusalInfo)
{
    try {
        VSAuthorization &authorization = VSAuthorization::sharedController(false);
        std::scoped_lock lock(authorization.authorizationLock());
        if (auto refused = authWithDict(authInfo)) {
            // The caller's information accompanies only refused credentials; after an exception it
            // would describe the wrong problem.
            postErrorWithCode(refused->code, refused->code == kUnauthorized ? refusalInfo : QString());
            return refused;
        }
        const QString user = textOf(authInfo.toMap().value(QStringLiteral("authUser")));
        // The check needs the user's name, because files owned by that administrator are accepted
        // beside root's. On refusal the rights just obtained are ended before anything is posted.
        if (const auto why = untrustedToolReason(path, user)) {
            authorization.authEnd();
            const QString text = formatTextOf(
                QStringLiteral("Refused to run %@ with administrator rights: %@."), path, *why);
            // The finished text is passed as an argument, so a percent sign in the path isn't read
            // as part of a format.
            VSLog::appendLog(QStringLiteral("%@"), text);
            postErrorString(text);
            return ErrorObject::mdwk(-1, text);
        }
        VSLog::appendLog(QStringLiteral("Executing auth task..."));
        const int started = authorization.authExecTask(path, arguments);
        Q_UNUSED(started);   // the tool reports for itself
        VSLog::appendLog(QStringLiteral("Ending authorization..."));
        // The lock stays held during this second, so another request for rights or a validation
        // waits until authEnd has run.
        QThread::sleep(1);
        authorization.authEnd();
        return std::nullopt;
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController launchAuthTask:arguments:authInfo:]");
        VSAuthorization::sharedController(false).authEnd();
        return ErrorObject::mdwk(-1);
    }
}

// --- named task callbacks ---

void AppController::setupCallbackListener(const RemoteProxyPtr &callback, const QString &name)
{
    VSLog::appendLog(QStringLiteral("Setting up callback listener"));
    std::scoped_lock lock(m_taskCallbackMutex);
    // Creates the entry or reuses the one of the same name. A second request under a name replaces
    // the proxy, so only the latest one is answered, and the existing observer serves it.
    TaskCallback &held = m_taskCallbacks[name];
    held.callback = callback;
    // An empty name can't be observed, but the entry stays, so the agent's own answers still reach
    // the proxy.
    if (held.observer != 0 || name.isEmpty())
        return;
    const auto observed = DistributedNotifications::observe(
        name, this, [this](const QString &arrived, const QVariantMap &userInfo) { executeCallback(arrived, userInfo); });
    if (observed)
        held.observer = observed.value();
}

// Delivers one result and forgets the callback. It is reached from the tool's notification as well
// as from the agent's own answer in authExecuteTask.
void AppController::executeCallback(const QString &name, const QVariantMap &userInfo)
{
    try {
        VSLog::appendLog(QStringLiteral("Posting callback"));
        TaskCallback held;
        {
            std::scoped_lock lock(m_taskCallbackMutex);
            // Taking the entry out under the lock makes delivery happen once: a second arrival
            // gets an empty entry and only logs. The lock is released before the observer is
            // removed and the proxy called, so neither runs while it is held.
            held = m_taskCallbacks.take(name);
        }
        if (held.observer != 0)
            DistributedNotifications::removeObserver(held.observer);
        if (!held.callback) {
            VSLog::appendLog(QStringLiteral("Error: callback object not found."));
            return;
        }
        held.callback->send("postCallback:", {userInfo});
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController executeCallback:]");
    }
}
