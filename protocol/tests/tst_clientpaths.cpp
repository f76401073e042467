// Where the client lives and how its launch job reads: the same for the agent, the pane and the
// utilities, under the roots the tests point elsewhere.
#include "clientpaths.h"
#include "temproot.h"

#include <gtest/gtest.h>

TEST(ClientPaths, FollowTheRootsAndDescribeTheLaunchJob)
{
    TempRoot root;
    EXPECT_TRUE(ClientPaths::preferencesPath().startsWith(root.path()));
    EXPECT_TRUE(ClientPaths::preferencesPath().endsWith(QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetClient.plist")));
    EXPECT_TRUE(ClientPaths::jobFilePath().startsWith(root.path()));
    EXPECT_TRUE(ClientPaths::jobFilePath().endsWith(
        QStringLiteral("/Library/LaunchAgents/com.vellastone.MendwickNetClient.plist")));
    EXPECT_TRUE(ClientPaths::defaultExecutablePath().endsWith(
        QStringLiteral("/PreferencePanes/Mendwick Network Client.prefPane/Contents/MacOS/MDWKNetClient")));

    const QString executable = QStringLiteral("/Applications/Client.app/Contents/MacOS/MDWKNetClient");
    const QVariantMap job = ClientPaths::jobDictionary(executable);
    EXPECT_EQ(job.value(QStringLiteral("Label")), ClientPaths::kJobLabel);
    EXPECT_EQ(job.value(QStringLiteral("Program")), executable);
    EXPECT_EQ(job.value(QStringLiteral("WorkingDirectory")), QStringLiteral("/Applications/Client.app/Contents/MacOS"));
    EXPECT_EQ(job.value(QStringLiteral("RunAtLoad")), true);
    EXPECT_EQ(job.value(QStringLiteral("KeepAlive")), (QVariantMap{{QStringLiteral("SuccessfulExit"), false}}));
}
