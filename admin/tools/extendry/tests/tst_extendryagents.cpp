// The plug-in panel against real agents: two workstations with one plug-in at 1.9 and 1.10, the
// outline folded from their lists, and enable and access changes reaching each one's plug-in tool;
// Enable All, Disable All and the changes of every copy or of one copy reaching the tools they are
// for; a Sync carrying a plug-in from the workstation that has it to the one that lacks it, and
// replacing an older copy with the newest; and a cancelled refresh after which a Sync installs
// nothing on the workstations that had not answered.
#include "extendrycontroller.h"
#include "fanoutjob.h"
#include "panelagentsfixture.h"
#include "propertylist.h"

#include <QFileInfo>

#include <functional>

#include <csignal>

using namespace std::chrono_literals;

namespace {

class ExtendryAgents : public PanelAgentsFixture
{
protected:
    /// The plug-in tool of workstation `index`.
    StandInBundle &tool(int index) { return *tools.at(size_t(index)); }

    /// Glow 2.0 in the local plug-ins of the workstations `holding` (or the version `versions`
    /// gives them); the plug-in tool everywhere.
    void startWithGlow(int count, const QList<int> &holding, const QStringList &versions = {})
    {
        start(count, [this, holding, versions](const QString &folder, int index) {
            folders << folder;
            if (holding.contains(index)) {
                EXPECT_TRUE(PropertyList::writeFile(localGlow(folder) + QStringLiteral("/Contents/Info.plist"),
                                                    QVariantMap{{QStringLiteral("CFBundleShortVersionString"), versions.value(index, QStringLiteral("2.0"))}})
                                .ok());
            }
            PanelAgentsFixture::tool(folder, QStringLiteral("com.vellastone.Extendry"));
        });
    }

    /// Glow in the plug-ins of every user of the workstation in `folder`.
    static QString localGlow(const QString &folder) { return folder + QStringLiteral("/local/Library/Plug-Ins/FxPlug/Glow.fxplug"); }

    /// Where a Sync installs Glow on workstation `index`: its user's own plug-ins.
    QString installedGlow(int index) const
    {
        return folders.at(index) + QStringLiteral("/home/Library/Plug-Ins/FxPlug/Glow.fxplug/Contents/Info.plist");
    }

    /// Syncs and waits for the refresh that ends it.
    static void synced(ExtendryController &controller)
    {
        bool done = false;
        const auto connection = QObject::connect(&controller, &ExtendryController::refreshed, [&] { done = true; });
        controller.sync();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return done && !controller.isChanging(); }, 120s));
        QObject::disconnect(connection);
    }

    QStringList folders;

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
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed; }));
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
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran(1, {QStringLiteral("-disable"), paths.at(1)}); }));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return refreshed; }));   // and the outline is fetched again
    EXPECT_TRUE(tool(0).invocations().isEmpty());

    // Every copy of the row: each workstation's tool with its own path.
    controller.change({Extendry::PluginRequest::Access, row, 1});
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return ran(0, {QStringLiteral("-setaccess"), QStringLiteral("1"), paths.at(0)})
            && ran(1, {QStringLiteral("-setaccess"), QStringLiteral("1"), paths.at(1)});
    }));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isChanging(); }));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(tool(i).waitUntilRunsEnded());
}

// Every plug-in of every workstation, every copy of a row, one copy: each change reaches the plug-in
// tools it is for, with each copy's own path, and the outline is fetched again after it.
TEST_F(ExtendryAgents, EveryChangeReachesThePluginToolsItIsFor)
{
    startWithGlow(2, {0, 1});
    ExtendryController controller(services);
    refreshed(controller);
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const VSPluginItem row = controller.model()->rows().first();
    ASSERT_EQ(row.children.size(), 2);
    ASSERT_EQ(row.hosts.at(1), hostOf(1));

    const struct
    {
        const char *what;
        Extendry::PluginRequest request;
        std::function<QStringList(int index)> arguments;   // what the tool of workstation `index` runs
        QList<int> workstations;                           // the tools it is for
    } cases[] = {
        {"disable all", {Extendry::PluginRequest::Enable, std::monostate(), 1}, [](int) { return QStringList{"-disable"}; }, {0, 1}},
        {"enable all", {Extendry::PluginRequest::Enable, std::monostate(), 0}, [](int) { return QStringList{"-enable"}; }, {0, 1}},
        {"disable every copy", {Extendry::PluginRequest::Enable, row, 1},
         [this](int index) { return QStringList{"-disable", localGlow(folders.at(index))}; }, {0, 1}},
        {"one copy for its user alone", {Extendry::PluginRequest::Access, row.copyAt(1), 1},
         [this](int index) { return QStringList{"-setaccess", "1", localGlow(folders.at(index))}; }, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before[] = {int(tool(0).invocations().size()), int(tool(1).invocations().size())};
        bool refetched = false;
        const auto connection = QObject::connect(&controller, &ExtendryController::refreshed, [&] { refetched = true; });
        controller.change(c.request);
        for (const int index : c.workstations)
            EXPECT_TRUE(TempRoot::waitUntil([&] { return ran(index, c.arguments(index)); })) << index;
        ASSERT_TRUE(TempRoot::waitUntil([&] { return refetched && !controller.isChanging() && !controller.isBusy(); }));
        QObject::disconnect(connection);
        for (int index = 0; index < 2; ++index) {
            ASSERT_TRUE(tool(index).waitUntilRunsEnded());
            EXPECT_EQ(tool(index).invocations().size() - before[index], c.workstations.contains(index) ? 1 : 0) << index;
        }
    }
}

TEST_F(ExtendryAgents, SyncCarriesAPluginToTheWorkstationThatLacksIt)
{
    startWithGlow(2, {0});
    ExtendryController controller(services);
    refreshed(controller);
    ASSERT_EQ(controller.model()->rows().size(), 1);
    EXPECT_EQ(controller.model()->rows().first().state, VSPluginItem::MissingOnSome);
    ASSERT_FALSE(QFileInfo::exists(installedGlow(1)));

    synced(controller);
    EXPECT_TRUE(QFileInfo::exists(installedGlow(1)));
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const VSPluginItem row = controller.model()->rows().first();
    EXPECT_NE(row.state, VSPluginItem::MissingOnSome);
    ASSERT_EQ(row.children.size(), 2);
    EXPECT_EQ(row.version, QStringLiteral("2.0"));
}

// Glow 2.0 on one workstation, 2.10 on the other: the older copy is replaced, in its own place,
// by the newest one's data, and the row then shows one version.
TEST_F(ExtendryAgents, SyncReplacesAnOlderCopyWithTheNewest)
{
    startWithGlow(2, {0, 1}, {QStringLiteral("2.0"), QStringLiteral("2.10")});
    ExtendryController controller(services);
    refreshed(controller);
    ASSERT_EQ(controller.model()->rows().size(), 1);
    EXPECT_EQ(controller.model()->rows().first().state, VSPluginItem::VersionsDiffer);

    synced(controller);
    const auto installed = PropertyList::readDictionary(localGlow(folders.at(0)) + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(installed.ok());
    EXPECT_EQ(installed.value().value(QStringLiteral("CFBundleShortVersionString")), QStringLiteral("2.10"));
    EXPECT_FALSE(QFileInfo::exists(installedGlow(0))) << "the copy was replaced where it was, not installed anew";
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const VSPluginItem row = controller.model()->rows().first();
    EXPECT_EQ(row.version, QStringLiteral("2.10"));
    EXPECT_EQ(row.state, VSPluginItem::Agreeing);
    ASSERT_EQ(row.children.size(), 2);
    for (int index = 0; index < 2; ++index)
        EXPECT_TRUE(tool(index).invocations().isEmpty()) << "the copies agree in every other respect";
}

TEST_F(ExtendryAgents, AfterACancelledRefreshSyncInstallsNothingWhereNoAnswerCame)
{
    startWithGlow(3, {0});
    ExtendryController controller(services);
    // The third workstation's agent stops answering; the user cancels once the others answered.
    const qint64 frozen = stations.at(2)->agentPid();
    ASSERT_GT(frozen, 0);
    ASSERT_EQ(::kill(pid_t(frozen), SIGSTOP), 0);
    bool done = false;
    QObject::connect(&controller, &ExtendryController::refreshed, [&] { done = true; });
    controller.refresh();
    FanOutJob *job = controller.findChild<FanOutJob *>();
    ASSERT_TRUE(job);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return job->endedCount() == 2; }));
    f.core->cancelProgress();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }));
    ::kill(pid_t(frozen), SIGCONT);

    ASSERT_EQ(controller.model()->rows().size(), 1);
    EXPECT_FALSE(controller.model()->rows().first().missingHosts.has_value()) << "no workstation is missing after a cancel";
    synced(controller);
    EXPECT_FALSE(QFileInfo::exists(installedGlow(1)));
    EXPECT_FALSE(QFileInfo::exists(installedGlow(2)));
}

} // namespace
