// The uninstaller against an installation planted in a temporary machine: what goes to the Trash,
// what is left alone, and what a user without rights cannot remove and is told about.
#include "standinbundle.h"
#include "temproot.h"
#include "testusers.h"
#include "uninstaller.h"
#include "vslocalpaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <pwd.h>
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
};

QStringList trashedNames()
{
    return QDir(VSLocalPaths::trashDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(Uninstaller, StopsTheProgramsAndTrashesEveryInstalledItemButADeveloperBuild)
{
    TempRoot root;
    Installation installation(root);
    installation.console->answerAnything(StandInBundle::Response().waiting(60));
    QProcess console;
    console.start(installation.console->executablePath(), {});
    const QString agentProgram = root.path() + QStringLiteral("/bin/MDWKNetClient");
    QDir().mkpath(QFileInfo(agentProgram).path());
    ASSERT_TRUE(QFile::copy(TempRoot::standInTool(), agentProgram));
    QProcess agent;
    agent.start(agentProgram, {QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(console.waitForStarted() && agent.waitForStarted());
    ASSERT_TRUE(installation.console->waitForInvocations(1));

    QStringList askedForRights;
    Uninstaller::Options options;
    options.settlePause = 0ms;
    options.trashWithRights = [&](const QString &path) {
        askedForRights << path;
        return false;
    };
    EXPECT_EQ(Uninstaller(options).run(), QStringList());
    EXPECT_TRUE(askedForRights.isEmpty());
    EXPECT_TRUE(console.waitForFinished(5000));
    EXPECT_TRUE(agent.waitForFinished(5000));

    for (const QString &item : installation.items) {
        const QString top = Installation::topItem(item);
        EXPECT_FALSE(QFileInfo::exists(top)) << top.toStdString();
        EXPECT_TRUE(trashedNames().contains(QFileInfo(top).fileName())) << top.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(installation.developerBuild->executablePath()));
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

TEST(Uninstaller, AUserWithoutRightsKeepsTheMachinesItemsAndIsToldWhich)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the uninstaller as another user: needs root";
    REQUIRE_TEST_USERS(users);
    const passwd *account = ::getpwnam(users->plain.toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);

    TempRoot root;
    Installation installation(root);
    // The machine's items are root's; the home is the user's.
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    QDirIterator everything(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        const QString path = everything.next();
        ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644);
        if (path == root.home() || path.startsWith(root.home() + u'/')) {
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0);
        }
    }
    ASSERT_EQ(::chown(QFile::encodeName(root.home()).constData(), account->pw_uid, account->pw_gid), 0);

    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=%1").arg(account->pw_uid), QStringLiteral("--regid=%1").arg(account->pw_gid),
                 QStringLiteral("--init-groups"), QStringLiteral("--"), QStringLiteral(UNINSTALL_PROBE)});
    ASSERT_TRUE(probe.waitForFinished(60000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList reported = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    QStringList machineItems;
    for (const QString &item : installation.items) {
        const QString top = Installation::topItem(item);
        if (top.startsWith(root.home() + u'/')) {
            EXPECT_FALSE(QFileInfo::exists(top)) << "the user's own item stayed: " << top.toStdString();
        } else {
            EXPECT_TRUE(QFileInfo::exists(top)) << top.toStdString();
            machineItems << top;
        }
    }
    EXPECT_EQ(reported, machineItems);
}

} // namespace
