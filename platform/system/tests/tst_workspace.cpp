#include "processes.h"
#include "propertylist.h"
#include "temproot.h"
#include "workspace.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Fixture that holds the search roots and remembers each executable it created. Launched programs
// are detached from the test, so TearDown() has to find them again by path.
class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        localApps = root.localRoot() + QStringLiteral("/Applications");
        userApps = root.home() + QStringLiteral("/Applications");
        panes = root.localRoot() + QStringLiteral("/Library/PreferencePanes");
        // The order matters, since the first match wins: the user's folder is searched before the
        // shared one, and the preference panes last.
        roots = {userApps, localApps, localApps + QStringLiteral("/Utilities"), panes};
    }

    void TearDown() override
    {
        for (const QString &executable : m_executables)
            Processes::forceQuit(Processes::findByPath(executable, ::geteuid()));
        qunsetenv("MDWK_TOOLS_DIR");
        qunsetenv("OPENED");
    }

    // A bundle whose executable is a copy of the stand-in tool (which runs a minute when started
    // without arguments).
    QString makeBundle(const QString &bundlePath, const QString &identifier, const QString &executable = QStringLiteral("App"))
    {
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier},
                               {QStringLiteral("CFBundleExecutable"), executable},
                               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("4.0.3")}};
        // Runs before the folder is made below, so it relies on writeFile() to create Contents
        // itself.
        EXPECT_TRUE(PropertyList::writeFile(bundlePath + QStringLiteral("/Contents/Info.plist"), info).ok());
        const QString binary = bundlePath + QStringLiteral("/Contents/MacOS/") + executable;
        QDir().mkpath(bundlePath + QStringLiteral("/Contents/MacOS"));
        QFile::copy(TempRoot::standInTool(), binary);
        // Sets the mode explicitly, because launchApplication() refuses a file that is not
        // executable.
        QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_executables << binary;
        return bundlePath;
    }

    TempRoot root;
    QString localApps;
    QString userApps;
    QString panes;
    QStringList roots;
    QStringList m_executables;
};

} // namespace

TEST_F(WorkspaceTest, FindsBundlesByIdentifierWithoutRegardToCase)
{
    const QString motion = makeBundle(localApps + QStringLiteral("/Motion.app"), QStringLiteral("com.apple.motion"), QStringLiteral("Motion"));
    const QString cinema = makeBundle(localApps + QStringLiteral("/Final Cut Studio/Cinema Tools.app"),
                                      QStringLiteral("com.apple.CinemaTools"));
    const QString pane = makeBundle(panes + QStringLiteral("/Mendwick Network Client.prefPane"),
                                    QStringLiteral("com.vellastone.MDWKNetClient"), QStringLiteral("MDWKNetClient"));
    // The same identifier exists under both application folders, to show which copy wins.
    const QString userCopy = makeBundle(userApps + QStringLiteral("/Tools/Settlewise.app"), QStringLiteral("com.vellastone.settlewise"));
    makeBundle(localApps + QStringLiteral("/Settlewise.app"), QStringLiteral("com.vellastone.settlewise"));
    // Deep.app lies in the fourth folder below the root, one further than the search goes. Placed
    // in a/b/c it would be found.
    makeBundle(userApps + QStringLiteral("/a/b/c/d/Deep.app"), QStringLiteral("com.example.deep"));
    makeBundle(motion + QStringLiteral("/Contents/Resources/Helper.app"), QStringLiteral("com.example.helper"));
    // One bundle without Info.plist and one with a truncated file. Both lie under Utilities, which
    // is searched before the panes, so finding the pane proves that they do not end the search.
    QDir().mkpath(localApps + QStringLiteral("/Utilities/Broken.app/Contents"));
    root.writeFile(QStringLiteral("local/Applications/Utilities/Garbled.app/Contents/Info.plist"), "<plist><dict><key>");

    struct Case { const char *identifier; QString expected; };
    // Case is ignored but the whole identifier must match: "com.apple.motio" finds nothing. An
    // empty path stands for "not found", so hits and misses share one table.
    const Case cases[] = {
        {"com.apple.motion", motion},
        {"COM.APPLE.MOTION", motion},
        {"com.apple.Motion", motion},
        {"com.apple.cinematools", cinema},
        {"com.vellastone.MDWKNetClient", pane},
        {"com.vellastone.Settlewise", userCopy},   // the user's copy comes first
        {"com.example.deep", QString()},           // four folders down
        {"com.example.helper", QString()},         // inside another bundle
        {"com.apple.motio", QString()},
        {"", QString()},
    };
    for (const Case &c : cases) {
        const auto found = Workspace::applicationWithIdentifier(QLatin1String(c.identifier), roots);
        EXPECT_EQ(found ? found->path : QString(), c.expected) << c.identifier;
    }
    const auto found = Workspace::applicationWithIdentifier(QStringLiteral("com.apple.motion"), roots);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, QStringLiteral("Motion"));
    EXPECT_EQ(found->shortVersion, QStringLiteral("4.0.3"));
    EXPECT_EQ(found->executablePath, motion + QStringLiteral("/Contents/MacOS/Motion"));
}

TEST_F(WorkspaceTest, LaunchesOnceAndListsTheRunningApplication)
{
    const QString motion = makeBundle(localApps + QStringLiteral("/Motion.app"), QStringLiteral("com.apple.motion"), QStringLiteral("Motion"));
    const auto bundle = Workspace::applicationWithIdentifier(QStringLiteral("COM.apple.MOTION"), roots);
    ASSERT_TRUE(bundle);
    const Result<int> launched = Workspace::launchApplication(bundle->path);
    ASSERT_TRUE(launched.ok()) << launched.errorText().toStdString();
    // Polls until exactly one process of this user runs from the bundle's executable.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return Processes::findByPath(bundle->executablePath, ::geteuid()).size() == 1; }));

    bool listed = false;
    for (const RunningApplication &running : Workspace::runningApplications(::geteuid()))
        listed = listed || (running.bundle.identifier == QLatin1String("com.apple.motion") && running.pid == launched.value());
    EXPECT_TRUE(listed);

    // Opening a running application starts no second copy.
    EXPECT_EQ(Workspace::launchApplication(motion).valueOr(0), launched.value());
    EXPECT_TRUE(Workspace::openFile(motion).ok());
    EXPECT_EQ(Processes::findByPath(bundle->executablePath, ::geteuid()).size(), 1);

    const QString noExecutable = makeBundle(localApps + QStringLiteral("/Color.app"), QStringLiteral("com.apple.color"));
    // The bundle stays readable but has nothing to run; the plain Applications folder below fails
    // earlier, for want of an Info.plist.
    QFile::remove(noExecutable + QStringLiteral("/Contents/MacOS/App"));
    EXPECT_FALSE(Workspace::launchApplication(noExecutable).ok());
    EXPECT_FALSE(Workspace::launchApplication(localApps).ok());
}

TEST_F(WorkspaceTest, FilesAndAddressesGoToTheDesktopOpenerAsOneArgument)
{
    const QString opened = root.path() + QStringLiteral("/opened.txt");
    // Writes one line per call with "|" after each argument. A path split at its spaces would show
    // as several fields, such as "My|Movie;|".
    const QString opener = root.writeFile(QStringLiteral("tools/xdg-open"),
                                          "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> \"$OPENED\"\necho >> \"$OPENED\"\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("MDWK_TOOLS_DIR", QFile::encodeName(root.path() + QStringLiteral("/tools")));
    qputenv("OPENED", QFile::encodeName(opened));

    const QString document = root.writeFile(QStringLiteral("My Movie; rm -rf.txt"), "x");
    ASSERT_TRUE(Workspace::openFile(document).ok());
    // The opener runs on after openFile() returns, so the test waits for the newline, which the
    // script writes last. This also ends the first call before the second appends to the same
    // file.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return TempRoot::readFile(opened).count('\n') == 1; }));
    ASSERT_TRUE(Workspace::openURL(QUrl(QStringLiteral("https://example.com/a b?x=$(id)"))).ok());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return TempRoot::readFile(opened).count('\n') == 2; }));
    const QList<QByteArray> lines = TempRoot::readFile(opened).split('\n');
    EXPECT_TRUE(lines.contains(QFile::encodeName(document) + '|'));
    // The space is percent-encoded while $(id) arrives literally, as no shell reads the argument.
    EXPECT_TRUE(lines.contains("https://example.com/a%20b?x=$(id)|"));

    EXPECT_FALSE(Workspace::openFile(root.path() + QStringLiteral("/missing")).ok());
    // Parsed as a relative reference, so its scheme is empty and it is refused before an opener is
    // started.
    EXPECT_FALSE(Workspace::openURL(QUrl(QStringLiteral("no scheme"))).ok());
}
