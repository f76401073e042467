// The Wayfold panel's calls against a recording console: edits, resets and the sync from one
// workstation, each followed by a fresh tree.
#include "agentselector.h"
#include "fakepanelservices.h"
#include "temproot.h"
#include "wayfoldcontroller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Started = RecordingAgentCalls::Started;
using Place = WayfoldOutlineModel::Place;

QVariantMap pathsWith(const QString &storage)
{
    return {{QStringLiteral("Qmaster"), QVariantMap{{QStringLiteral("Cluster Storage"), storage}}},
            {QStringLiteral("DVD Studio Pro"), QVariantMap{{QStringLiteral("Encoding"), QStringLiteral("/E")}}}};
}

class WayfoldCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const ClientRow &row : services.rows) {
            services.calls.reply(row.hostName, QByteArray(), QVariant());
            services.calls.reply(row.hostName, AgentSelector::wayfoldPaths, pathsWith(QStringLiteral("/S/") + row.hostName));
        }
        refreshed();
    }

    void refreshed()
    {
        QSignalSpy spy(&controller, &WayfoldController::refreshed);
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return spy.size() > 0; }));
    }

    qsizetype fetchesSince(qsizetype skip) const
    {
        const auto all = services.calls.started();
        return std::count_if(all.cbegin() + skip, all.cend(),
                             [](const Started &s) { return s.call.selector == AgentSelector::wayfoldPaths && s.targets.size() > 1; });
    }

    static constexpr Place kStorage{6, 0, -1};   // Qmaster's cluster storage

    FakePanelServices services;
    WayfoldController controller{services};
};

TEST_F(WayfoldCalls, TheTreeHoldsEveryWorkstationInSelectionOrder)
{
    const auto &storage = controller.model()->rows().at(6).children.at(0);
    ASSERT_EQ(storage.children.size(), 3);
    EXPECT_EQ(storage.children.at(2), (Wayfold::HostPath{"c.local.", "Edit 3", "/S/c.local."}));
}

TEST_F(WayfoldCalls, EditsGoToOneWorkstationOrToAllAndAreFollowedByAFreshTree)
{
    const struct
    {
        const char *name;
        Place place;
        QString typed;
        QStringList hosts;   // empty: nothing sent
        QString sent;
    } cases[] = {
        {"one workstation, a slash put in front", {6, 0, 1}, "Volumes/New", {"b.local."}, "/Volumes/New"},
        {"every selected workstation", kStorage, "/Volumes/All", {"a.local.", "b.local.", "c.local."}, "/Volumes/All"},
        {"its own path again", {6, 0, 0}, "/S/a.local.", {}, {}},
        {"a read-only setting", {0, 0, -1}, "/X", {}, {}},
    };
    const auto shownPaths = [&] {
        QStringList paths;
        for (const Wayfold::HostPath &host : controller.model()->rows().at(6).children.at(0).children)
            paths << host.path;
        return paths;
    };
    for (const auto &c : cases) {
        const qsizetype before = services.calls.started().size();
        QSignalSpy fresh(&controller, &WayfoldController::refreshed);
        const QStringList shownBefore = shownPaths();
        controller.pathTyped(c.place, c.typed);
        // The rows the edit went to show the path at once, before the fresh tree.
        QStringList expected = shownBefore;
        for (int host = 0; host < expected.size(); ++host) {
            if (!c.hosts.isEmpty() && c.place.group == 6 && (c.place.host < 0 || c.place.host == host))
                expected[host] = c.sent;
        }
        EXPECT_EQ(shownPaths(), expected) << c.name;
        if (c.hosts.isEmpty()) {
            EXPECT_EQ(services.calls.started().size(), before) << c.name;
            continue;
        }
        // Until the fresh tree is shown: the next case compares with what it holds.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1 && !fresh.isEmpty(); })) << c.name;
        const Started sent = services.calls.started().at(before);
        EXPECT_EQ(sent.call.selector, AgentSelector::setWayfoldPathForKey) << c.name;
        EXPECT_EQ(sent.call.obj1, c.sent) << c.name;
        EXPECT_EQ(sent.call.obj2, QStringLiteral("qmasterClusterStorage")) << c.name;
        EXPECT_EQ(FakePanelServices::hostsOf(sent), c.hosts) << c.name;
    }

    // A space in the cluster storage is refused before anything goes.
    QSignalSpy refused(&controller, &WayfoldController::refused);
    const qsizetype before = services.calls.started().size();
    controller.pathTyped(kStorage, QStringLiteral("/Volumes/My Storage"));
    controller.pathTyped({6, 0, 2}, QStringLiteral("/Volumes/My Storage"));
    EXPECT_EQ(refused.size(), 2);
    EXPECT_EQ(services.calls.started().size(), before);
}

TEST_F(WayfoldCalls, AResetShowsAtOnceAndTheTreeFollowsTheWorkstation)
{
    const auto shown = [&](int group, int host) { return controller.model()->rows().at(group).children.at(0).children.at(host).path; };
    // A setting that resets to nothing, and one that resets to its default: both rows show the
    // reset before the fresh tree, which then shows what the workstations report.
    controller.resetOne({4, 0, 0});
    EXPECT_EQ(shown(4, 0), Wayfold::kNotSet);
    EXPECT_EQ(shown(4, 1), QStringLiteral("/E"));
    controller.resetOne({6, 0, 2});
    EXPECT_EQ(shown(6, 2), QStringLiteral("/var/spool/qmaster"));
    EXPECT_EQ(shown(6, 1), QStringLiteral("/S/b.local."));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return shown(4, 0) == QLatin1String("/E") && shown(6, 2) == QLatin1String("/S/c.local."); }));

    // A reset that fails says so.
    services.calls.timeOut(QStringLiteral("b.local."), AgentSelector::resetWayfoldPath);
    QSignalSpy failed(&controller, &WayfoldController::failed);
    const Place encodingOnB{4, 0, 1};
    const qsizetype before = services.calls.started().size();
    controller.resetOne(encodingOnB);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));
    const Started reset = services.calls.started().at(before);
    EXPECT_EQ(reset.call.selector, AgentSelector::resetWayfoldPath);
    EXPECT_EQ(reset.call.obj1, QStringLiteral("dvdspEncoding"));
    EXPECT_EQ(FakePanelServices::hostsOf(reset), QStringList{"b.local."});
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QLatin1String("Edit 2")));
    // The shown path is what the workstation reports, not what was asked: the tree that follows
    // the failed call shows it.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return shown(4, 1) == QLatin1String("/E"); })) << shown(4, 1).toStdString();

    // Read-only rows and settings' rows have no reset.
    const qsizetype later = services.calls.started().size();
    controller.resetOne({0, 1, 0});
    controller.resetOne({4, 0, -1});
    EXPECT_EQ(services.calls.started().size(), later);
}

TEST_F(WayfoldCalls, ResetAllRunsTheToolsTaskAndShowsTheResetAtOnce)
{
    const qsizetype before = services.calls.started().size();
    controller.resetAll();
    const Started task = services.calls.started().at(before);
    EXPECT_EQ(task.call.form, AgentCall::Form::Task);
    EXPECT_EQ(task.call.taskID, QStringLiteral("0"));
    EXPECT_EQ(task.call.bundleID, QStringLiteral("com.vellastone.Wayfold"));
    EXPECT_EQ(controller.model()->rows().at(4).children.at(0).children.at(0).path, Wayfold::kNotSet);
    EXPECT_EQ(controller.model()->rows().at(6).children.at(0).children.at(0).path, QStringLiteral("/var/spool/qmaster"));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));
}

TEST_F(WayfoldCalls, SyncCopiesOneWorkstationsPathsToTheSelectedOnes)
{
    // The source need not be selected: its paths go to the selected workstations only.
    services.selected = {services.rows.at(0), services.rows.at(1)};
    const qsizetype before = services.calls.started().size();
    controller.syncFrom(services.rows.at(2));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));
    const QList<Started> all = services.calls.started().mid(before);
    ASSERT_GE(all.size(), 3);
    EXPECT_EQ(all.at(0).call.selector, AgentSelector::wayfoldPaths);
    EXPECT_EQ(FakePanelServices::hostsOf(all.at(0)), QStringList{"c.local."});
    EXPECT_EQ(all.at(1).call.selector, AgentSelector::setWayfoldPaths);
    EXPECT_EQ(all.at(1).call.obj1, pathsWith(QStringLiteral("/S/c.local.")));
    EXPECT_EQ(FakePanelServices::hostsOf(all.at(1)), (QStringList{"a.local.", "b.local."}));

    // A source that answers nothing: nothing is sent, nothing refreshed.
    services.calls.timeOut(QStringLiteral("c.local."), AgentSelector::wayfoldPaths);
    const qsizetype later = services.calls.started().size();
    controller.syncFrom(services.rows.at(2));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy() && services.calls.started().size() > later; }));
    TempRoot::waitUntil([] { return false; }, std::chrono::milliseconds(200));   // time for a wrong call to go out
    ASSERT_EQ(services.calls.started().size(), later + 1);
    EXPECT_EQ(services.calls.started().last().call.selector, AgentSelector::wayfoldPaths);
}

} // namespace
