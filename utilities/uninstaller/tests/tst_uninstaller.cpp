// The uninstaller against an installation planted in a temporary machine: what goes to the Trash,
// what is left alone, what a user without rights cannot remove and is told about, and what an
// administrator's password removes.
#include "childprocess.h"
#include "installedroothelper.h"
#include "standinbundle.h"
#include "systemtools.h"
#include "temproot.h"
#include "testusers.h"
#include "trash.h"
#include "uninstaller.h"
#include "vslocalpaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kConsoleIdentifier = QStringLiteral("com.vellastone.MDWKNetAdmin");

/// The installation as the installer leaves it, relative to the scratch machine.
struct Installation
{
    explicit Installation(const TempRoot &root)
    {
        const QString home = root.home();
        const QString local = root.localRoot();
        const QString system = root.systemRoot();
        console = std::make_unique<StandInBundle>(local + QStringLiteral("/Applications"), kConsoleIdentifier,
                                                  QStringLiteral("Mendwick Network Admin"));
        items = {
            console->path(),
            home + QStringLiteral("/Library/Caches/Mendwick Network Admin/icons/a.tiff"),
            home + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetAdmin.plist"),
            local + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/Info.plist"),
            local + QStringLiteral("/Library/LaunchAgents/com.vellastone.MendwickNetClient.plist"),
            home + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetClient.plist"),
            local + QStringLiteral("/Library/PreferencePanes/Mendwick Network Listener.prefPane/Contents/Info.plist"),
            local + QStringLiteral("/Library/LaunchAgents/com.vellastone.MDWKNetListener.plist"),
            home + QStringLiteral("/Library/Preferences/com.vellastone.MendwickNetListener.plist"),
            local + QStringLiteral("/Library/Receipts/Install Mendwick Network Client.pkg/Contents/Archive.bom"),
            system + QStringLiteral("/private/var/db/receipts/com.vellastone.pkg.MendwickNetworkClient.bom"),
            system + QStringLiteral("/private/var/db/receipts/com.vellastone.pkg.MendwickNetworkClient.plist"),
        };
        for (const QString &item : items.mid(1))
            root.writeFile(item.mid(root.path().size() + 1), "x");
        // The lock files beside the preferences, by which their writers take turns.
        locks = {home + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetAdmin.plist.lock"),
                 home + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetClient.plist.lock"),
                 home + QStringLiteral("/Library/Preferences/com.vellastone.MendwickNetListener.plist.lock")};
        for (const QString &lock : locks)
            root.writeFile(lock.mid(root.path().size() + 1), QByteArray());
        // A developer's build beside it, found first by its identifier: never removed.
        developerBuild = std::make_unique<StandInBundle>(home + QStringLiteral("/Applications/Release"), kConsoleIdentifier,
                                                         QStringLiteral("Mendwick Network Admin"));
    }

    /// The top item of each planted path (the bundle or file the list names).
    static QString topItem(const QString &path)
    {
        for (const QString &marker : {QStringLiteral(".prefPane/"), QStringLiteral(".pkg/"), QStringLiteral("Mendwick Network Admin/")}) {
            const qsizetype at = path.indexOf(marker);
            if (at >= 0)
                return path.left(at + marker.size() - 1);
        }
        return path;
    }

    std::unique_ptr<StandInBundle> console;
    std::unique_ptr<StandInBundle> developerBuild;
    QStringList items;
    QStringList locks;
};

QStringList trashedNames(const QString &trash = VSLocalPaths::trashDirectory())
{
    return QDir(trash).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(Uninstaller, LeavesWhatItMustNotTouchAndMovesTheRest)
{
    TempRoot root;
    const QString home = root.home();
    const QString inTrash = VSLocalPaths::trashDirectory() + QStringLiteral("/old.plist");
    root.writeFile(inTrash.mid(root.path().size() + 1), "x");
    const QString release = root.writeFile(QStringLiteral("build/Release/Mendwick Network Admin.app/Contents/Info.plist"), "x");
    const QString structure =
        root.writeFile(QStringLiteral("Structure/Applications/Mendwick Network Admin.app/Contents/Info.plist"), "x");
    const QString plain = root.writeFile(QStringLiteral("home/Library/Preferences/a.plist"), "x");
    struct Case
    {
        const char *name;
        QString path;
        Uninstaller::TrashResult result;
        bool stays;
    };
    const Case cases[] = {
        {"noPath", QString(), Uninstaller::TrashResult::Skipped, false},
        {"missing", home + QStringLiteral("/nothing.plist"), Uninstaller::TrashResult::Skipped, false},
        {"alreadyInTheTrash", inTrash, Uninstaller::TrashResult::Skipped, true},
        {"releaseBuild", QFileInfo(QFileInfo(release).path()).path(), Uninstaller::TrashResult::Skipped, true},
        {"structureFolder", QFileInfo(QFileInfo(structure).path()).path(), Uninstaller::TrashResult::Skipped, true},
        {"plainItem", plain, Uninstaller::TrashResult::Trashed, false},
    };
    Uninstaller uninstaller({.settlePause = 0ms, .trashWithRights = [](const QString &) { return false; }});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uninstaller.trashFile(c.path), c.result);
        if (!c.path.isEmpty()) {
            EXPECT_EQ(QFileInfo::exists(c.path), c.stays);
        }
    }
    EXPECT_TRUE(trashedNames().contains(QStringLiteral("a.plist")));
}

// A set-user-id program inside a bundle (the agent's root helper) never reaches the Trash, whose
// user could run it from there for ever: it goes first, and the bundle then.
TEST(Uninstaller, ASetUserIdProgramIsRemovedBeforeItsBundleGoesToTheTrash)
{
    TempRoot root;
    const QString helper = root.writeFile(QStringLiteral("home/Applications/MDWKNetClient.app/Contents/MacOS/mdwk-authhelper"), "x");
    const QString bundle = root.home() + QStringLiteral("/Applications/MDWKNetClient.app");
    ASSERT_EQ(::chmod(QFile::encodeName(helper).constData(), 06755), 0);
    ASSERT_EQ(Trash::setIdPrograms(bundle), QStringList{helper});
    Uninstaller uninstaller({.settlePause = 0ms, .trashWithRights = [](const QString &) { return false; },
                             .removeWithRights = [](const QString &) { return false; }});
    EXPECT_EQ(uninstaller.trashFile(bundle), Uninstaller::TrashResult::Trashed);
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_TRUE(trashedNames().contains(QStringLiteral("MDWKNetClient.app")));
    EXPECT_TRUE(Trash::setIdPrograms(VSLocalPaths::trashDirectory()).isEmpty());
}

/// The uninstaller as the plain test user on a planted installation: the machine's items are
/// root's, the home is the user's, and the user's console and agent run. It runs as that user so
/// that its stop steps reach only that user's programs, and without a session bus so that its
/// notice to the agents reaches no agent of another test.
class UninstallAsUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs the uninstaller as another user: needs root";
        users = TestUsers::fromEnvironment();
        if (!users)
            GTEST_SKIP() << "no test users: run under scripts/services (scripts/services.d/40-test-users.sh)";
        account = ::getpwnam(users->plain.toLocal8Bit().constData());
        ASSERT_NE(account, nullptr);
        // The uninstaller where the user can run it, wherever the build lies.
        probe = reachable.reachableCopyOf(QStringLiteral(UNINSTALL_PROBE));
        ASSERT_FALSE(probe.isEmpty()) << reachable.why().toStdString();
        installation = std::make_unique<Installation>(root);
        agentProgram = root.path() + QStringLiteral("/bin/MDWKNetClient");
        QDir().mkpath(QFileInfo(agentProgram).path());
        ASSERT_TRUE(QFile::copy(TempRoot::standInTool(), agentProgram));
        installation->console->answerAnything(StandInBundle::Response().waiting(60));
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        QDirIterator everything(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (everything.hasNext()) {
            const QString path = everything.next();
            const QFileInfo info(path);
            ::chmod(QFile::encodeName(path).constData(), info.isDir() || info.isExecutable() ? 0755 : 0644);
            // The stand-in records its runs in the console bundle: the user writes there.
            if (path == root.home() || path.startsWith(root.home() + u'/') || path.contains(QLatin1String("/StandIn"))) {
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0) << path.toStdString();
            }
        }
        ASSERT_EQ(::chown(QFile::encodeName(root.home()).constData(), account->pw_uid, account->pw_gid), 0);
    }

    /// The Trash of the user the uninstaller runs as: the scratch home is theirs, so this root
    /// process does not take it for its own.
    QString usersTrash() const { return root.home() + QStringLiteral("/.local/share/Trash/files"); }

    QStringList asUser() const
    {
        return {QStringLiteral("--reuid=%1").arg(account->pw_uid), QStringLiteral("--regid=%1").arg(account->pw_gid),
                QStringLiteral("--init-groups"), QStringLiteral("--"), SystemTools::path(QStringLiteral("env")),
                QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + root.path() + QStringLiteral("/no-bus")};
    }

    /// Starts the user's console and agent; false when they did not come up.
    bool startUsersPrograms()
    {
        console.start(SystemTools::path(QStringLiteral("setpriv")), asUser() << installation->console->executablePath());
        agent.start(SystemTools::path(QStringLiteral("setpriv")),
                    asUser() << agentProgram << QStringLiteral("sleep") << QStringLiteral("60"));
        return console.waitForStarted() && agent.waitForStarted() && installation->console->waitForInvocations(1);
    }

    /// The uninstaller run as the user, with these credentials; the items it reported.
    QStringList runUninstaller(const QString &user, const QString &password, const QString &tools)
    {
        QStringList command = asUser();
        if (!tools.isEmpty())
            command << QStringLiteral("MDWK_TOOLS_DIR=") + tools;
        command << probe;
        auto child = ChildProcess::start(SystemTools::path(QStringLiteral("setpriv")), command, ChildProcess::Output::Capture,
                                         (user + u'\n' + password + u'\n').toUtf8());
        if (!child)
            return {child.errorText()};
        const ChildProcess::Outcome outcome = child.value()->wait(120s);
        return QString::fromLocal8Bit(outcome.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    }

    TempRoot root;
    ReachableFolder reachable;
    QString probe;
    std::optional<TestUsers> users;
    const passwd *account = nullptr;
    std::unique_ptr<Installation> installation;
    QString agentProgram;
    QProcess console;
    QProcess agent;
};

TEST_F(UninstallAsUser, WithoutRightsItStopsTheUsersProgramsTrashesTheirItemsAndReportsTheMachines)
{
    ASSERT_TRUE(startUsersPrograms());
    const QStringList reported = runUninstaller(QString(), QString(), QString());
    EXPECT_TRUE(console.waitForFinished(5000)) << "the console was not stopped";
    EXPECT_TRUE(agent.waitForFinished(5000)) << "the agent was not stopped";

    QStringList machineItems;
    for (const QString &item : installation->items) {
        const QString top = Installation::topItem(item);
        if (top.startsWith(root.home() + u'/')) {
            EXPECT_FALSE(QFileInfo::exists(top)) << "the user's own item stayed: " << top.toStdString();
            EXPECT_TRUE(trashedNames(usersTrash()).contains(QFileInfo(top).fileName())) << top.toStdString();
        } else {
            EXPECT_TRUE(QFileInfo::exists(top)) << top.toStdString();
            machineItems << top;
        }
    }
    EXPECT_EQ(reported, machineItems);
    EXPECT_TRUE(QFileInfo::exists(installation->developerBuild->executablePath()));
    // The preferences' lock files go with them: removed, not kept in the Trash.
    for (const QString &lock : installation->locks) {
        EXPECT_FALSE(QFileInfo::exists(lock)) << lock.toStdString();
        EXPECT_FALSE(trashedNames(usersTrash()).contains(QFileInfo(lock).fileName())) << lock.toStdString();
    }
}

TEST_F(UninstallAsUser, WithAnAdministratorsPasswordEverythingGoesToTheTrash)
{
    InstalledRootHelper helper{QStringLiteral(AUTH_HELPER)};
    if (helper.folder().isEmpty())
        GTEST_SKIP() << helper.why().toStdString();
    EXPECT_EQ(runUninstaller(users->admin, users->adminPassword, helper.folder()), QStringList());
    for (const QString &item : installation->items) {
        const QString top = Installation::topItem(item);
        EXPECT_FALSE(QFileInfo::exists(top)) << top.toStdString();
        EXPECT_TRUE(trashedNames(usersTrash()).contains(QFileInfo(top).fileName())) << top.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(installation->developerBuild->executablePath()));
}

} // namespace
