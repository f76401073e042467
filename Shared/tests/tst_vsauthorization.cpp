/*
 * Tests VSAuthorization and the set-user-id helper behind it with real accounts, processes and
 * files. The VSAuthorizationTest cases run as root and call the shared controller in this process.
 * The RootHelperTest cases install copies of the helper, then either write encoded requests to its
 * input and read the reply code, or run a probe program as a plain user, which finds the helper
 * through MDWK_TOOLS_DIR. What counts in the end is what lies on disk and who owns it. Without
 * root the tests are skipped.
 */
#include "vsauthorization.h"

#include "authhelperprotocol.h"
#include "childprocess.h"
#include "credentialprobe.h"
#include "propertylist.h"
#include "reachablefolder.h"
#include "systemtools.h"
#include "trash.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "temproot.h"
#include "testusers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Reply = AuthHelperProtocol::Reply;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself; inside a helper function it would end only that function. The closing static_assert
// takes the caller's semicolon.
#define REQUIRE_ROOT()                                                                   \
    if (!VSAuthorization::runsAsRoot())                                                  \
        GTEST_SKIP() << "needs root (the root path, and installing the helper set-user-id)"; \
    static_assert(true)

// Uses lstat(), which does not follow links, so a link counts as present even when its target is
// gone.
bool exists(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The owner of the item itself, not of a link's target. A missing item gives uid_t(-1), which
// cannot be mistaken for root's 0.
uid_t ownerOf(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// A tree only root may change, that every user may read: where the privileged operations act.
class RootTree
{
public:
    // QTemporaryDir makes its folder for the owner only (0700); other users need 0755 to get in
    // and read.
    RootTree()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    }
    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }
    // Creates missing parent folders, writes the file and sets every mode explicitly, because the
    // umask may have taken bits away. Returns the full path, which the tests hand on to the helper
    // or the probe.
    QString write(const QString &relative, const QByteArray &contents) const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
        file.close();
        // Climbs from the file's folder to the top of the tree: for "plugins/Vendor/.keep" it
        // opens plugins/Vendor, plugins and the tree's own folder, then stops, since the next
        // parent no longer starts with the tree's path.
        for (QString folder = QFileInfo(full).path(); folder.startsWith(m_dir.path()); folder = QFileInfo(folder).path())
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(full).constData(), 0644);
        return full;
    }

private:
    QTemporaryDir m_dir;
};

class VSAuthorizationTest : public ::testing::Test
{
protected:
    void SetUp() override { VSLog::createNewLog(QStringLiteral("AuthorizationTest")); }
    void TearDown() override
    {
        // The controller is shared by the whole process, so rights left over from one test would
        // still be held in the next.
        VSAuthorization::sharedController().authEnd();
        // The tools are not waited for: let them end before the next test counts children.
        EXPECT_TRUE(TempRoot::waitUntil([] { return TempRoot::runningChildren() == 0; }));
    }
    QString logText() const
    {
        // Lines still on their way to the file have to be written before it is read, or the counts
        // would come out too low.
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }
    TempRoot root;
    VSAuthorization &auth = VSAuthorization::sharedController(false);
};

TEST_F(VSAuthorizationTest, RootChecksTheCredentialsToo)
{
    REQUIRE_ROOT();
    REQUIRE_TEST_USERS(users);
    struct Case { const char *name; QString user; QString password; bool accepted; };
    const Case cases[] = {
        {"administrator", users->admin, users->adminPassword, true},
        {"wrong password", users->admin, QStringLiteral("not-the-password"), false},
        {"plain user", users->plain, users->plainPassword, false},
        {"no password", users->admin, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with valid rights. Without them, a null authRef() after a refusal would
        // not show that the refusal dropped anything.
        ASSERT_TRUE(auth.authStartWithUser(users->admin, users->adminPassword));
        EXPECT_EQ(auth.authStartWithUser(c.user, c.password), c.accepted);
        EXPECT_EQ(auth.authRef() != nullptr, c.accepted) << "a refusal also drops the rights held before";
        EXPECT_EQ(VSAuthorization::checkCredentials(c.user, c.password), c.accepted);
    }
    // Three of the four cases are refused, and checkCredentials() refuses the same three, yet the
    // message is expected twice: not every refusal writes this line.
    EXPECT_EQ(logText().count(QStringLiteral("Authorization failed. Invalid username or password")), 2);
    EXPECT_FALSE(logText().contains(QStringLiteral("not-the-password")));
    auth.authEnd();
    EXPECT_EQ(auth.authRef(), nullptr);
}

TEST_F(VSAuthorizationTest, AsRootTheFixedOperationsRunDirectly)
{
    REQUIRE_ROOT();
    const QString source = root.writeFile(QStringLiteral("src/folder/inner.txt"), "inner");
    const QString folder = QFileInfo(source).path();
    const QString work = root.path() + QStringLiteral("/work");
    QDir().mkpath(work);

    // Each is done when it returns: a caller may remove what it staged at once.
    EXPECT_TRUE(auth.authCopyFile(folder, work + QStringLiteral("/copy")));
    EXPECT_TRUE(exists(work + QStringLiteral("/copy/inner.txt")));
    EXPECT_TRUE(auth.authCreateDir(work + QStringLiteral("/made/deep")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/made/deep")).isDir());

    // The steps build on each other: the copy made above is moved here, and the moved folder is
    // removed next.
    EXPECT_TRUE(auth.authMoveFile(work + QStringLiteral("/copy"), work + QStringLiteral("/moved")));
    EXPECT_TRUE(exists(work + QStringLiteral("/moved/inner.txt")));
    EXPECT_TRUE(auth.authRemoveFile(work + QStringLiteral("/moved")));
    EXPECT_FALSE(exists(work + QStringLiteral("/moved")));
    // A tool that fails is a failure, not a started operation.
    EXPECT_FALSE(auth.authCopyFile(folder, work + QStringLiteral("/missing/folder/copy")));
    // A failed move must leave the source where it was, which the next check confirms.
    EXPECT_FALSE(auth.authMoveFile(source, work + QStringLiteral("/missing/folder/moved.txt")));
    EXPECT_TRUE(exists(source));

    const QString marker = work + QStringLiteral("/touched");
    // Here 0 means that the tool was started, not that it has ended, so the file it makes has to
    // be waited for, unlike the file operations above.
    EXPECT_EQ(auth.authExecTask(TempRoot::standInTool(), {QStringLiteral("sleep-touch"), QStringLiteral("0"), marker}), 0);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return exists(marker); }));
    EXPECT_EQ(TempRoot::readFile(source), "inner");
}

TEST_F(VSAuthorizationTest, RefusalsNeverReachATool)
{
    REQUIRE_ROOT();
    const QString text = root.writeFile(QStringLiteral("plain.txt"), "x");
    // Without any execute bit not even root can start the file. It exists, though, so the result
    // must be kToolLaunchFailed and not the -2 of a missing tool.
    QFile::setPermissions(text, QFile::ReadOwner);
    const QString missing = root.path() + QStringLiteral("/missing");
    EXPECT_EQ(auth.authExecTask(missing, {}), -2);
    EXPECT_EQ(auth.authExecTask(text, {}), VSAuthorization::kToolLaunchFailed);
    EXPECT_FALSE(auth.authCopyFile(QString(), text));
    EXPECT_FALSE(auth.authCopyFile(text, QString()));
    EXPECT_FALSE(auth.authMoveFile(QString(), text));
    EXPECT_FALSE(auth.authMoveFile(missing, text));
    EXPECT_FALSE(auth.authCopyFile(missing, text));

    for (const QString &guarded : {VSLocalPaths::libraryDirectory(false), VSLocalPaths::libraryDirectory(true)}) {
        SCOPED_TRACE(qPrintable(guarded));
        // Something inside the guarded folder gives a broken guard something to move or delete;
        // the check after the loop looks for this very folder.
        QDir().mkpath(guarded + QStringLiteral("/Preferences/com.example"));
        EXPECT_FALSE(auth.authMoveFile(guarded, root.path() + QStringLiteral("/elsewhere")));
        EXPECT_FALSE(auth.authRemoveFile(guarded));
        EXPECT_FALSE(auth.authTrashFile(guarded));
        EXPECT_FALSE(auth.authTrashFolderContents(guarded));
        EXPECT_FALSE(auth.authMoveFolderContents(guarded, root.path()));
    }
    // A relative spelling of a guarded folder is guarded too.
    const QString savedFolder = QDir::currentPath();
    // From the home folder, "Library" and "./Library/" both lead to a guarded folder, although
    // neither text equals its absolute path. The current folder belongs to the whole process, so
    // it is put back afterwards.
    QDir::setCurrent(root.home());
    EXPECT_FALSE(auth.authRemoveFile(QStringLiteral("Library")));
    EXPECT_FALSE(auth.authTrashFile(QStringLiteral("./Library/")));
    QDir::setCurrent(savedFolder);
    // This count has to come before the copy below, which is allowed and may start a tool of its
    // own.
    EXPECT_EQ(TempRoot::runningChildren(), 0) << "a refused operation started a tool";
    EXPECT_TRUE(QFileInfo(VSLocalPaths::libraryDirectory(true) + QStringLiteral("/Preferences/com.example")).isDir());

    // Copying is not guarded.
    EXPECT_TRUE(auth.authCopyFile(VSLocalPaths::libraryDirectory(true), root.path() + QStringLiteral("/LibraryCopy")));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return QFileInfo(root.path() + QStringLiteral("/LibraryCopy/Preferences")).isDir(); }));
}

TEST_F(VSAuthorizationTest, TrashingMovesIntoTheTrashOrDeletesForRoot)
{
    REQUIRE_ROOT();
    ASSERT_TRUE(auth.userDirectory().isEmpty()) << "created as root";
    const QString trash = VSLocalPaths::trashDirectory();
    const QString first = root.writeFile(QStringLiteral("one/Report.txt"), "1");
    const QString second = root.writeFile(QStringLiteral("two/Report.txt"), "2");
    const QString doomed = root.writeFile(QStringLiteral("three/Report.txt"), "3");

    EXPECT_TRUE(auth.authTrashFile(first));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return exists(trash + QStringLiteral("/Report.txt")); }));
    // The name Report.txt is taken by the first item, so this one must arrive under a dated name.
    EXPECT_TRUE(auth.authTrashFile(second));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !exists(second); }));
    QStringList names = QDir(trash).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 2);
    // With the plain name taken out of the list, the dated one is all that remains to be examined.
    names.removeOne(QStringLiteral("Report.txt"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.first().startsWith(QStringLiteral("Report_")) && names.first().endsWith(QStringLiteral(".txt")))
        << qPrintable(names.first());
    // The length is 7 for "Report_", 14 for the digits of the date and 4 for ".txt", 25 in all. A
    // further counter such as _2 would make it longer and fail here.
    EXPECT_EQ(names.first().size(), QStringLiteral("Report_20240101000000.txt").size());
    EXPECT_EQ(TempRoot::readFile(trash + u'/' + names.first()), "2");
    EXPECT_EQ(TempRoot::readFile(trash + QStringLiteral("/Report.txt")), "1");

    // With true as the second argument the item is deleted, so the Trash still holds just the two
    // files from before.
    EXPECT_TRUE(auth.authTrashFile(doomed, true));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !exists(doomed); }));
    EXPECT_EQ(QDir(trash).entryList(QDir::Files).size(), 2) << "deleted, not trashed";

    const QString folder = QFileInfo(root.writeFile(QStringLiteral("four/a"), "a")).path();
    // A hidden file has to go along with the visible one. The filter below includes hidden
    // entries, so one left behind would keep the folder from counting as empty.
    root.writeFile(QStringLiteral("four/.hidden"), "h");
    EXPECT_TRUE(auth.authTrashFolderContents(folder));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }));
    EXPECT_TRUE(exists(trash + QStringLiteral("/.hidden")));

    const QString from = QFileInfo(root.writeFile(QStringLiteral("five/b"), "b")).path();
    const QString to = root.path() + QStringLiteral("/six");
    QDir().mkpath(to);
    EXPECT_TRUE(auth.authMoveFolderContents(from, to));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return exists(to + QStringLiteral("/b")); }));
}

// The root helper, installed set-user-id root as the agent's setup does, and used by processes
// that do not run as root.
class RootHelperTest : public VSAuthorizationTest
{
protected:
    void SetUp() override
    {
        VSAuthorizationTest::SetUp();
        // A skip in SetUp() keeps the test body from running, but TearDown() still runs, so the
        // base class has to be set up first.
        if (!VSAuthorization::runsAsRoot())
            GTEST_SKIP() << "needs root to install the helper set-user-id";
        // In a folder of the test's own that the test users can reach, wherever the build lies;
        // it goes with the test, so no set-user-id root program is left lying about.
        reachable = std::make_unique<ReachableFolder>(ReachableFolder::SetUserId::Needed);
        if (reachable->path().isEmpty())
            GTEST_SKIP() << reachable->why().toStdString();
        // Two installations that differ in one bit: this one is set-user-id, the other has mode
        // 0755 and stands for a helper that must not receive credentials.
        installedFolder = install(reachable->path() + QStringLiteral("/setuid"), 04755);
        uninstalledFolder = install(reachable->path() + QStringLiteral("/plain"), 0755);
        probe = reachable->reachableCopyOf(QStringLiteral(VSAUTH_PROBE));
        ASSERT_FALSE(installedFolder.isEmpty() || uninstalledFolder.isEmpty() || probe.isEmpty());
    }

    // Puts a copy of the helper into the folder, owned by root and with the given mode. Returns
    // the folder, or an empty string when copying, chown or chmod fails; SetUp() turns that into a
    // test failure.
    static QString install(const QString &folder, mode_t mode)
    {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QString helper = folder + QStringLiteral("/mdwk-authhelper");
        // QFile::copy() does not overwrite, so an earlier copy has to go first.
        QFile::remove(helper);
        if (!QFile::copy(QStringLiteral(AUTH_HELPER), helper))
            return {};
        const QByteArray native = QFile::encodeName(helper);
        // The order matters: Linux clears the set-user-id bit of an executable when its owner is
        // changed, so chmod() has to follow chown().
        if (::chown(native.constData(), 0, 0) != 0 || ::chmod(native.constData(), mode) != 0)
            return {};
        return folder;
    }

    // The helper run directly with raw request bytes: its reply code.
    static int askHelper(const QString &helper, const std::string &request)
    {
        // The request goes to the helper's standard input. The results -100 (the helper did not
        // start) and -101 (no line came within 30 seconds) are the harness's own and tell such
        // failures apart from a reply.
        auto child = ChildProcess::start(helper, {}, ChildProcess::Output::Capture,
                                         QByteArray(request.data(), qsizetype(request.size())));
        if (!child)
            return -100;
        const auto line = child.value()->readLine(30s);
        child.value()->wait(30s);
        // The code is the first word of the line; whatever follows the first space is ignored.
        return line ? line->split(' ').value(0).toInt() : -101;
    }

    using ProbeRun = CredentialProbeRun;

    // vsauth-probe as `asUser`, finding the helper in `toolsFolder`, with the credentials on its input.
    ProbeRun runProbe(const QString &asUser, const QString &toolsFolder, const QString &user, const QString &password,
                      const QStringList &arguments) const
    {
        // The environment entry selects the installation, so one probe can be run against the
        // set-user-id helper and against the plain copy.
        return runCredentialProbe(asUser, probe, {QStringLiteral("MDWK_TOOLS_DIR=") + toolsFolder}, user, password,
                                  arguments);
    }

    // Held by pointer because it is created only once SetUp() knows that the process is root; the
    // folder goes when the fixture does.
    std::unique_ptr<ReachableFolder> reachable;
    QString installedFolder;
    QString uninstalledFolder;
    QString probe;
};

TEST_F(RootHelperTest, RefusesMalformedRequestsUnknownOperationsAndBadCredentials)
{
    REQUIRE_TEST_USERS(users);
    const QString helper = installedFolder + QStringLiteral("/mdwk-authhelper");
    const std::string admin = users->admin.toStdString();
    const std::string password = users->adminPassword.toStdString();
    auto encode = [](const AuthHelperProtocol::Request &request) { return AuthHelperProtocol::encode(request).value(); };
    RootTree tree;
    const QString marker = tree.path(QStringLiteral("ran"));
    // The malformed requests that can be encoded carry valid credentials, so BadRequest can come
    // only from their contents. "etc" and "--help" are refused because they are not absolute
    // paths; a tool could take the second for an option.
    const struct { const char *name; std::string request; Reply expected; } cases[] = {
        {"garbage", "not a request", Reply::BadRequest},
        {"unknown operation", encode({admin, password, "shell", {"/bin/sh"}}), Reply::BadRequest},
        {"relative path", encode({admin, password, "remove", {"etc"}}), Reply::BadRequest},
        {"option as a path", encode({admin, password, "copy", {"--help", "/tmp"}}), Reply::BadRequest},
        {"wrong password", encode({admin, "wrong", "check", {}}), Reply::Refused},
        {"not an administrator", encode({users->plain.toStdString(), users->plainPassword.toStdString(), "check", {}}),
         Reply::Refused},
        {"missing tool", encode({admin, password, "run", {"/nonexistent/tool"}}), Reply::NoTool},
        {"administrator", encode({admin, password, "check", {}}), Reply::Started},
        {"run a tool", encode({admin, password, "run", {TempRoot::standInTool().toStdString(), "sleep-touch", "0",
                                                       marker.toStdString()}}), Reply::Started},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(askHelper(helper, c.request), int(c.expected));
    }
    // Reply::Started says only that the tool was launched, so its effect may come a little later.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return exists(marker); }));
}

// "runinside": the helper checks, as root and right before the tool starts, that the confined
// argument still lies inside its folders. A folder of its path swapped for a link since the
// caller checked it leads the tool nowhere.
TEST_F(RootHelperTest, AConfinedArgumentIsCheckedAgainRightBeforeTheToolStarts)
{
    REQUIRE_TEST_USERS(users);
    const QString helper = installedFolder + QStringLiteral("/mdwk-authhelper");
    RootTree tree;
    // The .keep files are there only to create the folders. The variable plugins names the Vendor
    // folder, and folder its parent, in which the confined argument has to lie.
    const QString plugins = QFileInfo(tree.write(QStringLiteral("plugins/Vendor/.keep"), "")).path();
    const QString folder = QFileInfo(plugins).path();
    const QString outside = QFileInfo(tree.write(QStringLiteral("outside/.keep"), "")).path();
    // Only the touched path varies between the requests; the credentials, the permitted folder and
    // the tool stay the same, so a different reply must come from where that path leads.
    const auto request = [&](const QString &touched) {
        return AuthHelperProtocol::encode({users->admin.toStdString(), users->adminPassword.toStdString(), "runinside",
                                           {"1", "2", "1", folder.toStdString(), TempRoot::standInTool().toStdString(),
                                            "sleep-touch", "0", touched.toStdString()}})
            .value();
    };
    EXPECT_EQ(askHelper(helper, request(plugins + QStringLiteral("/first"))), int(Reply::Started));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return exists(plugins + QStringLiteral("/first")); }));
    // A path that is plainly outside is refused even without a link in play.
    EXPECT_EQ(askHelper(helper, request(outside + QStringLiteral("/direct"))), int(Reply::BadRequest));

    // Vendor is renamed and a link to the outside folder takes its name. The path
    // plugins/Vendor/second still reads as inside, but now leads to outside/second; comparing the
    // text alone would let it pass.
    ASSERT_TRUE(QDir().rename(plugins, plugins + QStringLiteral(".moved")));
    ASSERT_TRUE(QFile::link(outside, plugins));
    EXPECT_EQ(askHelper(helper, request(plugins + QStringLiteral("/second"))), int(Reply::BadRequest));
    EXPECT_FALSE(exists(outside + QStringLiteral("/second")));
}

TEST_F(RootHelperTest, AProcessThatIsNotRootActsAsRootForAnAdministrator)
{
    REQUIRE_TEST_USERS(users);
    RootTree tree;
    const QString source = tree.write(QStringLiteral("source.txt"), "data");
    const QString victim = tree.write(QStringLiteral("victim.txt"), "v");
    const QString trashed = tree.write(QStringLiteral("old.log"), "old");

    // The process belongs to the plain user and only the credentials are the administrator's. The
    // tree can be written by root alone, so a change in it has to come through the helper.
    auto asPlain = [&](const QStringList &arguments) {
        return runProbe(users->plain, installedFolder, users->admin, users->adminPassword, arguments);
    };
    // Each file operation is done when the probe has its answer.
    ProbeRun run = asPlain({QStringLiteral("copy"), source, tree.path(QStringLiteral("copy.txt"))});
    EXPECT_TRUE(run.authorized) << run.errors.constData();
    EXPECT_EQ(run.result, QStringLiteral("1"));
    EXPECT_EQ(TempRoot::readFile(tree.path(QStringLiteral("copy.txt"))), "data");

    run = asPlain({QStringLiteral("mkdir"), tree.path(QStringLiteral("made/deep"))});
    EXPECT_EQ(run.result, QStringLiteral("1"));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("made/deep"))).isDir());
    EXPECT_EQ(ownerOf(tree.path(QStringLiteral("made/deep"))), 0u) << "made by root";

    // Uses the file copied and the folder made by the two steps before, so these three have to
    // stay in order.
    run = asPlain({QStringLiteral("move"), tree.path(QStringLiteral("copy.txt")), tree.path(QStringLiteral("made/moved.txt"))});
    EXPECT_EQ(run.result, QStringLiteral("1"));
    EXPECT_TRUE(exists(tree.path(QStringLiteral("made/moved.txt"))));

    run = asPlain({QStringLiteral("remove"), victim});
    EXPECT_EQ(run.result, QStringLiteral("1"));
    EXPECT_FALSE(exists(victim));

    // What the user staged and root moves into a folder the user cannot write becomes root's,
    // like the folder's other items; so the user cannot rewrite it afterwards.
    const passwd *plain = ::getpwnam(users->plain.toUtf8().constData());
    ASSERT_NE(plain, nullptr);
    const QString staged = tree.write(QStringLiteral("staged/lock.plist"), "<plist/>");
    // Hands the file to the plain user, as if that user had staged it; otherwise root would own it
    // from the start and the ownership check below would prove nothing.
    ASSERT_EQ(::chown(QFile::encodeName(staged).constData(), plain->pw_uid, plain->pw_gid), 0);
    run = asPlain({QStringLiteral("move"), staged, tree.path(QStringLiteral("made/lock.plist"))});
    EXPECT_EQ(run.result, QStringLiteral("1"));
    EXPECT_EQ(ownerOf(tree.path(QStringLiteral("made/lock.plist"))), 0u);

    // The helper's tool failing is a failure.
    run = asPlain({QStringLiteral("copy"), source, tree.path(QStringLiteral("missing/folder/copy.txt"))});
    EXPECT_EQ(run.result, QStringLiteral("0"));

    // Into the plain user's own Trash, with the information to put it back.
    run = asPlain({QStringLiteral("trash"), trashed});
    EXPECT_EQ(run.result, QStringLiteral("1"));
    // The account is looked up again because getpwnam() returns static storage that a later call
    // may overwrite.
    const QString home = QString::fromLocal8Bit(::getpwnam(users->plain.toUtf8().constData())->pw_dir);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return exists(home + QStringLiteral("/.local/share/Trash/files/old.log")); }));
    EXPECT_TRUE(exists(home + QStringLiteral("/.local/share/Trash/info/old.log.trashinfo")));

    // A tool the plain user can reach, wherever the build lies.
    run = asPlain({QStringLiteral("exec"), reachable->reachableCopyOf(TempRoot::standInTool()), QStringLiteral("sleep-touch"),
                   QStringLiteral("0"), tree.path(QStringLiteral("touched"))});
    // For exec a result of 0 is success, while the file operations above report success as 1.
    EXPECT_EQ(run.result, QStringLiteral("0"));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return exists(tree.path(QStringLiteral("touched"))); }));
    EXPECT_EQ(ownerOf(tree.path(QStringLiteral("touched"))), 0u);
}

// The plain user owns its Trash and may plant anything at a name the agent has reserved there, or
// turn a folder on the way into a link: root moves the item to the name without following a link
// and without replacing what is there, on one file system and across two.
TEST_F(RootHelperTest, TrashingMovesToTheFreeNameFollowingNoLinkAndReplacingNothing)
{
    REQUIRE_TEST_USERS(users);
    const QString helper = installedFolder + QStringLiteral("/mdwk-authhelper");
    // /dev/shm is normally a file system of its own, so a plain rename() from the tree cannot
    // reach it and the move has to work another way.
    QTemporaryDir otherVolume(QStringLiteral("/dev/shm/mdwk-trash-XXXXXX"));
    enum class Plant { Nothing, LinkToFolder, LinkToFile, File, TrashFolderIsALink };
    const struct { const char *name; Plant plant; bool acrossVolumes; } cases[] = {
        {"a free name", Plant::Nothing, false},
        {"a link to a root folder at the name", Plant::LinkToFolder, false},
        {"a link to a root file at the name", Plant::LinkToFile, false},
        {"a file of the user at the name", Plant::File, false},
        {"the Trash folder a link to a root folder", Plant::TrashFolderIsALink, false},
        {"a free name on another file system", Plant::Nothing, true},
        {"a link to a root folder at the name on another file system", Plant::LinkToFolder, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.acrossVolumes && !otherVolume.isValid())
            continue;   // no second file system here
        RootTree tree;
        // The item is a folder with a file in it, so a successful move has to bring the contents
        // along too.
        tree.write(QStringLiteral("item/report.txt"), "report");
        const QString item = tree.path(QStringLiteral("item"));
        const QString sensitive = tree.write(QStringLiteral("sensitive/keep.txt"), "keep");
        const QString sensitiveFolder = QFileInfo(sensitive).path();
        // On the other volume the Trash lies under the tree's own folder name, so the cases there
        // do not share one: a tree at /tmp/abc gives abc, because its path ends in a slash and
        // dir() is then the tree itself.
        const QString trash = (c.acrossVolumes ? otherVolume.path() + u'/' + QFileInfo(tree.path(QString())).dir().dirName()
                                               : tree.path(QStringLiteral("home"))) + QStringLiteral("/Trash/files");
        ASSERT_TRUE(QDir().mkpath(trash));
        const QString slot = trash + QStringLiteral("/item");
        QString planted;   // where the planted link leads
        switch (c.plant) {
        case Plant::Nothing:
            break;
        case Plant::LinkToFolder:
            planted = sensitiveFolder;
            break;
        case Plant::LinkToFile:
            planted = sensitive;
            break;
        case Plant::File:
            // write() wants a path relative to the tree, so the tree's prefix is cut off:
            // /tmp/abc/home/Trash/files/item becomes home/Trash/files/item. This holds only while
            // the Trash lies inside the tree, as it does in the one case that plants a file.
            tree.write(slot.mid(tree.path(QString()).size()), "mine");
            break;
        case Plant::TrashFolderIsALink:
            // Here the link replaces the folder above the name, so planted stays empty and nothing
            // is placed at the name itself. If the link were followed, the item would land in the
            // sensitive folder.
            ASSERT_TRUE(QDir(trash).removeRecursively());
            ASSERT_TRUE(QFile::link(sensitiveFolder, trash));
            break;
        }
        if (!planted.isEmpty()) {
            ASSERT_TRUE(QFile::link(planted, slot));
        }

        const int answer = askHelper(helper, AuthHelperProtocol::encode({users->admin.toStdString(),
                                                                         users->adminPassword.toStdString(), "trash",
                                                                         {item.toStdString(), slot.toStdString()}}).value());
        // Only the cases that plant nothing may succeed. In the others the helper has to answer
        // LaunchFailed and the item has to stay.
        const bool free = c.plant == Plant::Nothing;
        EXPECT_EQ(answer, int(free ? Reply::Started : Reply::LaunchFailed));
        EXPECT_EQ(exists(item), !free) << "the item stays where it was unless it was moved";
        // The sensitive folder must hold exactly its one file, which shows that nothing arrived
        // through a planted link.
        EXPECT_EQ(QDir(sensitiveFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep.txt")});
        EXPECT_EQ(TempRoot::readFile(sensitive), "keep");
        // The case with the linked Trash folder has no branch here; the checks on the sensitive
        // folder above already cover it.
        if (free) {
            EXPECT_EQ(TempRoot::readFile(slot + QStringLiteral("/report.txt")), "report");
        } else if (!planted.isEmpty()) {
            EXPECT_EQ(QFile::symLinkTarget(slot), planted) << "the link is left as it was";
        } else if (c.plant == Plant::File) {
            EXPECT_EQ(TempRoot::readFile(slot), "mine");
        }
    }
}

// A session's rights are its own: the process holds none meanwhile, and once the session has
// ended nothing more runs with them.
TEST_F(RootHelperTest, ASessionsRightsAreItsOwnAndEndWithIt)
{
    REQUIRE_TEST_USERS(users);
    RootTree tree;
    const QString first = tree.path(QStringLiteral("first"));
    const QString second = tree.path(QStringLiteral("second"));
    const ProbeRun run = runProbe(users->plain, installedFolder, users->admin, users->adminPassword,
                                  {QStringLiteral("session"), first, second});
    EXPECT_TRUE(run.authorized) << run.errors.constData();
    // Of the three answers only the first is a success, and only the first folder is expected to
    // appear.
    EXPECT_EQ(run.result, QStringLiteral("1 0 0"));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return QFileInfo(first).isDir(); }));

    const ProbeRun refused = runProbe(users->plain, installedFolder, users->admin, QStringLiteral("wrong"),
                                      {QStringLiteral("session"), second, second});
    EXPECT_FALSE(refused.authorized);
    // Absence cannot be waited for, so an unwanted operation gets 300 ms to show itself. The path
    // second was also passed to the first run, so this check covers both sessions.
    TempRoot::processEventsFor(300ms);
    EXPECT_FALSE(exists(second));
}

TEST_F(RootHelperTest, NoRightsWithoutAnAdministratorOrAnInstalledHelper)
{
    REQUIRE_TEST_USERS(users);
    RootTree tree;
    const QString target = tree.path(QStringLiteral("never"));
    // Each case breaks one condition and keeps the others, so each condition has to be enough on
    // its own to withhold the rights. The last one has valid credentials and fails only because of
    // the helper's mode.
    const struct { const char *name; QString folder; QString user; QString password; } cases[] = {
        {"plain user's own credentials", installedFolder, users->plain, users->plainPassword},
        {"wrong password", installedFolder, users->admin, QStringLiteral("wrong")},
        {"helper not set-user-id", uninstalledFolder, users->admin, users->adminPassword},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeRun run = runProbe(users->plain, c.folder, c.user, c.password, {QStringLiteral("mkdir"), target});
        EXPECT_FALSE(run.authorized);
        EXPECT_EQ(run.result, QStringLiteral("0"));
    }
    const ProbeRun unauthorized = runProbe(users->plain, uninstalledFolder, users->admin, users->adminPassword,
                                           {QStringLiteral("check")});
    // On Linux 1 is the value of EPERM, the code that RootHelper gives for a helper that is
    // present but not acceptable.
    EXPECT_TRUE(unauthorized.errors.contains("Unable to create authRef - error 1")) << unauthorized.errors.constData();
    TempRoot::processEventsFor(300ms);
    EXPECT_FALSE(exists(target));
}

// The pane's way to install the client's launch job when it does not run as root: the job goes
// into the user's private temporary folder, and the helper checks it before it installs it.
TEST_F(RootHelperTest, InstallsOnlyTheClientsOwnJobOwnedByRootAndWaitsUntilItIsThere)
{
    REQUIRE_TEST_USERS(users);
    RootTree tree;
    const QString job = tree.path(QStringLiteral("Library/LaunchAgents/com.vellastone.MendwickNetClient.plist"));
    // The client is expected in the same folder as the helper, so the permitted program path
    // follows from the installation in use.
    const QString client = installedFolder + QStringLiteral("/MDWKNetClient");
    struct Case { const char *name; QString folder; QString program; bool installed; };
    // All cases share one job path, so the case that installs has to come last: a file left by an
    // earlier one would make the later checks for absence fail.
    const Case cases[] = {
        {"a program outside the installation", installedFolder, QStringLiteral("/tmp/MDWKNetClient"), false},
        {"a helper that is not set-user-id root", uninstalledFolder, uninstalledFolder + QStringLiteral("/MDWKNetClient"), false},
        {"the client of the helper's installation", installedFolder, client, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeRun run = runProbe(users->plain, c.folder, users->admin, users->adminPassword,
                                      {QStringLiteral("installjob"), c.program, job});
        EXPECT_EQ(run.result, c.installed ? QStringLiteral("1") : QStringLiteral("0")) << run.errors.constData();
        // The answer comes once the file is in place: no waiting here.
        EXPECT_EQ(exists(job), c.installed);
    }
    struct stat info{};
    // lstat() looks at the file itself, so a link in its place would not pass for a root-owned
    // file of mode 0644.
    ASSERT_EQ(::lstat(QFile::encodeName(job).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so the mode has to be
    // exactly 0644 with none of them set.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(PropertyList::readDictionary(job).valueOr({}).value(QStringLiteral("Program")), QVariant(client));
}

} // namespace
