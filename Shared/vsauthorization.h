#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/// Administrator rights held by a process: the administrator's user name and password, after
/// they were checked. Opaque to callers; the password is wiped when the rights go.
class AdminRights;
class VSAuthorization;

/// Administrator rights taken for one sequence of operations: the object holds them, and they
/// end when it goes (the password is wiped once nothing holds the rights any more). A session
/// of its own, from VSAuthorization::startSession(), shares nothing with the process's rights
/// and takes no lock, so one caller's session never ends another's, and nothing waits on a lock
/// while the holder sleeps or talks to somebody else. Movable, not copyable; any thread.
///
/// The operations are those of VSAuthorization (which runs its own through a session over the
/// process's rights): tools are started and not waited for; true or 0 means started.
class AdminSession final
{
public:
    /// Holds no rights: every operation that needs them is refused.
    AdminSession() = default;
    AdminSession(AdminSession &&) noexcept = default;
    AdminSession &operator=(AdminSession &&) noexcept = default;
    AdminSession(const AdminSession &) = delete;
    AdminSession &operator=(const AdminSession &) = delete;
    /// Ends the rights (see end()).
    ~AdminSession() = default;

    /// Whether rights are held (or the process runs as root).
    bool isValid() const;
    /// Gives up the rights now; later operations are refused.
    void end();

    /// See VSAuthorization::authExecTask. `heldUntilEnd` is let go once the run has ended (the
    /// tool, or the helper that runs it), or at once when nothing started.
    int execTask(const QString &toolPath, const QStringList &parameters, std::shared_ptr<void> heldUntilEnd = {});
    /// A parameter that is a path from outside, which must lie inside `folders`
    /// (FolderConfinement) when the tool starts.
    struct ConfinedParameter
    {
        qsizetype index = 0;
        QStringList folders;
    };
    /// execTask(), where each of `confined` is checked again as root immediately before the tool
    /// starts (by the root helper, or here when this process is root): a folder swapped for a
    /// link after the caller's check cannot lead the root tool elsewhere. A parameter that has
    /// left its folders starts nothing (kToolLaunchFailed), logged.
    int execTask(const QString &toolPath, const QStringList &parameters, const QList<ConfinedParameter> &confined,
                 std::shared_ptr<void> heldUntilEnd = {});
    bool copyFile(const QString &source, const QString &destination);
    bool moveFile(const QString &source, const QString &destination);
    bool moveFolderContents(const QString &folder, const QString &destination);
    bool removeFile(const QString &path);
    bool createDir(const QString &path);
    bool installJobFile(const QString &source, const QString &destination);
    bool changeOwner(const QString &path, const QString &owner);
    bool trashFile(const QString &path, bool deleteOnRootAccount = false);
    bool trashFolderContents(const QString &folder, bool deleteOnRootAccount = false);
    /// Moves `source` to `destination`, which must be free, the way an item goes into the Trash
    /// (SlotMove: no link followed in any folder of either path, nothing replaced), and returns
    /// once it is done; in a folder this process's user cannot write, the item takes the
    /// folder's owner, as moveFile() gives it. For moves into and out of folders that another
    /// user can change.
    bool moveWithoutLinks(const QString &source, const QString &destination);
    /// Moves `path` into the user's Trash under a free name made from `nameLike`'s last part,
    /// the way trashFile() does (no link at the reserved name followed, nothing replaced).
    /// The item's path in the Trash; nothing when it could not be moved (the name is given back).
    std::optional<QString> trashFileNamedLike(const QString &path, const QString &nameLike);

private:
    friend class VSAuthorization;
    AdminSession(std::shared_ptr<const AdminRights> rights, QString userDirectory, VSAuthorization *shared);

    /// The rights an operation runs with: the session's own, or the shared object's (asking for
    /// them there when none are held).
    std::shared_ptr<const AdminRights> rights();
    /// With `waitForTool`, returns once the helper's tool has ended; its failure is a failure.
    int sendToHelper(const QString &operation, const QStringList &arguments, bool waitForTool = false,
                     std::shared_ptr<void> heldUntilEnd = {});
    /// Moves `item` to its reserved Trash name `slot` (SlotMove, through the helper when not root).
    bool moveIntoSlot(const QString &item, const QString &slot);
    int runFixed(const QString &toolName, const QStringList &toolArguments, const QString &operation,
                 const QStringList &helperArguments);
    /// Gives `item`, just put in place by the helper, its folder's owner and group when this
    /// process's user cannot write that folder. False when that could not be done.
    bool adoptFolderOwnership(const QString &item);
    bool createdAsRootDeleting(bool deleteOnRootAccount) const;

    std::shared_ptr<const AdminRights> m_rights;
    QString m_userDirectory;
    VSAuthorization *m_shared = nullptr;   // a session over the process's rights
};

/// Administrator rights for file operations and tools, one authorization per process.
///
/// Rights come from an administrator's user name and password (authStartWithUser), or from a
/// prompt for them in a program with a user interface (authStart). The credentials are always
/// checked, also in a process that already runs as root: PAM checks the password and the user
/// must belong to the admin group (AdminCheck). A process that runs as root then runs the tools
/// itself; any other process hands each operation to the root helper (RootHelper), which checks
/// the same credentials again before it runs the tool as root.
///
/// The tools are started and not waited for: a result says that the tool was started (or that
/// the operation was refused), never that it has finished.
///
/// Threads: any thread. Rights are shared by the whole process: a caller that starts rights,
/// uses them and ends them holds authorizationLock() for the whole sequence, so that another
/// thread's authEnd() never takes them away in between; every operation takes it too.
class VSAuthorization final
{
public:
    struct Credentials
    {
        QString user;
        QString password;
    };
    /// Asks the user for an administrator's credentials; nothing when cancelled.
    using CredentialPrompt = std::function<std::optional<Credentials>()>;

    /// The launch status of a tool that exists but could not be started.
    static constexpr int kToolLaunchFailed = -60031;

    /// The process's one object, created on first use (with a user interface for the first form,
    /// with `hasGUI` for the second; the flag is ignored once the object exists). It is never
    /// destroyed.
    static VSAuthorization &sharedController();
    static VSAuthorization &sharedController(bool hasGUI);

    /// Whether the process holds rights now, asking the user through the prompt when needed and
    /// allowed. Without a user interface (or a prompt): "Unable to authorize" on the system
    /// console and false. Blocks while the prompt is shown.
    bool authStart();
    /// Checks the credentials and, when they are an administrator's, holds them as the process's
    /// rights (replacing any held). Refused: the rights held so far are given up too, and
    /// "Authorization failed. Invalid username or password" goes to the system console and the
    /// log. Blocks: a refused password costs about two seconds.
    bool authStartWithUser(const QString &user, const QString &password);
    /// Gives up the rights.
    void authEnd();

    /// Checks the credentials (as authStartWithUser does, with the same messages when refused)
    /// and returns rights of their own that end when the session goes; the process's rights
    /// are left as they are. Nothing when refused. Blocks: a refused password costs about two
    /// seconds.
    static std::optional<AdminSession> startSession(const QString &user, const QString &password);

    /// Only checks the credentials; holds nothing and changes nothing.
    static bool checkCredentials(const QString &user, const QString &password);
    /// How many sets of checked credentials (each with its clear password) the process holds
    /// now: the sessions' and the process's rights. Each goes, and its password is wiped, once
    /// nothing uses it.
    static int credentialsHeld();

    /// True as root; otherwise whether rights are held.
    bool isAuthorized() const;
    /// Whether authStart may ask the user; without a user interface only as root.
    bool canAuthorize() const;
    bool hasGUI() const { return m_hasGUI; }
    void setHasGUI(bool hasGUI) { m_hasGUI = hasGUI; }
    std::shared_ptr<const AdminRights> authRef() const;
    /// The home folder recorded at creation; empty for an object created as root.
    QString userDirectory() const { return m_userDirectory; }

    /// The prompt that authStart uses (a program with a user interface installs one).
    void setCredentialPrompt(CredentialPrompt prompt);

    /// Runs the tool at `toolPath` with `parameters` as root, not waiting for it: 0 when started,
    /// -1 when no rights could be obtained, -2 when the tool does not exist ("Unable to execute
    /// task: path <path> doesn't exist"), kToolLaunchFailed when it could not be started.
    int authExecTask(const QString &toolPath, const QStringList &parameters);

    /// cp -f -p -R. No system-folder guard.
    bool authCopyFile(const QString &source, const QString &destination);
    /// mv -f; refuses a system folder as source.
    bool authMoveFile(const QString &source, const QString &destination);
    /// authMoveFile for each entry of the folder (hidden ones included).
    bool authMoveFolderContents(const QString &folder, const QString &destination);
    /// rm -Rdf; refuses a system folder.
    bool authRemoveFile(const QString &path);
    /// mkdir -p.
    bool authCreateDir(const QString &path);
    /// Installs the client agent's launch job `source` (a file of this user's, best in the private
    /// temporary folder) at `destination`, owned by root with mode 0644, and returns once that is
    /// done: true when it is in place. Through the root helper, which first checks that the job is
    /// the client's and runs the client of its own installation (ClientJobFile), and refuses any
    /// other; as root directly.
    bool authInstallJobFile(const QString &source, const QString &destination);
    /// chown -R <owner> <path>, `owner` a plain "user" or "user:group"; refuses a system folder.
    bool authChangeOwner(const QString &path, const QString &owner);
    /// Moves the item into the user's Trash (never over an item already there, see Trash). An
    /// object created as root that runs as root deletes the item instead when `deleteOnRootAccount`.
    bool authTrashFile(const QString &path, bool deleteOnRootAccount);
    bool authTrashFile(const QString &path);
    /// See AdminSession::trashFileNamedLike.
    std::optional<QString> authTrashFileNamedLike(const QString &path, const QString &nameLike);
    bool authTrashFolderContents(const QString &folder, bool deleteOnRootAccount);
    bool authTrashFolderContents(const QString &folder);

    /// The lock of the rights (recursive): hold it from authStartWithUser to authEnd.
    std::recursive_mutex &authorizationLock() const { return m_lock; }

    /// A process that runs as root acts itself; otherwise through the helper.
    static bool runsAsRoot();

    /// Runs `hook` in AdminSession::execTask with confined parameters just before they are
    /// checked again (where a race would have to win): tests of the check. Null: none.
    static void setBeforeConfinedLaunchForTesting(std::function<void()> hook);

    /// Waits until `effect` holds or `limit` has passed, polling: the operations above start
    /// their tools and return, so a caller that needs the result waits for it to show. True when
    /// it held. Blocks the calling thread.
    static bool waitForEffect(std::chrono::milliseconds limit, const std::function<bool()> &effect);

private:
    friend class AdminSession;
    explicit VSAuthorization(bool hasGUI);
    /// The checked rights of the credentials, or nothing (with the messages of a refusal).
    static std::shared_ptr<const AdminRights> checkedRights(const QString &user, const QString &password);
    /// A session over the process's rights, for the auth... operations.
    AdminSession sharedSession();
    VSAuthorization(const VSAuthorization &) = delete;
    VSAuthorization &operator=(const VSAuthorization &) = delete;


    mutable std::recursive_mutex m_lock;
    std::shared_ptr<const AdminRights> m_rights;   // guarded by m_lock
    CredentialPrompt m_prompt;                     // guarded by m_lock
    std::atomic<bool> m_hasGUI;
    const QString m_userDirectory;
};
