// The agent program itself on temporary workstations: two agents side by side (a backup and a
// plug-in carried from one to the other through a console), and an agent run by a plain user,
// for whom the plug-in folders of all users are not writable (the rights test and updates with
// and without an administrator's credentials, through the installed root helper).
#include "appcontroller.h"
#include "clientpaths.h"
#include "consoleprobe.h"
#include "errorobject.h"
#include "installedroothelper.h"
#include "pluginfolders.h"
#include "probeprocess.h"
#include "propertylist.h"
#include "reachablefolder.h"
#include "remoteconnection.h"
#include "settlewisearea.h"
#include "standinbundle.h"
#include "systemtools.h"
#include "temproot.h"
#include "testkeys.h"
#include "testusers.h"
#include "vsencryption.h"
#include "vslocalpaths.h"
#include "vsmdwkserverprotocol.h"
#include "ziparchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The path comes from the build as a macro. A Workstation starts this program unless setProgram
// names another, as the plain user's fixture does with a copy.
const QString kAgent = QStringLiteral(AGENT_PROGRAM);

// Turns a folder into a map from relative path to contents, so that trees in different places
// compare equal when they hold the same files. A folder is entered as "/", which makes empty
// folders count as well. Modes, owners and dates are not compared.
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).isDir() ? QByteArray("/") : TempRoot::readFile(path));
    }
    return tree;
}

// Truncation lets a test write the same path twice, as it does to turn an installed plug-in from
// version 1.0 into 2.0. A file written by a root test belongs to root until handOver() changes its
// owner.
void writeFileAt(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

/// One workstation: its own home, local and system roots and connection names, its agent, and
/// a console connected to it with its back-channel object registered.
class Workstation
{
public:
    // The uid and gid describe the user the agent will run as; they do not switch anything. The
    // switch is made by the launcher given to start(), and the two have to agree, because
    // logText() picks its folder by the uid.
    Workstation(const QString &base, uid_t uid = ::geteuid(), gid_t gid = ::getegid())
        : m_base(base), m_uid(uid), m_gid(gid)
    {
        for (const QString &folder : {home(), local(), system(), names()})
            QDir().mkpath(folder);
        TestKeys::installUnder(home());
        TestKeys::installUnder(local());
        // Mac paths in the roots as the agent of this workstation computes them.
        VSLocalPaths::setRootsForTesting(home(), local(), system());
        // The roots are one setting for the whole test process, while a test may hold several
        // workstations. Each path is therefore computed and stored while this workstation's roots
        // are set, and the roots are cleared again right after. A path asked for later would not
        // lead into this workstation.
        m_preferences = ClientPaths::preferencesPath();
        m_pluginFolders = PluginFolders::folders();
        m_store = PluginFolders::disabledStorePath();
        m_backups = SettlewiseArea::settlewiseBackupFolders();
        // This is the default place of the trash under the home. It holds because start() hands
        // the agent an empty XDG_DATA_HOME, which counts as unset.
        m_trash = home() + QStringLiteral("/.local/share/Trash/files");
        m_temporary = home() + QStringLiteral("/Library/Caches/TemporaryItems");
        VSLocalPaths::setRootsForTesting(QString(), QString(), QString());
        // The path was stored above, so the file can be written after the roots are cleared. It
        // has to be there before start(), so that the agent finds the setting when it comes up.
        writeFileAt(m_preferences, PropertyList::toBytes(QVariantMap{{QStringLiteral("disableBonjour"), 1}}).value());
    }

    QString home() const { return m_base + QStringLiteral("/home"); }
    QString local() const { return m_base + QStringLiteral("/local"); }
    QString system() const { return m_base + QStringLiteral("/system"); }
    QString names() const { return m_base + QStringLiteral("/names"); }
    QString applications() const { return local() + QStringLiteral("/Applications"); }
    // Gives an empty text when no folder has this type and access; a test that adds a name to it
    // would then get a path directly under the file system's root.
    QString pluginFolder(const QString &type, int access) const
    {
        for (const PluginFolders::Folder &folder : m_pluginFolders) {
            if (folder.type == type && folder.access == access)
                return folder.path;
        }
        return {};
    }
    // The store repeats the complete absolute path of the enabled place below its own folder:
    // /a/FxPlug/Glow.fxplug lies in the store under the store's path followed by
    // /a/FxPlug/Glow.fxplug.
    QString inStore(const QString &enabledPath) const { return m_store + enabledPath; }
    QString backupFolder() const { return m_backups.at(0); }
    QString trash() const { return m_trash; }
    QString temporary() const { return m_temporary; }
    QString logText() const
    {
        // An agent run by root keeps its log in the local library, any other in the library of its
        // home.
        const QString library = m_uid == 0 ? local() : home();
        return QString::fromUtf8(TempRoot::readFile(library + QStringLiteral("/Library/Logs/Vellastone/MDWKNetClient.1.log")));
    }

    /// Starts the agent (through `launcher` when given: a program that switches the user) and
    /// connects a console. No session bus: agents of two workstations must not meet there.
    bool start(const QStringList &launcher = {}, QMap<QString, QString> environment = {})
    {
        // These entries go in after the caller's, so the workstation's own roots win if a caller
        // names the same variable. Other variables, such as the tools folder of the plain user's
        // tests, pass through unchanged.
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("MDWK_LOCAL_ROOT"), local());
        environment.insert(QStringLiteral("MDWK_SYSTEM_ROOT"), system());
        environment.insert(QStringLiteral("MDWK_REMOTE_NAMES"), names());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString());
        // Nothing creates this socket, so the agent cannot reach the login service of the machine
        // that runs the tests.
        environment.insert(QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_base + QStringLiteral("/no-logind"));
        // A launcher is a command line whose first entry is the program; the agent's path is put
        // after its last argument. Without a launcher the agent is started directly and without
        // arguments.
        const QString program = launcher.isEmpty() ? m_program : launcher.first();
        const QStringList arguments = launcher.isEmpty() ? QStringList() : launcher.mid(1) + QStringList{m_program};
        m_agent = std::make_unique<ProbeProcess>(program, arguments, environment);
        const QString line = m_agent->waitForLine(QStringLiteral("Listening on "), kPatience);
        // The port is the run of digits at the end of the line: a line ending in ":4711" gives
        // 4711. Without such digits start() returns false, and m_agent is kept, so that output()
        // can still show what the agent said.
        const auto match = QRegularExpression(QStringLiteral("(\\d+)$")).match(line);
        if (!match.hasMatch())
            return false;
        auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(match.captured(1).toInt()),
                                                     TestKeys::connectionOptions());
        if (!connected)
            return false;
        m_console = std::move(connected).value();
        // The probe is passed by reference, so the agent's messages are delivered to m_probe in
        // this process. The ping that follows waits for its answer: once start() returns true, the
        // agent has answered a message sent after the registration.
        agent()->send("setErrorCallback:", {m_probe.byReference()});
        agent()->call("ping");
        return true;
    }

    /// The agent program to start (the build's unless set).
    void setProgram(const QString &program) { m_program = program; }

    // Usable only between a start() that returned true and stop(): outside that time there is no
    // connection to take the proxy from.
    RemoteProxyPtr agent() const { return m_console->rootProxy(); }
    QString output() const { return m_agent ? m_agent->output() : QString(); }

    /// The errors (code, "info") this workstation's console received so far; the messages sent
    /// before a marker has come back have all arrived.
    QList<std::pair<qint64, QVariant>> errors()
    {
        // Each call uses a new number, because the probe keeps the messages it received and the
        // marker of an earlier call would otherwise end the wait too soon.
        const QString marker = QStringLiteral("marker %1").arg(++m_markers);
        agent()->send("postErrorString:", {marker});
        m_probe.waitFor("addStringToQueue:hostname:", 15s);
        // The wait before this one looks for the selector only, which an earlier marker already
        // satisfies. This one looks for the marker of this very call.
        TempRoot::waitUntil([&] {
            for (const ConsoleProbe::Message &message : m_probe.messages()) {
                if (message.arguments.value(0) == QVariant(marker))
                    return true;
            }
            return false;
        });
        // The messages are read from the beginning and nothing is removed, so the result covers
        // everything since start(), not only what came after the last call.
        QList<std::pair<qint64, QVariant>> found;
        for (const ConsoleProbe::Message &message : m_probe.messages()) {
            if (message.selector != "addErrorToQueue:userInfo:")
                continue;
            // An argument that cannot be read as an error is entered with the code -99999 instead
            // of being passed over, so that it shows up in a comparison.
            const auto error = ErrorObject::fromVariant(message.arguments.value(0));
            found.append({error ? error->code : -99999, error ? error->userInfo.value(QStringLiteral("info")) : QVariant()});
        }
        return found;
    }

    // The console is closed while the agent still runs, and the agent is ended after it. Both
    // pointers are empty afterwards, so a second call, such as the destructor's after TearDown(),
    // does nothing.
    void stop()
    {
        m_console.reset();
        if (m_agent)
            m_agent->terminate();
        m_agent.reset();
    }
    // The connection has to go before the members do: m_probe is declared after m_console and
    // would otherwise be destroyed while the connection that delivers to it still existed.
    ~Workstation() { stop(); }

private:
    QString m_base;
    uid_t m_uid;
    gid_t m_gid;
    QString m_preferences;
    QList<PluginFolders::Folder> m_pluginFolders;
    QString m_store;
    QStringList m_backups;
    QString m_trash;
    QString m_temporary;
    std::unique_ptr<ProbeProcess> m_agent;
    std::unique_ptr<RemoteConnection> m_console;
    ConsoleProbe m_probe;
    int m_markers = 0;
    QString m_program = kAgent;
};

// Packs a small bundle whose executable holds nothing but the version text, so a test can tell
// from one file which copy is in place. With the name Shared.fxplug and version 2.0,
// Contents/MacOS/Shared reads "2.0". The archive lies beside the scratch folder, not in it. The
// result is empty when packing fails, and the caller must check for that.
QByteArray packageArchive(const QString &scratch, const QString &name, const QByteArray &version)
{
    const QString package = scratch + u'/' + name;
    writeFileAt(package + QStringLiteral("/Contents/Info.plist"),
                PropertyList::toBytes(QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(version)}}).value());
    writeFileAt(package + QStringLiteral("/Contents/MacOS/") + QFileInfo(name).completeBaseName(), version);
    const QString zip = scratch + QStringLiteral(".zip");
    if (!ZipArchive::create(package, zip, true))
        return {};
    return TempRoot::readFile(zip);
}

// Asks the agent for a new list on each call, so a change made a moment ago is seen. An empty map
// means that no plug-in has this path.
QVariantMap recordAt(const Workstation &workstation, const QString &path)
{
    for (const QVariant &record : workstation.agent()->call("extendryPluginList").toList()) {
        if (record.toMap().value(QStringLiteral("fullPath")) == path)
            return record.toMap();
    }
    return {};
}

// The console stands between the two agents: it fetches bytes from one and hands them to the
// other, for the backup and then for the plug-in. The agents themselves do not know of each other.
// Each transfer is judged by comparing the complete trees at both ends.
TEST(TwoWorkstations, ABackupAndAPlugInCarriedFromOneToTheOther)
{
    TempRoot root;
    Workstation first(root.path() + QStringLiteral("/first"));
    Workstation second(root.path() + QStringLiteral("/second"));

    // The first workstation's tool writes a backup where the backups go and lists it.
    const QString backup = first.backupFolder() + QStringLiteral("/Monday.swb2");
    // The answers are bound to the arguments the agent is expected to pass: the name Monday and
    // the type 1 from the call below must arrive as separate arguments. The list then names the
    // path at which the first answer wrote the backup.
    StandInBundle firstTool(first.applications(), QStringLiteral("com.vellastone.settlewise"));
    firstTool.answer({QStringLiteral("-backup"), QStringLiteral("Monday"), QStringLiteral("1")},
                     StandInBundle::Response()
                         .writing(backup + QStringLiteral("/Preferences/com.apple.FinalCutPro.plist"), "the first's preferences")
                         .writing(backup + QStringLiteral("/Info.plist"), "Monday"))
        .answer({QStringLiteral("-list")},
                StandInBundle::Response().printing(PropertyList::toBytes(QVariantList{QVariantMap{
                    {QStringLiteral("name"), QStringLiteral("Monday")}, {QStringLiteral("path"), backup}}}).value()));
    // The second's tool takes in what it is given to restore.
    const QString restored = root.path() + QStringLiteral("/restored");
    StandInBundle secondTool(second.applications(), QStringLiteral("com.vellastone.settlewise"));
    // The path to restore is not known beforehand, so "*" accepts any second argument and %{2}
    // copies what lies there. The copy is needed because the agent has cleared its temporary
    // folder by the time the test can look.
    secondTool.answer({QStringLiteral("-restore"), QStringLiteral("*")}, StandInBundle::Response().copying(QStringLiteral("%{2}"), restored));
    // A plug-in for all users of the first.
    const QString plugin = first.pluginFolder(QStringLiteral("FxPlug"), PluginFolders::AllUsers) + QStringLiteral("/Glow.fxplug");
    writeFileAt(plugin + QStringLiteral("/Contents/Info.plist"),
                PropertyList::toBytes(QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}}).value());
    writeFileAt(plugin + QStringLiteral("/Contents/MacOS/Glow"), "1.0");

    // The agents start after tools and plug-in are in place, so that nothing depends on whether an
    // agent notices later additions.
    ASSERT_TRUE(first.start()) << first.output().toStdString();
    ASSERT_TRUE(second.start()) << second.output().toStdString();

    first.agent()->call("settlewiseBackup:type:", {QStringLiteral("Monday"), 1});
    const QVariantList backups = first.agent()->call("settlewiseBackups").toList();
    ASSERT_EQ(backups.size(), 1);
    // The path is taken from the agent's own list rather than from the variable above, as a
    // console would do that knows nothing else about the backup.
    const QString listedPath = backups.at(0).toMap().value(QStringLiteral("path")).toString();
    const QByteArray archive = first.agent()->call("settlewiseBackupData:", {listedPath}).toByteArray();
    ASSERT_FALSE(archive.isEmpty()) << first.logText().toStdString();
    second.agent()->call("settlewiseRestoreRemoteBackup:", {archive});
    // Exactly one run is asserted before the first entry is read; a second run would mean that the
    // restore was started twice.
    ASSERT_EQ(secondTool.invocations().size(), 1);
    // The tool is given a place inside the second workstation's temporary folder. The slash at the
    // end keeps a folder whose name merely begins the same way from passing.
    EXPECT_TRUE(secondTool.invocations().at(0).arguments.value(1).startsWith(second.temporary() + u'/'));
    EXPECT_EQ(treeOf(restored), treeOf(backup));
    // Neither packing nor unpacking may leave anything behind, whichever side did it.
    EXPECT_TRUE(QDir(second.temporary()).isEmpty());
    EXPECT_TRUE(QDir(first.temporary()).isEmpty());

    // The plug-in: listed and packed on the first, installed on the second for its user...
    const QVariantMap record = recordAt(first, plugin);
    ASSERT_FALSE(record.isEmpty());
    const QByteArray packed = first.agent()->call("extendryPluginData:", {record}).toByteArray();
    ASSERT_FALSE(packed.isEmpty());
    // The filename is the full path on the first workstation, where the plug-in belongs to all
    // users. The second takes only the last part of it, and installs for its current user.
    const QVariantMap request{{QStringLiteral("type"), record.value(QStringLiteral("type"))},
                              {QStringLiteral("filename"), record.value(QStringLiteral("fullPath"))}};
    second.agent()->call("extendryInstallPlugin:withData:", {request, packed});
    const QString installed = second.pluginFolder(QStringLiteral("FxPlug"), PluginFolders::CurrentUser) + QStringLiteral("/Glow.fxplug");
    EXPECT_EQ(treeOf(installed), treeOf(plugin));
    const QVariantMap installedRecord = recordAt(second, installed);
    EXPECT_EQ(installedRecord.value(QStringLiteral("accessType")), 1);
    EXPECT_EQ(installedRecord.value(QStringLiteral("version")), QStringLiteral("1.0"));

    // ...then brought up to the first's newer copy.
    writeFileAt(plugin + QStringLiteral("/Contents/Info.plist"),
                PropertyList::toBytes(QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0")}}).value());
    // Changes the first's plug-in in place. Its record is fetched again below, so that the new
    // data is requested with the record of the new version.
    writeFileAt(plugin + QStringLiteral("/Contents/MacOS/Glow"), "2.0");
    const QByteArray newer = first.agent()->call("extendryPluginData:", {recordAt(first, plugin)}).toByteArray();
    // The first argument, the authorization, is null, because the user's own folder needs no
    // further rights. obj1 is the second's record of the copy to replace, obj2 the archive that
    // takes its place.
    second.agent()->call("extendryUpdatePlugin:settings:",
                         {QVariant(), QVariantMap{{QStringLiteral("obj1"), installedRecord}, {QStringLiteral("obj2"), newer}}});
    EXPECT_EQ(recordAt(second, installed).value(QStringLiteral("version")), QStringLiteral("2.0"));
    EXPECT_EQ(treeOf(installed), treeOf(plugin));
    // The old executable still reads "1.0" in the trash, which shows that the replaced copy was
    // moved there and not overwritten.
    EXPECT_EQ(TempRoot::readFile(second.trash() + QStringLiteral("/Glow.fxplug/Contents/MacOS/Glow")), "1.0");
    EXPECT_TRUE(second.errors().isEmpty());
}

/// A workstation whose agent runs as the harness's plain user: its home is the user's, the
/// local domain (the plug-in folders of all users) is root's.
class PlainUserWorkstation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Root is needed to give files to another user and to start a program as that user. A skip
        // in SetUp() leaves out the test body, but TearDown() still runs.
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs an agent as another user: needs root";
        users = TestUsers::fromEnvironment();
        if (!users)
            GTEST_SKIP() << "no test users: run under scripts/services (scripts/services.d/40-test-users.sh)";
        // The record lies in memory that a later lookup may overwrite, so the two numbers are
        // copied out at once.
        const passwd *account = ::getpwnam(users->plain.toLocal8Bit().constData());
        ASSERT_NE(account, nullptr);
        uid = account->pw_uid;
        gid = account->pw_gid;
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        // The constructor makes the folders as root. The folder above and the workstation's own
        // get mode 0755, because the plain user has to pass through both to reach the home.
        workstation = std::make_unique<Workstation>(root.path() + QStringLiteral("/plain"), uid, gid);
        ::chmod(QFile::encodeName(root.path() + QStringLiteral("/plain")).constData(), 0755);
        // The agent and what lies beside it, where the user can run them, wherever the build lies.
        const QString built = QFileInfo(kAgent).path();
        // The results for these companions are not looked at here; only the copy of the agent is
        // asserted, since without it there is nothing to start.
        for (const char *sibling : {"libmdwk-agent-images.so", "launchctl", "mdwk-launch-supervisor", "system_profiler", "ditto"})
            reachable.reachableCopyOf(built + u'/' + QLatin1String(sibling));
        const QString agent = reachable.reachableCopyOf(kAgent);
        ASSERT_FALSE(agent.isEmpty()) << reachable.why().toStdString();
        workstation->setProgram(agent);
    }

    void TearDown() override
    {
        // There is no workstation when SetUp() skipped. Otherwise the agent is stopped first, so
        // that it is no longer running when the helper it may call is removed.
        if (workstation)
            workstation->stop();
        helper.reset();   // no set-user-id root program stays behind
    }

    /// Gives the user's part of the workstation (home, names) to the plain user.
    void handOver(const QStringList &alsoTheirs = {})
    {
        // To be called after the fixtures are written and before the agent starts: whatever root
        // writes later stays root's. The local domain is left out on purpose of the tests, which
        // need plug-in folders the user cannot write.
        for (const QString &top : QStringList{workstation->home(), workstation->names()} + alsoTheirs) {
            QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            // The iterator gives what lies inside the folder but not the folder itself, which the
            // user must own too in order to add entries to it.
            QStringList paths{top};
            while (it.hasNext())
                paths << it.next();
            // lchown changes a link itself and not what it points to, so a link out of the tree
            // cannot give away a file elsewhere.
            for (const QString &path : paths)
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
        }
    }

    /// The root helper installed set-user-id root beside nothing else; empty when no file
    /// system the user can reach honours set-user-id.
    QString installHelper()
    {
        // The fixture keeps the object, and with it the installed program, until TearDown(); the
        // folder returned here is of use only until then.
        helper = std::make_unique<InstalledRootHelper>(QStringLiteral(AUTH_HELPER));
        return helper->folder();
    }

    bool startAsPlainUser(const QString &tools)
    {
        // Both ids are switched, and the supplementary groups are taken from the user's account,
        // since root's groups might otherwise still open a folder. The "--" ends the options of
        // setpriv; start() adds the agent's path after it.
        const QStringList launcher{SystemTools::path(QStringLiteral("setpriv")), QStringLiteral("--reuid=%1").arg(uid),
                                   QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--init-groups"), QStringLiteral("--")};
        QMap<QString, QString> environment;
        // Without a helper folder the variable is left out altogether instead of being set to an
        // empty text.
        if (!tools.isEmpty())
            environment.insert(QStringLiteral("MDWK_TOOLS_DIR"), tools);
        return workstation->start(launcher, environment);
    }

    // The user name goes as plain text, the password as its UTF-8 bytes encrypted under the
    // transport passphrase. The result is what the update tests pass as authorization.
    QVariantMap credentials(const QString &user, const QString &password) const
    {
        return {{QStringLiteral("authUser"), user},
                {QStringLiteral("authPass"), VSEncryption::AESEncryptData(password.toUtf8(), VSEncryption::transportPassphrase())}};
    }

    // Declared first and so destroyed last: the workstation's files lie below this folder.
    TempRoot root;
    std::optional<TestUsers> users;
    uid_t uid = 0;
    gid_t gid = 0;
    std::unique_ptr<Workstation> workstation;
    ReachableFolder reachable;
    std::unique_ptr<InstalledRootHelper> helper;
};

// Each case asks the agent, running as the plain user, whether a request would need an
// administrator. Nothing is moved by asking, so all cases share one fixture and one running agent.
TEST_F(PlainUserWorkstation, TheRightsTestAsksAboutThePluginsAndTheFoldersTheyWouldMoveTo)
{
    const QString userFxPlug = workstation->pluginFolder(QStringLiteral("FxPlug"), PluginFolders::CurrentUser);
    const QString allFxPlug = workstation->pluginFolder(QStringLiteral("FxPlug"), PluginFolders::AllUsers);
    const QString mine = userFxPlug + QStringLiteral("/Mine.fxplug");
    const QString shared = allFxPlug + QStringLiteral("/Shared.fxplug");
    // This is the place a plug-in from the user's folder goes to when it is disabled; it exists
    // because Resting.fxplug is written into it.
    const QString storedMirror = workstation->inStore(userFxPlug);
    const QString resting = storedMirror + QStringLiteral("/Resting.fxplug");
    writeFileAt(mine + QStringLiteral("/Contents/Info.plist"), "<plist/>");
    writeFileAt(shared + QStringLiteral("/Contents/Info.plist"), "<plist/>");
    writeFileAt(resting + QStringLiteral("/Contents/Info.plist"), "<plist/>");
    // The store's copy of the user's Library is the user's; the store itself is root's.
    handOver({workstation->inStore(workstation->home() + QStringLiteral("/Library"))});
    ASSERT_TRUE(startAsPlainUser(QString())) << workstation->output().toStdString();

    auto plug = [](const QString &path, bool disabled, const QString &type = QStringLiteral("FxPlug")) {
        return QVariantMap{{QStringLiteral("fullPath"), path}, {QStringLiteral("type"), type}, {QStringLiteral("disabled"), disabled}};
    };
    // An empty request moves nothing, so only the plug-ins themselves are asked about. The other
    // requests name one change each, and access 0 means all users.
    const QVariantMap stays;
    const QVariantMap toDisabled{{QStringLiteral("destDisabled"), true}};
    const QVariantMap toEnabled{{QStringLiteral("destDisabled"), false}};
    const QVariantMap toAllUsers{{QStringLiteral("destAccess"), 0}};
    // Rights are needed as soon as the plug-in or its destination is root's: the user's own
    // plug-in passes alone, but not on its way to all users. For the type VST no destination
    // folder is known, so the same move asks only about the path and gives false.
    const struct { const char *name; QVariantList plugins; QVariantMap request; bool needsRights; } cases[] = {
        {"the user's own plug-in", {plug(mine, false)}, stays, false},
        {"a plug-in of all users", {plug(shared, false)}, stays, true},
        {"the user's, moved to all users", {plug(mine, false)}, toAllUsers, true},
        {"the user's, disabled into the store's copy of the user's folder", {plug(mine, false)}, toDisabled, false},
        // A disabled plug-in of the user belongs to the user's domain, not to the store's.
        {"the user's disabled one, enabled again", {plug(resting, true)}, toEnabled, false},
        {"a plug-in of unknown type adds only its own path", {plug(mine, false, QStringLiteral("VST"))}, toAllUsers, false},
        {"missing plug-ins in missing folders", {plug(userFxPlug + QStringLiteral("/Sub/Gone.fxplug"), false)}, stays, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(workstation->agent()->call("extendryNeedsAdminAccess:settings:", {c.plugins, c.request}), QVariant(c.needsRights))
            << c.name;
    }

    // Without the store's copy of the user's folder, the nearest folder that exists is asked: root's.
    ASSERT_TRUE(QDir(storedMirror).removeRecursively());
    // The same request gave false in the table above; the removed folder is all that has changed
    // in between.
    EXPECT_EQ(workstation->agent()->call("extendryNeedsAdminAccess:settings:", {QVariantList{plug(mine, false)}, toDisabled}),
              QVariant(true));

    // This call takes bare paths without types or destinations. One path that cannot be written is
    // enough for true, but a missing path counts for nothing, even when the folder around it is
    // root's, as with Gone.fxplug.
    const struct { const char *name; QStringList paths; bool needsRights; } paths[] = {
        {"writable", {mine, userFxPlug}, false},
        {"not writable", {mine, shared}, true},
        {"a folder of root's", {allFxPlug}, true},
        {"missing", {allFxPlug + QStringLiteral("/Gone.fxplug"), QStringLiteral("/nonexistent")}, false},
    };
    for (const auto &c : paths)
        EXPECT_EQ(workstation->agent()->call("needsAdminAccess:", {c.paths}), QVariant(c.needsRights)) << c.name;
}

// The update is tried four times on one plug-in: without credentials, with a wrong password, with
// the right password of a user who is no administrator, and with an administrator's. The first
// three must leave everything as it was, so that the last starts from the same state.
TEST_F(PlainUserWorkstation, AnUpdateOfAPluginOfAllUsersNeedsAnAdministrator)
{
    // The folder may be empty. The refusals are tested all the same, and only the last part
    // depends on it.
    const QString helpers = installHelper();
    const QString shared = workstation->pluginFolder(QStringLiteral("FxPlug"), PluginFolders::AllUsers) + QStringLiteral("/Shared.fxplug");
    writeFileAt(shared + QStringLiteral("/Contents/Info.plist"), "1.0");
    writeFileAt(shared + QStringLiteral("/Contents/MacOS/Shared"), "1.0");
    const QByteArray newer = packageArchive(root.path() + QStringLiteral("/newer"), QStringLiteral("Shared.fxplug"), "2.0");
    ASSERT_FALSE(newer.isEmpty());
    // No further folders are named, so the plug-in of all users, written above by root, stays
    // root's and out of the user's reach.
    handOver();
    ASSERT_TRUE(startAsPlainUser(helpers)) << workstation->output().toStdString();
    const QMap<QString, QByteArray> old = treeOf(shared);
    // obj1 carries nothing but the path: this is enough for an update, and no complete record from
    // the plug-in list is needed.
    auto update = [&](const QVariant &authorization) {
        workstation->agent()->call("extendryUpdatePlugin:settings:",
                                   {authorization, QVariantMap{{QStringLiteral("obj1"), QVariantMap{{QStringLiteral("fullPath"), shared}}},
                                                               {QStringLiteral("obj2"), newer}}});
    };

    // Without credentials, and with refused ones, the old copy stays and nothing is trashed.
    update(QVariant());
    // The attempt without credentials is carried out with the user's own rights and fails at its
    // first change, moving the old copy to the trash. The log is where this shows.
    EXPECT_TRUE(workstation->logText().contains(QStringLiteral("Unable to trash old file %1.").arg(shared)));
    update(credentials(users->admin, QStringLiteral("not the password")));
    update(credentials(users->plain, users->plainPassword));
    // Three refused updates but two errors: only those that carried credentials report 1006,
    // without further information. The one without any left its trace in the log alone.
    EXPECT_EQ(workstation->errors(), (QList<std::pair<qint64, QVariant>>{{1006, QVariant()}, {1006, QVariant()}}));
    // The complete tree is compared with the state before the first attempt, so an update that had
    // replaced only some of the files would be noticed.
    EXPECT_EQ(treeOf(shared), old);
    EXPECT_TRUE(QDir(workstation->trash()).isEmpty());
    EXPECT_TRUE(QDir(workstation->temporary()).isEmpty());

    // The skip comes this late so that the refusals above are checked on every machine; a failure
    // among them still counts.
    if (helpers.isEmpty())
        GTEST_SKIP() << "the build folder's file system ignores set-user-id: no update with rights";
    update(credentials(users->admin, users->adminPassword));
    EXPECT_EQ(TempRoot::readFile(shared + QStringLiteral("/Contents/MacOS/Shared")), "2.0") << workstation->logText().toStdString();
    // The old copy lands in the trash of the plain user who runs the agent, although the plug-in
    // was root's and an administrator's credentials were used to move it.
    EXPECT_EQ(TempRoot::readFile(workstation->trash() + QStringLiteral("/Shared.fxplug/Contents/MacOS/Shared")), "1.0");
    EXPECT_TRUE(QDir(workstation->temporary()).isEmpty());
}

} // namespace
