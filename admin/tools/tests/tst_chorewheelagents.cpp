// The scheduled-task panel's changes against real agents, each workstation's scheduler a stand-in
// that keeps its one task in a file and lists it back: a Sync edits the one workstation whose
// schedule differs from the others'; enabling and disabling one workstation's task, one task on
// every workstation and every task, and the removal each reach the schedulers they are for, with
// administrator rights where the task runs with them, and the outline shows what changed.
#include "chorewheelcontroller.h"
#include "panelagentsfixture.h"

#include <QFile>

#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString kTaskFile = QStringLiteral("task-1.plist");

/// A scheduler's list with its one task, Tidyhand's "Clean temporary files".
QByteArray taskList(const QString &frequency, int scheduleType, bool enabled, int root)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>task-1.plist</key><dict>
<key>taskDescription</key><string>Clean temporary files</string><key>taskBundleID</key><string>com.vellastone.Tidyhand</string>
<key>frequencyDescription</key><string>%1</string><key>enabled</key><%2/><key>root</key><integer>%3</integer>
<key>taskID</key><string>4</string><key>scheduleType</key><integer>%4</integer></dict></dict></plist>)")
        .arg(frequency, enabled ? QStringLiteral("true") : QStringLiteral("false"), QString::number(root), QString::number(scheduleType))
        .toUtf8();
}

const QByteArray kNoTasks = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict/></plist>)";

class ChorewheelAgents : public PanelAgentsFixture
{
protected:
    /// Workstation `index`'s scheduler: lists what its store holds, which starts as `initial`.
    StandInBundle &scheduler(const QString &folder, const QString &store, const QByteArray &initial)
    {
        QFile file(store);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(initial);
        return tool(folder, QStringLiteral("com.vellastone.Chorewheel"))
            .answer({QStringLiteral("-tasks")}, StandInBundle::Response().printingFile(store));
    }

    /// The runs of workstation `index`'s scheduler from run `from` on, other than its listings.
    QList<QStringList> changesOf(int index, int from = 0) const
    {
        QList<QStringList> changes;
        const auto runs = tools.at(size_t(index))->invocations();
        for (qsizetype i = from; i < runs.size(); ++i) {
            if (runs.at(i).arguments != QStringList{QStringLiteral("-tasks")})
                changes << runs.at(i).arguments;
        }
        return changes;
    }
};

// Three workstations, two running the task every day and one every hour: only the third is
// edited, to the majority's schedule and its type, and the row then agrees.
TEST_F(ChorewheelAgents, ASyncEditsTheWorkstationWhoseScheduleDiffers)
{
    start(3, [this](const QString &folder, int index) {
        const QString store = folder + QStringLiteral("/chorewheel-tasks.plist");
        scheduler(folder, store, index == 2 ? taskList(QStringLiteral("Every hour"), 2, true, 0) : taskList(QStringLiteral("Every day"), 1, true, 0))
            .answer({QStringLiteral("-edit"), QStringLiteral("**")},
                    StandInBundle::Response().writing(store, taskList(QStringLiteral("Every day"), 1, true, 0)));
    });
    ChorewheelController controller(services);
    refreshed(controller);
    ASSERT_EQ(controller.model()->rows().size(), 1);
    EXPECT_EQ(controller.model()->rows().first().state, VSScheduledTask::SchedulesDiffer);

    bool synced = false;
    QObject::connect(&controller, &ChorewheelController::refreshed, [&] { synced = true; });
    controller.syncTasks();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return synced && !controller.isBusy(); }));

    EXPECT_EQ(changesOf(2), (QList<QStringList>{{"-edit", kTaskFile, "com.vellastone.Tidyhand", "4", "1", "-enable", "1"}}));
    EXPECT_TRUE(changesOf(0).isEmpty());
    EXPECT_TRUE(changesOf(1).isEmpty());
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const VSScheduledTask row = controller.model()->rows().first();
    EXPECT_EQ(row.state, VSScheduledTask::Agreeing);
    EXPECT_EQ(row.frequencyDescription, QStringLiteral("Every day"));
    EXPECT_EQ(row.children.size(), 3);
}

// Two workstations with the task, which runs with administrator rights on the first only. Each
// change goes to the schedulers it is for (with rights where the task has them, and to both for
// every task as the first workstation's task needs them); the outline read back shows it.
TEST_F(ChorewheelAgents, EnablingDisablingAndRemovalReachTheSchedulersTheyAreFor)
{
    REQUIRE_TEST_USERS(users);
    start(2, [this](const QString &folder, int index) {
        const QString store = folder + QStringLiteral("/chorewheel-tasks.plist");
        const auto listing = [index](bool enabled) { return taskList(QStringLiteral("Every day"), 1, enabled, index == 0 ? 1 : 0); };
        scheduler(folder, store, listing(true))
            .answer({QStringLiteral("-enable"), QStringLiteral("**")}, StandInBundle::Response().writing(store, listing(true)))
            .answer({QStringLiteral("-disable"), QStringLiteral("**")}, StandInBundle::Response().writing(store, listing(false)))
            .answer({QStringLiteral("-remove"), QStringLiteral("*")}, StandInBundle::Response().writing(store, kNoTasks));
    });
    administrator(*users);
    ChorewheelController controller(services);
    refreshed(controller);
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const auto row = [&] { return controller.model()->rows().first(); };
    const auto entryOf = [&](int index) {
        for (const QVariantMap &child : row().children) {
            if (child.value(QStringLiteral("hostname")) == hostOf(index))
                return child;
        }
        ADD_FAILURE() << "no entry of workstation " << index;
        return QVariantMap();
    };

    const struct
    {
        const char *what;
        std::function<void()> act;
        QStringList arguments;        // what the schedulers it is for run
        QList<int> workstations;      // the schedulers it is for
        std::optional<int> enabled;   // the row's folded "enabled" afterwards (-1: mixed); none: no row
    } cases[] = {
        {"disable one workstation's task", [&] { controller.enableTask({entryOf(1), false}); }, {"-disable", kTaskFile}, {1}, -1},
        {"enable the task everywhere", [&] { controller.enableTask({row(), true}); }, {"-enable", kTaskFile}, {0, 1}, 1},
        {"disable all", [&] { controller.enableTask({std::monostate(), false}); }, {"-disable"}, {0, 1}, 0},
        {"enable all", [&] { controller.enableTask({std::monostate(), true}); }, {"-enable"}, {0, 1}, 1},
        {"remove", [&] { controller.removeTasks({row()}); }, {"-remove", kTaskFile}, {0, 1}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before[] = {int(tools.at(0)->invocations().size()), int(tools.at(1)->invocations().size())};
        bool changed = false;
        const auto connection = QObject::connect(&controller, &ChorewheelController::refreshed, [&] { changed = true; });
        c.act();
        for (const int index : c.workstations)
            EXPECT_TRUE(TempRoot::waitUntil([&] { return changesOf(index, before[index]).contains(c.arguments); })) << index;
        // The change's own refresh; a tool run with rights may still have been at work then, so
        // the outline is read again once every run has ended.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return changed && !controller.isBusy(); }));
        QObject::disconnect(connection);
        for (const auto &bundle : tools)
            ASSERT_TRUE(bundle->waitUntilRunsEnded(30s));
        for (int index = 0; index < 2; ++index)
            EXPECT_EQ(changesOf(index, before[index]).size(), c.workstations.contains(index) ? 1 : 0) << index;
        refreshed(controller);
        if (!c.enabled) {
            EXPECT_TRUE(controller.model()->rows().isEmpty());
            continue;
        }
        ASSERT_EQ(controller.model()->rows().size(), 1);
        EXPECT_EQ(row().enabled, *c.enabled);
    }
    // Rights were asked for the first workstation's task, and for every task on both: each
    // workstation's sheet came once and was remembered.
    EXPECT_EQ(prompt->sheets, (QStringList{hostOf(0), hostOf(1)}));
}

} // namespace
