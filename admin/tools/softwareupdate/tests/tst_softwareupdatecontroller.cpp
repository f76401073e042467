// The software update window's listing and installation against a recording console,
// hand-made agent reports and a recording console host.
#include "fakepanelservices.h"
#include "panelimages.h"
#include "softwareupdatecontroller.h"
#include "softwareupdatehost.h"
#include "softwareupdatemodel.h"
#include "temproot.h"
#include "updateentries.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Stands in for the console and notes each call, so that a test can read what the controller asked
// for and how often. The self check is normally answered inside the call itself; with
// holdSelfCheck set, the callback is kept and the test decides when the answer comes.
class RecordingHost final : public SoftwareUpdateHost
{
public:
    void checkForUpdatesToSelf(QObject *, std::function<void(const std::optional<QVariantMap> &)> done) override
    {
        ++checks;
        if (holdSelfCheck)
            heldSelfCheck = std::move(done);   // answered by the test, later
        else
            done(self);
    }
    void installSelfUpdate(const QString &url) override { selfInstalled << url; }
    void requestUpdateCounts() override { ++countRequests; }
    void refetchConfigurations() override { ++refetches; }
    // Kept as a list and not as one flag, so that {true, false} shows a run that began and then
    // ended, and an empty list one that was never announced.
    void setInstallingUpdate(bool installing) override { installingFlags << installing; }
    void showWaitingForClients() override { ++waitingForClients; }
    void openURL(const QUrl &url) override { opened << url; }

    // The answer to the self check; without a value the console has no update of its own. It is
    // read when the check is made, so a test sets it before listing.
    std::optional<QVariantMap> self;
    bool holdSelfCheck = false;
    // Empty until a check has been held. Calling an empty std::function throws, which is why the
    // test asserts it first.
    std::function<void(const std::optional<QVariantMap> &)> heldSelfCheck;
    int checks = 0;
    QStringList selfInstalled;
    int countRequests = 0;
    int refetches = 0;
    QList<bool> installingFlags;
    int waitingForClients = 0;
    QList<QUrl> opened;
};

// A list without entries is still an answer that offers nothing, as opposed to the QVariant() some
// tests give for b, which holds no value at all.
QVariant updates(const QVariantList &entries)
{
    return updatesAnswer(entries);
}

// Joins a controller to recorded calls, hand-sent agent reports and the recording host. An
// installation is played in two steps: reply() ends a workstation's part of the call, then a
// signal of `reports` tells what its agent did. Until both have come, the controller goes on
// waiting for that workstation.
class SoftwareUpdates : public ::testing::Test
{
protected:
    SoftwareUpdates()
    {
        QObject::connect(&controller, &SoftwareUpdateController::listed, [this](bool empty) { listings << empty; });
        QObject::connect(&controller, &SoftwareUpdateController::installationFinished,
                         [this](const AgentRunOutcome &outcome) { installed = outcome; });
        QObject::connect(&controller, &SoftwareUpdateController::closeWindow, [this] { ++closed; });
        QObject::connect(&controller, &SoftwareUpdateController::progressStarted, [this](int max) { progressMaximum = max; });
    }

    /// Lists with a's and b's answers; c does not answer in time.
    void listWith(const QVariant &onA, const QVariant &onB)
    {
        services.calls.reply(QStringLiteral("a.local."), AgentSelector::listVellastoneSoftwareUpdates, onA);
        services.calls.reply(QStringLiteral("b.local."), AgentSelector::listVellastoneSoftwareUpdates, onB);
        // Each listing made here therefore also shows that a silent workstation does not keep the
        // others' answers back.
        services.calls.timeOut(QStringLiteral("c.local."), AgentSelector::listVellastoneSoftwareUpdates);
        // Taken before list(), and growth is waited for, so that the helper can be used several
        // times in one test. It needs a window that counts as visible: a hidden one publishes no
        // listing and the wait would run out.
        const qsizetype before = listings.size();
        controller.list();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return listings.size() > before; }));
    }

    // The installation calls in the order they were started, so at(1) is the second update's.
    // Listing calls and manual installations go by other selectors and are left out.
    QList<RecordingAgentCalls::Started> installs() const
    {
        QList<RecordingAgentCalls::Started> found;
        for (const auto &started : services.calls.started()) {
            if (started.call.selector == AgentSelector::installVellastoneSoftwareUpdateSettings)
                found << started;
        }
        return found;
    }
    // Ends one workstation's part of a call. Replied means only that the call was accepted, not
    // that the update is installed; Refused leaves no agent to wait for.
    void reply(FanOutJob *job, const QString &host, CallEnd end = CallEnd::Replied)
    {
        RecordingAgentCalls::endPart(job, host, {end, {}, {}});
    }

    FakePanelServices services;
    // Refers into `services`, so it has to be declared after it.
    HandReports &reports = services.reports;
    RecordingHost host;
    // Declared after `services` and `host`, which it is built on, and so destroyed before them.
    SoftwareUpdateController controller{services, host};
    // One entry for each published listing, true when it was empty: the size tells how many there
    // were, last() how the newest ended.
    QList<bool> listings;
    // Without a value until a run has ended, which is what the tests wait for. A later run
    // overwrites it.
    std::optional<AgentRunOutcome> installed;
    int closed = 0;
    // Still 0 when no progress was started.
    int progressMaximum = 0;
};

TEST_F(SoftwareUpdates, AListingFoldsTheAnswersAndAsksForEveryCount)
{
    // Checks the model's consistency at every change and aborts on a fault. It lives to the end of
    // the test, so the later listings are covered too.
    QAbstractItemModelTester tester(controller.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Three entries make two rows: Tidyhand comes from a and b with the same group t22 and folds
    // into one row with two children, while Drivers comes from a alone. The last argument marks
    // Drivers as manual-only.
    listWith(updates({updateEntry(QStringLiteral("Tidyhand 2.2"), QStringLiteral("com.vellastone.Tidyhand"), QStringLiteral("t22")),
                      updateEntry(QStringLiteral("Drivers"), QStringLiteral("com.vellastone.Drivers"), {}, true)}),
             updates({updateEntry(QStringLiteral("Tidyhand 2.2"), QStringLiteral("com.vellastone.Tidyhand"), QStringLiteral("t22"))}));
    EXPECT_EQ(listings, QList<bool>{false});
    EXPECT_EQ(host.checks, 1);
    EXPECT_EQ(host.countRequests, 1);
    SoftwareUpdateModel *model = controller.model();
    ASSERT_EQ(model->rowCount(), 2);
    const QModelIndex tidy = model->index(0, SoftwareUpdateModel::HostnameColumn);
    EXPECT_EQ(tidy.data().toString(), QStringLiteral("Tidyhand 2.2"));
    EXPECT_EQ(model->index(0, SoftwareUpdateModel::SizeColumn).data().toString(), QStringLiteral("12 MB"));
    ASSERT_EQ(model->rowCount(tidy), 2);
    // The shown name is shortened to "b", while the HostName role keeps the full "b.local." that
    // calls are addressed with.
    EXPECT_EQ(model->index(1, 0, tidy).data().toString(), QStringLiteral("b"));
    EXPECT_EQ(model->index(1, 0, tidy).data(PanelRoles::HostName).toString(), QStringLiteral("b.local."));
    // The workstation's own computer icon, not a picture of any computer.
    EXPECT_EQ(model->index(1, 0, tidy).data(PanelRoles::ImageName).toString(), PanelImages::hostImage(QStringLiteral("b.local.")));
    EXPECT_FALSE(tidy.data(PanelRoles::ImageName).isValid());
    EXPECT_EQ(model->itemAt(model->index(1, 0, tidy)), model->itemAt(tidy));   // a child row stands for its update

    // The manual-only update: unticked, and not clickable while the type is automatic.
    const QModelIndex drivers = model->index(1, SoftwareUpdateModel::HostnameColumn);
    EXPECT_EQ(drivers.data().toString(), QStringLiteral("Drivers (Manual Install)"));
    EXPECT_EQ(drivers.data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_FALSE(model->flags(drivers) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model->flags(drivers) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model->setData(drivers, Qt::Checked, Qt::CheckStateRole));
    // Changing the type ticks Drivers by itself and makes its box clickable. Both rows are then
    // unticked by hand, which leaves nothing to install.
    model->setManual(true);
    EXPECT_EQ(drivers.data(Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_TRUE(model->setData(drivers, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(model->setData(tidy, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model->installEnabled());

    // Nothing anywhere: the listing says so. Hidden: nothing is published.
    listWith(updates({}), QVariant());
    EXPECT_EQ(listings.last(), true);
    controller.setWindowVisible(false);
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::listVellastoneSoftwareUpdates,
                         updates({updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden"))}));
    controller.list();
    // Waits on isListing() because a hidden window gets no listed signal. Although a offers an
    // update, the count stays at the two earlier listings and the model stays empty.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isListing(); }));
    EXPECT_EQ(listings.size(), 2);
    EXPECT_EQ(model->rowCount(), 0);
}

// The console's own check may answer after the workstations, whose job has ended and gone by
// then: the listing still publishes both halves.
TEST_F(SoftwareUpdates, AListingWhoseOwnCheckAnswersLastStillPublishesTheWorkstationsAnswers)
{
    host.holdSelfCheck = true;
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::listVellastoneSoftwareUpdates,
                         updates({updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden"))}));
    services.calls.timeOut(QStringLiteral("b.local."), AgentSelector::listVellastoneSoftwareUpdates);
    services.calls.timeOut(QStringLiteral("c.local."), AgentSelector::listVellastoneSoftwareUpdates);
    controller.list();
    // The job pointer turns null once the job is deleted, so from here on the workstations' half
    // has ended and only the console's own check is open.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return services.calls.started().last().job.isNull(); }));
    EXPECT_TRUE(controller.isListing());
    EXPECT_TRUE(listings.isEmpty());
    ASSERT_TRUE(host.heldSelfCheck);
    // Answers that the console has no update. This completes the listing within the call, so the
    // checks below need no wait; a's answer must have been kept apart from its job.
    host.heldSelfCheck(host.self);
    ASSERT_EQ(listings, QList<bool>{false});
    EXPECT_FALSE(controller.isListing());
    ASSERT_EQ(controller.model()->rowCount(), 1);
    EXPECT_EQ(controller.model()->index(0, SoftwareUpdateModel::HostnameColumn).data().toString(), QStringLiteral("Rigwarden"));
}

TEST_F(SoftwareUpdates, AnAutomaticInstallationGoesUpdateAfterUpdateAndEndsForEveryWorkstation)
{
    // a offers both updates and b only the first, so the first call goes to two workstations and
    // the second to a alone.
    listWith(updates({updateEntry(QStringLiteral("Tidyhand 2.2"), QStringLiteral("com.vellastone.Tidyhand"), QStringLiteral("t22")),
                      updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden"))}),
             updates({updateEntry(QStringLiteral("Tidyhand 2.2"), QStringLiteral("com.vellastone.Tidyhand"), QStringLiteral("t22"))}));
    controller.install();
    EXPECT_EQ(progressMaximum, 30);
    EXPECT_EQ(host.installingFlags, QList<bool>{true});
    // Only the first update is under way, although two are ticked.
    ASSERT_EQ(installs().size(), 1);
    const auto first = installs().first();
    EXPECT_EQ(FakePanelServices::hostsOf(first), (QStringList{QStringLiteral("a.local."), QStringLiteral("b.local.")}));
    EXPECT_EQ(first.call.form, AgentCall::Form::Authorized);
    EXPECT_TRUE(first.call.awaitAgents);
    EXPECT_EQ(first.call.obj1, QVariant(QStringLiteral("pkg")));
    // The group id names the update when there is one. Rigwarden has none, so the second call
    // below carries its bundle id in this place.
    EXPECT_EQ(first.call.obj2, QVariant(QStringLiteral("t22")));
    reply(first.job, QStringLiteral("a.local."));
    reply(first.job, QStringLiteral("b.local."), CallEnd::Refused);   // b skipped the credentials
    // Lets queued work run, so that a second installation started too early would show in the next
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(installs().size() == 1);   // the next update waits for a's agent
    Q_EMIT reports.taskFinished(1);

    ASSERT_TRUE(TempRoot::waitUntil([&] { return installs().size() == 2; }));
    const auto second = installs().at(1);
    EXPECT_EQ(FakePanelServices::hostsOf(second), QStringList{QStringLiteral("a.local.")});
    EXPECT_EQ(second.call.obj2, QVariant(QStringLiteral("com.vellastone.Rigwarden")));
    reply(second.job, QStringLiteral("a.local."));
    // The update fails on a: a failure of a, never a success.
    Q_EMIT reports.errorReported(QStringLiteral("a.local."), QStringLiteral("Application Rigwarden not found."));

    ASSERT_TRUE(TempRoot::waitUntil([&] { return installed.has_value(); }));
    // Outcomes are gathered over the whole run, so a stands in two lists: it finished Tidyhand and
    // failed Rigwarden. b is named once, for the call it refused.
    EXPECT_EQ(installed->finished, QStringList{QStringLiteral("a.local.")});
    EXPECT_EQ(installed->notReached, QStringList{QStringLiteral("b.local.")});
    EXPECT_EQ(installed->failed, QStringList{QStringLiteral("a.local.")});
    EXPECT_EQ(host.installingFlags, (QList<bool>{true, false}));
    // Other tools only: the list is built again, so the installed updates leave it.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return listings.size() == 2; }));
    // A run with other tools in it leaves the window open for the new list.
    EXPECT_EQ(closed, 0);
}

TEST_F(SoftwareUpdates, TheConsolesOwnUpdateComesLastOrAtOnce)
{
    // Alone: the updater takes over at once, with no progress.
    host.self = selfUpdateRecord();
    // With an update of the console's own on offer, a's Rigwarden gets no row, so the own update
    // is the only one listed.
    listWith(updates({updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden"))}), QVariant());
    ASSERT_EQ(controller.model()->rowCount(), 1);
    controller.install();
    EXPECT_EQ(host.selfInstalled, QStringList{QStringLiteral("https://downloads.example.com/admin.zip")});
    EXPECT_EQ(progressMaximum, 0);
    EXPECT_TRUE(installs().isEmpty());

    // With the client agents: they install first, then the window closes and the console follows.
    host.selfInstalled.clear();
    const QVariantMap agent = updateEntry(QStringLiteral("Network Client"), QStringLiteral("com.vellastone.MDWKNetClient"));
    listWith(updates({agent}), updates({agent}));
    // The console's own row plus one for each workstation's agent: entries without a group are not
    // folded, even when they are otherwise equal.
    ASSERT_EQ(controller.model()->rowCount(), 3);
    controller.install();
    // Each workstation's entry is a row of its own (no group), installed one after the other.
    ASSERT_EQ(installs().size(), 1);
    // b's installation may start only after a has both replied and reported.
    reply(installs().at(0).job, QStringLiteral("a.local."));
    Q_EMIT reports.taskFinished(1);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return installs().size() == 2; }));
    EXPECT_EQ(FakePanelServices::hostsOf(installs().at(1)), QStringList{QStringLiteral("b.local.")});
    reply(installs().at(1).job, QStringLiteral("b.local."));
    Q_EMIT reports.taskFinished(2);
    // The own update is handed over only after both agents have finished.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !host.selfInstalled.isEmpty(); }));
    EXPECT_TRUE(installed->succeeded());
    EXPECT_EQ(closed, 1);
    // The wait for clients belongs to runs of client agents alone, as in the deadline test below.
    EXPECT_EQ(host.waitingForClients, 0);
}

TEST_F(SoftwareUpdates, TheConsolesOwnUpdateTickedAloneBesideOtherRowsClosesTheWindowFirst)
{
    host.self = selfUpdateRecord();
    const QVariantMap agent = updateEntry(QStringLiteral("Network Client"), QStringLiteral("com.vellastone.MDWKNetClient"));
    listWith(updates({agent}), QVariant());
    SoftwareUpdateModel *model = controller.model();
    ASSERT_EQ(model->rowCount(), 2);
    // Row 1 is the client agent's, so only the console's own update in row 0 stays ticked.
    ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));

    controller.install();
    controller.install();   // a second click meanwhile changes nothing
    // Unlike the case where it is the only row, the update is not handed over inside install().
    // The close request and the handover come later from the event loop, and just once despite the
    // two clicks.
    EXPECT_TRUE(host.selfInstalled.isEmpty());   // not at once: the window closes first
    EXPECT_EQ(closed, 0);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !host.selfInstalled.isEmpty(); }));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(host.selfInstalled, QStringList{QStringLiteral("https://downloads.example.com/admin.zip")});
    EXPECT_EQ(progressMaximum, 0);
    EXPECT_TRUE(installs().isEmpty());
    EXPECT_EQ(host.waitingForClients, 0);
    // No workstation takes part, so the installing flag is never raised.
    EXPECT_TRUE(host.installingFlags.isEmpty());
}

TEST_F(SoftwareUpdates, AnAgentThatNeverReportsIsNamedAtTheDeadline)
{
    // Short, so that the test need not wait for the usual deadline; set before install() so that
    // it applies to this run.
    controller.setDeadlinePerUpdate(800ms);
    // The bundle id is in lower case here and in mixed case in the tests above; both count as a
    // client agent. The group nc folds the two workstations' entries into one row and one call.
    const QVariantMap agent = updateEntry(QStringLiteral("Network Client"), QStringLiteral("com.vellastone.mdwknetclient"), QStringLiteral("nc"));
    listWith(updates({agent}), updates({agent}));
    controller.install();
    ASSERT_EQ(installs().size(), 1);
    reply(installs().first().job, QStringLiteral("a.local."));
    reply(installs().first().job, QStringLiteral("b.local."));
    // Report 2 is b's. Report 1, a's, never comes, so at the deadline a is named unfinished and
    // its report is stopped, while b still counts as finished.
    Q_EMIT reports.taskFinished(2);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return installed.has_value(); }));
    EXPECT_EQ(installed->finished, QStringList{QStringLiteral("b.local.")});
    EXPECT_EQ(installed->unfinished, QStringList{QStringLiteral("a.local.")});
    EXPECT_EQ(reports.stopped, QList<quint64>{1});
    // Client agents only: the window closes and the status line waits for them.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return host.waitingForClients == 1; }));
    EXPECT_EQ(closed, 1);
}

TEST_F(SoftwareUpdates, AManualInstallationOpensTheDownloadPages)
{
    host.self = selfUpdateRecord();
    const QVariantMap agent = updateEntry(QStringLiteral("Network Client"), QStringLiteral("com.vellastone.mdwknetclient"), QStringLiteral("nc"));
    listWith(updates({agent}), QVariant());
    int started = 0;
    QObject::connect(&controller, &SoftwareUpdateController::manualInstallationStarted, [&] { ++started; });
    // The same two updates would install by themselves under the automatic type; under the manual
    // type only their download pages are opened.
    controller.model()->setManual(true);
    controller.install();
    // The console's own page is opened on this machine through the host, within install(), and the
    // updater is not started.
    EXPECT_EQ(host.opened, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example.com/admin.zip"))});
    EXPECT_TRUE(host.selfInstalled.isEmpty());
    const auto calls = services.calls.started();
    ASSERT_EQ(calls.last().call.selector, AgentSelector::softwareUpdateManualInstall);
    EXPECT_EQ(FakePanelServices::hostsOf(calls.last()), QStringList{QStringLiteral("a.local.")});
    // The agent is given the entry's download address to open, where an automatic installation
    // passes type and group.
    EXPECT_EQ(calls.last().call.obj1, QVariant(QStringLiteral("https://downloads.example.com/com.vellastone.mdwknetclient.zip")));
    // Started only once the agent has told that it opened the page.
    reply(calls.last().job, QStringLiteral("a.local."));
    // Gives a start announced too early the chance to show. The accepted call alone leaves the run
    // open, and the report below ends it.
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(controller.isInstalling());
    Q_EMIT reports.taskFinished(1);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return started == 1; }));
    EXPECT_FALSE(controller.isInstalling());
}

} // namespace
