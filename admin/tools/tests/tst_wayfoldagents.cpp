// The Wayfold panel against two agents: the paths folded over both workstations, a path typed
// for one workstation reaching its tool alone and one typed on the setting's row reaching both,
// and the outline showing what the tools report.
#include "panelagentsfixture.h"
#include "wayfoldcontroller.h"

#include <QFile>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

using WayfoldAgents = PanelAgentsFixture;

QByteArray storagePlist(const QString &path)
{
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Qmaster</key><dict><key>Cluster Storage</key><string>)") + path +
            QStringLiteral("</string></dict></dict></plist>"))
        .toUtf8();
}

/// Workstation `index`'s Wayfold tool lists what `store` holds, first its own cluster.
StandInBundle &listingStore(StandInBundle &wayfold, const QString &store, int index)
{
    // `index` counts from 0 and the volumes from 1: workstation 0 starts with /Volumes/Cluster1
    // and workstation 1 with /Volumes/Cluster2, so the two differ until a test changes one. The
    // file is closed as `file` goes out of scope, which puts the text on disk before a tool is
    // asked for it.
    QFile file(store);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(storagePlist(QStringLiteral("/Volumes/Cluster%1").arg(index + 1)));
    return wayfold.answer({QStringLiteral("-allpaths")}, StandInBundle::Response().printingFile(store));
}

TEST_F(WayfoldAgents, APathTypedForOneWorkstationReachesItsToolAlone)
{
    // The store file is the tool's memory: -setpath overwrites it with its third argument and the
    // next -allpaths prints it, so a changed path shows in the outline only after it has gone
    // through the tool.
    start(2, [&](const QString &folder, int index) {
        const QString store = folder + QStringLiteral("/paths.plist");
        listingStore(tool(folder, QStringLiteral("com.vellastone.Wayfold")), store, index)
            .answer({QStringLiteral("-setpath"), QStringLiteral("qmasterClusterStorage"), QStringLiteral("*")},
                    StandInBundle::Response().writing(store, storagePlist(QStringLiteral("%{3}"))));
    });

    WayfoldController controller(services);
    QSignalSpy refreshed(&controller, &WayfoldController::refreshed);
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed.size() == 1; }));
    const WayfoldOutlineModel::Place storage{6, 0, -1};
    // Reads the model anew at each call and returns a copy, so nothing is held across a refresh.
    const auto hosts = [&] { return controller.model()->rows().at(6).children.at(0).children; };
    ASSERT_EQ(hosts().size(), 2);
    // /Volumes/Cluster1 and /Volumes/Cluster2 differ, so the setting's row has no one path to
    // show.
    EXPECT_FALSE(controller.model()->rows().at(6).children.at(0).foldedPath().has_value());

    // Typed without a leading slash on the second workstation's row.
    const int second = hosts().at(0).hostName == clients.at(1)->row().hostName ? 0 : 1;
    // The row is found by host name, since the outline's order need not be that of `clients`. The
    // path typed is the first workstation's own without its slash: once it arrives as
    // /Volumes/Cluster1 both agree, and the setting's row folds to it.
    controller.pathTyped({storage.group, storage.setting, second}, QStringLiteral("Volumes/Cluster1"));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed.size() == 2; }));
    EXPECT_EQ(controller.model()->rows().at(6).children.at(0).foldedPath(), QStringLiteral("/Volumes/Cluster1"));
    // The tool has been asked for -allpaths as well, so the -setpath is searched for among all its
    // runs.
    const auto runs = tools.at(1)->invocations();
    EXPECT_TRUE(std::any_of(runs.cbegin(), runs.cend(), [](const StandInBundle::Invocation &run) {
        return run.arguments == QStringList{"-setpath", "qmasterClusterStorage", "/Volumes/Cluster1"};
    }));
    for (const auto &run : tools.at(0)->invocations())
        EXPECT_EQ(run.arguments, QStringList{"-allpaths"});

    // Typed on the setting's own row: every selected workstation.
    controller.pathTyped({storage.group, storage.setting, -1}, QStringLiteral("/Volumes/Shared"));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed.size() == 3; }));
    for (int index = 0; index < 2; ++index) {
        const auto all = tools.at(index)->invocations();
        EXPECT_TRUE(std::any_of(all.cbegin(), all.cend(), [](const StandInBundle::Invocation &run) {
            return run.arguments == QStringList{"-setpath", "qmasterClusterStorage", "/Volumes/Shared"};
        })) << index;
    }
    EXPECT_EQ(controller.model()->rows().at(6).children.at(0).foldedPath(), QStringLiteral("/Volumes/Shared"));
}

// Reset of one workstation's path, reset of every path (the tool's task "0"), and a sync that
// copies the first workstation's paths to both.
TEST_F(WayfoldAgents, ResetOneResetAllAndSyncReachTheToolsTheyAreFor)
{
    // Each kind of reset stores a path of its own, /Volumes/Reset or /Volumes/All, so the outline
    // tells which one ran last.
    start(2, [&](const QString &folder, int index) {
        const QString store = folder + QStringLiteral("/paths.plist");
        listingStore(tool(folder, QStringLiteral("com.vellastone.Wayfold")), store, index)
            .setTasks({{QStringLiteral("0"), {QStringLiteral("-resetall")}, QStringLiteral("Reset all paths"), {}}})
            .answer({QStringLiteral("-resetpath"), QStringLiteral("qmasterClusterStorage")},
                    StandInBundle::Response().writing(store, storagePlist(QStringLiteral("/Volumes/Reset"))))
            .answer({QStringLiteral("-resetall")}, StandInBundle::Response().writing(store, storagePlist(QStringLiteral("/Volumes/All"))));
    });
    const auto ran = [&](int index, const QStringList &prefix) {
        const auto runs = tools.at(index)->invocations();
        // Only the leading arguments are compared: {-resetpath, qmasterClusterStorage} matches the
        // prefix {-resetpath}. A run shorter than the prefix does not match.
        return std::any_of(runs.cbegin(), runs.cend(), [&](const StandInBundle::Invocation &run) { return run.arguments.mid(0, prefix.size()) == prefix; });
    };

    WayfoldController controller(services);
    QSignalSpy refreshed(&controller, &WayfoldController::refreshed);
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed.size() == 1; }));
    const auto hosts = [&] { return controller.model()->rows().at(6).children.at(0).children; };
    ASSERT_EQ(hosts().size(), 2);

    // The second workstation's row alone.
    const int second = hosts().at(0).hostName == hostOf(1) ? 0 : 1;
    controller.resetOne({6, 0, second});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran(1, {QStringLiteral("-resetpath")}); }));
    EXPECT_FALSE(ran(0, {QStringLiteral("-resetpath")}));

    controller.resetAll();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran(0, {QStringLiteral("-resetall")}) && ran(1, {QStringLiteral("-resetall")}); }));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
    // The count starts again from zero, whatever refreshes the resets brought, so the outline is
    // read after a refresh that follows both -resetall runs.
    refreshed.clear();
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed.size() == 1; }));
    EXPECT_EQ(controller.model()->rows().at(6).children.at(0).foldedPath(), QStringLiteral("/Volumes/All"));

    // The first workstation's paths go to both.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
    controller.syncFrom(clients.at(0)->row());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran(1, {QStringLiteral("-setallpaths")}); }));
    // The wait above has seen at least one -setallpaths, so the check inside is reached. value(0)
    // gives an empty string for a run without arguments, where at(0) would need one to be there.
    for (const auto &run : tools.at(1)->invocations()) {
        if (run.arguments.value(0) == QStringLiteral("-setallpaths")) {
            EXPECT_TRUE(run.arguments.value(1).contains(QLatin1String("/Volumes/All"))) << run.arguments.value(1).toStdString();
        }
    }
}

} // namespace
