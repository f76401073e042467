// The Settlewise panel's calls against a recording console: which call goes where, with which
// arguments, and the list that follows a backup.
#include "agentselector.h"
#include "fakepanelservices.h"
#include "settlewisecontroller.h"
#include "temproot.h"
#include "vslog.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Started = RecordingAgentCalls::Started;

// Each test gets its own services and controller. The services record every call a controller
// action starts, and the tests read that record back.
class SettlewiseCalls : public ::testing::Test
{
protected:
    // Gives each listed workstation an empty answer under an empty selector. A test that needs
    // real content registers its own reply under the selector concerned.
    void SetUp() override
    {
        for (const ClientRow &row : services.rows)
            services.calls.reply(row.hostName, QByteArray(), QVariant());
        // Fills the preference tree before each test, since lock, unlock, trash and backup take
        // their keys from what is checked there.
        controller.populatePrefs(QStringLiteral("/p"));
    }

    // Returns copies in starting order, so last() is the newest call. The record is not cleared
    // within a test, so sizes count from the test's start.
    QList<Started> startedWith(const QByteArray &selector) const
    {
        QList<Started> found;
        for (const Started &s : services.calls.started()) {
            if (s.call.wireSelector() == selector)
                found << s;
        }
        return found;
    }

    // Attaches the spy before calling refresh, so even a signal sent during that call is counted.
    // A failed ASSERT here leaves only this helper; the test itself goes on.
    void refreshed()
    {
        QSignalSpy spy(&controller, &SettlewiseController::refreshed);
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return spy.size() > 0; }));
    }

    // Builds one workstation's answer: a map from an entry number to a backup. The entry has no
    // host name, because the answer is registered per workstation.
    static QVariantMap backupList(const QString &name, const QString &path)
    {
        return {{QStringLiteral("1"), QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("path"), path},
                                                  {QStringLiteral("type"), 1}}}};
    }

    // Declared before the controller, which is constructed from it. Members are destroyed in
    // reverse order, so the controller goes first and its services outlive it.
    FakePanelServices services;
    SettlewiseController controller{services};
};

TEST_F(SettlewiseCalls, KeyActionsSendTheCheckedKeysToEverySelectedWorkstation)
{
    // A partly checked application adds the keys of its checked groups (fcpPrefs, fcpBoris), a
    // fully checked one only its own key (stp).
    const QString initial = QStringLiteral("fcpPrefs,fcpBoris,fcePrefs,fceBoris,stp,motion,color,dvdsp,livetype,compressorPrefs,batchmon,ct");
    controller.lock();
    controller.unlock();
    controller.trash();
    controller.quickTrash();
    const struct { QByteArray selector; AgentCall::Form form; } expected[] = {
        {AgentSelector::settlewiseLockSelected, AgentCall::Form::Execute},
        {AgentSelector::settlewiseUnlockSelected, AgentCall::Form::Execute},
        {AgentSelector::settlewiseTrashSelected, AgentCall::Form::Execute},
    };
    // Exactly one call per selector also shows that quickTrash, already run by now, did not go out
    // under the trash selector.
    for (const auto &e : expected) {
        const auto calls = startedWith(e.selector);
        ASSERT_EQ(calls.size(), 1) << e.selector.constData();
        EXPECT_EQ(calls.first().call.form, e.form);
        EXPECT_EQ(calls.first().call.obj1, initial);
        EXPECT_EQ(FakePanelServices::hostsOf(calls.first()), (QStringList{"a.local.", "b.local.", "c.local."}));
    }
    // Index 3 is the fourth action, quickTrash, and holds only if the three before it started one
    // call each. It is looked up by position because it goes out as a task, identified by bundle
    // and task ID.
    const Started quick = services.calls.started().at(3);
    EXPECT_EQ(quick.call.form, AgentCall::Form::Task);
    EXPECT_EQ(quick.call.taskID, QStringLiteral("0"));
    EXPECT_EQ(quick.call.bundleID, QStringLiteral("com.vellastone.settlewise"));

    // Nothing checked: the empty list still goes.
    for (int i = 0; i < controller.prefModel()->rowCount(); ++i)
        controller.prefModel()->setData(controller.prefModel()->index(i, 0), Qt::Unchecked, Qt::CheckStateRole);
    // Narrowing the selection after the controller was built shows that the targets are read when
    // the action runs.
    services.selected = {services.rows.at(1)};
    controller.lock();
    const auto locks = startedWith(AgentSelector::settlewiseLockSelected);
    // Two, because the lock at the start of the test is still in the record; last() is the one
    // sent with nothing checked.
    ASSERT_EQ(locks.size(), 2);
    EXPECT_EQ(locks.last().call.obj1, QString());
    EXPECT_EQ(FakePanelServices::hostsOf(locks.last()), QStringList{"b.local."});
}

TEST_F(SettlewiseCalls, ABackupGoesOutWithItsNameTypeAndKeysThenTheListIsFetched)
{
    // A refused name sends nothing.
    const auto refusal = controller.backup(QStringLiteral("../Monday"), 0, false);
    // ASSERT rather than EXPECT, because the next line reads through the optional.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->first, QStringLiteral("You must enter a backup name"));
    EXPECT_TRUE(services.calls.started().isEmpty());

    // An empty return means the name was accepted and the backup started, not that it has ended.
    // The wait below covers the rest.
    EXPECT_FALSE(controller.backup(QStringLiteral("Monday"), 2, false).has_value());
    // The list fetch follows the backup, so once it is in the record the first recorded call must
    // be the backup itself.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return startedWith(AgentSelector::settlewiseBackups).size() == 1; }));
    const Started backup = services.calls.started().first();
    EXPECT_EQ(backup.call.selector, AgentSelector::settlewiseBackupSelected);
    // The backup of checked groups packs name, type and keys into one map. The quick one further
    // down passes name and type as two separate arguments, without keys.
    const QVariantMap request = backup.call.obj1.toMap();
    EXPECT_EQ(request.value(QStringLiteral("backupName")), QStringLiteral("Monday"));
    EXPECT_EQ(request.value(QStringLiteral("backupType")), 2);
    EXPECT_TRUE(request.value(QStringLiteral("keys")).toString().startsWith(QLatin1String("fcpPrefs,fcpBoris,")));

    EXPECT_FALSE(controller.backup(QStringLiteral("Everything"), 1, true).has_value());
    // Waits for two fetches because the one after "Monday" still counts; waiting for one would
    // pass before this backup had got that far.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return startedWith(AgentSelector::settlewiseBackups).size() == 2; }));
    const auto quick = startedWith(AgentSelector::settlewiseBackupType);
    ASSERT_EQ(quick.size(), 1);
    EXPECT_EQ(quick.first().call.obj1, QStringLiteral("Everything"));
    EXPECT_EQ(quick.first().call.obj2, 1);
}

TEST(SettlewiseSheet, TheSheetOpensWithItsLogLineAndNotForNothingChecked)
{
    // Stands first so that it is destroyed last, after the controller and services that use the
    // log.
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("SettlewiseSheetTest"));
    FakePanelServices services;
    SettlewiseController controller{services};
    controller.populatePrefs(QStringLiteral("/p"));
    // Finishes pending writes before reading, so that a line just logged is in the text. It reads
    // the whole log each time, which makes the counts below cumulative.
    const auto logged = [] {
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    };

    EXPECT_FALSE(controller.openingBackupSheet(false).has_value());
    EXPECT_EQ(logged().count(QStringLiteral("Showing backup dialog for selected preference backup...")), 1);
    EXPECT_FALSE(controller.openingBackupSheet(true).has_value());
    EXPECT_EQ(logged().count(QStringLiteral("Showing Settlewise quick backup dialog...")), 1);

    // Nothing checked: the backup of the checked groups is refused, the quick one opens.
    for (int i = 0; i < controller.prefModel()->rowCount(); ++i)
        controller.prefModel()->setData(controller.prefModel()->index(i, 0), Qt::Unchecked, Qt::CheckStateRole);
    const auto refusal = controller.openingBackupSheet(false);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, (std::pair{QStringLiteral("No items selected"), QStringLiteral("You must select at least one item to backup.")}));
    // Still 1 from the first opening: a refused opening writes no log line.
    EXPECT_EQ(logged().count(QStringLiteral("Showing backup dialog for selected preference backup...")), 1);
    EXPECT_FALSE(controller.openingBackupSheet(true).has_value());
    // One from the earlier quick opening and one from this, which goes ahead with nothing checked.
    EXPECT_EQ(logged().count(QStringLiteral("Showing Settlewise quick backup dialog...")), 2);
    EXPECT_TRUE(services.calls.started().isEmpty());
}

TEST_F(SettlewiseCalls, TheListHoldsEveryWorkstationsBackupsAndStaysWithoutWorkstations)
{
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::settlewiseBackups, backupList("Monday", "/a/Monday.swb2"));
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::settlewiseBackups, backupList("Monday", "/b/Monday.swb2"));
    // The third workstation never answers. The refresh must still end, and the other two lists
    // must still show: two rows from three workstations.
    services.calls.timeOut(QStringLiteral("c.local."), AgentSelector::settlewiseBackups);
    QSignalSpy spinner(&controller, &SettlewiseController::spinnerChanged);
    refreshed();
    EXPECT_EQ(spinner.size(), 2);   // on and off around the first list
    ASSERT_EQ(controller.model()->rows().size(), 2);
    // With nobody selected, refreshed is still emitted, but the two rows already shown are kept
    // rather than emptied.
    services.selected.clear();
    refreshed();
    EXPECT_EQ(controller.model()->rows().size(), 2);
    services.selected = services.rows;
    refreshed();
    EXPECT_EQ(spinner.size(), 2);   // a list on screen is refreshed without the spinner
}

TEST_F(SettlewiseCalls, ARestoreFetchesTheArchiveOnceAndSendsThePathHome)
{
    // The length counts the bytes: P, K, two escapes, z, i, p make 7. The second escape ends at z
    // because z is no hex digit; a letter from a to f there would be read into it.
    const QByteArray archive("PK\x03\x04zip", 7);
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::settlewiseBackupData, archive);
    const QVariantMap entry{{QStringLiteral("hostname"), QStringLiteral("b.local.")}, {QStringLiteral("path"), QStringLiteral("/b/Monday.swb2")}};
    QSignalSpy ended(&controller, &SettlewiseController::restoreEnded);
    QSignalSpy stepped(&controller, &SettlewiseController::restoreStepped);
    controller.restore(entry);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.size() == 1; }));
    // One step per workstation restored; fetching the archive is not counted, so there are 3 steps
    // against 4 calls.
    EXPECT_EQ(stepped.size(), 3);
    const QList<Started> all = services.calls.started();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.at(0).call.selector, AgentSelector::settlewiseBackupData);
    EXPECT_EQ(all.at(0).call.obj1, QStringLiteral("/b/Monday.swb2"));
    EXPECT_EQ(FakePanelServices::hostsOf(all.at(0)), QStringList{"b.local."});
    const struct { const char *host; QByteArray selector; QVariant argument; } expected[] = {
        {"a.local.", AgentSelector::settlewiseRestoreRemoteBackup, archive},
        {"b.local.", AgentSelector::settlewiseRestoreLocalBackup, QStringLiteral("/b/Monday.swb2")},
        {"c.local.", AgentSelector::settlewiseRestoreRemoteBackup, archive},
    };
    // The fetch takes index 0, so expected[i] belongs to call i + 1: a.local. is checked at 1 and
    // c.local. at 3.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FakePanelServices::hostsOf(all.at(i + 1)), QStringList{QLatin1String(expected[i].host)});
        EXPECT_EQ(all.at(i + 1).call.selector, expected[i].selector);
        EXPECT_EQ(all.at(i + 1).call.obj1, expected[i].argument);
    }
}

TEST_F(SettlewiseCalls, ARestoreWithoutItsWorkstationOrArchiveRestoresNothing)
{
    // The workstation holding the backup is not among the listed ones, so there is nowhere to
    // fetch from and not even the fetch is sent.
    controller.restore({{QStringLiteral("hostname"), QStringLiteral("gone.local.")}, {QStringLiteral("path"), QStringLiteral("/x")}});
    EXPECT_TRUE(services.calls.started().isEmpty());

    services.calls.reply(QStringLiteral("a.local."), AgentSelector::settlewiseBackupData, QVariant());   // no archive
    QSignalSpy ended(&controller, &SettlewiseController::restoreEnded);
    controller.restore({{QStringLiteral("hostname"), QStringLiteral("a.local.")}, {QStringLiteral("path"), QStringLiteral("/a/M.swb2")}});
    // restoreEnded comes on failure too, so whoever waits for it is released. The single recorded
    // call is the fetch, with no restore after it.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.size() == 1; }));
    ASSERT_EQ(services.calls.started().size(), 1);
    EXPECT_EQ(services.calls.started().first().call.selector, AgentSelector::settlewiseBackupData);
}

} // namespace
