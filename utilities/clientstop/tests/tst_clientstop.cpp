// The stop tool against real agents of the two test users, each in its own scratch home with a
// session bus of its own: run as root it stops only the console user's agent, run as a user only
// that user's own.
#include "probeprocess.h"
#include "processes.h"
#include "temproot.h"
#include "testusers.h"
#include "useraccount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kSetpriv = QStringLiteral("/usr/bin/setpriv");

QStringList asUser(uid_t uid, gid_t gid)
{
    return {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--init-groups"),
            QStringLiteral("--")};
}

/// One user's agent: the agent program run as that user with a home and a session bus of its own.
class UserAgent
{
public:
    UserAgent(const TempRoot &root, const QString &user)
    {
        const passwd *account = ::getpwnam(user.toLocal8Bit().constData());
        if (!account)
            return;
        uid = account->pw_uid;
        gid = account->pw_gid;
        const QString folder = root.path() + u'/' + user;
        const QString home = folder + QStringLiteral("/home");
        QDir().mkpath(home);
        QDir().mkpath(folder + QStringLiteral("/names"));
        QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList paths{folder};
        while (entries.hasNext())
            paths << entries.next();
        for (const QString &path : paths)
            ::chown(QFile::encodeName(path).constData(), uid, gid);

        m_bus = std::make_unique<ProbeProcess>(
            kSetpriv, asUser(uid, gid) + QStringList{QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                                                     QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        const QString bus = m_bus->waitForLine(QStringLiteral("unix:"), 10s).trimmed();
        m_agent = std::make_unique<ProbeProcess>(
            kSetpriv, asUser(uid, gid) + QStringList{QStringLiteral(AGENT_PROGRAM)},
            QMap<QString, QString>{{QStringLiteral("HOME"), home},
                                   {QStringLiteral("MDWK_LOCAL_ROOT"), folder + QStringLiteral("/local")},
                                   {QStringLiteral("MDWK_SYSTEM_ROOT"), folder + QStringLiteral("/system")},
                                   {QStringLiteral("MDWK_REMOTE_NAMES"), folder + QStringLiteral("/names")},
                                   {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus},
                                   {QStringLiteral("XDG_RUNTIME_DIR"), QString()},
                                   {QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"),
                                    QStringLiteral("unix:path=") + folder + QStringLiteral("/no-logind")}});
        listening = !m_agent->waitForLine(QStringLiteral("Listening on "), 30s).isEmpty();
    }

    bool running() const { return !Processes::findByPath(QStringLiteral(AGENT_PROGRAM), uid).isEmpty(); }
    bool waitUntilEnded() const
    {
        return TempRoot::waitUntil([&] { return !running(); }, 10s);
    }
    QString output() const { return m_agent ? m_agent->output() : QString(); }

    uid_t uid = 0;
    gid_t gid = 0;
    bool listening = false;

private:
    std::unique_ptr<ProbeProcess> m_bus;
    std::unique_ptr<ProbeProcess> m_agent;   // declared last: stopped first
};

/// Runs the stop tool (as root, or through `launcher`) with `environment`; its status and what it
/// printed on its standard output (its log's complaints go to the system console, standard error).
std::pair<int, QByteArray> runStopTool(const QStringList &launcher, const QMap<QString, QString> &environment)
{
    const QString program = launcher.isEmpty() ? QStringLiteral(CLIENTSTOP_PROGRAM) : kSetpriv;
    QStringList arguments = launcher;
    if (!launcher.isEmpty())
        arguments << QStringLiteral(CLIENTSTOP_PROGRAM);
    arguments << QStringLiteral("ignored") << QStringLiteral("-arguments");
    QProcess tool;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.value().isNull())
            variables.remove(it.key());
        else
            variables.insert(it.key(), it.value());
    }
    tool.setProcessEnvironment(variables);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000))
        return {-1, tool.readAllStandardError()};
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput()};
}

class StopTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs agents as the test users: needs root";
        users = TestUsers::fromEnvironment();
        if (!users)
            GTEST_SKIP() << "no test users: run under scripts/services (scripts/services.d/40-test-users.sh)";
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        admin = std::make_unique<UserAgent>(root, users->admin);
        plain = std::make_unique<UserAgent>(root, users->plain);
        ASSERT_TRUE(admin->listening) << admin->output().toStdString();
        ASSERT_TRUE(plain->listening) << plain->output().toStdString();
    }

    /// No logind here: the console user is the one that SUDO_UID names.
    QMap<QString, QString> environmentWithConsoleUser(const QString &sudoUid) const
    {
        return {{QStringLiteral("SUDO_UID"), sudoUid},
                {QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"), QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-logind")}};
    }

    TempRoot root;
    std::optional<TestUsers> users;
    std::unique_ptr<UserAgent> admin;
    std::unique_ptr<UserAgent> plain;
};

TEST_F(StopTool, AsRootItStopsTheConsoleUsersAgentOnly)
{
    const auto [status, output] = runStopTool({}, environmentWithConsoleUser(QString::number(plain->uid)));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(output.isEmpty()) << output.constData();
    EXPECT_TRUE(plain->waitUntilEnded());
    EXPECT_TRUE(admin->running());
    // What it logs once it is that user goes to that user's own log, not to root's home.
    const auto account = UserAccount::withId(plain->uid);
    ASSERT_TRUE(account);
    QString logged;
    QDirIterator logs(QFile::decodeName(account->home) + QStringLiteral("/Library/Logs/Vellastone"), {QStringLiteral("*.log")},
                      QDir::Files);
    while (logs.hasNext())
        logged += QString::fromUtf8(TempRoot::readFile(logs.next()));
    EXPECT_TRUE(logged.contains(QStringLiteral("Stopping 1 agent(s) of user %1").arg(plain->uid)))
        << QFile::decodeName(account->home).toStdString() << ": " << logged.toStdString();
}

TEST_F(StopTool, AsRootWithoutAConsoleUserItStopsNothing)
{
    const auto [status, output] = runStopTool({}, environmentWithConsoleUser(QString()));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(output.isEmpty()) << output.constData();
    EXPECT_TRUE(plain->running());
    EXPECT_TRUE(admin->running());
}

TEST_F(StopTool, AsAUserItStopsThatUsersOwnAgentWhateverTheConsoleUser)
{
    QMap<QString, QString> environment = environmentWithConsoleUser(QString::number(plain->uid));
    environment.insert(QStringLiteral("HOME"), root.path() + u'/' + users->admin + QStringLiteral("/home"));
    const auto [status, output] = runStopTool(asUser(admin->uid, admin->gid), environment);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(output.isEmpty()) << output.constData();
    EXPECT_TRUE(admin->waitUntilEnded());
    EXPECT_TRUE(plain->running());

    // Nothing left to stop: it ends at once all the same.
    const auto [again, quiet] = runStopTool(asUser(admin->uid, admin->gid), environment);
    EXPECT_EQ(again, 0);
    EXPECT_TRUE(plain->running());
}

} // namespace
