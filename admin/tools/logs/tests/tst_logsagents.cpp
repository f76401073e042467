// The log gathering and the log viewer against the agent program itself: each workstation's
// real logs, and a hostile agent whose log names try to leave the gathering folder.
#include "loggatheringcontroller.h"
#include "logviewer.h"
#include "logviewercontroller.h"
#include "panelagentsfixture.h"
#include "recordingalerts.h"
#include "testagentprocess.h"
#include "vslocalpaths.h"
#include "ziparchive.h"

#include <QDir>
#include <QDirIterator>

using namespace std::chrono_literals;

namespace {

// QFile::open creates a missing file but not missing folders, so the parent path is made first. A
// failed ASSERT_TRUE returns from this helper alone: the test that called it is marked failed but
// keeps running.
void write(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// start() fills the home folder of each station through the base fixture's callback, so the tests
// below know which file names and contents to expect from which host.
class LogsAgents : public PanelAgentsFixture
{
protected:
    /// Workstations "edit-1", ... whose user has a log of the maker's tools and a crash report
    /// of the agent (plus what `more` adds).
    void start(int count, const std::function<void(const QString &logs, int index)> &more = {})
    {
        // The callback's index counts from 0 while the hosts count from 1: index 0 is "edit-1".
        // The host number goes into the log's text because the file name is the same on each
        // station, so the contents are what prove a log landed under the right one.
        PanelAgentsFixture::start(count, [&more](const QString &folder, int i) {
            const QString logs = folder + QStringLiteral("/home/Library/Logs");
            write(logs + QStringLiteral("/Vellastone/Tidyhand.1.log"), "Tidyhand on edit-" + QByteArray::number(i + 1) + '\n');
            write(logs + QStringLiteral("/CrashReporter/MDWKNetClient_2026-12-14-221509_edit.crash"), "Thread 3 Crashed:\n");
            // The default for `more` is an empty std::function, and calling one throws
            // std::bad_function_call.
            if (more)
                more(logs, i);
        });
    }

    const TempRoot &root = f.root;
};

TEST_F(LogsAgents, EveryWorkstationsLogsLandBelowItsOwnFolderAndNothingLeavesTheArchive)
{
    start(2);
    // A hostile agent: its log names climb out of any folder.
    TestAgentProcess hostile({QStringLiteral("--hostname"), QStringLiteral("edit-3.local."), QStringLiteral("--log"),
                              QStringLiteral("/../../../../../escape.log=up"), QStringLiteral("--log"),
                              QStringLiteral("/Users/x/Library/Logs/Vellastone/../../../../.bashrc=rc")});
    ASSERT_TRUE(hostile.ready());
    // The hostile agent is not one of the stations made by start(), so it joins as a manual client
    // and has to be configured before the gathering begins.
    const ServicePtr third = f.manualClient(hostile, QStringLiteral("Station 3"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(third));
    // The console's own log, which has to end up in the same archive as the workstations' logs.
    write(VSLocalPaths::logDirectory(true) + QStringLiteral("/Vellastone/Mendwick Network Admin.1.log"), "the console\n");

    const QString work = root.path() + QStringLiteral("/work");
    const QString archive = root.path() + QStringLiteral("/Desktop/VS_Log_Dump.zip");
    QDir().mkpath(work);
    QDir().mkpath(QFileInfo(archive).path());
    int started = 0, ended = 0;
    // The counters sit outside the callbacks so that the test can check for exactly one start and
    // one end. The last callback answers false throughout the run.
    LogGatheringController::Progress progress{[&](const QString &status) {
                                                  EXPECT_EQ(status, QStringLiteral("Gathering logs..."));
                                                  ++started;
                                              },
                                              [&] { ++ended; }, [] { return false; }};
    RecordingAlerts alerts;
    LogGatheringController gathering(services, alerts, progress,
                                     {work, archive, LogGathering::consoleSourceFolders(), VSLocalPaths::libraryDirectory(true)});
    std::optional<LogGathering::Outcome> outcome;
    // Connected before the gathering starts, so the signal cannot be missed. The optional stays
    // empty until then, which is what the wait below tests.
    QObject::connect(&gathering, &LogGatheringController::gathered, [&](const LogGathering::Outcome &o) { outcome = o; });
    gathering.gatherNetworkLogs();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return outcome.has_value(); }));
    // The checks that follow read the archive, so any other outcome ends the test here and prints
    // the reason for the stop.
    ASSERT_EQ(outcome->kind, LogGathering::Outcome::Kind::Archived) << outcome->stop.informativeText.toStdString();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().first().message, QStringLiteral("Logs gathered successfully"));

    // Unpacked beside the work folder, not in it, because the work folder has to be found empty at
    // the end.
    const QString unpacked = root.path() + QStringLiteral("/unpacked");
    ASSERT_TRUE(ZipArchive::extract(archive, unpacked).ok());
    QMap<QString, QByteArray> files;
    // Without QDir::Hidden the iterator would skip ".bashrc", and the check on that name would
    // fail.
    QDirIterator it(unpacked, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(unpacked).relativeFilePath(path), TempRoot::readFile(path));
    }
    // Matches both ends of a name, leaving open the folders between host and log. It returns all
    // matches, so a caller that expects a size of 1 catches a missing file and a duplicate alike.
    const auto findOne = [&files](const QString &prefix, const QString &suffix) {
        QStringList found;
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            if (file.key().startsWith(prefix) && file.key().endsWith(suffix))
                found << file.key();
        }
        return found;
    };
    for (int i = 1; i <= 2; ++i) {
        // The closing slash keeps "edit-1" from matching a longer name such as "edit-10".
        const QString host = QStringLiteral("VS_Log_Dump/edit-%1/").arg(i);
        const QStringList tidyhand = findOne(host, QStringLiteral("/home/Library/Logs/Vellastone/Tidyhand.1.log"));
        ASSERT_EQ(tidyhand.size(), 1) << host.toStdString();
        EXPECT_EQ(files.value(tidyhand.first()), "Tidyhand on edit-" + QByteArray::number(i) + '\n');
        // start() does not write this log; it comes from the running agent itself.
        EXPECT_EQ(findOne(host, QStringLiteral("/Library/Logs/Vellastone/MDWKNetClient.1.log")).size(), 1);
        EXPECT_EQ(findOne(host, QStringLiteral("/Library/Logs/CrashReporter/MDWKNetClient_2026-12-14-221509_edit.crash")).size(), 1);
    }
    // Each ".." in a log's name turns into a "_" folder instead of being followed: five of them
    // give "_/_/_/_/_/escape.log". In the second name the folders before the dots stay too;
    // resolved, it would have been "/Users/.bashrc". The leading dot of ".bashrc" is kept, as only
    // a whole ".." part is replaced.
    EXPECT_EQ(files.value(QStringLiteral("VS_Log_Dump/edit-3/_/_/_/_/_/escape.log")), QByteArray("up"));
    EXPECT_EQ(files.value(QStringLiteral("VS_Log_Dump/edit-3/Users/x/Library/Logs/Vellastone/_/_/_/_/.bashrc")), QByteArray("rc"));
    EXPECT_EQ(findOne(QStringLiteral("VS_Log_Dump/"), QStringLiteral("/Vellastone/Mendwick Network Admin.1.log")).size(), 1);
    for (const QString &name : files.keys())
        EXPECT_TRUE(name.startsWith(QLatin1String("VS_Log_Dump/"))) << name.toStdString();
    // Two places a followed climb could reach: the folder above the work folder, and the top of
    // the file system, where further ".." parts stay put.
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/escape.log")));
    EXPECT_FALSE(QFileInfo::exists(QDir::rootPath() + QStringLiteral("escape.log")));
    // The filter names hidden entries because the default of isEmpty() overlooks them, and a
    // leftover dot file would go unnoticed.
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(LogsAgents, TheViewerListsAWorkstationsLogsAndShowsALongOneCut)
{
    // With its line end each line is 100 characters, all ASCII, so bytes and characters count the
    // same. The loop stops at the first size more than 200,000 above the limit, which leaves no
    // doubt that the log must be cut.
    const QByteArray line(99, 'x');
    QByteArray longLog;
    while (longLog.size() <= LogViewer::kShownCharacters + 200'000)
        longLog += line + '\n';
    // Only "edit-1" gets the long log, so its list has four files and that of "edit-2" has three.
    start(2, [&longLog](const QString &logs, int index) {
        if (index == 0)
            write(logs + QStringLiteral("/Vellastone/Big.1.log"), longLog);
    });

    LogViewerController viewer(f.core->agentCalls());
    int listed = 0;
    QObject::connect(&viewer, &LogViewerController::listChanged, [&] { ++listed; });
    viewer.chooseClient(clients.first()->row());
    // Waiting for the list alone would be too early: the viewer stays busy while it reads the
    // first file, and the text is checked below.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return listed == 1 && !viewer.isBusy(); }));
    QStringList names;
    for (const QVariantMap &row : viewer.model()->rows())
        names << QFileInfo(row.value(QStringLiteral("path")).toString()).fileName();
    // The user's logs and crash reports, then the computer's (where the agent, run as root, logs).
    EXPECT_EQ(names, (QStringList{"Big.1.log", "Tidyhand.1.log", "MDWKNetClient_2026-12-14-221509_edit.crash",
                                  "MDWKNetClient.1.log"}));
    // The first file is read at once, cut at the limit with the line that says so.
    EXPECT_TRUE(viewer.chosenPath().endsWith(QLatin1String("/Big.1.log")));
    // The 200 characters above the limit leave room for the added line about the cut.
    EXPECT_LE(viewer.text().size(), LogViewer::kShownCharacters + 200);
    EXPECT_TRUE(viewer.text().startsWith(QString::fromLatin1(line)));
    EXPECT_TRUE(viewer.text().contains(QLatin1String("only the first"))) << viewer.text().right(200).toStdString();

    // Row 1 is "Tidyhand.1.log" in the order checked above. Choosing a row fetches a text and no
    // new list, so the wait looks at isBusy() alone.
    viewer.chooseRow(1);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !viewer.isBusy(); }));
    EXPECT_EQ(viewer.text(), QStringLiteral("Tidyhand on edit-1\n"));

    // The other workstation: its own list, its own first file.
    viewer.chooseClient(clients.at(1)->row());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return listed == 2 && !viewer.isBusy(); }));
    EXPECT_EQ(viewer.model()->rows().size(), 3);
    EXPECT_TRUE(viewer.chosenPath().endsWith(QLatin1String("/Tidyhand.1.log")));
    EXPECT_EQ(viewer.text(), QStringLiteral("Tidyhand on edit-2\n"));

    // A workstation that has gone: an empty list, the text as it was.
    const QString before = viewer.text();
    stations.at(1)->stop();
    // The console has to notice the loss before the reload, or the viewer would still ask a
    // station it takes for connected.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !clients.at(1)->connection().connected; }));
    viewer.reload();
    // The list signal comes for a lost station too, which brings the count to 3.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return listed == 3 && !viewer.isBusy(); }));
    EXPECT_TRUE(viewer.model()->rows().isEmpty());
    EXPECT_EQ(viewer.text(), before);
}

} // namespace
