// The software update window's road through the agent program itself: each workstation's agent
// takes its update helper from the local signed feed and lists the same update. Installed with
// administrator rights, one workstation's credentials are refused and skipped, one stops in the
// middle of its installation, and the run ends naming each; installed everywhere, the list and
// the toolbar's count show what is left afterwards, the count also when the window was closed
// meanwhile. A manual installation tells a workstation's refusal of the download address, with
// its reason, and the pages opened elsewhere.
#include "localhttpserver.h"
#include "panelagentsfixture.h"
#include "propertylist.h"
#include "signingkey.h"
#include "softwareupdatecontroller.h"
#include "softwareupdatehost.h"
#include "softwareupdatemodel.h"
#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

/// The console's own update is not on offer; the workstations' counts are asked for as the
/// console asks (every client of the list); the rest is recorded.
class QuietHost final : public SoftwareUpdateHost
{
public:
    explicit QuietHost(AdminCore &core) : m_core(core) {}
    void checkForUpdatesToSelf(QObject *, std::function<void(const std::optional<QVariantMap> &)> done) override
    {
        done(std::nullopt);
    }
    void installSelfUpdate(const QString &url) override { selfInstalled << url; }
    void requestUpdateCounts() override
    {
        for (const ServicePtr &service : m_core.allServices())
            m_core.updateSoftwareUpdateCountForItem(service);
    }
    void refetchConfigurations() override {}
    void setInstallingUpdate(bool) override {}
    void showWaitingForClients() override {}
    void openURL(const QUrl &) override {}
    QStringList selfInstalled;

private:
    AdminCore &m_core;
};

/// Workstations whose agents take the update helper from a signed feed on this machine. The
/// helper lists what `listing` holds (one file for every workstation's copy) and installs in a
/// few seconds.
class SoftwareUpdateAgents : public PanelAgentsFixture
{
protected:
    static QVariantMap update()
    {
        return {{QStringLiteral("title"), QStringLiteral("Tidyhand 2.2")},
                {QStringLiteral("type"), QStringLiteral("pkg")},
                {QStringLiteral("bundleid"), QStringLiteral("com.vellastone.Tidyhand")},
                {QStringLiteral("groupid"), QStringLiteral("tidyhand-22")},
                {QStringLiteral("size"), QStringLiteral("4.1 MB")},
                {QStringLiteral("url"), QStringLiteral("https://downloads.example.com/tools/Tidyhand-2.2.dmg")}};
    }
    static QByteArray listingOf(const QVariantList &updates)
    {
        return PropertyList::toBytes(QVariantMap{{QStringLiteral("updates"), updates}}).value();
    }

    /// Serves the helper (its answers set by `answers`) from the feed; `more(index)` adds to
    /// each workstation's environment.
    void startWithHelper(int count, const std::function<void(StandInBundle &)> &answers,
                         const std::function<QMap<QString, QString>(int)> &more = {})
    {
        helper = std::make_unique<StandInBundle>(source.path(), QStringLiteral("com.vellastone.SoftwareUpdate"),
                                                 QStringLiteral("Vellastone Software Update"));
        helper->setInfo(QStringLiteral("CFBundleVersion"), QStringLiteral("1300"));
        answers(*helper);
        const QString zip = source.path() + QStringLiteral("/helper.zip");
        ASSERT_TRUE(ZipArchive::create(helper->path(), zip, true).ok());
        const QByteArray archive = TempRoot::readFile(zip);
        server.serve(QStringLiteral("/helper.zip"), archive);
        server.serve(QStringLiteral("/feed.plist"),
                     PropertyList::toBytes(QVariantMap{{QStringLiteral("alternateURL"), server.url(QStringLiteral("/helper.zip"))},
                                                       {QStringLiteral("alternateURLSignature"),
                                                        QString::fromLatin1(key.sign(archive).toBase64())}})
                         .value());
        start(count, [&](const QString &, int index) {
            QMap<QString, QString> environment{
                {QStringLiteral("MDWK_SOFTWARE_UPDATE_FEED_URL"), server.url(QStringLiteral("/feed.plist"))},
                {QStringLiteral("MDWK_SOFTWARE_UPDATE_PUBLIC_KEY"), QString::fromLatin1(key.publicKeyBase64())},
                {QStringLiteral("MDWK_SOFTWARE_UPDATE_ALLOW_LOOPBACK_HTTP"), QStringLiteral("1")}};
            if (more)
                environment.insert(more(index));
            return environment;
        });
    }

    /// The helper lists the update until one workstation has installed it, then nothing (one
    /// listing for every workstation's copy).
    void startInstallingOnce(int count)
    {
        const QString listing = source.path() + QStringLiteral("/listing.plist");
        QFile file(listing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(listingOf({update()}));
        file.close();
        startWithHelper(count, [&](StandInBundle &helper) {
            helper.answer({QStringLiteral("-list"), QStringLiteral("**")}, StandInBundle::Response().printingFile(listing));
            helper.answer({QStringLiteral("-install"), QStringLiteral("**")},
                          StandInBundle::Response().writing(listing, listingOf({})).posting(QStringLiteral("VSMDWKTaskFinished")));
        });
    }

    /// Lists, and waits for the rows.
    void listed(SoftwareUpdateController &controller)
    {
        bool done = false;
        const auto connection = QObject::connect(&controller, &SoftwareUpdateController::listed, [&] { done = true; });
        controller.list();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }, 120s));
        QObject::disconnect(connection);
    }

    int runsOf(const QString &option) const
    {
        const auto runs = helper->invocations();
        return int(std::count_if(runs.cbegin(), runs.cend(),
                                 [&](const StandInBundle::Invocation &run) { return run.arguments.value(0) == option; }));
    }

    /// The total the toolbar's badge shows.
    int badge() const
    {
        int total = 0;
        for (const QVariant &count : f.core->softwareUpdateCounts())
            total += count.toInt();
        return total;
    }

    QTemporaryDir source;
    std::unique_ptr<StandInBundle> helper;
    SigningKey key;
    LocalHttpServer server;
    QuietHost host{*f.core};
};

TEST_F(SoftwareUpdateAgents, AnInstallationEndsForEveryWorkstationAndNamesThoseThatDidNotFinish)
{
    REQUIRE_TEST_USERS(users);

    // The helper lists one update and installs it in a few seconds. Every workstation's copy
    // records its runs where this one does.
    startWithHelper(3, [](StandInBundle &helper) {
        helper.answer({QStringLiteral("-list"), QStringLiteral("**")}, StandInBundle::Response().printing(listingOf({update()})));
        helper.answer({QStringLiteral("-install"), QStringLiteral("**")},
                      StandInBundle::Response().waiting(4).posting(QStringLiteral("VSMDWKTaskFinished")));
    });
    const QString finishing = clients.at(0)->state().hostName;
    const QString refused = clients.at(1)->state().hostName;
    const QString stopping = clients.at(2)->state().hostName;

    SoftwareUpdateController controller(services, host);
    bool listed = false;
    QObject::connect(&controller, &SoftwareUpdateController::listed, [&] { listed = true; });
    controller.list();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return listed; }, 120s));
    ASSERT_EQ(controller.model()->rowCount(), 1);
    const QModelIndex row = controller.model()->index(0, 0);
    EXPECT_EQ(row.data().toString(), QStringLiteral("Tidyhand 2.2"));
    EXPECT_EQ(controller.model()->rowCount(row), 3);

    HostPrompt &prompt = administrator(*users);
    prompt.passwords.insert(refused, users->adminPassword + QStringLiteral("-wrong"));
    std::optional<AgentRunOutcome> ended;
    QObject::connect(&controller, &SoftwareUpdateController::installationFinished,
                     [&](const AgentRunOutcome &outcome) { ended = outcome; });
    controller.install();

    // The third workstation stops while its helper is installing (the refused one runs none).
    ASSERT_TRUE(TempRoot::waitUntil([&] { return runsOf(QStringLiteral("-install")) == 2; }, 120s));
    stations.at(2)->kill();

    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }, 180s));
    EXPECT_EQ(ended->finished, QStringList{finishing});
    EXPECT_EQ(ended->notReached, QStringList{refused});
    EXPECT_EQ(ended->unfinished, QStringList{stopping});
    EXPECT_TRUE(ended->failed.isEmpty());
    EXPECT_EQ(prompt.refused, QStringList{refused});
    for (const StandInBundle::Invocation &run : helper->invocations()) {
        if (run.arguments.value(0) == QStringLiteral("-install")) {
            EXPECT_EQ(run.arguments, (QStringList{QStringLiteral("-install"), QStringLiteral("pkg"), QStringLiteral("tidyhand-22")}));
            EXPECT_EQ(run.euid, 0u);
        }
    }
    EXPECT_TRUE(host.selfInstalled.isEmpty());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !f.core->isProcessing(); }));
}

TEST_F(SoftwareUpdateAgents, AfterAnInstallationTheListAndTheBadgeShowWhatIsLeft)
{
    REQUIRE_TEST_USERS(users);
    startInstallingOnce(2);
    administrator(*users);
    SoftwareUpdateController controller(services, host);
    listed(controller);
    ASSERT_EQ(controller.model()->rowCount(), 1);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return badge() == 2; })) << badge();

    std::optional<AgentRunOutcome> ended;
    bool relisted = false;
    QObject::connect(&controller, &SoftwareUpdateController::installationFinished, [&](const AgentRunOutcome &outcome) {
        ended = outcome;
        QObject::connect(&controller, &SoftwareUpdateController::listed, [&] { relisted = true; });
    });
    controller.install();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }, 180s));
    EXPECT_TRUE(ended->succeeded()) << ended->describe({}).toStdString();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return relisted; }, 120s));
    EXPECT_EQ(controller.model()->rowCount(), 0);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return badge() == 0; })) << badge();
}

// The window closed while the update installs: the badge follows all the same.
TEST_F(SoftwareUpdateAgents, TheBadgeFollowsAnInstallationWhoseWindowWasClosed)
{
    REQUIRE_TEST_USERS(users);
    startInstallingOnce(1);
    administrator(*users);
    SoftwareUpdateController controller(services, host);
    listed(controller);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return badge() == 1; })) << badge();
    std::optional<AgentRunOutcome> ended;
    QObject::connect(&controller, &SoftwareUpdateController::installationFinished, [&](const AgentRunOutcome &outcome) { ended = outcome; });
    controller.install();
    // What closing the window does.
    controller.setWindowVisible(false);
    controller.clear();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }, 180s));
    EXPECT_TRUE(ended->succeeded()) << ended->describe({}).toStdString();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return badge() == 0; })) << badge();
}

TEST_F(SoftwareUpdateAgents, AManualInstallationTellsTheAgentsRefusalWithItsReason)
{
    // The first workstation allows the maker's download addresses and has a browser that notes
    // what it opens; the second allows none.
    const QString opened = source.path() + QStringLiteral("/opened");
    const QString browser = source.path() + QStringLiteral("/tools");
    QDir().mkpath(browser);
    for (const QFileInfo &own : QDir(QFileInfo(QStringLiteral(AGENT_PROGRAM)).path()).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        QFile::link(own.absoluteFilePath(), browser + QLatin1Char('/') + own.fileName());
    {
        QFile script(browser + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    startWithHelper(
        2,
        [](StandInBundle &helper) {
            helper.answer({QStringLiteral("-list"), QStringLiteral("**")}, StandInBundle::Response().printing(listingOf({update()})));
        },
        [&](int index) {
            if (index == 1)
                return QMap<QString, QString>();
            return QMap<QString, QString>{{QStringLiteral("MDWK_SOFTWARE_UPDATE_MANUAL_PREFIX"), QStringLiteral("https://downloads.example.com/tools")},
                                          {QStringLiteral("MDWK_TOOLS_DIR"), browser}};
        });
    SoftwareUpdateController controller(services, host);
    listed(controller);
    ASSERT_EQ(controller.model()->rowCount(), 1);
    controller.model()->setManual(true);

    bool started = false;
    std::optional<AgentRunOutcome> failed;
    QObject::connect(&controller, &SoftwareUpdateController::manualInstallationStarted, [&] { started = true; });
    QObject::connect(&controller, &SoftwareUpdateController::manualInstallationFailed,
                     [&](const AgentRunOutcome &outcome) { failed = outcome; });
    controller.install();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return started || failed.has_value(); }));
    EXPECT_FALSE(started) << "a refusal is no start";
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->finished, QStringList{hostOf(0)});
    EXPECT_EQ(failed->failed, QStringList{hostOf(1)});
    EXPECT_EQ(failed->reasons.value(hostOf(1)), QStringLiteral("Unable to initiate manual download - invalid URL."));
    EXPECT_FALSE(controller.isInstalling());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return QFile::exists(opened); }));
    EXPECT_EQ(TempRoot::readFile(opened), QByteArray("https://downloads.example.com/tools/Tidyhand-2.2.dmg\n"));
}

} // namespace
