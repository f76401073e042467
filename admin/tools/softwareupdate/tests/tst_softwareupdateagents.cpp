// The software update window's road through the agent program itself: each workstation's agent
// takes its update helper from the local signed feed, lists the same update, and installs it
// with administrator rights; one workstation's credentials are refused and skipped, one stops
// in the middle of its installation, and the run ends naming each.
#include "consolefixture.h"
#include "hostprompt.h"
#include "localhttpserver.h"
#include "panelservices.h"
#include "propertylist.h"
#include "signingkey.h"
#include "softwareupdatecontroller.h"
#include "softwareupdatehost.h"
#include "softwareupdatemodel.h"
#include "standinbundle.h"
#include "testusers.h"
#include "workstation.h"
#include "ziparchive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

/// The console's own update is not on offer; the rest is recorded.
class QuietHost final : public SoftwareUpdateHost
{
public:
    void checkForUpdatesToSelf(QObject *, std::function<void(const std::optional<QVariantMap> &)> done) override
    {
        done(std::nullopt);
    }
    void installSelfUpdate(const QString &url) override { selfInstalled << url; }
    void requestUpdateCounts() override {}
    void refetchConfigurations() override {}
    void setInstallingUpdate(bool) override {}
    void showWaitingForClients() override {}
    void openURL(const QUrl &) override {}
    QStringList selfInstalled;
};

TEST(SoftwareUpdateAgents, AnInstallationEndsForEveryWorkstationAndNamesThoseThatDidNotFinish)
{
    if (Workstation::dbusDaemon().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed: each workstation needs a session bus of its own";
    if (::geteuid() != 0)
        GTEST_SKIP() << "each workstation needs a host name of its own, which takes root (a UTS namespace)";
    REQUIRE_TEST_USERS(users);

    // The helper the feed offers: it lists one update and installs it in a few seconds. Every
    // workstation's copy records its runs where this one does.
    QTemporaryDir source;
    const QVariantMap update{{QStringLiteral("title"), QStringLiteral("Tidyhand 2.2")},
                             {QStringLiteral("type"), QStringLiteral("pkg")},
                             {QStringLiteral("bundleid"), QStringLiteral("com.vellastone.Tidyhand")},
                             {QStringLiteral("groupid"), QStringLiteral("tidyhand-22")},
                             {QStringLiteral("size"), QStringLiteral("4.1 MB")}};
    StandInBundle helper(source.path(), QStringLiteral("com.vellastone.SoftwareUpdate"),
                         QStringLiteral("Vellastone Software Update"));
    {
        helper.setInfo(QStringLiteral("CFBundleVersion"), QStringLiteral("1300"));
        helper.answer({QStringLiteral("-list"), QStringLiteral("**")},
                      StandInBundle::Response().printing(
                          PropertyList::toBytes(QVariantMap{{QStringLiteral("updates"), QVariantList{update}}}).value()));
        helper.answer({QStringLiteral("-install"), QStringLiteral("**")},
                      StandInBundle::Response().waiting(4).posting(QStringLiteral("VSMDWKTaskFinished")));
    }
    const QString zip = source.path() + QStringLiteral("/helper.zip");
    ASSERT_TRUE(ZipArchive::create(helper.path(), zip, true).ok());
    const QByteArray archive = TempRoot::readFile(zip);
    SigningKey key;
    LocalHttpServer server;
    server.serve(QStringLiteral("/helper.zip"), archive);
    server.serve(QStringLiteral("/feed.plist"),
                 PropertyList::toBytes(QVariantMap{{QStringLiteral("alternateURL"), server.url(QStringLiteral("/helper.zip"))},
                                                   {QStringLiteral("alternateURLSignature"),
                                                    QString::fromLatin1(key.sign(archive).toBase64())}})
                     .value());

    ConsoleFixture f{ConsoleFixture::options(2, {{QStringLiteral("VSMinMDWKVersion"), 0}})};
    std::vector<std::unique_ptr<Workstation>> stations;
    QList<ServicePtr> clients;
    for (int i = 0; i < 3; ++i) {
        Workstation::Setup setup;
        setup.hostName = QStringLiteral("edit-%1").arg(i + 1);
        setup.prepare = [&](const QString &) {
            return QMap<QString, QString>{
                {QStringLiteral("MDWK_SOFTWARE_UPDATE_FEED_URL"), server.url(QStringLiteral("/feed.plist"))},
                {QStringLiteral("MDWK_SOFTWARE_UPDATE_PUBLIC_KEY"), QString::fromLatin1(key.publicKeyBase64())},
                {QStringLiteral("MDWK_SOFTWARE_UPDATE_ALLOW_LOOPBACK_HTTP"), QStringLiteral("1")}};
        };
        stations.push_back(std::make_unique<Workstation>(Workstation::dbusDaemon(), setup));
        ASSERT_NE(stations.back()->port(), 0) << stations.back()->output().toStdString();
        clients.append(f.core->addManualConnection(QStringLiteral("Edit %1").arg(i + 1), QStringLiteral("127.0.0.1"),
                                                   stations.back()->port()));
    }
    for (const ServicePtr &client : clients)
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    const QString finishing = clients.at(0)->state().hostName;
    const QString refused = clients.at(1)->state().hostName;
    const QString stopping = clients.at(2)->state().hostName;

    CorePanelServices services(*f.core);
    QuietHost host;
    SoftwareUpdateController controller(services, host);
    bool listed = false;
    QObject::connect(&controller, &SoftwareUpdateController::listed, [&] { listed = true; });
    controller.list();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return listed; }, 120s));
    ASSERT_EQ(controller.model()->rowCount(), 1);
    const QModelIndex row = controller.model()->index(0, 0);
    EXPECT_EQ(row.data().toString(), QStringLiteral("Tidyhand 2.2"));
    EXPECT_EQ(controller.model()->rowCount(row), 3);

    HostPrompt prompt(AdminCoreParts::credentials(*f.core), users->admin);
    prompt.passwords.insert(finishing, users->adminPassword);
    prompt.passwords.insert(refused, users->adminPassword + QStringLiteral("-wrong"));
    prompt.passwords.insert(stopping, users->adminPassword);
    std::optional<AgentRunOutcome> ended;
    QObject::connect(&controller, &SoftwareUpdateController::installationFinished,
                     [&](const AgentRunOutcome &outcome) { ended = outcome; });
    controller.install();

    // The third workstation stops while its helper is installing (the refused one runs none).
    const auto installing = [&helper] {
        const auto runs = helper.invocations();
        return std::count_if(runs.cbegin(), runs.cend(), [](const StandInBundle::Invocation &run) {
            return run.arguments.value(0) == QStringLiteral("-install");
        });
    };
    ASSERT_TRUE(TempRoot::waitUntil([&] { return installing() == 2; }, 120s));
    stations.at(2)->kill();

    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }, 180s));
    EXPECT_EQ(ended->finished, QStringList{finishing});
    EXPECT_EQ(ended->notReached, QStringList{refused});
    EXPECT_EQ(ended->unfinished, QStringList{stopping});
    EXPECT_TRUE(ended->failed.isEmpty());
    EXPECT_EQ(prompt.refused, QStringList{refused});
    for (const StandInBundle::Invocation &run : helper.invocations()) {
        if (run.arguments.value(0) == QStringLiteral("-install")) {
            EXPECT_EQ(run.arguments, (QStringList{QStringLiteral("-install"), QStringLiteral("pkg"), QStringLiteral("tidyhand-22")}));
            EXPECT_EQ(run.euid, 0u);
        }
    }
    EXPECT_TRUE(host.selfInstalled.isEmpty());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !f.core->isProcessing(); }));
}

} // namespace
