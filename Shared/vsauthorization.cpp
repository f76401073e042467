/*
 * Runs tools and file operations with administrator rights. checkedRights() turns a user name and
 * password into a shared AdminRights object, which is held by the process-wide controller or by an
 * AdminSession of its own. The controller's auth methods make a short-lived session that points
 * back to the controller and run the operation through it. As root an operation acts directly;
 * otherwise it goes through sendToHelper(), which needs rights first and may prompt for them when
 * the session is the controller's. m_lock guards the controller's rights and prompt.
 */
#include "vsauthorization.h"

#include "admincheck.h"
#include "clientjobfile.h"
#include "folderconfinement.h"
#include "roothelper.h"
#include "systemconsole.h"
#include "systemtools.h"
#include "textformat.h"
#include "slotmove.h"
#include "trash.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The number of AdminRights objects alive. It is atomic because the last reference to one may be
// dropped on a different thread from the one that made it.
std::atomic<int> g_credentialsHeld{0};
} // namespace

// One checked user name and password, passed around by shared pointer. The password is wiped when
// the last holder lets go, so rights ended during an operation live until that operation returns.
class AdminRights
{
public:
    AdminRights(QString user, QByteArray password) : m_user(std::move(user)), m_password(std::move(password))
    {
        ++g_credentialsHeld;
    }
    ~AdminRights()
    {
        AdminCheck::wipe(m_password);
        --g_credentialsHeld;
    }
    // A generated copy would not raise the counter but its destructor would lower it, and the
    // password would have a second holder.
    AdminRights(const AdminRights &) = delete;
    AdminRights &operator=(const AdminRights &) = delete;

    const QString &user() const { return m_user; }
    const QByteArray &password() const { return m_password; }

private:
    QString m_user;
    QByteArray m_password;
};

namespace {

using Reply = AuthHelperProtocol::Reply;

// The guard sees the path the tool will act on: "Library" seen from the home folder is guarded too.
bool isGuarded(const QString &path)
{
    // An empty path is not guarded, so each caller has to deal with it separately.
    return !path.isEmpty() && VSLocalPaths::isPathSystemDirectory(QFileInfo(path).absoluteFilePath(), true);
}

// Looks at the name without following a link, so that a broken link can still be moved or trashed.
bool namedItemExists(const QString &path)
{
    struct stat info{};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Paths reach the tools absolute, so that none can be read as an option.
QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

void console(const QString &format, const QString &value = QString())
{
    // A null value stands for a message without one, which is written without going through the
    // formatter.
    writeToSystemConsole(value.isNull() ? format : formatTextOf(format, value));
}

// Bare names, hidden entries and broken links included. The list is complete before the callers
// start to move things, so their changes do not disturb the loop.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Tests the effect first and then about every 50 ms. When the time is up it tests once more, so an
// effect that came during the last sleep still counts, and a limit of zero still gets its test.
bool VSAuthorization::waitForEffect(std::chrono::milliseconds limit, const std::function<bool()> &effect)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!effect()) {
        if (std::chrono::steady_clock::now() >= end)
            return effect();
        ::usleep(50000);
    }
    return true;
}

bool VSAuthorization::runsAsRoot()
{
    // The effective user decides, as it is the one the system checks file access against.
    return ::geteuid() == 0;
}

// The user directory stays empty for a controller created as root. createdAsRootDeleting() relies
// on that to recognise such a controller later.
VSAuthorization::VSAuthorization(bool hasGUI)
    : m_hasGUI(hasGUI), m_userDirectory(runsAsRoot() ? QString() : VSLocalPaths::userDirectory())
{
}

VSAuthorization &VSAuthorization::sharedController()
{
    return sharedController(true);
}

// `hasGUI` matters just for the call that creates the controller. If the first call passes false,
// a later sharedController(true) still returns the one without a GUI, and authStart() will not
// prompt.
VSAuthorization &VSAuthorization::sharedController(bool hasGUI)
{
    static std::mutex classLock;
    static VSAuthorization *shared = nullptr;   // lives until the process ends
    std::scoped_lock lock(classLock);
    if (!shared)
        shared = new VSAuthorization(hasGUI);
    return *shared;
}

bool VSAuthorization::authStart()
{
    // Held while the prompt is open, so a second thread waits for the answer instead of prompting
    // too. isAuthorized() and authStartWithUser() take the same lock again on this thread, so
    // m_lock has to be recursive.
    std::scoped_lock lock(m_lock);
    if (isAuthorized())
        return true;
    if (!m_hasGUI || !m_prompt) {
        console(QStringLiteral("Unable to authorize"));
        return false;
    }
    const std::optional<Credentials> credentials = m_prompt();
    if (!credentials)
        return false;
    return authStartWithUser(credentials->user, credentials->password);
}

// Checks the credentials and returns them as rights, or null when they are empty, refused or could
// not be checked. The controller's m_rights is not touched, so startSession() can use this without
// ending the process's rights.
std::shared_ptr<const AdminRights> VSAuthorization::checkedRights(const QString &user, const QString &password)
{
    if (user.isEmpty() || password.isEmpty())
        return nullptr;

    // This copy must be wiped on every way out that does not hand it over to an AdminRights
    // object.
    QByteArray secret = password.toUtf8();
    Reply verdict = Reply::Refused;
    if (runsAsRoot()) {
        verdict = AdminCheck::check(user, password).ok() ? Reply::Started : Reply::Refused;
    } else {
        const auto answer = RootHelper::send(user, secret, QStringLiteral("check"), {});
        // No answer means that the helper could not be asked, which is reported as an error code;
        // a refusal further down is reported as a wrong name or password.
        if (!answer) {
            AdminCheck::wipe(secret);
            writeToSystemConsole(formatTextOf(QStringLiteral("Unable to create authRef - error %d"), answer.failure().code));
            return nullptr;
        }
        verdict = *answer;
    }
    if (verdict != Reply::Started) {
        AdminCheck::wipe(secret);
        VSLog::appendLogAndPrint(QStringLiteral("Authorization failed. Invalid username or password"));
        return nullptr;
    }
    // Moved, not copied, so that `secret` does not remain a second holder of the password.
    return std::make_shared<const AdminRights>(user, std::move(secret));
}

bool VSAuthorization::authStartWithUser(const QString &user, const QString &password)
{
    std::scoped_lock lock(m_lock);
    m_rights.reset();   // every failed attempt also ends the rights held before
    m_rights = checkedRights(user, password);
    return m_rights != nullptr;
}

std::optional<AdminSession> VSAuthorization::startSession(const QString &user, const QString &password)
{
    std::shared_ptr<const AdminRights> rights = checkedRights(user, password);
    if (!rights)
        return std::nullopt;
    // The session owns its rights and has no link to the controller, so the process itself does
    // not become authorized. The controller supplies just the user directory, and is created
    // without a GUI if this is its first use.
    return AdminSession(std::move(rights), sharedController(false).userDirectory(), nullptr);
}

// Carries no rights of its own: the session looks them up in the controller at each operation, and
// so notices an authEnd() or a new login in between.
AdminSession VSAuthorization::sharedSession()
{
    return AdminSession(nullptr, m_userDirectory, this);
}

void VSAuthorization::authEnd()
{
    std::scoped_lock lock(m_lock);
    // Drops the controller's reference only. A call that already fetched the rights finishes with
    // them, and the password is wiped after that.
    m_rights.reset();
}

int VSAuthorization::credentialsHeld()
{
    return g_credentialsHeld.load();
}

// Answers whether the credentials are good without keeping them; rights already held stay as they
// are.
bool VSAuthorization::checkCredentials(const QString &user, const QString &password)
{
    if (user.isEmpty() || password.isEmpty())
        return false;
    if (runsAsRoot())
        return AdminCheck::check(user, password).ok();
    QByteArray secret = password.toUtf8();
    const auto answer = RootHelper::send(user, secret, QStringLiteral("check"), {});
    AdminCheck::wipe(secret);
    return answer && *answer == Reply::Started;
}

bool VSAuthorization::isAuthorized() const
{
    // Root needs no credentials, so this can be true while m_rights is null.
    if (runsAsRoot())
        return true;
    std::scoped_lock lock(m_lock);
    return m_rights != nullptr;
}

bool VSAuthorization::canAuthorize() const
{
    return m_hasGUI || runsAsRoot();
}

// The caller shares ownership: as long as it keeps the pointer, the password stays in memory, even
// after authEnd().
std::shared_ptr<const AdminRights> VSAuthorization::authRef() const
{
    std::scoped_lock lock(m_lock);
    return m_rights;
}

void VSAuthorization::setCredentialPrompt(CredentialPrompt prompt)
{
    std::scoped_lock lock(m_lock);
    m_prompt = std::move(prompt);
}

AdminSession::AdminSession(std::shared_ptr<const AdminRights> rights, QString userDirectory, VSAuthorization *shared)
    : m_rights(std::move(rights)), m_userDirectory(std::move(userDirectory)), m_shared(shared)
{
}

// A session over the controller follows the controller's state, another one its own rights. As
// root it is valid even after end().
bool AdminSession::isValid() const
{
    if (VSAuthorization::runsAsRoot())
        return true;
    return m_shared ? m_shared->isAuthorized() : m_rights != nullptr;
}

// Clearing both members matters: with m_shared left in place, rights() would go on using the
// controller. Afterwards an operation that needs the helper gets no rights and fails with -1.
void AdminSession::end()
{
    m_rights.reset();
    m_shared = nullptr;
}

std::shared_ptr<const AdminRights> AdminSession::rights()
{
    if (!m_shared)
        return m_rights;
    // One lock spans the test, the prompt and the read, so that another thread cannot end the
    // rights between them. A session with its own rights returned above and never prompts.
    std::scoped_lock lock(m_shared->m_lock);
    if (!m_shared->isAuthorized() && !m_shared->authStart())
        return nullptr;
    return m_shared->m_rights;
}

// Returns 0 when the helper accepted the operation, -1 when there are no rights or it refused, -2
// when it found no tool, and kToolLaunchFailed for no answer or any other reply.
int AdminSession::sendToHelper(const QString &operation, const QStringList &arguments, bool waitForTool,
                               std::shared_ptr<void> heldUntilEnd)
{
    // This local reference keeps the user name and password alive during the call, even if the
    // rights are ended meanwhile.
    const std::shared_ptr<const AdminRights> rights = this->rights();
    if (!rights)
        return -1;
    const auto answer = RootHelper::send(rights->user(), rights->password(), operation, arguments,
                                         waitForTool ? RootHelper::Completion::WaitForTool : RootHelper::Completion::Started,
                                         std::move(heldUntilEnd));
    if (!answer)
        return VSAuthorization::kToolLaunchFailed;
    switch (*answer) {
    case Reply::Started:
        return 0;
    case Reply::Refused:
        return -1;
    case Reply::NoTool:
        return -2;
    default:
        return VSAuthorization::kToolLaunchFailed;
    }
}

// A missing tool gives -2; one that exists but cannot be run gives kToolLaunchFailed as root. The
// helper is asked to answer once the tool has started, so 0 does not tell how the tool ended.
int AdminSession::execTask(const QString &toolPath, const QStringList &parameters, std::shared_ptr<void> heldUntilEnd)
{
    if (!namedItemExists(toolPath)) {
        console(QStringLiteral("Unable to execute task: path %@ doesn't exist"), toolPath);
        return -2;
    }
    if (VSAuthorization::runsAsRoot()) {
        if (!VSTask::isExecutableTool(toolPath))
            return VSAuthorization::kToolLaunchFailed;
        return VSTask::runTaskAndReturn(toolPath, parameters, std::move(heldUntilEnd)) ? 0
                                                                                       : VSAuthorization::kToolLaunchFailed;
    }
    return sendToHelper(QStringLiteral("run"), QStringList{absolute(toolPath)} + parameters, false, std::move(heldUntilEnd));
}

namespace {
std::mutex g_launchHookMutex;
std::function<void()> g_beforeConfinedLaunch;   // guarded by g_launchHookMutex

// The hook is copied under the mutex and called without it, so that it may itself replace the hook
// without a deadlock.
void runLaunchHook()
{
    std::function<void()> hook;
    {
        std::scoped_lock lock(g_launchHookMutex);
        hook = g_beforeConfinedLaunch;
    }
    if (hook)
        hook();
}
} // namespace

void VSAuthorization::setBeforeConfinedLaunchForTesting(std::function<void()> hook)
{
    std::scoped_lock lock(g_launchHookMutex);
    g_beforeConfinedLaunch = std::move(hook);
}

// Starts a tool of which some parameters must lie inside given folders. Each ConfinedParameter
// names one by its index in `parameters`, counted from 0 without the tool. With none confined this
// is the plain execTask().
int AdminSession::execTask(const QString &toolPath, const QStringList &parameters, const QList<ConfinedParameter> &confined,
                           std::shared_ptr<void> heldUntilEnd)
{
    if (confined.isEmpty())
        return execTask(toolPath, parameters, std::move(heldUntilEnd));
    if (!namedItemExists(toolPath)) {
        console(QStringLiteral("Unable to execute task: path %@ doesn't exist"), toolPath);
        return -2;
    }
    for (const ConfinedParameter &parameter : confined) {
        // A bad index or an empty folder list fails the whole call before anything is started or
        // sent; parameters.at() below relies on the range checked here.
        if (parameter.index < 0 || parameter.index >= parameters.size() || parameter.folders.isEmpty())
            return VSAuthorization::kToolLaunchFailed;
    }
    // Runs before the folder check, so that a test can change the paths at this point and see
    // whether the check notices.
    runLaunchHook();
    if (VSAuthorization::runsAsRoot()) {
        if (!VSTask::isExecutableTool(toolPath))
            return VSAuthorization::kToolLaunchFailed;
        // The last moment this process has before the tool starts.
        for (const ConfinedParameter &parameter : confined) {
            if (!FolderConfinement::isInside(parameters.at(parameter.index), parameter.folders)) {
                VSLog::appendLog(QStringLiteral("Unable to execute task: %@ no longer lies inside its folders"),
                                 parameters.at(parameter.index));
                return VSAuthorization::kToolLaunchFailed;
            }
        }
        VSTask::runTaskAndReturn(toolPath, parameters, std::move(heldUntilEnd));
        return 0;
    }
    // The helper checks them as root right before it starts the tool.
    QStringList helperArguments{QString::number(confined.size())};
    // The list describes itself by counts: how many confined parameters, then for each its index,
    // its number of folders and the folders, and last the tool with its parameters. One parameter
    // at index 1 with /a and /b gives "1", "1", "2", "/a", "/b", tool, parameters.
    for (const ConfinedParameter &parameter : confined)
        helperArguments << QString::number(parameter.index) << QString::number(parameter.folders.size()) << parameter.folders;
    helperArguments << absolute(toolPath) << parameters;
    return sendToHelper(QStringLiteral("runinside"), helperArguments, false, std::move(heldUntilEnd));
}

bool AdminSession::moveWithoutLinks(const QString &source, const QString &destination)
{
    if (source.isEmpty() || destination.isEmpty() || !namedItemExists(source))
        return false;
    const QString to = absolute(destination);
    // The destination is the item's full new name, with no case for landing inside an existing
    // folder as in moveFile(). False can also mean that the item was moved but its owner could not
    // be set.
    return moveIntoSlot(source, to) && adoptFolderOwnership(to);
}

// The same work is given twice: `toolArguments` with the tool's options for root,
// `helperArguments` for the helper's named operation. Both have to describe the same action, so
// change them together.
int AdminSession::runFixed(const QString &toolName, const QStringList &toolArguments, const QString &operation,
                              const QStringList &helperArguments)
{
    // A file operation is done when this returns, and reports its tool's failure: a caller
    // removes what it staged, or relies on what was moved, right afterwards.
    if (!VSAuthorization::runsAsRoot())
        return sendToHelper(operation, helperArguments, true);
    const QString tool = SystemTools::path(toolName);
    if (tool.isEmpty()) {
        console(QStringLiteral("Unable to execute task: path %@ doesn't exist"), toolName);
        return -2;
    }
    // Any exit code but 0 becomes kToolLaunchFailed, so callers need to compare with 0 alone.
    return VSTask::terminationCodeFromTask(tool, toolArguments) == 0 ? 0 : VSAuthorization::kToolLaunchFailed;
}

bool AdminSession::copyFile(const QString &source, const QString &destination)
{
    if (source.isEmpty()) {
        console(QStringLiteral("Error in authCopyFile: old path is null"));
        return false;
    }
    if (destination.isEmpty()) {
        console(QStringLiteral("Error in authCopyFile: new path is null"));
        return false;
    }
    if (!namedItemExists(source))
        return false;
    const QString from = absolute(source);
    const QString to = absolute(destination);
    // Into an existing folder the item lands inside it.
    const QString placed = QFileInfo(to).isDir() ? to + u'/' + QFileInfo(from).fileName() : to;
    // `placed` has to be settled before cp runs. When a folder is copied to /b/new, which did not
    // exist, /b/new is a folder afterwards, and the test would then wrongly pick a path inside it.
    return runFixed(QStringLiteral("cp"), {QStringLiteral("-f"), QStringLiteral("-p"), QStringLiteral("-R"), from, to},
                    QStringLiteral("copy"), {from, to}) == 0
        && adoptFolderOwnership(placed);
}

bool AdminSession::moveFile(const QString &source, const QString &destination)
{
    if (source.isEmpty()) {
        console(QStringLiteral("Error in authMoveFile: old path is null"));
        return false;
    }
    if (destination.isEmpty()) {
        console(QStringLiteral("Error in authMoveFile: new path is null"));
        return false;
    }
    // Just the source is guarded here, as the move takes it away from its place. copyFile() leaves
    // its source alone and has no such test.
    if (isGuarded(source)) {
        console(QStringLiteral("Unable to move path %@ because it is a system directory."), source);
        return false;
    }
    if (!namedItemExists(source))
        return false;
    const QString from = absolute(source);
    const QString to = absolute(destination);
    // Into an existing folder the item lands inside it.
    const QString placed = QFileInfo(to).isDir() ? to + u'/' + QFileInfo(from).fileName() : to;
    return runFixed(QStringLiteral("mv"), {QStringLiteral("-f"), from, to}, QStringLiteral("move"), {from, to}) == 0
        && adoptFolderOwnership(placed);
}

// Called after a copy or move has succeeded. False makes the whole operation report failure
// although the item is already at its new place.
bool AdminSession::adoptFolderOwnership(const QString &item)
{
    // Only what the helper put in place for a process that is not root: root's own work is root's.
    if (VSAuthorization::runsAsRoot())
        return true;
    const QString folder = QFileInfo(item).path();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // Where this process's user may write, what it moved stays its own (its Trash, its home).
    if (::access(nativeFolder.constData(), W_OK) == 0)
        return true;
    // Otherwise the item gets the folder's owner and group, as its other items have: the user
    // must not keep a file (a lock file, a plug-in for all users) that it could rewrite later.
    struct stat info{};
    if (::stat(nativeFolder.constData(), &info) != 0)
        return false;
    // An owner or group id without an entry in the user database has no name to pass on, so the
    // item keeps the owner it has and the caller gets false.
    const passwd *owner = ::getpwuid(info.st_uid);
    const group *group = ::getgrgid(info.st_gid);
    if (!owner || !group)
        return false;
    // Owner and group go as one word, for example "root:root". changeOwner() works recursively, so
    // the contents of a moved folder change hands with it.
    return changeOwner(item, QString::fromLocal8Bit(owner->pw_name) + u':' + QString::fromLocal8Bit(group->gr_name));
}

bool AdminSession::moveFolderContents(const QString &folder, const QString &destination)
{
    if (isGuarded(folder)) {
        console(QStringLiteral("Unable to move contents of path %@ because it is a system directory."), folder);
        return false;
    }
    bool allMoved = true;
    // Entries are moved one by one, and a failure does not stop the rest: false can mean that some
    // have moved. A folder without entries gives true.
    for (const QString &entry : folderEntries(folder)) {
        if (!moveFile(folder + u'/' + entry, destination + u'/' + entry))
            allMoved = false;
    }
    return allMoved;
}

bool AdminSession::removeFile(const QString &path)
{
    if (isGuarded(path)) {
        console(QStringLiteral("Unable to delete path %@ because it is a system directory."), path);
        return false;
    }
    if (path.isEmpty())
        return false;
    const QString target = absolute(path);
    // There is no test for existence as in moveFile(): as root, rm with -f also succeeds when the
    // item is already gone.
    return runFixed(QStringLiteral("rm"), {QStringLiteral("-Rdf"), target}, QStringLiteral("remove"), {target}) == 0;
}

bool AdminSession::createDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString target = absolute(path);
    // With -p the missing parents are created too, and a folder that already exists is a success.
    if (runFixed(QStringLiteral("mkdir"), {QStringLiteral("-p"), target}, QStringLiteral("mkdir"), {target}) != 0)
        return false;
    if (!VSAuthorization::runsAsRoot())
        ::usleep(500);
    return true;
}

bool AdminSession::installJobFile(const QString &source, const QString &destination)
{
    if (source.isEmpty() || destination.isEmpty())
        return false;
    if (VSAuthorization::runsAsRoot()) {
        const Result<QByteArray> bytes = ClientJobFile::readFrom(source, ::geteuid());
        // A failed read is carried on as the result of the installation, so the one message below
        // covers both steps and nothing is installed without the bytes.
        const Result<void> installed = bytes ? ClientJobFile::install(bytes.value(), absolute(destination))
                                             : Result<void>(bytes.failure());
        if (!installed)
            console(QStringLiteral("Unable to install the launch job: %@"), installed.errorText());
        return installed.ok();
    }
    return sendToHelper(QStringLiteral("installjob"), {absolute(source), absolute(destination)}) == 0;
}

bool AdminSession::changeOwner(const QString &path, const QString &owner)
{
    if (path.isEmpty() || owner.isEmpty() || isGuarded(path))
        return false;
    const QString target = absolute(path);
    // The root tool and the helper take the same three arguments here, so one list serves both.
    const QStringList arguments{QStringLiteral("-R"), owner, target};
    return runFixed(QStringLiteral("chown"), arguments, QStringLiteral("chown"), arguments) == 0;
}

// True only if the caller asks for it, the controller was created as root (no user directory) and
// the process is still root. Trashing then turns into deleting.
bool AdminSession::createdAsRootDeleting(bool deleteOnRootAccount) const
{
    return m_userDirectory.isEmpty() && deleteOnRootAccount && VSAuthorization::runsAsRoot();
}

// Reserves a name in the Trash as this process's user, then moves the item there with
// administrator rights. In deleting mode the item goes to removeFile() and no name is reserved.
bool AdminSession::trashFile(const QString &path, bool deleteOnRootAccount)
{
    if (isGuarded(path)) {
        console(QStringLiteral("Unable to trash path %@ because it is a system directory."), path);
        return false;
    }
    if (createdAsRootDeleting(deleteOnRootAccount))
        return removeFile(path);
    if (!namedItemExists(path))
        return false;
    const auto slot = Trash::reserve(path);
    if (!slot)
        return false;
    // The user owns the Trash and may have planted a link at the reserved name (or made a folder
    // on the way one): root follows none and replaces nothing.
    if (moveIntoSlot(path, slot->path))
        return true;
    // The move failed, so the info file must go, or the Trash would list an item that is not
    // there.
    Trash::release(*slot);
    return false;
}

std::optional<QString> AdminSession::trashFileNamedLike(const QString &path, const QString &nameLike)
{
    if (isGuarded(path)) {
        console(QStringLiteral("Unable to trash path %@ because it is a system directory."), path);
        return std::nullopt;
    }
    if (!namedItemExists(path))
        return std::nullopt;
    // Name and recorded origin come from `nameLike`, while the item moved is `path`. With
    // "/opt/Tool" as `nameLike`, an item at /opt/.old-1 appears in the Trash as "Tool" from
    // /opt/Tool. The path returned is needed because the name may have been dated.
    const auto slot = Trash::reserve(nameLike);
    if (!slot)
        return std::nullopt;
    if (moveIntoSlot(path, slot->path))
        return slot->path;
    Trash::release(*slot);
    return std::nullopt;
}

// `slot` is used as given, so it must already be absolute. The helper's "trash" operation also
// serves moveWithoutLinks(). It is waited for, since the callers release the slot or change the
// owner according to the result.
bool AdminSession::moveIntoSlot(const QString &item, const QString &slot)
{
    const QString from = absolute(item);
    if (!VSAuthorization::runsAsRoot())
        return sendToHelper(QStringLiteral("trash"), {from, slot}, true) == 0;
    const Result<void> moved = SlotMove::move(from, slot);
    if (!moved)
        console(QStringLiteral("Unable to move to the Trash: %@"), moved.errorText());
    return moved.ok();
}

bool AdminSession::trashFolderContents(const QString &folder, bool deleteOnRootAccount)
{
    if (isGuarded(folder)) {
        console(QStringLiteral("Unable to trash folder contents of path %@ because it is a system directory."), folder);
        return false;
    }
    bool allTrashed = true;
    const bool deleting = createdAsRootDeleting(deleteOnRootAccount);
    // If rm is not found the path is empty, and execTask() then answers -2 for each entry, which
    // counts as not done.
    const QString rm = SystemTools::path(QStringLiteral("rm"));
    for (const QString &entry : folderEntries(folder)) {
        const QString path = absolute(folder + u'/' + entry);
        // Whether to delete was decided once for the whole folder, so trashFile() gets false and
        // does not decide again. One entry's failure leaves the others to be handled.
        const bool done = deleting ? execTask(rm, {QStringLiteral("-R"), QStringLiteral("-f"), path}) == 0
                                   : trashFile(path, false);
        if (!done)
            allTrashed = false;
    }
    return allTrashed;
}

// The process's rights: each operation runs through a session over them.

int VSAuthorization::authExecTask(const QString &toolPath, const QStringList &parameters)
{
    // The temporary session can go right after the call: it holds no rights itself, and the
    // controller it points to outlives it.
    return sharedSession().execTask(toolPath, parameters);
}

bool VSAuthorization::authCopyFile(const QString &source, const QString &destination)
{
    return sharedSession().copyFile(source, destination);
}

bool VSAuthorization::authMoveFile(const QString &source, const QString &destination)
{
    return sharedSession().moveFile(source, destination);
}

bool VSAuthorization::authMoveFolderContents(const QString &folder, const QString &destination)
{
    return sharedSession().moveFolderContents(folder, destination);
}

bool VSAuthorization::authRemoveFile(const QString &path)
{
    return sharedSession().removeFile(path);
}

bool VSAuthorization::authCreateDir(const QString &path)
{
    return sharedSession().createDir(path);
}

bool VSAuthorization::authInstallJobFile(const QString &source, const QString &destination)
{
    return sharedSession().installJobFile(source, destination);
}

bool VSAuthorization::authChangeOwner(const QString &path, const QString &owner)
{
    return sharedSession().changeOwner(path, owner);
}

bool VSAuthorization::authTrashFile(const QString &path, bool deleteOnRootAccount)
{
    return sharedSession().trashFile(path, deleteOnRootAccount);
}

bool VSAuthorization::authTrashFile(const QString &path)
{
    // Without the flag nothing is deleted outright: a root process moves the item to the Trash as
    // well.
    return authTrashFile(path, false);
}

std::optional<QString> VSAuthorization::authTrashFileNamedLike(const QString &path, const QString &nameLike)
{
    return sharedSession().trashFileNamedLike(path, nameLike);
}

bool VSAuthorization::authTrashFolderContents(const QString &folder, bool deleteOnRootAccount)
{
    return sharedSession().trashFolderContents(folder, deleteOnRootAccount);
}

bool VSAuthorization::authTrashFolderContents(const QString &folder)
{
    return authTrashFolderContents(folder, false);
}
