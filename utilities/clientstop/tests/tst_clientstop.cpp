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
#include <sys/stat.h>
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
        listening = !m_agent->waitForLine(QStringLiteral("Listening on "), kPatience).isEmpty();
    }

    bool running() const { return !Processes::findByPath(QStringLiteral(AGENT_PROGRAM), uid).isEmpty(); }
    bool waitUntilEnded() const
    {
        return TempRoot::waitUntil([&] { return !running(); });
    }
    QString output() const { return m_agent ? m_agent->output() : QString(); }

    uid_t uid = 0;
    gid_t gid = 0;
    bool listening = false;

private:
    std::unique_ptr<ProbeProcess> m_bus;
    std::unique_ptr<ProbeProcess> m_agent;   // declared last: stopped first
};

struct StopRun
{
    int status = -1;
    QByteArray output;
    QByteArray errors;   // the system console: where its entries go when it has no log
};

/// Runs the stop tool (as root, or through `launcher`) with `environment`; its status and what it
/// printed on its standard output and its standard error.
StopRun runStopTool(const QStringList &launcher, const QMap<QString, QString> &environment)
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
        return {-1, {}, tool.readAllStandardError()};
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
            tool.readAllStandardError()};
}

/// The stop tool's log (generation 1) in `home`.
QString stopLogIn(const QString &home)
{
    return home + QStringLiteral("/Library/Logs/Vellastone/clientstop.1.log");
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
    const auto account = UserAccount::withId(plain->uid);
    ASSERT_TRUE(account);
    const QString usersLog = stopLogIn(QFile::decodeName(account->home));
    QFile::remove(usersLog);   // what an earlier run may have left in the throwaway user's home
    const auto [status, output, errors] = runStopTool({}, environmentWithConsoleUser(QString::number(plain->uid)));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(output.isEmpty()) << output.constData();
    EXPECT_TRUE(plain->waitUntilEnded());
    EXPECT_TRUE(admin->running());
    // Once it is that user, it logs as that user; it starts no log, in that user's home or
    // root's: with none to append to, its entries reach the system console.
    EXPECT_FALSE(QFileInfo::exists(usersLog));
    EXPECT_TRUE(errors.contains(QStringLiteral("Unable to log the following information: Stopping 1 agent(s) of user %1")
                                    .arg(plain->uid)
                                    .toUtf8()))
        << errors.constData();
}

TEST_F(StopTool, AsRootWithoutAConsoleUserItStopsNothing)
{
    const auto [status, output, errors] = runStopTool({}, environmentWithConsoleUser(QString()));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(output.isEmpty()) << output.constData();
    EXPECT_TRUE(plain->running());
    EXPECT_TRUE(admin->running());
}

TEST_F(StopTool, AsAUserItStopsThatUsersOwnAgentWhateverTheConsoleUser)
{
    QMap<QString, QString> environment = environmentWithConsoleUser(QString::number(plain->uid));
    const QString home = root.path() + u'/' + users->admin + QStringLiteral("/home");
    environment.insert(QStringLiteral("HOME"), home);
    // A log of its own, which it appends to.
    const QString log = stopLogIn(home);
    QDir().mkpath(QFileInfo(log).path());
    QFile(log).open(QIODevice::WriteOnly);
    for (const QString &made : QStringList{home + QStringLiteral("/Library"), home + QStringLiteral("/Library/Logs"),
                                           QFileInfo(log).path(), log})
        ASSERT_EQ(::chown(QFile::encodeName(made).constData(), admin->uid, admin->gid), 0);
    const auto [status, output, errors] = runStopTool(asUser(admin->uid, admin->gid), environment);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(output.isEmpty()) << output.constData();
    EXPECT_TRUE(admin->waitUntilEnded());
    EXPECT_TRUE(plain->running());
    EXPECT_TRUE(TempRoot::readFile(log).contains(QStringLiteral("Stopping 1 agent(s) of user %1").arg(admin->uid).toUtf8()))
        << TempRoot::readFile(log).constData();

    // Nothing left to stop: it ends at once all the same.
    const auto [again, quiet, unused] = runStopTool(asUser(admin->uid, admin->gid), environment);
    EXPECT_EQ(again, 0);
    EXPECT_TRUE(plain->running());
}

// An agent that does not end when asked is ended after the tool's 5 s, as its log line says.
TEST_F(StopTool, AnAgentThatIgnoresTheRequestIsTerminatedAfterFiveSeconds)
{
    const QString stubborn = root.path() + QStringLiteral("/bin/MDWKNetClient");
    QDir().mkpath(QFileInfo(stubborn).path());
    ASSERT_TRUE(QFile::copy(TempRoot::standInTool(), stubborn));
    ::chmod(QFile::encodeName(QFileInfo(stubborn).path()).constData(), 0755);
    ::chmod(QFile::encodeName(stubborn).constData(), 0755);
    ProbeProcess ignoring(kSetpriv, asUser(admin->uid, admin->gid) + QStringList{stubborn, QStringLiteral("ignore-term"),
                                                                              QStringLiteral("120")});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !Processes::findByPath(stubborn, admin->uid).isEmpty(); }));

    QMap<QString, QString> environment = environmentWithConsoleUser(QString::number(plain->uid));
    environment.insert(QStringLiteral("HOME"), root.path() + u'/' + users->admin + QStringLiteral("/home"));
    const auto [status, output, errors] = runStopTool(asUser(admin->uid, admin->gid), environment);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(errors.contains("Task MDWKNetClient timed out. Terminating...")) << errors.constData();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return Processes::findByPath(stubborn, admin->uid).isEmpty(); }))
        << "the agent that ignored the request still runs";
    EXPECT_TRUE(admin->waitUntilEnded());
    EXPECT_TRUE(plain->running());
}

} // namespace
