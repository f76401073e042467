// The system as a studio installs it: `cmake --install` of this build into the root of a scratch
// machine (its local root, which is also its system root here), then the installed programs run
// from their places: the agent serving a console, the console's update of itself from a local
// signed feed, and the uninstaller, after which only what stays is left.
#include "admincore.h"
#include "buildversion.h"
#include "ciskip.h"
#include "consoledefaults.h"
#include "localhttpserver.h"
#include "pidnamespace.h"
#include "probeprocess.h"
#include "processes.h"
#include "propertylist.h"
#include "scopedenvironment.h"
#include "selfupdate.h"
#include "signingkey.h"
#include "standinbundle.h"
#include "temproot.h"
#include "testkeys.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "workerthreads.h"
#include "ziparchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kConsole = QStringLiteral("Applications/Mendwick Network Admin.app");
const QString kUpdater = kConsole + QStringLiteral("/Contents/Resources/VSUpdater.app");
const QString kUninstaller = QStringLiteral("Applications/Mendwick Network Edition Uninstaller.app");
const QString kClient = QStringLiteral("Library/PreferencePanes/Mendwick Network Client.prefPane");
const QString kJob = QStringLiteral("Library/LaunchAgents/com.vellastone.MendwickNetClient.plist");
const QString kReceipts = QStringLiteral("private/var/db/receipts/com.vellastone.pkg.MendwickNetworkClient");
const QString kBuild = QString::fromLatin1(BuildVersion::bundleVersion);

/// This build installed under the local root of a scratch machine, which is its system root too
/// (the receipts lie under the same root). The program has a session bus of its own (AGENTS): the
/// uninstaller's stop notice reaches this test's agent and no other.
class Installed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("MDWK_SESSION_BUS")) << "no session bus (dbus-daemon)";
        m_environment.set("MDWK_SYSTEM_ROOT", root.localRoot());
        m_environment.set("MDWK_REMOTE_NAMES", root.path() + QStringLiteral("/names"));
        m_environment.set("MDWK_LOGIND_BUS_ADDRESS", QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-logind"));
        QDir().mkpath(root.path() + QStringLiteral("/names"));

        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), root.localRoot());
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_PROGRAM), {QStringLiteral("--install"), QStringLiteral(BUILD_FOLDER),
                                                      QStringLiteral("--prefix"), QStringLiteral("/")});
        ASSERT_TRUE(install.waitForFinished(300000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    }

    void TearDown() override { m_agent.reset(); }

    QString installed(const QString &relative) const { return root.localRoot() + u'/' + relative; }

    /// The installed agent started from its place, its announcement off; its port, 0 when it did
    /// not listen.
    quint16 startAgent()
    {
        EXPECT_TRUE(PropertyList::writeFile(root.home() + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetClient.plist"),
                                            QVariantMap{{QStringLiteral("disableBonjour"), 1}})
                        .ok());
        m_agent = std::make_unique<ProbeProcess>(installed(kClient + QStringLiteral("/Contents/MacOS/MDWKNetClient")),
                                                 QStringList{});
        const QString listening = m_agent->waitForLine(QStringLiteral("Listening on "), 60s);
        const auto match = QRegularExpression(QStringLiteral("(\\d+)$")).match(listening);
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    /// What the updater logged (in the user's logs, or the local domain's for root), for a
    /// failure's message.
    QString updaterLog() const
    {
        QString text;
        for (const QString &domain : {root.home(), root.localRoot()}) {
            QDirIterator it(domain + QStringLiteral("/Library/Logs"), {QStringLiteral("VSUpdater*")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                text += QString::fromUtf8(TempRoot::readFile(it.next()));
        }
        return text;
    }

    /// Every file and link under the installed root, relative to it.
    QStringList installedFiles() const
    {
        QStringList files;
        QDirIterator it(root.localRoot(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(root.localRoot().size() + 1);
        files.sort();
        return files;
    }

    TempRoot root;
    std::unique_ptr<ProbeProcess> m_agent;

private:
    ScopedEnvironment m_environment;
};

QString infoValue(const QString &bundle, const char *key)
{
    const auto info = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
    return info ? info->value(QLatin1String(key)).toString() : QString();
}

TEST_F(Installed, TheBundlesJobReceiptsAndMenuEntriesLieWhereTheSystemLooksForThem)
{
    struct Bundle
    {
        QString path;
        const char *identifier;
        QStringList programs;
    };
    const Bundle bundles[] = {
        {kConsole, "com.vellastone.MDWKNetAdmin", {QStringLiteral("Mendwick Network Admin"), QStringLiteral("mdwk-authhelper")}},
        {kUpdater, "com.vellastone.VSUpdater", {QStringLiteral("VSUpdater")}},
        {kUninstaller, "com.vellastone.MendwickNetworkEditionUninstaller",
         {QStringLiteral("Mendwick Network Edition Uninstaller"), QStringLiteral("launchctl"), QStringLiteral("mdwk-authhelper")}},
        {kClient, "com.vellastone.MDWKNetClient",
         {QStringLiteral("MDWKNetClient"), QStringLiteral("Mendwick Network Client"), QStringLiteral("clientstop"),
          QStringLiteral("mdwk-authhelper"), QStringLiteral("launchctl"), QStringLiteral("mdwk-launch-supervisor"),
          QStringLiteral("system_profiler"), QStringLiteral("ditto")}},
    };
    for (const Bundle &bundle : bundles) {
        const QString path = installed(bundle.path);
        EXPECT_EQ(infoValue(path, "CFBundleIdentifier"), QLatin1String(bundle.identifier)) << bundle.path.toStdString();
        EXPECT_EQ(infoValue(path, "CFBundleVersion"), kBuild) << bundle.path.toStdString();
        EXPECT_TRUE(QFileInfo(path + QStringLiteral("/Contents/MacOS/") + infoValue(path, "CFBundleExecutable")).isExecutable())
            << bundle.path.toStdString();
        for (const QString &program : bundle.programs) {
            const QString file = path + QStringLiteral("/Contents/MacOS/") + program;
            struct stat info{};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << file.toStdString();
            // Set-user-id only by the installation step of a package, never by the install rules.
            EXPECT_EQ(info.st_mode & 07777, 0755u) << file.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(installed(kClient + QStringLiteral("/Contents/MacOS/libmdwk-agent-images.so"))));

    // The agent's launch job, as the agent's "-setup" and the pane write it for the installed agent.
    const QString agent = QStringLiteral("/") + kClient + QStringLiteral("/Contents/MacOS/MDWKNetClient");
    const auto job = PropertyList::readDictionary(installed(kJob));
    ASSERT_TRUE(job);
    EXPECT_EQ(*job, (QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.vellastone.MendwickNetClient")},
                                 {QStringLiteral("Program"), agent},
                                 {QStringLiteral("WorkingDirectory"), QFileInfo(agent).path()},
                                 {QStringLiteral("RunAtLoad"), true},
                                 {QStringLiteral("KeepAlive"), QVariantMap{{QStringLiteral("SuccessfulExit"), false}}}}));

    // The receipts the uninstaller removes; the bill of materials names what the client installed.
    EXPECT_EQ(infoValue(installed(QStringLiteral("Library/Receipts/Install Mendwick Network Client.pkg")), "CFBundleIdentifier"),
              QStringLiteral("com.vellastone.pkg.MendwickNetworkClient"));
    const auto receipt = PropertyList::readDictionary(installed(kReceipts + QStringLiteral(".plist")));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->value(QStringLiteral("PackageIdentifier")), QStringLiteral("com.vellastone.pkg.MendwickNetworkClient"));
    const QStringList bom = QString::fromUtf8(TempRoot::readFile(installed(kReceipts + QStringLiteral(".bom")))).split(u'\n');
    EXPECT_TRUE(bom.contains(agent));
    EXPECT_TRUE(bom.contains(QStringLiteral("/") + kJob));

    // The menu entries start the programs at their installed places, and hide when they are gone.
    const struct
    {
        const char *entry;
        QString program;
        const char *icon;
    } entries[] = {
        {"usr/share/applications/com.vellastone.MDWKNetAdmin.desktop",
         QStringLiteral("/") + kConsole + QStringLiteral("/Contents/MacOS/Mendwick Network Admin"), "com.vellastone.MDWKNetAdmin"},
        {"usr/share/applications/com.vellastone.MendwickNetworkClient.desktop",
         QStringLiteral("/") + kClient + QStringLiteral("/Contents/MacOS/Mendwick Network Client"),
         "com.vellastone.MendwickNetworkClient"},
        {"etc/xdg/autostart/com.vellastone.MendwickNetClient.desktop",
         QStringLiteral("/") + kClient + QStringLiteral("/Contents/MacOS/launchctl"), nullptr},
    };
    for (const auto &entry : entries) {
        const QString text = QString::fromUtf8(TempRoot::readFile(installed(QLatin1String(entry.entry))));
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + entry.program + u'"')) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nTryExec=") + entry.program + u'\n')) << text.toStdString();
        if (!entry.icon)
            continue;
        EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + QLatin1String(entry.icon) + u'\n')) << text.toStdString();
        const QImage icon(installed(QStringLiteral("usr/share/icons/hicolor/256x256/apps/%1.png").arg(QLatin1String(entry.icon))));
        EXPECT_EQ(icon.size(), QSize(256, 256)) << entry.icon;
    }
    const QString autostart = QString::fromUtf8(TempRoot::readFile(installed(QLatin1String(entries[2].entry))));
    EXPECT_TRUE(autostart.contains(QStringLiteral("\" load \"/") + kJob + u'"')) << autostart.toStdString();
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("etc/pam.d/mendwick"))));
}

TEST_F(Installed, TheInstalledAgentServesAConsole)
{
    const quint16 port = startAgent();
    ASSERT_NE(port, 0) << m_agent->output().toStdString();

    // The console core: the workstation is configured, with the installed client's build, and
    // carries no error (an outdated client or console would).
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    AdminCore::Options options;
    options.connectionSettings.connectTimeout = 10s;
    options.connectionSettings.replyTimeout = 60s;
    options.info = {{QStringLiteral("VSMinMDWKVersion"), 0}};   // no suite on this machine
    AdminCore core(std::move(options));
    const ServicePtr client = core.addManualConnection(QStringLiteral("Installed"), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(TempRoot::waitUntil(
        [&] { return client->connection().connected && !client->state().configDict.isEmpty() && !client->state().isProcessing; },
        120s))
        << m_agent->output().toStdString();
    EXPECT_EQ(client->state().configDict.value(QStringLiteral("version")).toString(), kBuild);
    EXPECT_EQ(client->state().errorCode, 0);

    // Its pictures come from the module installed beside it.
    auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port, TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok()) << console.errorText().toStdString();
    const Result<QVariant> icon = console.value()->rootProxy()->tryCall("computerIcon", {});
    ASSERT_TRUE(icon.ok()) << icon.errorText().toStdString() << "\n" << m_agent->output().toStdString();
    EXPECT_FALSE(icon.value().toByteArray().isEmpty()) << m_agent->output().toStdString();
}

TEST_F(Installed, TheInstalledConsoleUpdatesItselfFromASignedFeed)
{
    const QString consolePath = installed(kConsole);
    // The maker's update: a console bundle of a newer build (a small stand-in program, which
    // records that it was opened), zipped and signed.
    StandInBundle update(root.path() + QStringLiteral("/made"), QStringLiteral("com.vellastone.MDWKNetAdmin"),
                         QStringLiteral("Mendwick Network Admin"));
    update.setInfo(QStringLiteral("CFBundleVersion"), QStringLiteral("9900"));
    update.setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("9.9"));
    const QString zip = root.path() + QStringLiteral("/MendwickAdmin-9900.zip");
    ASSERT_TRUE(ZipArchive::create(root.path() + QStringLiteral("/made"), zip, false).ok());
    const QByteArray archive = TempRoot::readFile(zip);
    SigningKey maker;
    LocalHttpServer server;
    ASSERT_TRUE(server.listening());
    server.serve(QStringLiteral("/MendwickAdmin-9900.zip"), archive);
    server.serve(QStringLiteral("/MendwickAdmin-9900.zip.sig"), maker.sign(archive).toBase64() + "\n");
    server.serve(QStringLiteral("/appcast.xml"),
                 "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                 "<channel><item><title>Mendwick Network Admin 9.9</title><description>What changed</description>"
                 "<enclosure url=\""
                     + server.url(QStringLiteral("/MendwickAdmin-9900.zip")).toUtf8()
                     + "\" sparkle:version=\"9900\" sparkle:shortVersionString=\"9.9\" size=\"1\"/></item></channel></rss>");
    // The machine's settings for the console's updates, which the updater reads too.
    ScopedEnvironment settings;
    settings.set("MDWK_CONSOLE_UPDATE_PUBLIC_KEY", QString::fromLatin1(maker.publicKeyBase64()));
    settings.set("MDWK_CONSOLE_UPDATE_ALLOW_LOOPBACK_HTTP", QStringLiteral("1"));

    // The console as it runs from its installed place: its information file and its bundle.
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    auto workers = WorkerThreads::create();
    bool quitAsked = false;
    QStringList alerts;
    SelfUpdate::Environment environment;
    environment.info = {{QStringLiteral("CFBundleVersion"), infoValue(consolePath, "CFBundleVersion")},
                        {QStringLiteral("CFBundleShortVersionString"), infoValue(consolePath, "CFBundleShortVersionString")},
                        {QStringLiteral("CFBundleIdentifier"), infoValue(consolePath, "CFBundleIdentifier")},
                        {QStringLiteral("SUFeedURL"), server.url(QStringLiteral("/appcast.xml"))}};
    environment.bundlePath = consolePath;
    environment.defaults = std::make_shared<ConsoleDefaults>();
    environment.workers = workers;
    environment.allowLoopbackHTTP = true;
    environment.alert = [&](const QString &message, const QString &informative) { alerts << message + u' ' + informative; };
    environment.quit = [&] { quitAsked = true; };
    const SelfUpdate self(environment);
    const std::optional<QVariantMap> offer = self.checkForUpdatesToSelf();
    ASSERT_TRUE(offer);
    self.installSelfUpdate(offer->value(QStringLiteral("url")).toString());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_TRUE(quitAsked);

    // The updater, copied out of the installed console, puts the new console in its place, the
    // old one in the Trash, and opens the new one.
    const QString updaterCopy = SelfUpdate::updaterCopyPath() + QStringLiteral("/Contents/MacOS/VSUpdater");
    const bool ended = TempRoot::waitUntil([&] { return Processes::findByPath(updaterCopy, ::geteuid()).isEmpty(); }, 300s);
    EXPECT_TRUE(ended) << updaterLog().toStdString();
    if (!ended)
        Processes::forceQuit(Processes::findByPath(updaterCopy, ::geteuid()));   // an alert waits for nobody
    EXPECT_EQ(infoValue(consolePath, "CFBundleVersion"), QStringLiteral("9900")) << updaterLog().toStdString();
    EXPECT_EQ(infoValue(VSLocalPaths::trashDirectory() + QStringLiteral("/Mendwick Network Admin.app"), "CFBundleVersion"), kBuild);
    // The installed copy records its runs where the bundle it was made from does.
    EXPECT_TRUE(update.waitForInvocations(1)) << "the updated console was not opened";
    update.waitUntilRunsEnded();
    workers->shutDown();
    workers->waitForAll(30s);
}

TEST_F(Installed, TheUninstallerLeavesOnlyWhatStays)
{
    QString why;
    const std::optional<QStringList> alone = PidNamespace::launcher(&why);
    if (!alone)
        MDWK_SKIP_OUTSIDE_CI(why.toStdString() + ": the uninstaller would stop every agent of this user");
    ASSERT_NE(startAgent(), 0) << m_agent->output().toStdString();

    // Run as a script would: no questions. In a process-id namespace of its own, its stop of the
    // user's programs by name reaches no other test's; the agent quits on its notice on the bus.
    ProbeProcess uninstaller(alone->first(),
                             alone->mid(1) << installed(kUninstaller + QStringLiteral("/Contents/MacOS/Mendwick Network Edition Uninstaller"))
                                           << QStringLiteral("--yes"));
    EXPECT_EQ(uninstaller.waitForExit(180s), 0) << uninstaller.output().toStdString();
    EXPECT_EQ(m_agent->waitForExit(60s), 0) << m_agent->output().toStdString();

    // What stays: the uninstaller itself, the machine's keys and logs, and the menu, login and PAM
    // entries of the package, which name their programs in TryExec, so that the desktop shows and
    // runs none of them once the programs are gone.
    const QRegularExpression stays(QStringLiteral("^(") + QRegularExpression::escape(kUninstaller)
                                   + QStringLiteral("/|Library/Application Support/Vellastone/Keys/|Library/Logs/"
                                                    "|usr/share/applications/|usr/share/icons/hicolor/|etc/xdg/autostart/"
                                                    "|etc/pam\\.d/mendwick$)"));
    QStringList left;
    for (const QString &file : installedFiles()) {
        if (!stays.match(file).hasMatch())
            left << file;
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
    // Everything else went to the Trash, where the user may take it back.
    for (const char *name : {"Mendwick Network Admin.app", "Mendwick Network Client.prefPane", "com.vellastone.MendwickNetClient.plist",
                             "Install Mendwick Network Client.pkg", "com.vellastone.pkg.MendwickNetworkClient.bom",
                             "com.vellastone.pkg.MendwickNetworkClient.plist"})
        EXPECT_TRUE(QFileInfo::exists(VSLocalPaths::trashDirectory() + u'/' + QLatin1String(name))) << name;
}

} // namespace
