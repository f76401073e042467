// The pane as a workstation's user runs it, not as root: the job goes into the local domain's
// LaunchAgents folder, which only root may change, through the root helper with an
// administrator's password; it is loaded and runs as that user, and it is removed the same way.
#include "clientpaths.h"
#include "credentialprobe.h"
#include "processes.h"
#include "propertylist.h"
#include "reachablefolder.h"
#include "systemtools.h"
#include "temproot.h"
#include "testusers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class VSLaunchdRights : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to install the helper set-user-id";
        if (m_reachable.path().isEmpty())
            GTEST_SKIP() << m_reachable.why().toStdString();
        // A local root that only root may change, holding the client bundle: the agent (a
        // stand-in), the root helper set-user-id and the launch tools, as an installation has them.
        // It lies where the test user can reach it, wherever the build lies, and goes with the test.
        ASSERT_TRUE(QDir().mkpath(m_tools));
        for (QString folder = m_tools; folder.startsWith(m_reachable.path()); folder = QFileInfo(folder).path())
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        m_probe = m_reachable.reachableCopyOf(QStringLiteral(VSLAUNCHD_PROBE));
        ASSERT_FALSE(m_probe.isEmpty());
        install(QStringLiteral(AUTH_HELPER), QStringLiteral("mdwk-authhelper"), 04755);
        install(SystemTools::path(QStringLiteral("launchctl")), QStringLiteral("launchctl"), 0755);
        install(SystemTools::path(QStringLiteral("mdwk-launch-supervisor")), QStringLiteral("mdwk-launch-supervisor"), 0755);
        install(TempRoot::standInTool(), QStringLiteral("MDWKNetClient"), 0755);
    }

    void TearDown() override
    {
        // No set-user-id root program and no job is left behind.
        if (const passwd *account = m_users ? ::getpwnam(m_users->plain.toUtf8().constData()) : nullptr)
            Processes::forceQuit(Processes::findByPath(agent(), account->pw_uid));
    }

    void install(const QString &from, const QString &name, mode_t mode)
    {
        const QString to = m_tools + u'/' + name;
        ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(from);
        const QByteArray native = QFile::encodeName(to);
        ASSERT_EQ(::chown(native.constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(native.constData(), mode), 0);
    }

    QString agent() const { return m_tools + QStringLiteral("/MDWKNetClient"); }
    QString job() const
    {
        return m_localRoot + QStringLiteral("/Library/LaunchAgents/com.vellastone.MendwickNetClient.plist");
    }

    /// vslaunchd-probe as the plain test user, with the administrator's credentials.
    CredentialProbeRun runProbe(const QStringList &arguments)
    {
        return runCredentialProbe(m_users->plain, m_probe,
                                  {QStringLiteral("MDWK_LOCAL_ROOT=") + m_localRoot, QStringLiteral("MDWK_TOOLS_DIR=") + m_tools,
                                   QStringLiteral("MDWK_LAUNCH_BACKEND=direct")},
                                  m_users->admin, m_users->adminPassword, arguments);
    }

    std::optional<TestUsers> m_users = TestUsers::fromEnvironment();
    ReachableFolder m_reachable{ReachableFolder::SetUserId::Needed};
    QString m_probe;
    const QString m_localRoot = m_reachable.path() + QStringLiteral("/local");
    const QString m_tools = m_localRoot + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/MacOS");
};

TEST_F(VSLaunchdRights, TheJobGoesInAndOutThroughTheHelperAndRunsAsTheUser)
{
    if (!m_users)
        GTEST_SKIP() << "no test users: run under scripts/services (scripts/services.d/40-test-users.sh)";
    const passwd *account = ::getpwnam(m_users->plain.toUtf8().constData());
    ASSERT_NE(account, nullptr);
    const uid_t plain = account->pw_uid;

    const CredentialProbeRun started = runProbe({QStringLiteral("start"), agent()});
    ASSERT_TRUE(started.authorized) << started.errors.constData();
    EXPECT_EQ(started.result, QStringLiteral("1")) << started.errors.constData();
    EXPECT_TRUE(started.alerts.isEmpty()) << started.alerts.join(u'\n').toStdString();
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(job()).constData(), &info), 0) << started.errors.constData();
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(PropertyList::readDictionary(job()).valueOr({}), ClientPaths::jobDictionary(agent()));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !Processes::findByPath(agent(), plain).isEmpty(); }, kPatience))
        << "the job runs the agent as the user who loaded it";

    const CredentialProbeRun removed = runProbe({QStringLiteral("remove")});
    EXPECT_TRUE(removed.alerts.isEmpty()) << removed.alerts.join(u'\n').toStdString() << removed.errors.constData();
    EXPECT_FALSE(QFileInfo::exists(job())) << "deleted by the helper, and waited for";
    EXPECT_TRUE(TempRoot::waitUntil([&] { return Processes::findByPath(agent(), plain).isEmpty(); }, kPatience));
}

} // namespace
