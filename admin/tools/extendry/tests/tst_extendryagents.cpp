// The plug-in panel against real agents: two workstations with one plug-in at 1.9 and 1.10, the
// outline folded from their lists, and enable and access changes reaching each one's plug-in tool.
#include "extendrycontroller.h"
#include "panelagentsfixture.h"
#include "propertylist.h"

using namespace std::chrono_literals;

namespace {

class ExtendryAgents : public PanelAgentsFixture
{
protected:
    /// The plug-in tool of workstation `index`.
    StandInBundle &tool(int index) { return *tools.at(size_t(index)); }

    bool ran(int index, const QStringList &arguments)
    {
        const auto runs = tool(index).invocations();
        return std::any_of(runs.cbegin(), runs.cend(), [&](const StandInBundle::Invocation &run) { return run.arguments == arguments; });
    }
};

TEST_F(ExtendryAgents, EnableAndAccessChangesReachThePluginToolOfEachWorkstation)
{
    QStringList paths;
    start(2, [this, &paths](const QString &folder, int index) {
        const QString path = folder + QStringLiteral("/local/Library/Plug-Ins/FxPlug/Glow.fxplug");
        EXPECT_TRUE(PropertyList::writeFile(path + QStringLiteral("/Contents/Info.plist"),
                                            QVariantMap{{QStringLiteral("CFBundleShortVersionString"), index == 0 ? "1.9" : "1.10"}})
                        .ok());
        paths << path;
        tools.emplace_back(std::make_unique<StandInBundle>(folder + QStringLiteral("/local/Applications"), QStringLiteral("com.vellastone.Extendry")));
        return QMap<QString, QString>();
    });

    ExtendryController controller(services);
    bool refreshed = false;
    QObject::connect(&controller, &ExtendryController::refreshed, [&] { refreshed = true; });
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed; }, 60s));
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const VSPluginItem row = controller.model()->rows().first();
    EXPECT_EQ(row.name, QStringLiteral("Glow"));
    EXPECT_EQ(row.version, QStringLiteral("(various)"));
    EXPECT_EQ(row.state, VSPluginItem::VersionsDiffer);
    ASSERT_EQ(row.children.size(), 2);

    // One copy: only its workstation's tool runs.
    const QVariantMap second = row.copyAt(1);
    ASSERT_EQ(second.value(QStringLiteral("hostname")), hostOf(1));
    refreshed = false;
    controller.change({Extendry::PluginRequest::Enable, second, 1});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran(1, {QStringLiteral("-disable"), paths.at(1)}); }, 60s));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed; }, 60s));   // and the outline is fetched again
    EXPECT_TRUE(tool(0).invocations().isEmpty());

    // Every copy of the row: each workstation's tool with its own path.
    controller.change({Extendry::PluginRequest::Access, row, 1});
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return ran(0, {QStringLiteral("-setaccess"), QStringLiteral("1"), paths.at(0)})
            && ran(1, {QStringLiteral("-setaccess"), QStringLiteral("1"), paths.at(1)});
    }, 60s));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isChanging(); }, 60s));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(tool(i).waitUntilRunsEnded());
}

} // namespace
