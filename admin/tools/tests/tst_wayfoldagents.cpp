// The Wayfold panel against two agents: the paths folded over both workstations, a path typed
// for one workstation reaching its tool alone, and the outline showing what the tools report.
#include "agentstations.h"
#include "wayfoldcontroller.h"

#include <QFile>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

using WayfoldAgents = AgentStations;

QByteArray storagePlist(const QString &path)
{
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Qmaster</key><dict><key>Cluster Storage</key><string>)") + path +
            QStringLiteral("</string></dict></dict></plist>"))
        .toUtf8();
}

TEST_F(WayfoldAgents, APathTypedForOneWorkstationReachesItsToolAlone)
{
    start(2, [&](const QString &folder, int index) {
        const QString store = folder + QStringLiteral("/paths.plist");
        QFile file(store);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(storagePlist(QStringLiteral("/Volumes/Cluster%1").arg(index + 1)));
        StandInBundle &wayfold = tool(folder, QStringLiteral("com.vellastone.Wayfold"));
        wayfold.answer({QStringLiteral("-allpaths")}, StandInBundle::Response().printingFile(store));
        wayfold.answer({QStringLiteral("-setpath"), QStringLiteral("qmasterClusterStorage"), QStringLiteral("*")},
                       StandInBundle::Response().writing(store, storagePlist(QStringLiteral("%{3}"))));
    });

    WayfoldController controller(services);
    QSignalSpy refreshed(&controller, &WayfoldController::refreshed);
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed.size() == 1; }, 60s));
    const WayfoldOutlineModel::Place storage{6, 0, -1};
    const auto hosts = [&] { return controller.model()->rows().at(6).children.at(0).children; };
    ASSERT_EQ(hosts().size(), 2);
    EXPECT_FALSE(controller.model()->rows().at(6).children.at(0).foldedPath().has_value());

    // Typed without a leading slash on the second workstation's row.
    const int second = hosts().at(0).hostName == clients.at(1)->row().hostName ? 0 : 1;
    controller.pathTyped({storage.group, storage.setting, second}, QStringLiteral("Volumes/Cluster1"));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed.size() == 2; }, 60s));
    EXPECT_EQ(controller.model()->rows().at(6).children.at(0).foldedPath(), QStringLiteral("/Volumes/Cluster1"));
    const auto runs = tools.at(1)->invocations();
    EXPECT_TRUE(std::any_of(runs.cbegin(), runs.cend(), [](const StandInBundle::Invocation &run) {
        return run.arguments == QStringList{"-setpath", "qmasterClusterStorage", "/Volumes/Cluster1"};
    }));
    for (const auto &run : tools.at(0)->invocations())
        EXPECT_EQ(run.arguments, QStringList{"-allpaths"});
}

} // namespace
