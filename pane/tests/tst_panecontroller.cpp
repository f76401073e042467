// The pane's logic against real files and the real session bus: the options it reads and saves,
// the notifications it posts, and how the agent's status moves the switch and the options. The
// agent's side is played by the test, which posts what an agent posts.
#include "panefixture.h"

#include "networkinterfaces.h"
#include "scopedenvironment.h"
#include "vslog.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kStatusUpdate = QStringLiteral("VSMDWKClientStatusUpdate");

class PaneControllerTest : public PaneFixture
{
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        if (IsSkipped())
            return;
        // The bundle's executable is never started here: any file will do.
        writeBundle(TempRoot::standInTool());
    }

    /// A job file as the pane would leave it (nothing loads it here).
    void writeJobFile()
    {
        ASSERT_TRUE(PropertyList::writeFile(ClientPaths::jobFilePath(), ClientPaths::jobDictionary(bundledAgent())).ok());
    }

    static void agentSays(const QVariant &status)
    {
        ASSERT_TRUE(DistributedNotifications::post(kStatusUpdate, {{QStringLiteral("status"), status}}).ok());
    }
};

TEST_F(PaneControllerTest, OptionsRoundTripThroughTheFilesTheAgentShares)
{
    // The agent's file is binary (its crash stamps keep their fractions of a second) and holds
    // keys of the agent's own; there is no global file yet.
    const QDateTime launch(QDate(2024, 3, 1), QTime(12, 0, 0, 250), QTimeZone::utc());
    ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(),
                                        QVariantMap{{QStringLiteral("lastRunVersion"), QStringLiteral("1234")},
                                                    {QStringLiteral("launch"), launch},
                                                    {QStringLiteral("showMenuBarIcon"), 0},
                                                    {QStringLiteral("customPortSet"), 1},
                                                    {QStringLiteral("customPort"), 40000},
                                                    {QStringLiteral("selectedMACAddress"), QStringLiteral("02:00:00:00:00:99")}},
                                        PropertyList::Format::Binary)
                    .ok());
    observe({QStringLiteral("VSMDWKClientMenuBarIconShow"), QStringLiteral("VSMDWKClientMenuBarIconHide"),
             QStringLiteral("VSMDWKClientMaintenanceEnable"), QStringLiteral("VSMDWKClientMaintenanceDisable"),
             QStringLiteral("VSMDWKClientRelaunch")});
    loadPane();

    PaneOptions expected;
    expected.autoUpdateCheck = expected.updateCheckAtStartup = expected.enableMaintenanceRequests = true;
    expected.customPortSet = true;
    expected.customPortText = QStringLiteral("40000");
    expected.selectedMACAddress = QStringLiteral("02:00:00:00:00:99");
    EXPECT_EQ(controller->state().options, expected);
    EXPECT_EQ(controller->state().selectedInterface, 0) << "a stored interface that is gone leaves Any selected";
    EXPECT_EQ(controller->state().interfaces.value(0).title, QStringLiteral("Any (recommended)"));
    EXPECT_TRUE(controller->state().customPortFieldEnabled);

    // Meanwhile the agent writes a key of its own, under the same lock.
    ASSERT_TRUE(PropertyList::updateDictionary(ClientPaths::preferencesPath(), [](QVariantMap &values) {
                    values.insert(QStringLiteral("availableUpdateCount"), 3);
                    return true;
                }).ok());

    controller->setShowMenuBarIcon(true);
    EXPECT_TRUE(controller->state().enableMaintenanceEnabled) << "the maintenance box follows the menu-bar box";
    controller->setEnableMaintenanceRequests(false);
    controller->setUpdateCheckAtStartup(false);
    controller->setCustomPortText(QString());
    controller->selectInterface(0);

    const auto client = PropertyList::readDictionary(ClientPaths::preferencesPath());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.value(), (QVariantMap{{QStringLiteral("lastRunVersion"), QStringLiteral("1234")},
                                           {QStringLiteral("launch"), launch},
                                           {QStringLiteral("availableUpdateCount"), qint64(3)},
                                           {QStringLiteral("autoUpdateCheck"), qint64(1)},
                                           {QStringLiteral("showMenuBarIcon"), qint64(1)},
                                           {QStringLiteral("enableMaintenanceRequests"), qint64(0)},
                                           {QStringLiteral("customPortSet"), qint64(1)},
                                           {QStringLiteral("customPort"), qint64(0)},
                                           {QStringLiteral("disableBonjour"), qint64(0)}}));
    EXPECT_TRUE(PropertyList::isBinary(TempRoot::readFile(ClientPaths::preferencesPath())));
    EXPECT_EQ(PropertyList::readDictionary(ClientPaths::globalPreferencesPath()).valueOr({}),
              (QVariantMap{{QStringLiteral("SUCheckAtStartup"), qint64(0)}}));

    drainNotifications();
    EXPECT_EQ(posts, (QStringList{QStringLiteral("VSMDWKClientMenuBarIconShow"), QStringLiteral("VSMDWKClientMaintenanceDisable"),
                                  QStringLiteral("VSMDWKClientRelaunch"), QStringLiteral("VSMDWKClientRelaunch")}));

    // A pane opened later shows what was saved.
    controller.reset();
    loadPane();
    PaneOptions saved = expected;
    saved.showMenuBarIcon = true;
    saved.enableMaintenanceRequests = saved.updateCheckAtStartup = false;
    saved.customPortText.clear();
    saved.selectedMACAddress.clear();
    EXPECT_EQ(controller->state().options, saved);
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
}

TEST_F(PaneControllerTest, WithoutAJobTheSwitchIsOffAndTheOptionsAreDisabledAtOnce)
{
    loadPane();
    const PaneState &state = controller->state();
    EXPECT_EQ(state.statusText, QStringLiteral("Status: Not loaded"));
    EXPECT_FALSE(state.switchOn);
    EXPECT_TRUE(state.switchEnabled);
    EXPECT_FALSE(state.autoUpdateCheckEnabled || state.updateCheckAtStartupEnabled || state.showMenuBarIconEnabled
                 || state.enableMaintenanceEnabled);
    EXPECT_EQ(state.versionText, QStringLiteral("Network Client v1.2.3"));
    EXPECT_TRUE(controller->isLoading());

    // A toggle while the pane loads moves the switch and starts nothing.
    controller->switchReleased(true);
    EXPECT_FALSE(controller->isProcessing());
    EXPECT_EQ(ui.prompts, 0);
    EXPECT_TRUE(TempRoot::waitUntil([this] { return !controller->isLoading(); }));
    EXPECT_FALSE(QFileInfo::exists(ClientPaths::jobFilePath()));
}

// An exception in a worker body is logged under the body's name, and its last steps still run:
// the switch comes back and nothing stays busy. The exception is a standard one or not.
class PaneControllerExceptionTest : public PaneControllerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PaneControllerExceptionTest, AnExceptionInTheStartIsLoggedAndTheSwitchComesBack)
{
    VSLog::createNewLog(QStringLiteral("PaneTest"));
    QDir(bundle()).removeRecursively();   // no client to start: the start says so in an alert
    (GetParam() ? ui.alertsThrow : ui.alertsThrowOther) = true;
    loadPane();
    ASSERT_TRUE(TempRoot::waitUntil([this] { return !controller->isLoading(); }));

    controller->switchReleased(true);
    ASSERT_TRUE(becomes([this](const PaneState &state) {
        return !controller->isProcessing() && !state.spinning && state.switchEnabled;
    })) << describe(controller->state()).toStdString();
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Error - unable to determine application path / Please report this error to Vellastone.")});
    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("Exception in -[Mendwick_Network_ClientPref setupClient]."))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PaneControllerExceptionTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "standard" : "other"; });

// With the job installed, the agent's reports decide the switch; the pane's own changes of the
// switch start and stop nothing.
TEST_F(PaneControllerTest, TheAgentsStatusMovesTheSwitchAndTheOptions)
{
    writeJobFile();
    loadPane();
    struct Step { const char *status; const char *line; bool switchOn; bool optionsEnabled; };
    const Step steps[] = {
        {"Listening on port 4711.", "Status: Listening on port 4711.", true, true},
        {"Disconnecting...", "Status: Disconnecting...", true, true},
        {"Disconnected", "Status: Not loaded", false, false},
        {"Starting up...", "Status: Starting up...", true, true},
        {"Relaunching...", "Status: Relaunching...", true, false},
        {"Listening on 192.0.2.7:4711", "Status: Listening on 192.0.2.7:4711", true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.status);
        agentSays(QString::fromUtf8(step.status));
        EXPECT_TRUE(becomes([&](const PaneState &state) {
            return state.statusText == QString::fromUtf8(step.line) && state.switchOn == step.switchOn
                && state.autoUpdateCheckEnabled == step.optionsEnabled && state.showMenuBarIconEnabled == step.optionsEnabled;
        })) << describe(controller->state()).toStdString();
        EXPECT_TRUE(controller->state().switchEnabled);
        EXPECT_FALSE(controller->isProcessing());
    }
    EXPECT_TRUE(QFileInfo::exists(ClientPaths::jobFilePath()));

    // Only a text is a status; anything else that someone posts changes nothing.
    agentSays(qint64(5));
    agentSays(QVariantMap{{QStringLiteral("status"), QStringLiteral("Disconnected")}});
    drainNotifications();
    EXPECT_EQ(controller->state().statusText, QStringLiteral("Status: Listening on 192.0.2.7:4711"));
    EXPECT_EQ(ui.prompts, 0) << "no status starts or stops the agent";
}

TEST_F(PaneControllerTest, AnAgentThatNeverAnswersTimesOutAndCountsAsOff)
{
    writeJobFile();
    PaneController::Timing timing;
    timing.statusTimeOut = 300ms;
    loadPane(timing);
    EXPECT_TRUE(controller->state().switchOn) << "the job is there: on, until the agent is heard of";
    EXPECT_TRUE(becomes([](const PaneState &state) { return state.statusText == QStringLiteral("Status: Not loaded"); }))
        << describe(controller->state()).toStdString();
    EXPECT_FALSE(controller->state().switchOn);
    EXPECT_FALSE(controller->state().showMenuBarIconEnabled);
}

// Turning off reports what it finds: a launchctl that refuses to unload leaves the job loaded,
// and the pane says so instead of "Not loaded".
TEST_F(PaneControllerTest, TurningOffSaysSoWhenTheJobStaysLoaded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root deletes the job file without being asked for rights";
    const QString tools = root.path() + QStringLiteral("/tools");
    const QString launchctl = root.writeFile(QStringLiteral("tools/launchctl"),
                                             "#!/bin/sh\ncase \"$1\" in list) exit 0 ;; *) echo refused >&2; exit 1 ;; esac\n");
    ASSERT_TRUE(QFile::setPermissions(launchctl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ScopedEnvironment environment;
    environment.set("MDWK_TOOLS_DIR", tools);
    writeJobFile();
    loadPane();
    ASSERT_TRUE(TempRoot::waitUntil([this] { return !controller->isLoading(); }));

    controller->switchReleased(false);
    EXPECT_TRUE(becomes([this](const PaneState &) { return !controller->isProcessing(); }, kPatience));
    EXPECT_EQ(controller->state().statusText, QStringLiteral("Status: Error: unable to unload job"));
    EXPECT_FALSE(QFileInfo::exists(ClientPaths::jobFilePath()));
    EXPECT_FALSE(controller->state().switchOn);
    EXPECT_TRUE(controller->state().switchEnabled);
}

} // namespace
