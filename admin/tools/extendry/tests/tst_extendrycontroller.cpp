// The plug-in panel's calls against a recording console: the sync with versions 1.9 and 1.10,
// the rights probe before each change, and the one refresh that ends a sync or a change.
#include "agentselector.h"
#include "extendrycontroller.h"
#include "fakepanelservices.h"
#include "temproot.h"
#include "testhosts.h"

#include <gtest/gtest.h>

namespace {

using Started = RecordingAgentCalls::Started;

using namespace TestHosts;
// Each copy of Glow in these tests sits at this one path below the system-wide /Library, so a path
// below ~/Library in a recorded call can come only from the controller.
const QString kPath = QStringLiteral("/Library/Plug-Ins/FxPlug/Glow.fxplug");

// Builds one record as a workstation lists it. By default the copy is enabled and has access type
// 0, All Users, so a test names just the values in which its copies differ.
QVariantMap plugin(const QString &version, bool disabled = false, int access = 0)
{
    return {{"name", "Glow"}, {"fullPath", kPath}, {"version", version}, {"type", "FxPlug"},
            {"disabled", disabled}, {"accessType", access}, {"package", true}};
}

class ExtendryCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every other call is taken at once; no workstation needs rights unless a test says so.
        for (const ClientRow &row : services.rows) {
            services.calls.reply(row.hostName, QByteArray(), QVariant());
            // An answer that a test registers later for the same host and selector takes the place
            // of this one, as the rights test does for b.
            services.calls.reply(row.hostName, AgentSelector::extendryNeedsAdminAccessSettings, false);
        }
    }

    // Runs one refresh to its end so that the model holds the answers registered so far. A test
    // must register its plug-in lists before calling this.
    void refreshed()
    {
        bool done = false;
        // The connection is made before refresh() is called, so the signal is noticed even when it
        // is emitted during that call.
        const auto connection = QObject::connect(&controller, &ExtendryController::refreshed, [&] { done = true; });
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }));
        QObject::disconnect(connection);
    }

    /// Waits for the change under way and the refresh that ends it.
    void waitForTheEnd()
    {
        // Both flags are needed: the run of calls and the refresh after it are separate phases,
        // and waiting for the first alone could return before the final list call is recorded.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isChanging() && !controller.isBusy(); }));
    }

    /// The calls started since `skip`.
    QList<Started> since(qsizetype skip) const { return services.calls.started().mid(skip); }

    // Gives one selector per started call, in starting order. A call to three workstations counts
    // once, so the lists compared below show fan-outs as single entries.
    static QList<QByteArray> selectorsOf(const QList<Started> &calls)
    {
        QList<QByteArray> selectors;
        for (const Started &started : calls)
            selectors << started.call.selector;
        return selectors;
    }

    // The order of these two members matters: the controller is built from the services, so they
    // must be constructed first, and they are then destroyed after it.
    FakePanelServices services;
    ExtendryController controller{services};
};

// Host a has 1.9, b has 1.10 and c has none. Compared as text, 1.9 would win; compared by
// component, 10 beats 9, so b is the source, a is updated and c gets an install.
TEST_F(ExtendryCalls, SyncSpreadsTheNewestVersionNumericallyThenRefreshesOnce)
{
    services.calls.reply(kA, AgentSelector::extendryPluginList, QVariantList{plugin("1.9")});
    services.calls.reply(kB, AgentSelector::extendryPluginList, QVariantList{plugin("1.10")});
    // An empty list is still an answer: c is known to lack the plug-in and may receive it, unlike
    // a workstation that did not reply.
    services.calls.reply(kC, AgentSelector::extendryPluginList, QVariantList());
    services.calls.reply(kB, AgentSelector::extendryPluginData, QByteArray("zipped 1.10"));
    refreshed();
    ASSERT_EQ(controller.model()->rows().size(), 1);
    const VSPluginItem row = controller.model()->rows().first();
    // The versions differ as well, but a missing copy outranks that in the row's state.
    ASSERT_EQ(row.state, VSPluginItem::MissingOnSome);

    // Remembers how many calls the first refresh made, so that the list checked below begins with
    // the sync's own.
    const qsizetype before = services.calls.started().size();
    controller.sync();
    waitForTheEnd();
    const QList<Started> calls = since(before);
    // The data is fetched once for the whole row. The update on a follows its rights probe, the
    // install on c goes without one, and the access change on c is probed again because it is a
    // separate change.
    ASSERT_EQ(selectorsOf(calls),
              (QList<QByteArray>{AgentSelector::extendryPluginData, AgentSelector::extendryNeedsAdminAccessSettings,
                                 AgentSelector::extendryUpdatePluginSettings, AgentSelector::extendryInstallPluginWithData,
                                 AgentSelector::extendryNeedsAdminAccessSettings, AgentSelector::extendryChangeAccessSettings,
                                 AgentSelector::extendryPluginList}));
    // The data comes from the 1.10 copy, and replaces the 1.9 copy on a.
    EXPECT_EQ(FakePanelServices::hostsOf(calls.at(0)), QStringList{kB});
    // The request for data carries the record of the newest copy, which tells b what to pack.
    EXPECT_EQ(calls.at(0).call.obj1.toMap().value("version"), "1.10");
    EXPECT_EQ(FakePanelServices::hostsOf(calls.at(2)), QStringList{kA});
    EXPECT_EQ(calls.at(2).call.form, AgentCall::Form::Execute);
    // An Execute call has its two arguments packed into one map in obj2: the record being replaced
    // under obj1 and the data under obj2.
    EXPECT_EQ(calls.at(2).call.obj2.toMap().value("obj2"), QByteArray("zipped 1.10"));
    EXPECT_EQ(calls.at(2).call.obj2.toMap().value("obj1").toMap().value("version"), "1.9");
    // c, which lacked it, gets it installed for its user and then moved to All Users like the rest.
    EXPECT_EQ(FakePanelServices::hostsOf(calls.at(3)), QStringList{kC});
    // An install carries the data directly in obj2, without the inner map that an update uses.
    EXPECT_EQ(calls.at(3).call.obj2, QByteArray("zipped 1.10"));
    EXPECT_EQ(calls.at(5).call.obj2, (QVariantMap{{"obj1", "~/Library/Plug-Ins/FxPlug/Glow.fxplug"}, {"obj2", 0}}));
    // One refresh, to every selected workstation, at the very end.
    EXPECT_EQ(calls.last().targets.size(), 3);
}

// The administrator waits for a sync on the progress sheet: it opens over every row, steps once
// per row (the agreeing ones at once), and closes before the refresh; Cancel stops the sync before
// its next call.
TEST_F(ExtendryCalls, ASyncShowsItsProgressAndStopsAtCancel)
{
    // Blur is the same on all three workstations, so its row needs no call and shows that agreeing
    // rows still count as a step.
    const QVariantMap blur{{"name", "Blur"}, {"fullPath", "/Library/Plug-Ins/FxPlug/Blur.fxplug"}, {"version", "1.0"},
                           {"type", "FxPlug"}, {"disabled", false}, {"accessType", 0}};
    services.calls.reply(kA, AgentSelector::extendryPluginList, QVariantList{plugin("1.9"), blur});
    services.calls.reply(kB, AgentSelector::extendryPluginList, QVariantList{plugin("1.10"), blur});
    services.calls.reply(kC, AgentSelector::extendryPluginList, QVariantList{plugin("1.9"), blur});
    services.calls.reply(kB, AgentSelector::extendryPluginData, QByteArray("zipped 1.10"));
    refreshed();
    ASSERT_EQ(controller.model()->rows().size(), 2);

    QStringList events;
    QObject::connect(&controller, &ExtendryController::syncStarted, [&](int rows) { events << QStringLiteral("started %1").arg(rows); });
    QObject::connect(&controller, &ExtendryController::syncStepped, [&] { events << QStringLiteral("step"); });
    // Empty texts are left out because they only clear the status line and would blur the order
    // being checked.
    QObject::connect(&controller, &ExtendryController::statusChanged, [&](const QString &status) {
        if (!status.isEmpty())
            events << status;
    });
    // The handler runs inside the signal, so the check proves that the syncing flag is already
    // down when listeners hear of the end.
    QObject::connect(&controller, &ExtendryController::syncEnded, [&] {
        events << QStringLiteral("ended");
        EXPECT_TRUE(controller.isSyncing() == false);
    });
    QObject::connect(&controller, &ExtendryController::busyChanged, [&](bool busy) {
        if (busy)
            events << QStringLiteral("refresh");
    });
    controller.sync();
    waitForTheEnd();
    // Blur's step comes before Glow's status although Blur needs nothing, and Glow's own step
    // follows once its calls are done. The sheet has ended before the refresh begins.
    EXPECT_EQ(events, (QStringList{"started 2", "step", "Syncing Glow...", "step", "ended", "refresh"}));

    events.clear();
    const qsizetype before = services.calls.started().size();
    // The registered lists do not change after the first sync, so a still reports 1.9 and the
    // second run has the same work to do.
    controller.sync();
    // Cancelling straight after sync() returns leaves no time for a reply, so Glow gets no step.
    controller.stopRun();
    waitForTheEnd();
    EXPECT_EQ(events, (QStringList{"started 2", "step", "Syncing Glow...", "ended", "refresh"}));
    // Not even the request for data went out, yet the refresh still runs, so a cancelled sync also
    // ends with current rows.
    EXPECT_EQ(selectorsOf(since(before)), QList<QByteArray>{AgentSelector::extendryPluginList});
}

TEST_F(ExtendryCalls, ARowWhoseDataDoesNotComeIsLeftAlone)
{
    services.calls.reply(kA, AgentSelector::extendryPluginList, QVariantList{plugin("1.9")});
    // This copy is disabled too, so the row differs in more than its version. Without the data
    // none of these differences is touched.
    services.calls.reply(kB, AgentSelector::extendryPluginList, QVariantList{plugin("1.10", true)});
    services.calls.reply(kC, AgentSelector::extendryPluginList, QVariantList{plugin("1.9")});
    services.calls.timeOut(kB, AgentSelector::extendryPluginData);
    refreshed();
    const qsizetype before = services.calls.started().size();
    controller.sync();
    waitForTheEnd();
    // There is no rights probe and no change after the failed fetch, just the closing refresh.
    EXPECT_EQ(selectorsOf(since(before)), (QList<QByteArray>{AgentSelector::extendryPluginData, AgentSelector::extendryPluginList}));
}

TEST_F(ExtendryCalls, ChangesGoWithRightsWhereTheWorkstationNeedsThem)
{
    services.calls.reply(kA, AgentSelector::extendryPluginList, QVariantList{plugin("2.0", false)});
    services.calls.reply(kB, AgentSelector::extendryPluginList, QVariantList{plugin("2.0", true)});
    services.calls.reply(kC, AgentSelector::extendryPluginList, QVariantList{plugin("2.0", false)});
    // This replaces the answer given in SetUp for b alone; a and c still need no rights.
    services.calls.reply(kB, AgentSelector::extendryNeedsAdminAccessSettings, true);
    refreshed();
    const VSPluginItem row = controller.model()->rows().first();

    {
        SCOPED_TRACE("every copy of a row: each workstation asked, b with rights");
        const qsizetype before = services.calls.started().size();
        // The value is the wanted disabled flag, so an Enable request with 0 switches the copies
        // on. The copies on a and c are on already and are still sent the change.
        controller.change({Extendry::PluginRequest::Enable, row, 0});
        waitForTheEnd();
        const QList<Started> calls = since(before);
        ASSERT_EQ(calls.size(), 7);   // three probes, three changes, one refresh
        // Probes and changes alternate by workstation: entries 0 and 1 belong to a, 2 and 3 to b,
        // 4 and 5 to c, and 6 is the refresh.
        EXPECT_EQ(calls.at(1).call.form, AgentCall::Form::Execute);
        EXPECT_EQ(calls.at(3).call.form, AgentCall::Form::Authorized);
        EXPECT_EQ(FakePanelServices::hostsOf(calls.at(3)), QStringList{kB});
        // With rights the path and the value travel separately as obj1 and obj2, not packed into
        // one map.
        EXPECT_EQ(calls.at(3).call.obj1, kPath);
        EXPECT_EQ(calls.at(3).call.obj2, 0);
        // The probe states the value about to be set.
        EXPECT_EQ(calls.at(2).call.obj2, (QVariantMap{{"destDisabled", 0}}));
        EXPECT_EQ(calls.last().call.selector, AgentSelector::extendryPluginList);
    }
    {
        SCOPED_TRACE("every plug-in of every workstation: one probe and one fan-out, with rights as b needs them");
        const qsizetype before = services.calls.started().size();
        controller.change({Extendry::PluginRequest::Enable, std::monostate(), 1});
        waitForTheEnd();
        const QList<Started> calls = since(before);
        ASSERT_EQ(selectorsOf(calls), (QList<QByteArray>{AgentSelector::extendryNeedsAdminAccessSettings,
                                                         AgentSelector::extendryEnablePluginSettings, AgentSelector::extendryPluginList}));
        EXPECT_EQ(calls.at(0).targets.size(), 3);
        EXPECT_EQ(calls.at(1).targets.size(), 3);
        // One workstation that needs rights is enough to send the whole fan-out with them, also to
        // a and c.
        EXPECT_EQ(calls.at(1).call.form, AgentCall::Form::Authorized);
        EXPECT_FALSE(calls.at(1).call.obj1.isValid());   // no path: every plug-in
        EXPECT_EQ(calls.at(1).call.obj2, 1);
    }
}

} // namespace
