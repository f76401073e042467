// The panels' roads against the agent program itself, with stand-ins of the maker's tools and of
// Qmaster on each workstation: a scheduled task added on two workstations and listed back
// folded, a client setting changed, a Qmaster job paused.
#include "chorewheelcontroller.h"
#include "clientsettingscontroller.h"
#include "consolefixture.h"
#include "fanoutjob.h"
#include "newtask.h"
#include "panelagentsfixture.h"
#include "panelservices.h"
#include "propertylist.h"
#include "qmastercontroller.h"
#include "standinbundle.h"
#include "workstation.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using PanelAgents = PanelAgentsFixture;

// The whole round trip: the applications fetched from the agents supply the declared task,
// taskSettings() turns the input into settings, addTask() makes each scheduler run "-add", and the
// listing read back afterwards is folded into one row.
TEST_F(PanelAgents, ATaskAddedOnTwoWorkstationsIsListedBackAsOneRow)
{
    // The scheduler stores what "-add" is given and lists it back; Tidyhand declares the task.
    start(2, [this](const QString &folder, int) {
        const QString applications = folder + QStringLiteral("/local/Applications");
        const QString store = folder + QStringLiteral("/chorewheel-tasks.plist");
        // The reference stays valid when the next emplace_back makes the vector grow, because the
        // vector holds pointers and the bundle itself does not move.
        auto &chorewheel = *tools.emplace_back(std::make_unique<StandInBundle>(applications, QStringLiteral("com.vellastone.Chorewheel")));
        // Each %{n} stands for the run's nth argument, with "-add" as the first. For "-add
        // com.vellastone.Tidyhand 4 7 5,,,," the stored list has the key task-4.plist, the bundle
        // identifier from %{2}, schedule type 7 and the description "Calendar 5,,,,".
        chorewheel.answer({QStringLiteral("-add"), QStringLiteral("**")},
                          StandInBundle::Response().writing(store, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>task-%{3}.plist</key><dict>
<key>taskDescription</key><string>Clean temporary files</string><key>taskBundleID</key><string>%{2}</string>
<key>frequencyDescription</key><string>Calendar %{5}</string><key>enabled</key><true/><key>root</key><integer>0</integer>
<key>taskID</key><string>%{3}</string><key>scheduleType</key><integer>%{4}</integer></dict></dict></plist>)"));
        // Prints the file that "-add" writes. Nothing has written it before the first add, which
        // is why the first refresh below finds no rows.
        chorewheel.answer({QStringLiteral("-tasks")}, StandInBundle::Response().printingFile(store));
        auto &tidyhand = *tools.emplace_back(std::make_unique<StandInBundle>(applications, QStringLiteral("com.vellastone.Tidyhand")));
        // The tag "4" declared here is the one that comes back as the third argument of "-add".
        tidyhand.setTasks({{QStringLiteral("4"), {QStringLiteral("-clean")}, QStringLiteral("Clean temporary files"), {}}});
        return QMap<QString, QString>();
    });

    ChorewheelController controller(services);
    refreshed(controller);
    EXPECT_TRUE(controller.model()->rows().isEmpty());

    // An optional, so that an answer with an empty list can be told from no answer yet.
    std::optional<QList<QVariantMap>> applications;
    QObject::connect(&controller, &ChorewheelController::applicationsFetched,
                     [&](const QList<QVariantMap> &found) { applications = found; });
    controller.fetchApplications();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return applications.has_value(); }));
    const auto tidyhand = std::find_if(applications->cbegin(), applications->cend(), [](const QVariantMap &app) {
        return app.value(QStringLiteral("bundleid")) == QStringLiteral("com.vellastone.Tidyhand");
    });
    ASSERT_NE(tidyhand, applications->cend());

    NewTask::Input input;
    input.application = *tidyhand;
    input.taskTag = NewTask::declaredTasks(*tidyhand).first().tag;
    input.scheduleType = 7;
    // Five calendar fields with only the first one set; joined by commas they become the "5,,,,"
    // that the scheduler is given.
    input.calendar = {QStringLiteral("5"), QString(), QString(), QString(), QString()};
    const auto settings = NewTask::taskSettings(input);
    // The result is a variant, and only its map alternative can go on to addTask().
    ASSERT_TRUE(std::holds_alternative<QVariantMap>(settings));

    bool listed = false;
    // Connected after the first, empty refresh. A refresh that still finds no rows sets the flag
    // to false again, so the wait ends only when the task has been listed.
    QObject::connect(&controller, &ChorewheelController::refreshed, [&] { listed = !controller.model()->rows().isEmpty(); });
    controller.addTask(std::get<QVariantMap>(settings));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return listed; }));

    for (const auto &tool : tools) {
        // The vector holds both workstations' schedulers and Tidyhands mixed; only the schedulers
        // are given "-add".
        if (tool->identifier() != QLatin1String("com.vellastone.Chorewheel"))
            continue;
        const auto runs = tool->invocations();
        // The scheduler's listings are among its runs too, so the add is searched for instead of
        // expected at a fixed place.
        const bool added = std::any_of(runs.cbegin(), runs.cend(), [](const StandInBundle::Invocation &run) {
            return run.arguments == QStringList{"-add", "com.vellastone.Tidyhand", "4", "7", "5,,,,"};
        });
        EXPECT_TRUE(added) << "a workstation's scheduler was not given the task";
    }
    const auto &rows = controller.model()->rows();
    ASSERT_EQ(rows.size(), 1);
    // One child for each workstation under the one folded row.
    EXPECT_EQ(rows.first().children.size(), 2);
    EXPECT_EQ(rows.first().state, VSScheduledTask::Agreeing);
    EXPECT_EQ(rows.first().frequencyDescription, QStringLiteral("Calendar 5,,,,"));
    EXPECT_EQ(rows.first().enabled, 1);
}

// Three workstations: one has the task, one answers without it, one's scheduler says nothing (no
// answer). Both others show as missing; a Sync adds the task where the answer lacked it, and
// sends nothing where no answer came.
TEST_F(PanelAgents, ASyncAddsATaskWhereTheAnswerLackedItAndNowhereElse)
{
    const QByteArray task = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>task-1.plist</key><dict>
<key>taskDescription</key><string>Clean temporary files</string><key>taskBundleID</key><string>com.vellastone.Tidyhand</string>
<key>frequencyDescription</key><string>Every day</string><key>enabled</key><true/><key>root</key><integer>0</integer>
<key>taskID</key><string>4</string><key>scheduleType</key><integer>1</integer></dict></dict></plist>)";
    // Each workstation gets exactly one tool, so an index into `tools` below is also the
    // workstation's index.
    start(3, [&](const QString &folder, int index) {
        StandInBundle &chorewheel = tool(folder, QStringLiteral("com.vellastone.Chorewheel"));
        if (index == 0)
            chorewheel.answer({QStringLiteral("-tasks")}, StandInBundle::Response().printing(task));
        else if (index == 1)
            chorewheel.answer({QStringLiteral("-tasks")}, StandInBundle::Response().printing(
                                                              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict/></plist>)"));
        // The third prints nothing.
    });
    ChorewheelController controller(services);
    refreshed(controller);
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const VSScheduledTask row = controller.model()->rows().first();
    EXPECT_EQ(row.state, VSScheduledTask::MissingOnSome);
    ASSERT_TRUE(row.missingHosts.has_value());
    ASSERT_EQ(row.missingHosts->size(), 2);

    // Connected only after the first refresh is over, so that just the refresh following the sync
    // can set the flag.
    bool synced = false;
    QObject::connect(&controller, &ChorewheelController::refreshed, [&] { synced = true; });
    controller.syncTasks();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return synced; }));
    const auto added = [&](int index) {
        const auto runs = tools.at(size_t(index))->invocations();
        // value(0) gives an empty string for a run without arguments, where at(0) would be out of
        // range.
        return std::any_of(runs.cbegin(), runs.cend(), [](const StandInBundle::Invocation &run) { return run.arguments.value(0) == "-add"; });
    };
    EXPECT_TRUE(added(1));
    EXPECT_FALSE(added(2)) << "the workstation that did not answer was given the task";
    EXPECT_FALSE(added(0));
}

// Goes through a full cycle: read and fold the boxes, send one change with the mixed box left
// alone, then read again to see what the workstations now hold.
TEST_F(PanelAgents, AClientSettingChangedOnEveryWorkstationLeavesTheMixedOneAlone)
{
    // One workstation shows its menu-bar icon, the other does not.
    start(2, [](const QString &folder, int index) {
        const QString preferences = folder + QStringLiteral("/home/Library/Preferences/com.vellastone.MDWKNetClient.plist");
        // Keeps whatever the file already holds and changes one key; if it cannot be read, the
        // dictionary starts empty.
        QVariantMap stored = PropertyList::readDictionary(preferences).valueOr(QVariantMap());
        stored.insert(QStringLiteral("showMenuBarIcon"), index == 0 ? 1 : 0);
        EXPECT_TRUE(PropertyList::writeFile(preferences, stored).ok());
        return QMap<QString, QString>();
    });

    ClientSettingsController controller(services);
    std::optional<ClientSettings::Folded> folded;
    QObject::connect(&controller, &ClientSettingsController::boxesFolded, [&](const ClientSettings::Folded &f) { folded = f; });
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return folded.has_value(); }));
    // The stored values 1 and 0 disagree, which folds to -1.
    EXPECT_EQ(folded->states[ClientSettings::ShowMenuBarIcon], -1);
    EXPECT_EQ(folded->states[ClientSettings::AutoUpdateCheck], 1);   // never stored: on

    // The update box turned off; the mixed menu-bar box goes as "leave it". The settings are
    // read back once the call has ended on both workstations.
    QList<QPointer<FanOutJob>> before;   // guarded: a new job may take a gone one's address
    // Jobs are found as the controller's children, and the refresh's may still be among them.
    // Noting these first lets the one that send() adds be picked out.
    for (FanOutJob *job : controller.findChildren<FanOutJob *>())
        before << job;
    ClientSettings::States states{0, -1, 1, 1};
    controller.send(states);
    QList<FanOutJob *> sent = controller.findChildren<FanOutJob *>();
    sent.removeIf([&](FanOutJob *job) { return before.contains(QPointer<FanOutJob>(job)); });
    ASSERT_EQ(sent.size(), 1);
    QStringList ends;
    bool finished = false;
    // No event loop runs between send() and these connections, so an end that arrives through it
    // is not missed.
    QObject::connect(sent.first(), &FanOutJob::partEnded, [&](const CallOutcome &outcome) {
        ends << QString::fromLatin1(callEndName(outcome.end)) + QLatin1Char(' ') + outcome.reason;
    });
    QObject::connect(sent.first(), &FanOutJob::finished, [&] { finished = true; });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return finished; }));
    // Each entry is the end's name, a space and the reason. "replied " with nothing after the
    // space is a reply without a reason, expected once for each of the two workstations.
    EXPECT_EQ(ends, QStringList(2, QStringLiteral("replied ")));
    // Emptied, so that the next wait is for the new reading and is not met by the first one.
    folded.reset();
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return folded.has_value(); }));
    EXPECT_EQ(folded->states[ClientSettings::AutoUpdateCheck], 0);
    // Still mixed: had one value gone to both workstations, the box would now fold to 0 or 1.
    EXPECT_EQ(folded->states[ClientSettings::ShowMenuBarIcon], -1);
    EXPECT_EQ(folded->maintenanceEnabled, true);
}

// The pause is built from a row of the listing: the cluster name and the job number that the
// monitor reported have to come back to it as "-clustername" and "-jobid".
TEST_F(PanelAgents, APausedJobGoesToTheMonitorOfItsWorkstation)
{
    start(1, [this](const QString &folder, int) {
        auto &preferences = *tools.emplace_back(std::make_unique<StandInBundle>(folder + QStringLiteral("/Qmaster"),
                                                                                 QStringLiteral("com.apple.qmaster")));
        // Put into Contents/Tools, the very directory that the map returned below names as
        // MDWK_TOOLS_DIR.
        preferences.addExecutable(QStringLiteral("Contents/Tools/qmasterprefs"));
        preferences.answerAt(QStringLiteral("Contents/Tools/qmasterprefs"), {QStringLiteral("-list")},
                             StandInBundle::Response().printing("Qmaster preferences: -sharing on\n"));
        auto &monitor = *tools.emplace_back(std::make_unique<StandInBundle>(
            folder + QStringLiteral("/local/Applications/Utilities"), QStringLiteral("com.apple.BatchMonitor"), QStringLiteral("Batch Monitor")));
        // Answers only runs that have "-query" right after the cluster name. The pause has "-jobid
        // 71 -pause" there, so it does not get this listing.
        monitor.answer({QStringLiteral("-clustername"), QStringLiteral("This Computer"), QStringLiteral("-query"), QStringLiteral("**")},
                       StandInBundle::Response().printing(R"(<status><batchStatus batchid="7" name="Trailer"/>
<jobStatus batchid="7" jobid="71" name="Trailer.mov" status="Processing 1 of 5" percentComplete="20"/></status>)"));
        return QMap<QString, QString>{{QStringLiteral("MDWK_TOOLS_DIR"), preferences.path() + QStringLiteral("/Contents/Tools")}};
    });
    // The monitor was added last, and there is only one workstation.
    StandInBundle &monitor = *tools.back();

    QmasterController controller(services);
    refreshed(controller);
    const auto rows = controller.model()->rows();
    // The batch and its single job make one row, which the pause is then sent for.
    ASSERT_EQ(rows.size(), 1) << stations.front()->output().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("batchname")), QStringLiteral("Trailer"));
    EXPECT_EQ(rows.first().value(QStringLiteral("clustername")), QStringLiteral("This Computer"));

    // The refresh has already run the monitor. The search below starts after those runs, and the
    // count further down builds on them.
    const int before = int(monitor.invocations().size());
    controller.controlJobs(AgentSelector::qmasterJobPause, rows);
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        const auto runs = monitor.invocations();
        return std::any_of(runs.cbegin() + before, runs.cend(), [](const StandInBundle::Invocation &run) {
            return run.arguments == QStringList{"-clustername", "This Computer", "-jobid", "71", "-pause", "-query", "1", "-timeout", "1"};
        });
    }));
    // The list is asked for again a second after the pause went out.
    EXPECT_TRUE(monitor.waitForInvocations(before + 2, 30s));
    // Lets the last listing end before the test is taken down.
    EXPECT_TRUE(monitor.waitUntilRunsEnded());
}

} // namespace
