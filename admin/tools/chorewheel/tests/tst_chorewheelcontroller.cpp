// The scheduled-task panel's calls against a recording console: which call goes to which
// workstation, with or without rights, and the refresh that follows every change.
#include "chorewheelcontroller.h"
#include "fakepanelservices.h"
#include "temproot.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Started = RecordingAgentCalls::Started;

// Entries built with the same description share the bundle and task ids too, so those from
// different workstations fold into one row. A `root` of 1 makes the expected calls go out with
// rights.
QVariantMap task(const QString &description, const QString &schedule, bool enabled, int root = 0)
{
    return {{QStringLiteral("taskDescription"), description},
            {QStringLiteral("taskBundleID"), QStringLiteral("com.vellastone.Tidyhand")},
            {QStringLiteral("frequencyDescription"), schedule},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("root"), root},
            {QStringLiteral("taskID"), QStringLiteral("1")},
            {QStringLiteral("scheduleType"), 4}};
}

class ChorewheelCalls : public ::testing::Test
{
protected:
    /// Scripts a's and b's task lists; c does not answer in time.
    /// c answers with no task at all, or (without `onC`) does not answer.
    void scriptLists(const QVariantMap &onA, const QVariantMap &onB, std::optional<QVariantMap> onC = QVariantMap())
    {
        // The map key, such as "t1", is the task's name on that one workstation; it comes back as
        // "filename" when the task is edited.
        services.calls.reply(QStringLiteral("a.local."), AgentSelector::chorewheelTaskDictionary, onA);
        services.calls.reply(QStringLiteral("b.local."), AgentSelector::chorewheelTaskDictionary, onB);
        if (onC)
            services.calls.reply(QStringLiteral("c.local."), AgentSelector::chorewheelTaskDictionary, *onC);
        else
            services.calls.timeOut(QStringLiteral("c.local."), AgentSelector::chorewheelTaskDictionary);
    }

    /// Every workstation takes every change at once.
    void answerChanges()
    {
        // Goes through the rows as they are at the time of the call, so it belongs before the
        // change under test.
        for (const ClientRow &row : services.rows)
            services.calls.reply(row.hostName, QByteArray(), QVariant());
    }

    /// Refreshes and waits for the rows.
    void refreshed()
    {
        bool done = false;
        // Connected before refresh() so that the signal cannot be missed, and disconnected at the
        // end because the lambda refers to the local `done`.
        const auto connection = QObject::connect(&controller, &ChorewheelController::refreshed, [&] { done = true; });
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }));
        QObject::disconnect(connection);
    }

    /// The calls started after the first `skip`, other than task-list fetches.
    QList<Started> changes(qsizetype skip = 0) const
    {
        // Callers pass the number of calls started before their action as `skip`, which leaves the
        // setup's own calls out. The order of sending is kept, so tests can check which change
        // went first.
        QList<Started> found;
        const auto all = services.calls.started();
        for (qsizetype i = skip; i < all.size(); ++i) {
            if (all.at(i).call.selector != AgentSelector::chorewheelTaskDictionary)
                found << all.at(i);
        }
        return found;
    }

    qsizetype fetchesSince(qsizetype skip) const
    {
        // Tests wait for this to reach 1 after a change: the controller fetches again once its
        // changes are through, so by then changes() has them all. `skip` must not exceed the
        // number of calls started.
        const auto all = services.calls.started();
        return std::count_if(all.cbegin() + skip, all.cend(), [](const Started &s) {
            return s.call.selector == AgentSelector::chorewheelTaskDictionary;
        });
    }

    // Declared before the controller, which is built on it; members are destroyed in reverse
    // order, so the services outlive the controller.
    FakePanelServices services;
    ChorewheelController controller{services};
};

TEST_F(ChorewheelCalls, RefreshFoldsTheAnswersAndShowsWorkstationsWithoutTheTaskAsMissing)
{
    // The same task has the names "t1" on a and "t9" on b, yet must give one row with two
    // children. c answers with an empty list by default.
    scriptLists({{QStringLiteral("t1"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true)}},
                {{QStringLiteral("t9"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true)}});
    refreshed();
    // One fetch covers all three workstations, rather than one call for each.
    ASSERT_EQ(services.calls.started().size(), 1);
    const Started fetch = services.calls.started().first();
    EXPECT_EQ(fetch.call.form, AgentCall::Form::Fetch);
    EXPECT_EQ(FakePanelServices::hostsOf(fetch), (QStringList{"a.local.", "b.local.", "c.local."}));
    const auto &rows = controller.model()->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().children.size(), 2);
    EXPECT_EQ(rows.first().state, VSScheduledTask::MissingOnSome);
    // An assertion, not an expectation, because the next line reads the optional.
    ASSERT_TRUE(rows.first().missingHosts.has_value());
    EXPECT_EQ(rows.first().missingHosts->first().value(QStringLiteral("hostname")), QStringLiteral("c.local."));
}

// A workstation that does not answer (offline) shows as missing, but a Sync sends it nothing:
// only the workstation that answered without the task gets it.
TEST_F(ChorewheelCalls, ASilentWorkstationShowsAsMissingButGetsNoSync)
{
    // b answers with an empty list and c times out: two different reasons for having no task to
    // show.
    scriptLists({{QStringLiteral("t1"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true)}}, QVariantMap(), std::nullopt);
    refreshed();
    const auto &rows = controller.model()->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().state, VSScheduledTask::MissingOnSome);
    ASSERT_TRUE(rows.first().missingHosts.has_value());
    // Both b and c count as missing for display; the difference between them matters when syncing.
    EXPECT_EQ(rows.first().missingHosts->size(), 2);
    answerChanges();
    const qsizetype before = services.calls.started().size();
    controller.syncTasks();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));
    const auto sent = changes(before);
    // A single change, although two workstations are shown as missing.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().call.selector, AgentSelector::chorewheelAddTaskSettings);
    EXPECT_EQ(FakePanelServices::hostsOf(sent.first()), QStringList{"b.local."});
}

// The status Cancel ends the fetch part way: what a answered is shown, and no workstation, asked
// or not, is reported as lacking the task.
TEST_F(ChorewheelCalls, ACancelledRefreshShowsTheRowsGatheredSoFar)
{
    // b and c get no scripted answer, so the fetch stays open and can be cancelled part way.
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::chorewheelTaskDictionary,
                         QVariantMap{{QStringLiteral("t1"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true)}});
    bool done = false;
    QObject::connect(&controller, &ChorewheelController::refreshed, [&] { done = true; });
    controller.refresh();
    FanOutJob *job = services.calls.started().last().job;
    // Cancelling before a's answer is in would leave no row to show, so the test waits for exactly
    // one ended workstation.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return job->endedCount() == 1; }));
    job->cancel();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }));
    const auto &rows = controller.model()->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().children.size(), 1);
    // b and c were cut off before they could answer, so nothing is known about them and the row
    // must not be marked as missing anywhere.
    EXPECT_FALSE(rows.first().missingHosts.has_value());
    EXPECT_NE(rows.first().state, VSScheduledTask::MissingOnSome);
}

// The spinner runs only for a fetch with nothing shown, and stops however that fetch ends:
// with its answers, dropped by clear() (a tool switch), or by the status Cancel.
TEST_F(ChorewheelCalls, TheFirstFetchSpinnerStopsHoweverTheFetchEnds)
{
    // Both lists collect each signal in order for the whole test, so every later expectation
    // repeats what came before and adds the new values.
    QList<bool> spinner;
    QList<bool> busy;
    QObject::connect(&controller, &ChorewheelController::spinnerChanged, [&](bool on) { spinner << on; });
    QObject::connect(&controller, &ChorewheelController::busyChanged, [&](bool on) { busy << on; });

    controller.refresh();   // nobody answers: pending
    EXPECT_TRUE(controller.isBusy());
    // Dropping the pending fetch must end both the spinner and the busy state, one false for each
    // true.
    controller.clear();
    EXPECT_EQ(spinner, (QList<bool>{true, false}));
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(controller.isBusy());

    controller.refresh();
    // Stops the spinner alone: the fetch is still pending, so the controller stays busy until
    // clear() below.
    controller.stopSpinner();   // the status Cancel
    EXPECT_EQ(spinner, (QList<bool>{true, false, true, false}));
    EXPECT_TRUE(controller.isBusy());
    controller.clear();

    // This time a, b and c all answer, which covers the ordinary end of a fetch. It adds the third
    // pair of spinner values.
    scriptLists({{QStringLiteral("t1"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true)}}, {});
    refreshed();
    EXPECT_EQ(spinner, (QList<bool>{true, false, true, false, true, false}));
    refreshed();   // rows shown: no spinner
    // Still the six values of three on-and-off pairs: a refresh over rows already shown is busy
    // but does not start the spinner.
    EXPECT_EQ(spinner.size(), 6);
    EXPECT_EQ(busy.last(), false);
}

TEST_F(ChorewheelCalls, SynchronisingSendsEachWorkstationItsChangeInTurnThenRefreshes)
{
    // The task is enabled on a, disabled on b and absent from c, so one sync needs both an edit
    // and an addition.
    scriptLists({{QStringLiteral("t1"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true, 1)}},
                {{QStringLiteral("t9"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), false, 1)}});
    answerChanges();
    refreshed();
    // Taken after the first refresh, so the fetch waited for below can only be the one that
    // follows the sync.
    const qsizetype before = services.calls.started().size();
    controller.syncTasks();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));

    // a and b tie on the enabled flag: the first value met (a's) wins, so b is edited; c lacks
    // the task and gets it added. Both with rights: the task runs as root.
    const auto sent = changes(before);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).call.form, AgentCall::Form::Authorized);
    EXPECT_EQ(sent.at(0).call.selector, AgentSelector::chorewheelEditTaskSettings);
    EXPECT_EQ(FakePanelServices::hostsOf(sent.at(0)), QStringList{"b.local."});
    // The edit names the task as b knows it, "t9", while the enabled flag comes from a.
    EXPECT_EQ(sent.at(0).call.obj1.toMap().value(QStringLiteral("filename")), QStringLiteral("t9"));
    EXPECT_EQ(sent.at(0).call.obj1.toMap().value(QStringLiteral("enabled")), true);
    EXPECT_EQ(sent.at(1).call.selector, AgentSelector::chorewheelAddTaskSettings);
    EXPECT_EQ(FakePanelServices::hostsOf(sent.at(1)), QStringList{"c.local."});
    // c has no such task yet, so there is no name to send along with the addition.
    EXPECT_FALSE(sent.at(1).call.obj1.toMap().contains(QStringLiteral("filename")));
}

TEST_F(ChorewheelCalls, RemovalAndEnablingUseEachEntrysRightsAndSkipGoneWorkstations)
{
    // The same task, but run as root on b alone, so one row holds entries that need different
    // kinds of calls.
    QVariantMap rooted = task(QStringLiteral("Clean"), QStringLiteral("Daily"), true, 1);
    scriptLists({{QStringLiteral("t1"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true)}},
                {{QStringLiteral("t9"), rooted}});
    answerChanges();
    refreshed();

    qsizetype before = services.calls.started().size();
    // Removing the single row sends one call for each of its two children.
    controller.removeTasks(controller.model()->rows());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));
    auto sent = changes(before);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).call.form, AgentCall::Form::Execute);
    // The two forms carry the argument differently: a plain call wraps the name in a map under
    // "obj2", a call with rights passes it bare.
    EXPECT_EQ(sent.at(0).call.obj2, (QVariantMap{{QStringLiteral("obj2"), QStringLiteral("t1")}}));
    EXPECT_EQ(sent.at(1).call.form, AgentCall::Form::Authorized);
    EXPECT_EQ(sent.at(1).call.obj2, QStringLiteral("t9"));
    EXPECT_EQ(FakePanelServices::hostsOf(sent.at(1)), QStringList{"b.local."});

    // b has left the console since: its entry's change is passed over; the refresh comes a
    // second later.
    services.rows.removeAt(1);
    // Counted anew so that the calls of the removal do not mix with those of the next change.
    before = services.calls.started().size();
    // The scripted lists still hold both tasks after the removal, so the row is there to be
    // disabled.
    controller.enableTask({controller.model()->rows().first(), false});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));
    sent = changes(before);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(FakePanelServices::hostsOf(sent.first()), QStringList{"a.local."});
    // Here a plain call has two arguments, the name under "obj1" and the new enabled state under
    // "obj2".
    EXPECT_EQ(sent.first().call.obj2, (QVariantMap{{QStringLiteral("obj1"), QStringLiteral("t1")}, {QStringLiteral("obj2"), false}}));
}

TEST_F(ChorewheelCalls, EnablingEverythingGoesToEverySelectedWorkstationWithRightsWhenOneRowNeedsThem)
{
    // Disabling everything with one task on a: its root flag alone decides the form for all
    // workstations, and with it whether the flag travels in a map or bare.
    const struct
    {
        const char *name;
        int root;
        AgentCall::Form form;
        QVariant obj2;
    } cases[] = {
        {"no row needs rights", 0, AgentCall::Form::Execute, QVariantMap{{QStringLiteral("obj2"), false}}},
        {"one row needs rights", 1, AgentCall::Form::Authorized, false},
    };
    for (const auto &c : cases) {
        // Scripted and fetched again in each round, so that the row carries this round's root flag
        // when the form is chosen.
        scriptLists({{QStringLiteral("t1"), task(QStringLiteral("Clean"), QStringLiteral("Daily"), true, c.root)}}, {});
        answerChanges();
        refreshed();
        const qsizetype before = services.calls.started().size();
        // std::monostate in place of a row stands for all tasks at once.
        controller.enableTask({std::monostate(), false});
        ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; })) << c.name;
        const auto sent = changes(before);
        ASSERT_EQ(sent.size(), 1) << c.name;
        EXPECT_EQ(sent.first().call.form, c.form) << c.name;
        EXPECT_EQ(sent.first().call.obj2, c.obj2) << c.name;
        // One call goes to all three, b and c included, although neither has a task listed.
        EXPECT_EQ(FakePanelServices::hostsOf(sent.first()), (QStringList{"a.local.", "b.local.", "c.local."})) << c.name;
    }
}

TEST_F(ChorewheelCalls, NewTaskListsTheFirstWorkstationsApplicationsAndSendsToEveryone)
{
    // The text entry is no map and must be dropped, which leaves one application of the two.
    const QVariantList applications{QVariantMap{{QStringLiteral("name"), QStringLiteral("Tidyhand")}}, QStringLiteral("junk")};
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::vsAppTasks, applications);
    // b is put before a, against the order of the rows, so the test shows that "first" means first
    // in the selection.
    services.selected = {services.rows.at(1), services.rows.at(0)};
    QList<QVariantMap> listed;
    bool fetched = false;
    QObject::connect(&controller, &ChorewheelController::applicationsFetched, [&](const QList<QVariantMap> &apps) {
        listed = apps;
        fetched = true;
    });
    controller.fetchApplications();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fetched; }));
    EXPECT_EQ(FakePanelServices::hostsOf(services.calls.started().last()), QStringList{"b.local."});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().value(QStringLiteral("name")), QStringLiteral("Tidyhand"));

    // Without "root", which each round below adds with its own value.
    const QVariantMap settings{{QStringLiteral("bundleid"), QStringLiteral("com.vellastone.Tidyhand")},
                               {QStringLiteral("taskid"), QStringLiteral("1")},
                               {QStringLiteral("scheduletype"), QStringLiteral("4")}};
    // Where the settings travel depends on the form: inside a map under "obj1" in the second
    // argument for a plain call, directly as the first argument with rights.
    const struct
    {
        int root;
        AgentCall::Form form;
        QVariant obj1;
        QVariant obj2;
    } cases[] = {
        {0, AgentCall::Form::Execute, QVariant(), QVariantMap{{QStringLiteral("obj1"), settings}}},
        {1, AgentCall::Form::Authorized, settings, QVariant()},
    };
    answerChanges();
    for (const auto &c : cases) {
        QVariantMap withRoot = settings;
        withRoot.insert(QStringLiteral("root"), c.root);
        const qsizetype before = services.calls.started().size();
        controller.addTask(withRoot);
        ASSERT_TRUE(TempRoot::waitUntil([&] { return fetchesSince(before) == 1; }));
        const auto sent = changes(before);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().call.form, c.form);
        // The selected workstations in selection order; c is not selected and gets nothing.
        EXPECT_EQ(FakePanelServices::hostsOf(sent.first()), (QStringList{"b.local.", "a.local."}));
        // A valid `obj1` marks the round with rights. There the settings are looked for in the
        // first argument, in the other round one level down in the second.
        if (c.obj1.isValid()) {
            EXPECT_EQ(sent.first().call.obj1.toMap().value(QStringLiteral("taskid")), QStringLiteral("1"));
        } else {
            EXPECT_EQ(sent.first().call.obj2.toMap().value(QStringLiteral("obj1")).toMap().value(QStringLiteral("root")), 0);
        }
    }
    // The wording changes between one task and several, so both sides of that border are checked.
    EXPECT_EQ(ChorewheelController::removalQuestion(1), QStringLiteral("Are you sure you wish to delete this task?"));
    EXPECT_EQ(ChorewheelController::removalQuestion(2), QStringLiteral("Are you sure you wish to delete these tasks?"));
}

} // namespace
