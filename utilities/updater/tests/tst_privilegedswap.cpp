// The bundle swap with administrator rights, for real: a user who may not change the folder of
// the console replaces it through the set-user-id root helper with an administrator's password.
#include "childprocess.h"
#include "installedroothelper.h"
#include "standinbundle.h"
#include "systemtools.h"
#include "temproot.h"
#include "trash.h"
#include "testusers.h"
#include "workspace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include <atomic>
#include <thread>

#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kIdentifier = QStringLiteral("com.vellastone.MDWKNetAdmin");
const QString kName = QStringLiteral("Mendwick Network Admin");

// The test process stays root and builds the scene, while the swap itself runs in a child process
// as the plain user. Each test then judges the probe's answer together with what is left on disk.
class PrivilegedSwap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "installs the root helper and runs as another user: needs root";
        users = TestUsers::fromEnvironment();
        if (!users)
            GTEST_SKIP() << "no test users: run under scripts/services (scripts/services.d/40-test-users.sh)";
        // The entry lies in static storage of the C library, which a later passwd lookup in this
        // process may overwrite.
        account = ::getpwnam(users->plain.toLocal8Bit().constData());
        ASSERT_NE(account, nullptr);
        helper = std::make_unique<InstalledRootHelper>(QStringLiteral(AUTH_HELPER));
        if (helper->folder().isEmpty())
            GTEST_SKIP() << helper->why().toStdString();
        probe = helper->reachableCopyOf(QStringLiteral(SWAP_PROBE));
        ASSERT_FALSE(probe.isEmpty());

        // Root's console in root's folder; the new one where the user reads it; the user's home.
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        oldConsole = std::make_unique<StandInBundle>(root.localRoot() + QStringLiteral("/Applications"), kIdentifier, kName);
        oldConsole->setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0"));
        newConsole = std::make_unique<StandInBundle>(root.path() + QStringLiteral("/new"), kIdentifier, kName);
        newConsole->setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0"));
        // Directories are opened to 0755 whatever the umask made of them, since the plain user has
        // to pass through them to read both bundles.
        QDirIterator everything(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (everything.hasNext()) {
            const QString path = everything.next();
            if (QFileInfo(path).isDir())
                ::chmod(QFile::encodeName(path).constData(), 0755);
            // Only the home and the new bundle go to the plain user. The Applications folder stays
            // root's with mode 0755, so that user can read it but not rename in it, which is why
            // the swap needs rights.
            if (path.startsWith(root.home()) || path.startsWith(root.path() + QStringLiteral("/new")))
                ::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid);
        }
    }

    QString runProbe(const QString &user, const QString &password)
    {
        // setpriv drops to the plain user's ids and groups before env starts the probe.
        // MDWK_TOOLS_DIR names the folder of the helper installed for this test.
        const QStringList command{QStringLiteral("--reuid=%1").arg(account->pw_uid), QStringLiteral("--regid=%1").arg(account->pw_gid),
                                  QStringLiteral("--init-groups"), QStringLiteral("--"), SystemTools::path(QStringLiteral("env")),
                                  QStringLiteral("MDWK_TOOLS_DIR=") + helper->folder(), probe,
                                  newConsole->path(), oldConsole->path()};
        // The credentials go through standard input, in the order in which the probe reads its two
        // lines, and so stay out of the argument list.
        auto child = ChildProcess::start(SystemTools::path(QStringLiteral("setpriv")), command, ChildProcess::Output::Capture,
                                         (user + u'\n' + password + u'\n').toUtf8());
        if (!child)
            return child.errorText();
        const ChildProcess::Outcome outcome = child.value()->wait(120s);
        for (const QByteArray &line : outcome.standardOutput.split('\n')) {
            // "result " is seven characters long, so "result ok" yields "ok".
            if (line.startsWith("result "))
                return QString::fromUtf8(line.mid(7));
        }
        // Without a result line the probe's error output is returned, so a failed comparison
        // prints the reason.
        return QString::fromUtf8(outcome.standardError);
    }

    QString version() const
    {
        // Read from disk at each call, at the path of the old console: after a swap it is the new
        // bundle's version that comes back.
        const auto bundle = Workspace::bundleAt(oldConsole->path());
        return bundle ? bundle->shortVersion : QString();
    }
    QStringList applications() const
    {
        // Hidden entries are listed too, so a staged or set-aside bundle left behind by the swap
        // would show up.
        return QDir(root.localRoot() + QStringLiteral("/Applications"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TempRoot root;
    std::optional<TestUsers> users;
    const passwd *account = nullptr;
    std::unique_ptr<InstalledRootHelper> helper;
    QString probe;
    std::unique_ptr<StandInBundle> oldConsole;
    std::unique_ptr<StandInBundle> newConsole;
};

// The old console goes to the user's Trash without a set-user-id root helper in it: the user
// could run that helper from there for ever.
TEST_F(PrivilegedSwap, AnAdministratorsPasswordReplacesRootsConsoleWhichKeepsItsOwner)
{
    const QString helperInside = oldConsole->path() + QStringLiteral("/Contents/Resources/mdwk-authhelper");
    QDir().mkpath(QFileInfo(helperInside).path());
    ::chmod(QFile::encodeName(QFileInfo(helperInside).path()).constData(), 0755);   // as a bundle's folders are
    ASSERT_TRUE(QFile::copy(QStringLiteral(AUTH_HELPER), helperInside));
    // The set-user-id bit is set explicitly after the copy. The file belongs to root, as this
    // process made it, so it is a real set-user-id root program.
    ASSERT_EQ(::chmod(QFile::encodeName(helperInside).constData(), 04755), 0);
    // Proves that the scan finds the program here; otherwise the empty list at the end could also
    // come from a scan that misses it.
    ASSERT_EQ(Trash::setIdPrograms(oldConsole->path()), QStringList{helperInside});
    EXPECT_EQ(runProbe(users->admin, users->adminPassword), QStringLiteral("ok"));
    EXPECT_EQ(version(), QStringLiteral("2.0"));
    // A single entry means that neither hidden name of the swap is left.
    EXPECT_EQ(applications(), QStringList{kName + QStringLiteral(".app")});
    struct stat installed{};
    ASSERT_EQ(::stat(QFile::encodeName(oldConsole->executablePath()).constData(), &installed), 0);
    EXPECT_EQ(installed.st_uid, 0u);   // not the user's, who could change it later without a password
    // The Trash entry carries the console's own name, although the bundle was moved there from its
    // hidden one.
    const QString trashed = root.home() + QStringLiteral("/.local/share/Trash/files/") + kName + QStringLiteral(".app");
    EXPECT_TRUE(QFileInfo::exists(trashed + QStringLiteral("/Contents/Info.plist")));
    EXPECT_EQ(Trash::setIdPrograms(trashed), QStringList());
}

// The user owns the Trash: a process of the user that puts a link to a folder of its own at the
// name reserved for the old console must not have root move the console there.
TEST_F(PrivilegedSwap, ALinkPlantedAtTheReservedTrashNameLeadsNowhere)
{
    const QString trash = root.home() + QStringLiteral("/.local/share/Trash");
    const QString attacker = root.home() + QStringLiteral("/attacker");
    for (const QString &folder : QStringList{trash + QStringLiteral("/info"), trash + QStringLiteral("/files"), attacker}) {
        QDir().mkpath(folder);
        // Root made these folders, so each level is handed to the plain user: from Trash/info up
        // through Trash, share and .local. The walk stops at the home itself, whose path does not
        // start with the home plus a slash.
        for (QString up = folder; up.startsWith(root.home() + u'/'); up = QFileInfo(up).path())
            ::chown(QFile::encodeName(up).constData(), account->pw_uid, account->pw_gid);
    }
    // Plants the link as soon as the info file of a reserved name shows.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is in place before the probe starts, so the events wait in its queue even if the
    // thread gets going late.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(trash + QStringLiteral("/info")).constData(), IN_CREATE), 0);
    std::atomic<bool> done{false};
    std::atomic<int> planted{0};
    std::thread planter([&] {
        // The records are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event.
        alignas(inotify_event) char buffer[4096];
        while (!done) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            // The descriptor does not block: with no event waiting, read gives -1 and the loop
            // gets to look at done again.
            if (n <= 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                QString name = QFile::decodeName(event->len ? event->name : "");
                if (name.endsWith(QLatin1String(".trashinfo"))) {
                    // "Mendwick Network Admin.app.trashinfo" becomes "Mendwick Network Admin.app",
                    // the name the bundle is to get under files.
                    name.chop(int(qstrlen(".trashinfo")));
                    const QByteArray slot = QFile::encodeName(trash + QStringLiteral("/files/") + name);
                    // symlink fails when something already has the name, so only links that really
                    // came first are counted.
                    if (::symlink(QFile::encodeName(attacker).constData(), slot.constData()) == 0) {
                        ::lchown(slot.constData(), account->pw_uid, account->pw_gid);
                        ++planted;
                    }
                }
                // Records vary in length: len counts the name with its padding and is 0 for an
                // event without a name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    });
    const QString result = runProbe(users->admin, users->adminPassword);
    // The thread is stopped and joined before the descriptor is closed, as it reads from it until
    // it sees done.
    done = true;
    planter.join();
    ::close(watch);
    // Without a planted link the checks below would say nothing about links.
    ASSERT_GE(planted.load(), 1);
    EXPECT_NE(result, QStringLiteral("ok"));
    // An empty folder shows that the move did not go through the link.
    EXPECT_EQ(QDir(attacker).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // The swap was undone: the old console is where it was.
    EXPECT_EQ(version(), QStringLiteral("1.0"));
    // Undoing the swap must also clear the hidden names, so the console is again the only entry.
    EXPECT_EQ(applications(), QStringList{kName + QStringLiteral(".app")});
}

TEST_F(PrivilegedSwap, AWrongPasswordChangesNothing)
{
    // Without rights the swap should end at its first step, the copy, before the old console is
    // touched; the checks below confirm that it is still whole and alone in its folder.
    EXPECT_NE(runProbe(users->admin, QStringLiteral("wrong")), QStringLiteral("ok"));
    EXPECT_EQ(version(), QStringLiteral("1.0"));
    EXPECT_EQ(applications(), QStringList{kName + QStringLiteral(".app")});
    EXPECT_TRUE(QFileInfo(oldConsole->executablePath()).isExecutable());
}

} // namespace
