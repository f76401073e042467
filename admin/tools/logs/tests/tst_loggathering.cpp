// Gathering logs into the archive: real files in a scratch machine, the archive unpacked again.
#include "loggathering.h"
#include "temproot.h"
#include "vslocalpaths.h"
#include "agentselector.h"
#include "ziparchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace LogGathering;

/// Every file below `folder` (relative path -> contents).
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    // Hidden and System are included so that nothing unexpected goes uncounted: System also lists
    // links that lead nowhere. Linked folders are not entered, as the iterator is not told to
    // follow them.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TempRoot::readFile(path));
    }
    return files;
}

// Checks the two functions that turn names sent by a workstation into names on the console's disk.
// Both work on strings alone, so no files are needed here.
TEST(LogGathering, WorkstationNamesBecomeSafeNamesOfTheConsolesOwn)
{
    const struct
    {
        const char *remote;
        std::optional<QString> relative;
    } paths[] = {
        {"/Users/edit/Library/Logs/Vellastone/MDWKNetClient.1.log", "Users/edit/Library/Logs/Vellastone/MDWKNetClient.1.log"},
        {"/../../../etc/cron.d/evil", "_/_/_/etc/cron.d/evil"},
        {"relative/./x.log", "relative/x.log"},
        {"//double//slash.log", "double/slash.log"},
        {"/a/b\nc.log", "a/b_c.log"},
        {"/", std::nullopt},
        {"/./..", "_"},
        {"", std::nullopt},
    };
    // The cases show the difference between dropping and replacing: "/./.." loses its "." but
    // keeps "_" for "..", so a path remains, while "/" has no component at all and gives nothing.
    for (const auto &c : paths) {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(relativePathFor(QString::fromUtf8(c.remote)), c.relative);
    }

    // The list is shared by all the calls below, so their order matters: "edit-1" is taken by the
    // first, which is why the second gets "edit-1 2".
    QStringList taken;
    EXPECT_EQ(hostFolderName(QStringLiteral("edit-1.local."), taken), QStringLiteral("edit-1"));
    EXPECT_EQ(hostFolderName(QStringLiteral("edit-1.virtual."), taken), QStringLiteral("edit-1 2"));   // same display name
    // Each "/" becomes "_", giving ".._.._up", and then the leading dot is replaced too, giving
    // "_._.._up". The dots further in are harmless within a single name and stay.
    EXPECT_EQ(hostFolderName(QStringLiteral("../../up"), taken), QStringLiteral("_._.._up"));
    EXPECT_EQ(hostFolderName(QStringLiteral(".."), taken), QStringLiteral("_."));
    // An empty name still needs a folder, so a fixed word takes its place.
    EXPECT_EQ(hostFolderName(QString(), taken), QStringLiteral("Workstation"));
}

// Writes the same name twice, then tries names that are occupied by links or that lead upwards,
// checking each time both the result and what is on the disk.
TEST(LogGathering, ANewFileNeverReplacesOneAndNeverFollowsALink)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/gathering");
    QDir().mkpath(folder);
    const Result<QString> first = writeNewFile(folder, QStringLiteral("host/Logs/a.log"), "one");
    const Result<QString> second = writeNewFile(folder, QStringLiteral("host/Logs/a.log"), "two");
    ASSERT_TRUE(first.ok()) << first.errorText().toStdString();
    ASSERT_TRUE(second.ok()) << second.errorText().toStdString();
    // The number goes before the extension, so the second file is still a .log.
    EXPECT_EQ(*second, folder + QStringLiteral("/host/Logs/a 2.log"));
    EXPECT_EQ(TempRoot::readFile(*first), QByteArray("one"));
    EXPECT_EQ(TempRoot::readFile(*second), QByteArray("two"));

    // A link inside the folder (not one the console makes) is never followed, as folder or file.
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/host/link")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target.log"), folder + QStringLiteral("/host/file.log")));
    // A link in the place of a folder makes the write fail, since no other name for the file would
    // avoid it. A link in the place of the file itself only counts as a taken name, and the file
    // is written beside it.
    EXPECT_FALSE(writeNewFile(folder, QStringLiteral("host/link/x.log"), "x").ok());
    // The target of this link does not exist, so a check that follows links would find the name
    // free and the write would create the file outside.
    const Result<QString> beside = writeNewFile(folder, QStringLiteral("host/file.log"), "y");
    ASSERT_TRUE(beside.ok());
    EXPECT_EQ(*beside, folder + QStringLiteral("/host/file 2.log"));
    EXPECT_TRUE(QDir(outside).isEmpty());
    // The write refuses ".." by itself and does not count on relativePathFor() having cleaned the
    // path before.
    EXPECT_FALSE(writeNewFile(folder, QStringLiteral("host/../escape.log"), "z").ok());
}

// Gives each test a fresh root with the folders a gathering reads and writes. The tests fill
// `logs` and `crashes`, run gather() with `work` and `archive`, and look at the result through
// unpacked().
class Gathering : public ::testing::Test
{
protected:
    // The console's log folders are created but left empty, so a test that writes no log gets the
    // "No logs found" outcome.
    void SetUp() override
    {
        work = root.path() + QStringLiteral("/work");
        archive = VSLocalPaths::desktopDirectory() + QStringLiteral("/VS_Log_Dump.zip");
        QDir().mkpath(work);
        QDir().mkpath(VSLocalPaths::desktopDirectory());
        logs = VSLocalPaths::logDirectory(true) + QStringLiteral("/Vellastone");
        crashes = VSLocalPaths::logDirectory(true) + QStringLiteral("/CrashReporter");
        QDir().mkpath(logs);
        QDir().mkpath(crashes);
    }

    // Replaces a file that is already there and needs its folder to exist. A failed ASSERT leaves
    // only this function, not the test that called it. The contents are complete on disk on
    // return, as the file closes at the end of the scope.
    void write(const QString &path, const QByteArray &contents) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // Unpacks into an emptied folder, so files of an earlier call cannot be mistaken for the
    // archive's. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QMap<QString, QByteArray> unpacked() const
    {
        const QString into = root.path() + QStringLiteral("/unpacked");
        QDir(into).removeRecursively();
        const Result<void> done = ZipArchive::extract(archive, into);
        EXPECT_TRUE(done.ok()) << done.errorText().toStdString();
        return filesBelow(into);
    }

    TempRoot root;
    QString work, archive, logs, crashes;
};

// One full run with well-behaved and hostile names together, checked by unpacking the archive. The
// expected places follow from relativePathFor() and hostFolderName(): the folder of the host, then
// the cleaned path.
TEST_F(Gathering, ConsoleAndWorkstationLogsLandInTheirPlacesAndNothingLeavesTheFolder)
{
    for (int n = 1; n <= 5; ++n)
        write(logs + QStringLiteral("/Mendwick Network Admin.%1.log").arg(n), QByteArray("generation ") + QByteArray::number(n));
    // Lies in the folder that is read but does not begin with the console's prefix, so it must
    // stay out; the same goes for the other program's crash report below.
    write(logs + QStringLiteral("/MDWKNetClient.1.log"), "not the console's");
    write(crashes + QStringLiteral("/Mendwick Network Admin_2026-12-16.crash"), "crash");
    write(crashes + QStringLiteral("/Other_2026.crash"), "not the console's");
    write(root.path() + QStringLiteral("/kept.txt"), "through the link");
    // Two links among the logs: the first leads to a file outside the log folder and must arrive
    // as that file's contents, the second leads nowhere and must be passed over without stopping
    // the run.
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/kept.txt"), logs + QStringLiteral("/Mendwick Network Admin.task.1.log")));
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/gone"), logs + QStringLiteral("/Mendwick Network Admin.old.log")));

    const QString clientLog = QStringLiteral("/home/edit/Library/Logs/Vellastone/MDWKNetClient.1.log");
    // The same path from two workstations must not collide, as each has its own folder. The last
    // entry of edit-2 holds a text instead of bytes and the silent workstation holds no map;
    // neither may add a file or stop the run.
    const QVariantMap answers{
        {QStringLiteral("edit-1.local."), QVariantMap{{clientLog, QByteArray("first")}}},
        {QStringLiteral("edit-2.local."), QVariantMap{{clientLog, QByteArray("second")},
                                                      {QStringLiteral("/../../../../escape.log"), QByteArray("up")},
                                                      {QStringLiteral("/x/../y.log"), QByteArray("y1")},
                                                      {QStringLiteral("/x/_/y.log"), QByteArray("y2")},
                                                      {QStringLiteral("/not-data.log"), QStringLiteral("text")}}},
        {QStringLiteral("../../evil"), QVariantMap{{QStringLiteral("/a.log"), QByteArray("evil")}}},
        {QStringLiteral("silent.local."), QVariant()},
    };
    const Outcome outcome = gather(work, consoleSourceFolders(), answers, archive, [] { return false; });
    ASSERT_EQ(outcome.kind, Outcome::Kind::Archived) << outcome.stop.informativeText.toStdString();

    const QMap<QString, QByteArray> files = unpacked();
    // The cleaned path begins with "/", so it is appended to the top folder without a separator.
    const QString consoleFolder = QStringLiteral("VS_Log_Dump") + QDir::cleanPath(logs);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(files.value(consoleFolder + QStringLiteral("/Mendwick Network Admin.%1.log").arg(n)),
                  QByteArray("generation ") + QByteArray::number(n));
    EXPECT_EQ(files.value(consoleFolder + QStringLiteral("/Mendwick Network Admin.task.1.log")), QByteArray("through the link"));
    EXPECT_EQ(files.value(QStringLiteral("VS_Log_Dump") + QDir::cleanPath(crashes) + QStringLiteral("/Mendwick Network Admin_2026-12-16.crash")),
              QByteArray("crash"));
    const QString clientRelative = QStringLiteral("/home/edit/Library/Logs/Vellastone/MDWKNetClient.1.log");
    EXPECT_EQ(files.value(QStringLiteral("VS_Log_Dump/edit-1") + clientRelative), QByteArray("first"));
    EXPECT_EQ(files.value(QStringLiteral("VS_Log_Dump/edit-2") + clientRelative), QByteArray("second"));
    // Four ".." become four "_" folders, so the file keeps its depth below the workstation's
    // folder instead of climbing out of it.
    EXPECT_EQ(files.value(QStringLiteral("VS_Log_Dump/edit-2/_/_/_/_/escape.log")), QByteArray("up"));
    // "/x/../y.log" and "/x/_/y.log" meet at one name: both are kept.
    QList<QByteArray> ys{files.value(QStringLiteral("VS_Log_Dump/edit-2/x/_/y.log")),
                         files.value(QStringLiteral("VS_Log_Dump/edit-2/x/_/y 2.log"))};
    // Sorted because it does not matter which of the two got the plain name, only that both
    // contents survived.
    std::sort(ys.begin(), ys.end());
    EXPECT_EQ(ys, (QList<QByteArray>{"y1", "y2"}));
    EXPECT_EQ(files.value(QStringLiteral("VS_Log_Dump/_._.._evil/a.log")), QByteArray("evil"));
    // From the console come five generations, the linked task log and one crash report. From the
    // workstations come one file of edit-1, four of edit-2 and one of the last host.
    EXPECT_EQ(files.size(), 13);   // 7 of the console (the dangling link and others' files left out), 6 sent
    for (const QString &name : files.keys())
        EXPECT_TRUE(name.startsWith(QLatin1String("VS_Log_Dump/"))) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/escape.log")));
    // Nothing is left of the run but the archive.
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Hidden files are listed too, because the archive is first written beside its final name and
    // that file must be gone.
    EXPECT_EQ(QDir(VSLocalPaths::desktopDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList{"VS_Log_Dump.zip"});
}

// Three runs on the same folders: one that replaces an archive, one that is cancelled and one that
// finds no console log. Each starts from what the one before left behind.
TEST_F(Gathering, AnEarlierArchiveGoesToTheTrashAndAStoppedRunMakesNone)
{
    write(logs + QStringLiteral("/Mendwick Network Admin.1.log"), "log");
    write(archive, "the earlier archive");
    ASSERT_EQ(gather(work, consoleSourceFolders(), {}, archive, [] { return false; }).kind, Outcome::Kind::Archived);
    EXPECT_NE(TempRoot::readFile(archive), QByteArray("the earlier archive"));
    const QStringList trashed = QDir(VSLocalPaths::trashDirectory()).entryList(QDir::Files);
    // Must hold before first() is used below, as that needs a list with an entry.
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(TempRoot::readFile(VSLocalPaths::trashDirectory() + u'/' + trashed.first()), QByteArray("the earlier archive"));

    // Cancelled between the workstations: no archive, the one there stays.
    const QByteArray before = TempRoot::readFile(archive);
    const Outcome cancelled = gather(work, consoleSourceFolders(), {{QStringLiteral("a.local."), QVariantMap{{"/a.log", QByteArray("a")}}}},
                                     archive, [] { return true; });
    EXPECT_EQ(cancelled.kind, Outcome::Kind::Cancelled);
    EXPECT_EQ(TempRoot::readFile(archive), before);

    // No console log at all: "No logs found", and no archive for the workstations' logs either.
    QFile::remove(logs + QStringLiteral("/Mendwick Network Admin.1.log"));
    // Removed so that an archive found after the next run could only have been made by it.
    QFile::remove(archive);
    const Outcome none = gather(work, consoleSourceFolders(), {{QStringLiteral("a.local."), QVariantMap{{"/a.log", QByteArray("a")}}}},
                                archive, [] { return false; });
    EXPECT_EQ(none.kind, Outcome::Kind::Stopped);
    EXPECT_EQ(none.stop.message, QStringLiteral("No logs found"));
    EXPECT_EQ(none.stop.informativeText, QStringLiteral("There were no logs available to gather."));
    EXPECT_FALSE(QFileInfo::exists(archive));
    // Holds for all three runs, so the gathering folder is removed after a cancel and a stop as
    // well as after a success.
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The map is sorted by key, so "/x" is written first as a file, and "/x/y.log" then cannot have
// its folder. Unlike a name already taken, this cannot be solved with a number, so the whole run
// stops.
TEST_F(Gathering, AFileThatCannotBeWrittenStopsTheRunWithItsName)
{
    write(logs + QStringLiteral("/Mendwick Network Admin.1.log"), "log");
    // A file where the next one needs a folder.
    const QVariantMap answers{{QStringLiteral("a.local."), QVariantMap{{QStringLiteral("/x"), QByteArray("file")},
                                                                       {QStringLiteral("/x/y.log"), QByteArray("below")}}}};
    const Outcome outcome = gather(work, consoleSourceFolders(), answers, archive, [] { return false; });
    ASSERT_EQ(outcome.kind, Outcome::Kind::Stopped);
    EXPECT_EQ(outcome.stop.message, QStringLiteral("Error creating file"));
    // Only the end is compared, as the path before it contains the gathering folder made for this
    // run.
    EXPECT_TRUE(outcome.stop.informativeText.endsWith(QLatin1String("/VS_Log_Dump/a/x/y.log could not be created.")))
        << outcome.stop.informativeText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(archive));
}

} // namespace

#include "fakepanelservices.h"
#include "loggatheringcontroller.h"
#include "recordingalerts.h"

namespace {

// Adds what the controller needs around the files: faked workstation calls, recorded alerts and a
// progress display that only counts. `started` and `ended` must agree after each run, or a display
// would be left open.
class GatheringCalls : public Gathering
{
protected:
    // The controller may ask `cancelled` from its worker, so tests change the flag only between
    // runs, when no gathering is under way.
    LogGatheringController::Progress progress()
    {
        return {[this](const QString &) { ++started; }, [this] { ++ended; }, [this] { return cancelled; }};
    }
    // Connects before starting, so an end that comes at once is not missed. Disconnects before
    // returning, because the slot writes to a local variable. The alert is asked for before
    // gathered() is emitted, so callers can look at it straight afterwards.
    std::optional<LogGathering::Outcome> run(LogGatheringController &controller, const std::function<void()> &start)
    {
        std::optional<LogGathering::Outcome> outcome;
        const auto connection = QObject::connect(&controller, &LogGatheringController::gathered,
                                                 [&](const LogGathering::Outcome &o) { outcome = o; });
        start();
        EXPECT_TRUE(TempRoot::waitUntil([&] { return outcome.has_value(); }));
        QObject::disconnect(connection);
        return outcome;
    }

    FakePanelServices services{2};
    RecordingAlerts alerts;
    int started = 0, ended = 0;
    bool cancelled = false;
};

// Four runs on one controller: stopped, archived, cancelled and local. The counters and the
// recorded alerts add up from run to run, so the numbers expected below depend on this order.
TEST_F(GatheringCalls, TheConsolesActionsAskTheSelectedWorkstationsAndTellTheOutcome)
{
    LogGatheringController controller(services, alerts, progress(),
                                      {work, archive, consoleSourceFolders(), VSLocalPaths::libraryDirectory(true)});
    // The replies are set once and serve each network run below.
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::gatherLogs, QVariantMap{{"/l/a.log", QByteArray("a")}});
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::gatherLogs, QVariant());   // no logs there

    // No console log: the workstations' logs make no archive either.
    auto outcome = run(controller, [&] { controller.gatherNetworkLogs(); });
    EXPECT_EQ(outcome->kind, Outcome::Kind::Stopped);
    EXPECT_EQ(alerts.shown().last().message, QStringLiteral("No logs found"));
    // A stopped run closes the progress display just as a successful one does.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);
    const auto sent = services.calls.started().last();
    EXPECT_EQ(sent.call.selector, AgentSelector::gatherLogs);
    EXPECT_EQ(FakePanelServices::hostsOf(sent), (QStringList{"a.local.", "b.local."}));

    write(logs + QStringLiteral("/Mendwick Network Admin.1.log"), "log");
    outcome = run(controller, [&] { controller.gatherNetworkLogs(); });
    EXPECT_EQ(outcome->kind, Outcome::Kind::Archived);
    // One file from the first workstation; the empty reply of the second adds nothing and is no
    // error. The console's own log is not counted here.
    EXPECT_EQ(outcome->workstationFiles, 1);
    EXPECT_EQ(alerts.shown().last().message, QStringLiteral("Logs gathered successfully"));
    EXPECT_EQ(alerts.shown().last().informativeText, QStringLiteral("The gathered logs were placed on your desktop."));

    // Cancelled from the progress display: no alert, no new archive, the display ended.
    QFile::remove(archive);
    // Set before the start, so the controller sees it when the replies are in and ends the run
    // without going to the worker.
    cancelled = true;
    const qsizetype alertsBefore = alerts.shown().size();
    outcome = run(controller, [&] { controller.gatherNetworkLogs(); });
    EXPECT_EQ(outcome->kind, Outcome::Kind::Cancelled);
    EXPECT_EQ(alerts.shown().size(), alertsBefore);
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(started, ended);

    // The console's own logs: no workstation is asked, no progress display.
    const qsizetype calls = services.calls.started().size();
    // `cancelled` is still true here. The run is archived all the same, because a local gathering
    // does not ask the progress display.
    outcome = run(controller, [&] { controller.gatherLogs(); });
    EXPECT_EQ(outcome->kind, Outcome::Kind::Archived);
    EXPECT_EQ(services.calls.started().size(), calls);
    // The three network runs; the local one adds none.
    EXPECT_EQ(started, 3);
}

// Takes viewLog() through its outcomes: no file, opened, refused by the opener, and present but
// not a file. The opener given here records its calls, which shows whether it was reached at all.
TEST_F(GatheringCalls, OpeningAMissingConsoleLogSaysSoAndOneThatCannotBeOpenedSaysWhy)
{
    LogGatheringController controller(services, alerts, progress(),
                                      {work, archive, consoleSourceFolders(), VSLocalPaths::libraryDirectory(true)});
    QStringList opened;
    const auto open = [&opened](const QString &path) -> Result<void> {
        opened << path;
        return {};
    };
    controller.viewLog(false, open);
    controller.viewLog(true, open);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return alerts.shown().size() == 2; }));
    EXPECT_EQ(alerts.shown().at(0).message, QStringLiteral("No log found"));
    EXPECT_EQ(alerts.shown().at(0).informativeText, QStringLiteral("Please start a task to generate a log."));
    EXPECT_EQ(alerts.shown().at(1).informativeText, QStringLiteral("The background helper task hasn't been triggered yet."));
    EXPECT_TRUE(opened.isEmpty());

    write(logs + QStringLiteral("/Mendwick Network Admin.1.log"), "log");
    controller.viewLog(false, open);
    EXPECT_EQ(opened, QStringList{logs + QStringLiteral("/Mendwick Network Admin.1.log")});
    // Still the two alerts from before: a log that opens is not announced.
    EXPECT_EQ(alerts.shown().size(), 2);

    // There but not to be opened: the opener's reason, not "No log found".
    controller.viewLog(false, [](const QString &) -> Result<void> {
        return Failure{QStringLiteral("No program to open the log is installed (xdg-open)."), 2};
    });
    // The task log's place taken by a folder: nothing a viewer could read.
    ASSERT_TRUE(QDir().mkpath(logs + QStringLiteral("/Mendwick Network Admin.task.1.log")));
    // The folder exists, so this is not "No log found", but it is not a file, so the reason is
    // made by viewLog() itself and the opener is not called.
    controller.viewLog(true, open);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return alerts.shown().size() == 4; }));
    EXPECT_EQ(alerts.shown().at(2).message, QStringLiteral("Unable to open log"));
    EXPECT_EQ(alerts.shown().at(2).informativeText, QStringLiteral("No program to open the log is installed (xdg-open)."));
    EXPECT_EQ(alerts.shown().at(3).message, QStringLiteral("Unable to open log"));
    EXPECT_EQ(alerts.shown().at(3).informativeText,
              logs + QStringLiteral("/Mendwick Network Admin.task.1.log cannot be read."));
    // Only the one log that could be read reached this opener; the refused attempt had an opener
    // of its own.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(GatheringCalls, OnAFreshAccountTheDesktopTheUsersSettingsNameIsMade)
{
    // The user's folder settings name a desktop that does not exist yet.
    ASSERT_TRUE(QDir().mkpath(root.home() + QStringLiteral("/.config")));
    // Written before consolePlaces() is called below, as the archive's path is fixed at that
    // moment and the controller keeps it.
    write(root.home() + QStringLiteral("/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    const QString desktop = root.home() + QStringLiteral("/Schreibtisch");
    ASSERT_FALSE(QFileInfo::exists(desktop));
    // Without a console log the run would stop before it made an archive, and the desktop folder
    // would not be put to the test.
    write(logs + QStringLiteral("/Mendwick Network Admin.1.log"), "log");

    LogGatheringController controller(services, alerts, progress(), LogGatheringController::consolePlaces());
    const auto outcome = run(controller, [&] { controller.gatherLogs(); });
    EXPECT_EQ(outcome->kind, Outcome::Kind::Archived);
    EXPECT_EQ(alerts.shown().last().message, QStringLiteral("Logs gathered successfully"));
    EXPECT_TRUE(QFileInfo(desktop + QStringLiteral("/VS_Log_Dump.zip")).isFile());
}

} // namespace
