// Crash logs on the workstation, with a stand-in crash-analysis tool: listing in batches with
// each log's own cause, the operations on one log (confined to the crash-log folder), and the
// consolidation with administrator rights whose new logs reach every console.
#include "agentfixture.h"
#include "confinedpath.h"
#include "distributednotifications.h"
#include "errorobject.h"
#include "standinbundle.h"
#include "testusers.h"
#include "vslocalpaths.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cstdio>
#include <future>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Drives the agent's crash-log operations end to end. A test first fills the crash-log folder and
// sets what the tool prints, then starts the agent, connects consoles and compares what they
// received with the runs the tool recorded. Listings come back as messages to a delegate, so a
// test waits for the message it expects, and drains the console before it claims that nothing
// happened. One fixture holds the folder and the tool for the listing, single-log and
// consolidation tests; the test of escaped names runs without an agent.
const QString kFaultlens = QStringLiteral("com.vellastone.Faultlens");

class CrashLogs : public AgentFixture
{
protected:
    // The folder is asked of CrashLogArea itself, so that tests and agent agree on it. mkpath also
    // succeeds when the folder is already there.
    void SetUp() override
    {
        folder = CrashLogArea::crashLogFolder();
        QDir().mkpath(folder);
        faultlens = std::make_unique<StandInBundle>(root.localRoot() + QStringLiteral("/Applications"), kFaultlens);
    }

    void TearDown() override
    {
        // Runs must be over before the base class tears down what they may still use. EXPECT, not
        // ASSERT, lets that tear-down happen even when the wait fails.
        EXPECT_TRUE(faultlens->waitUntilRunsEnded());
        AgentFixture::TearDown();
    }

    // Returns the full path with the name exactly as given. For a name holding '%' this is not the
    // text the agent lists it by. The file is closed, and so flushed, when the function returns;
    // the check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    QString writeLog(const QString &name, const QByteArray &text = "Process: Final Cut Pro\n")
    {
        const QString path = folder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    /// A console's crash-log delegate (the console's controller, by reference).
    static std::unique_ptr<ConsoleProbe> makeDelegate()
    {
        return std::make_unique<ConsoleProbe>(QList<QByteArray>{"faultlensAddLogs:hostName:"}, QStringLiteral("AppController"));
    }

    QString folder;
    std::unique_ptr<StandInBundle> faultlens;
};

// 23 matching logs must come as batches of 10, 10 and 3, both to the tool and to the console,
// without the old log and the two whose names do not fit.
TEST_F(CrashLogs, NewerLogsOfTheFollowedApplicationsArriveInBatchesEachWithItsOwnCause)
{
    // Arguments count from 1: "-cause" is the first, so 2 makes the tool print one line for each
    // path and none for the option.
    faultlens->answer({QStringLiteral("-cause"), QStringLiteral("**")},
                      StandInBundle::Response().printingForEachArgument(QStringLiteral("%{arg}\tcause of %{arg}\n"), 2));
    writeLog(QStringLiteral("Motion_2009-01-01-100000_old.crash"));
    // The pauses on both sides of `since` keep a coarse file time from putting a log on the wrong
    // side of it; the date check below is strict.
    QThread::msleep(50);
    const QDateTime since = QDateTime::currentDateTime();
    QThread::msleep(50);
    QStringList expected;
    // The day is padded to two digits, from 01 for i = 0 to 23 for i = 22, so the order of writing
    // is also the order of the names. The comparison with `expected` relies on one order.
    for (int i = 0; i < 23; ++i)
        expected << writeLog(QStringLiteral("Final Cut Pro_2009-02-%1-100000_host.crash").arg(i + 1, 2, 10, QLatin1Char('0')));
    // This log and the next are newer than `since`, so only their names can keep them out of the
    // listing.
    writeLog(QStringLiteral("Safari_2009-02-01-100000_host.crash"));
    writeLog(QStringLiteral("Final Cut Server.crash"));
    start();
    Console &console = connectConsole();
    auto delegate = makeDelegate();

    console.agent()->send("crashLogsSinceDate:delegate:", {since, delegate->byReference()});
    // send brings back no result, so the test waits for the third batch before it looks at any of
    // them.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return delegate->count("faultlensAddLogs:hostName:") == 3; }, kPatience));

    QList<int> chunkSizes;
    QStringList delivered;
    for (const ConsoleProbe::Message &message : delegate->messages()) {
        EXPECT_EQ(message.arguments.value(1), QVariant(AgentIdentity::hostName()));
        const QVariantList records = message.arguments.value(0).toList();
        chunkSizes << int(records.size());
        for (const QVariant &item : records) {
            const QVariantMap record = item.toMap();
            const QString path = record.value(QStringLiteral("filename")).toString();
            delivered << path;
            // The tool put the path into the cause, so a cause attached to the wrong log shows up
            // as a wrong path.
            EXPECT_EQ(record.value(QStringLiteral("cause")), QVariant(QStringLiteral("cause of ") + path));
            EXPECT_EQ(record.value(QStringLiteral("app")), QVariant(QStringLiteral("Final Cut Pro")));
            EXPECT_EQ(record.value(QStringLiteral("hostname")), QVariant(AgentIdentity::hostName()));
            EXPECT_TRUE(record.value(QStringLiteral("date")).toDateTime() > since);
        }
    }
    EXPECT_EQ(chunkSizes, (QList<int>{10, 10, 3}));
    // Comparing whole lists also catches a log that is lost, sent twice or out of order between
    // batches.
    EXPECT_EQ(delivered, expected);
    QList<qsizetype> batches;
    // One argument of each run is "-cause": a run with 11 arguments analysed 10 logs.
    for (const StandInBundle::Invocation &run : faultlens->invocations())
        batches << run.arguments.size() - 1;
    EXPECT_EQ(batches, (QList<qsizetype>{10, 10, 3}));
}

TEST_F(CrashLogs, ACauseTheToolLeavesOutOrReordersStaysWithItsOwnLog)
{
    const QString a = writeLog(QStringLiteral("Color_a.crash"));
    const QString b = writeLog(QStringLiteral("Color_b.crash"));
    const QString c = writeLog(QStringLiteral("Color_c.crash"));
    // The tool answers for c before a, says nothing about b and adds a path it was not given.
    // Causes must be matched by the path before the tab: matched by position, a would get "out of
    // memory".
    faultlens->answer({QStringLiteral("-cause"), QStringLiteral("**")},
                      StandInBundle::Response().printing((c + QStringLiteral("\tout of memory\n") + a
                                                          + QStringLiteral("\tbad plug-in\n/elsewhere\tnot asked\n")).toUtf8()));
    start();
    Console &console = connectConsole();
    auto delegate = makeDelegate();

    // A null date sets no lower limit, so all three logs are listed; they fit into one batch, and
    // one message is enough.
    console.agent()->send("crashLogsSinceDate:delegate:", {QVariant(), delegate->byReference()});
    const auto message = waitForMessage(*delegate, "faultlensAddLogs:hostName:");
    QMap<QString, QString> causes;
    for (const QVariant &item : message.arguments.value(0).toList())
        causes.insert(item.toMap().value(QStringLiteral("filename")).toString(), item.toMap().value(QStringLiteral("cause")).toString());
    // Comparing the whole map shows that b falls back to "Unknown" and that the line for
    // /elsewhere adds no record.
    EXPECT_EQ(causes, (QMap<QString, QString>{{a, QStringLiteral("bad plug-in")}, {b, QStringLiteral("Unknown")},
                                              {c, QStringLiteral("out of memory")}}));
}

// The tool reads what it is given: a link or a second hard link in the folder never reaches it.
TEST_F(CrashLogs, OnlyPlainFilesOfTheFolderGoToTheAnalysingTool)
{
    const QString plain = writeLog(QStringLiteral("Color_a.crash"));
    const QString secret = root.writeFile(QStringLiteral("secret.txt"), "secret");
    // The set-up of both links is asserted: if one were missing, the test would pass without
    // having tried it.
    ASSERT_TRUE(QFile::link(secret, folder + QStringLiteral("/Color_link.crash")));
    // A hard link is a regular file with no target to follow; what sets it apart is its link
    // count, 2 here. QFile::link makes symbolic links on Unix, hence the system call.
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(folder + QStringLiteral("/Color_hard.crash")).constData()), 0);
    faultlens->answer({QStringLiteral("-cause"), QStringLiteral("**")}, StandInBundle::Response().printing(""));
    start();
    Console &console = connectConsole();
    auto delegate = makeDelegate();

    console.agent()->send("crashLogsSinceDate:delegate:", {QVariant(), delegate->byReference()});
    waitForMessage(*delegate, "faultlensAddLogs:hostName:");
    ASSERT_EQ(faultlens->invocations().size(), 1);
    // The full argument list is compared, so neither link may appear, under its own name or under
    // that of its target.
    EXPECT_EQ(faultlens->invocations().first().arguments, (QStringList{QStringLiteral("-cause"), plain}));
}

TEST_F(CrashLogs, NothingNewerThanTheDateMeansNoRunAndNoDelivery)
{
    writeLog(QStringLiteral("Compressor_1.crash"));
    start();
    Console &console = connectConsole();
    auto delegate = makeDelegate();
    // The date lies 60 seconds ahead, so the log just written is older than it.
    console.agent()->send("crashLogsSinceDate:delegate:", {QDateTime::currentDateTime().addSecs(60), delegate->byReference()});
    drain(console);   // the listing ran before the marker was served
    EXPECT_EQ(delegate->count("faultlensAddLogs:hostName:"), 0);
    EXPECT_TRUE(faultlens->invocations().isEmpty());
}

// --- one log ---

// The comment of a submission is the user's text and reaches the tool as one argument: one that
// would read as an option of the tool, or that holds a line break, is refused and runs nothing.
TEST_F(CrashLogs, ASubmittedCommentNeverBecomesAnOptionOrAnExtraLine)
{
    const QString path = writeLog(QStringLiteral("Motion_1.crash"));
    start();
    Console &console = connectConsole();
    // The four refusals cover one dash, two dashes, a line feed and a carriage return. In the
    // third, the text before the break is harmless by itself, so checking only the start of a
    // comment would not be enough.
    const QStringList refused{QStringLiteral("-delete"), QStringLiteral("--all"), QStringLiteral("crashed on open\n-delete"),
                              QStringLiteral("crashed\ron open")};
    for (const QString &comment : refused)
        console.agent()->send("faultlensSubmitCrashLog:comment:", {path, comment});
    // Dashes inside the text are allowed; only a leading one could be read as an option. This is
    // the single submission that may run the tool.
    console.agent()->send("faultlensSubmitCrashLog:comment:", {path, QStringLiteral("crashed on open - again")});
    drain(console);
    int refusals = 0;
    for (const ConsoleProbe::Message &message : received(console))
        refusals += message.arguments.value(0).toString().startsWith(QLatin1String("Refused argument: ")) ? 1 : 0;
    EXPECT_EQ(refusals, refused.size());
    ASSERT_EQ(faultlens->invocations().size(), 1);
    EXPECT_EQ(faultlens->invocations().first().arguments,
              (QStringList{QStringLiteral("-submit"), path, QStringLiteral("crashed on open - again")}));
}

// One path and whether the operations may touch it. The title becomes part of the test's name, so
// it may hold only letters, digits and underscores.
struct PathCase
{
    const char *title;
    std::function<QString(const QString &folder, const TempRoot &root)> make;   // the path to ask for
    bool allowed;
};

class OneCrashLog : public CrashLogs, public ::testing::WithParamInterface<PathCase>
{
};

TEST_P(OneCrashLog, IsReadAnalysedSubmittedAndTrashedOnlyInsideTheCrashFolder)
{
    const PathCase &c = GetParam();
    // The path is made here, not where the cases are declared, because the folder and the root
    // exist only while a test runs.
    const QString path = c.make(folder, root);
    // The analysis is the log the tool was given: the very file asked for.
    faultlens->answer({QStringLiteral("-analyze"), QStringLiteral("-html"), QStringLiteral("*")},
                      StandInBundle::Response().printing("<p>").printingFile(QStringLiteral("%{3}")));
    start();
    Console &console = connectConsole();
    const RemoteProxyPtr agent = console.agent();

    const QVariant text = agent->call("fcsCrashLog:", {path});
    const QVariant analysis = agent->call("faultlensGetDefinition:", {path});
    agent->send("faultlensSubmitCrashLog:comment:", {path, QVariant()});
    // Trashing comes last because it takes the log out of the folder, where the three operations
    // before it need it.
    agent->send("faultlensRemoveLogFilename:", {path});
    drain(console);

    int refusals = 0;
    for (const ConsoleProbe::Message &message : received(console))
        refusals += message.arguments.value(0).toString().startsWith(QLatin1String("Refused: ")) ? 1 : 0;
    // System and Hidden also list broken links and dot files, so nothing that reached the trash is
    // overlooked.
    const QStringList trashed = QDir(VSLocalPaths::trashDirectory()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    if (c.allowed) {
        EXPECT_EQ(text, QVariant(QStringLiteral("Process: Final Cut Pro\n")));
        EXPECT_EQ(analysis, QVariant(QStringLiteral("<p>Process: Final Cut Pro\n")));
        // The two runs are the analysis and then the submission; reading and trashing do not use
        // the tool. Index 1 is the submission because the analysis was a call that had already
        // returned.
        ASSERT_EQ(faultlens->invocations().size(), 2);
        // A name that is not text reaches the tool as a copy under the name it is listed by.
        const QStringList submitted = faultlens->invocations().at(1).arguments;
        const bool nameIsText = !QFileInfo(path).fileName().contains(u'%');
        // A null comment still reaches the tool as a third, empty argument. For an escaped name
        // the folder of the copy is not fixed, so the path is compared with itself here and the
        // next check covers its file name.
        EXPECT_EQ(submitted, (QStringList{QStringLiteral("-submit"), nameIsText ? path : submitted.value(1), QString()}));
        EXPECT_EQ(QFileInfo(submitted.value(1)).fileName(), QFileInfo(path).fileName());
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden));
        // A log whose name is not UTF-8 lies in the trash under its escaped text, not under its
        // raw bytes.
        EXPECT_EQ(trashed, QStringList{QFileInfo(path).fileName()});
        EXPECT_EQ(refusals, 0);
    } else {
        EXPECT_FALSE(text.isValid());
        EXPECT_FALSE(analysis.isValid());
        EXPECT_TRUE(faultlens->invocations().isEmpty());
        EXPECT_TRUE(trashed.isEmpty()) << qPrintable(trashed.join(u' '));
        // Each of the four operations refuses by itself and reports it once.
        EXPECT_EQ(refusals, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneCrashLog,
    ::testing::Values(
        PathCase{"ALogOfTheFolder",
                 [](const QString &folder, const TempRoot &) -> QString {
                     QFile log(folder + QStringLiteral("/Motion_1.crash"));
                     EXPECT_TRUE(log.open(QIODevice::WriteOnly));
                     log.write("Process: Final Cut Pro\n");
                     return log.fileName();
                 },
                 true},
        PathCase{"AFileElsewhere",
                 [](const QString &, const TempRoot &root) { return root.writeFile(QStringLiteral("secret.txt"), "secret"); },
                 false},
        PathCase{"AWayOutOfTheFolder",
                 [](const QString &folder, const TempRoot &root) -> QString {
                     // The file is created so that the refusal is about where it lies and not
                     // about a missing file.
                     root.writeFile(QStringLiteral("home/Library/Logs/secret.txt"), "secret");
                     return folder + QStringLiteral("/../secret.txt");
                 },
                 false},
        PathCase{"ALinkInTheFolder",
                 [](const QString &folder, const TempRoot &root) -> QString {
                     // The path itself stays within the folder; only following the link leads out
                     // of it.
                     const QString target = root.writeFile(QStringLiteral("secret.txt"), "secret");
                     QFile::link(target, folder + QStringLiteral("/Motion_2.crash"));
                     return folder + QStringLiteral("/Motion_2.crash");
                 },
                 false},
        PathCase{"ALogWhoseNameIsNotUtf8",
                 [](const QString &folder, const TempRoot &) -> QString {
                     // The byte E9 followed by "t" is not valid UTF-8, and a QString cannot carry
                     // it to the file system unchanged. The file is therefore opened from its
                     // native bytes, and AutoCloseHandle makes the QFile close that handle.
                     const QByteArray native = QFile::encodeName(folder) + "/Motion_\xe9t\xe9 100%.crash";
                     QFile log;
                     EXPECT_TRUE(log.open(::fopen(native.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
                     log.write("Process: Final Cut Pro\n");
                     // Each E9 byte is written %E9 and the literal '%' becomes %25; the other
                     // characters stay as they are.
                     return folder + QStringLiteral("/Motion_%E9t%E9 100%25.crash");
                 },
                 true},
        PathCase{"AnEscapedWayOutOfTheFolder",
                 [](const QString &folder, const TempRoot &root) -> QString {
                     root.writeFile(QStringLiteral("home/Library/Logs/secret.txt"), "secret");
                     // Decoded, the text would read "../secret.txt". A slash or a ".." must not
                     // come out of an escape any more than it may stand in the path openly.
                     return folder + QStringLiteral("/%2E%2E%2Fsecret.txt");
                 },
                 false},
        PathCase{"ASecondTextForALogOfTheFolder",   // only the text it is listed by names it
                 [](const QString &folder, const TempRoot &root) -> QString {
                     // writeFile takes a path relative to the root, so the absolute path is
                     // converted first.
                     root.writeFile(QDir(root.path()).relativeFilePath(folder + QStringLiteral("/Motion_1.crash")), "log");
                     // %4D is "M", so decoding would lead to the existing Motion_1.crash. As "M"
                     // needs no escape, this is not the text that log is listed by.
                     return folder + QStringLiteral("/%4Dotion_1.crash");
                 },
                 false},
        PathCase{"AHardLinkInTheFolder",
                 [](const QString &folder, const TempRoot &root) -> QString {
                     const QString target = root.writeFile(QStringLiteral("secret.txt"), "secret");
                     const QString path = folder + QStringLiteral("/Motion_3.crash");
                     EXPECT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
                     return path;
                 },
                 false}),
    [](const auto &info) { return std::string(info.param.title); });

// A name that is not UTF-8 (and one with the escape character) is listed under the text that
// names it when a console sends it back; the tool's cause for it comes back to that text.
TEST_F(CrashLogs, ALogThatIsNotUtf8IsServedAndOneWithSuchANameIsListedUnderATextThatReadsBack)
{
    const QString log = writeLog(QStringLiteral("Motion_latin1.crash"), "Process: Cam\xe9ra\n");
    // A minute back, so that all three logs written here count as newer.
    const QDateTime since = QDateTime::currentDateTime().addSecs(-60);
    const QByteArray rawName = QFile::encodeName(folder) + "/Color_\xe9t\xe9.crash";
    // The name is not text, so the file is made with system calls; O_EXCL fails if it already
    // exists.
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "Process: Color\n", 15), 15);
    ::close(fd);
    const QString percent = writeLog(QStringLiteral("Color_100%.crash"), "Process: Color 100%\n");
    faultlens->answer({QStringLiteral("-cause"), QStringLiteral("**")},
                      StandInBundle::Response().printingForEachArgument(QStringLiteral("%{arg}\tcrashed\n"), 2));
    start();
    Console &console = connectConsole();
    auto delegate = makeDelegate();

    // The byte E9 in the log's content is not UTF-8 and comes back as one replacement character,
    // with the text around it intact.
    EXPECT_EQ(console.agent()->call("fcsCrashLog:", {log}), QVariant(QStringLiteral("Process: Cam\uFFFDra\n")));
    console.agent()->send("crashLogsSinceDate:delegate:", {since, delegate->byReference()});
    const auto message = waitForMessage(*delegate, "faultlensAddLogs:hostName:");
    QMap<QString, QVariantMap> listed;
    for (const QVariant &item : message.arguments.value(0).toList()) {
        listed.insert(item.toMap().value(QStringLiteral("filename")).toString(), item.toMap());
        EXPECT_TRUE(item.toMap().value(QStringLiteral("date")).toDateTime() > since);
    }
    const QString notText = folder + QStringLiteral("/Color_%E9t%E9.crash");
    const QString withEscape = folder + QStringLiteral("/Color_100%25.crash");
    // QMap returns its keys sorted: '%' comes before '1', so "Color_%E9" stands ahead of
    // "Color_100", and "Motion" is last.
    EXPECT_EQ(listed.keys(), (QStringList{notText, withEscape, log}));
    for (const QVariantMap &record : listed)
        EXPECT_EQ(record.value(QStringLiteral("cause")), QVariant(QStringLiteral("crashed")));
    EXPECT_EQ(listed.value(notText).value(QStringLiteral("app")), QVariant(QStringLiteral("Color")));
    EXPECT_EQ(console.agent()->call("fcsCrashLog:", {notText}), QVariant(QStringLiteral("Process: Color\n")));
    EXPECT_EQ(console.agent()->call("fcsCrashLog:", {withEscape}), QVariant(QStringLiteral("Process: Color 100%\n")));
    EXPECT_FALSE(console.agent()->call("fcsCrashLog:", {percent}).isValid());   // not the text it is listed by
}

// Every name of the file system has one text, and only that text names it.
TEST(CrashLogNames, EscapedNamesMapBackToTheSameBytesAndNothingElseDecodes)
{
    // Each row is checked in both directions. Valid UTF-8 stays readable, each byte outside it
    // becomes %XX, and '%' is always escaped. A file really named "%E9" is thus listed as "%25E9"
    // and cannot be confused with the single byte E9.
    const struct { QByteArray name; const char *text; } names[] = {
        {"Motion_1.crash", "Motion_1.crash"},
        {"Caf\xc3\xa9 \xf0\x9f\x8e\xac.crash", "Caf\xc3\xa9 \xf0\x9f\x8e\xac.crash"},
        {"Color_\xe9t\xe9.crash", "Color_%E9t%E9.crash"},
        {"100%.crash", "100%25.crash"},
        {"%E9", "%25E9"},
        {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xc3", "%C0%AF%ED%A0%80%F4%90%80%80%C3"},   // overlong, surrogate, too large, cut
    };
    for (const auto &c : names) {
        EXPECT_EQ(ConfinedPath::escapedName(c.name), QString::fromUtf8(c.text));
        EXPECT_EQ(ConfinedPath::unescapedName(QString::fromUtf8(c.text)), std::optional<QByteArray>(c.name)) << c.text;
    }
    // None of these is the text of a name: some escape a character that needs no escape (%2E,
    // %4D), some give "..", a slash or a zero byte, some use lower-case, cut or invalid hex
    // digits, and one is empty. Accepting %4D or %e9 would give one file two texts.
    for (const char *text : {"%2E%2E", "..", "%2Fetc", "a%2Fb", "a%00b", "%4D.crash", "%e9", "%E", "%", "%G0", ""})
        EXPECT_FALSE(ConfinedPath::unescapedName(QString::fromUtf8(text)).has_value()) << text;
}

// --- consolidation ---

TEST_F(CrashLogs, AConsolidationSendsTheNewLogsToEveryConsole)
{
    REQUIRE_TEST_USERS(users);
    // The notice that ends a consolidation travels over the session bus; without one the test
    // could only time out.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under scripts/services";
    // Already there before the consolidation, so it must not be among the two logs delivered.
    writeLog(QStringLiteral("Motion_old.crash"));
    const QString consolidator = QStringLiteral("Contents/Helpers/LogConsolidator");
    faultlens->addExecutable(consolidator);
    // The notice follows both files, because it tells the agent that the new logs are in place.
    faultlens->answerAt(consolidator, {},
                        StandInBundle::Response()
                            .writing(folder + QStringLiteral("/Color_new1.crash"), "one")
                            .writing(folder + QStringLiteral("/Motion_new2.crash"), "two")
                            .posting(QStringLiteral("VSFaultlensConsolidateFinished")));
    // Here "*" stands for one path, so each new log is analysed in a run of its own, and the
    // output is the bare cause with no path before it.
    faultlens->answer({QStringLiteral("-cause"), QStringLiteral("*")}, StandInBundle::Response().printing("cause of %{2}\n"));
    start();
    Console &first = connectConsole();
    Console &second = connectConsole();

    first.agent()->send("consolidateCrashLogs:", {QVariantMap{{QStringLiteral("authUser"), users->admin},
                                                              {QStringLiteral("authPass"), encrypted(users->adminPassword)}}});
    // Only the first console asked, yet both must receive the logs.
    for (Console *console : {&first, &second}) {
        const auto message = waitForMessage(*console->probe, "faultlensAddLogs:hostName:", kPatience);
        const QVariantList records = message.arguments.value(0).toList();
        // Asserted because the lines below index both records, which come in name order: Color,
        // then Motion.
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(records.at(0).toMap().value(QStringLiteral("filename")), QVariant(folder + QStringLiteral("/Color_new1.crash")));
        EXPECT_EQ(records.at(0).toMap().value(QStringLiteral("cause")),
                  QVariant(QStringLiteral("cause of ") + folder + QStringLiteral("/Color_new1.crash")));
        EXPECT_EQ(records.at(1).toMap().value(QStringLiteral("app")), QVariant(QStringLiteral("Motion")));
        // Draining first gives a second delivery the time to show up before the count.
        drain(*console);
        EXPECT_EQ(console->probe->count("faultlensAddLogs:hostName:"), 1);
    }
    ASSERT_EQ(faultlens->invocationsOf(consolidator).size(), 1);
    EXPECT_EQ(faultlens->invocationsOf(consolidator).at(0).euid, 0u);
}

// A consolidation observes its end notice without its lock: observing waits for a round trip to
// the bus, and the end of a consolidation (on the main thread) takes that lock.
TEST_F(CrashLogs, TheEndOfAConsolidationNeverWaitsForAnotherThatObserves)
{
    REQUIRE_TEST_USERS(users);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under scripts/services";
    const QString consolidator = QStringLiteral("Contents/Helpers/LogConsolidator");
    faultlens->addExecutable(consolidator);
    start();
    // `observing` tells the test that the first consolidation has reached the gate; `release` lets
    // it go on.
    std::promise<void> observing;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Observers of other names pass straight through. A promise can be set only once, so a second
    // observer of this name would throw here.
    DistributedNotifications::setObserveGateForTesting([&](const QString &name) {
        if (name != QLatin1String("VSFaultlensConsolidateFinished"))
            return;
        observing.set_value();
        // The limit also ends the wait if the test stops early: the future of std::async blocks in
        // its destructor until its thread is done.
        released.wait_for(60s);   // the bus, slow to answer until the test lets it
    });
    const QVariantMap admin{{QStringLiteral("authUser"), users->admin}, {QStringLiteral("authPass"), encrypted(users->adminPassword)}};
    // Runs on a thread of its own, since it stays in the gate while the test goes on.
    std::future<void> consolidating =
        std::async(std::launch::async, [&] { controller->crashLogs().consolidateCrashLogs(admin); });
    ASSERT_EQ(observing.get_future().wait_for(60s), std::future_status::ready);

    std::future<void> finishing = std::async(std::launch::async, [&] { controller->crashLogs().consolidateCrashLogsDidFinish(); });
    // 20 seconds is well below the gate's 60, so a finish that waits for the lock is noticed
    // before the gate opens by itself.
    const bool finished = finishing.wait_for(20s) == std::future_status::ready;
    // Released before the result is judged and the futures are collected; get() would otherwise
    // wait for the gate's limit.
    release.set_value();
    EXPECT_TRUE(finished) << "the end of a consolidation waited for another one's round trip to the bus";
    consolidating.get();
    finishing.get();
    // Cleared only after both threads have ended, because the gate refers to this function's local
    // variables.
    DistributedNotifications::setObserveGateForTesting({});
    // The consolidation that was held goes on after the release and still starts its tool, once.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return faultlens->invocationsOf(consolidator).size() == 1; }, kPatience));
}

TEST_F(CrashLogs, AConsolidationWithWrongCredentialsStartsNothing)
{
    REQUIRE_TEST_USERS(users);
    const QString consolidator = QStringLiteral("Contents/Helpers/LogConsolidator");
    faultlens->addExecutable(consolidator);
    start();
    Console &console = connectConsole();
    console.agent()->send("consolidateCrashLogs:", {QVariantMap{{QStringLiteral("authUser"), users->admin},
                                                                {QStringLiteral("authPass"), encrypted(QStringLiteral("wrong"))}}});
    // Missing credentials must be refused just like a wrong password.
    console.agent()->send("consolidateCrashLogs:", {QVariant()});
    drain(console);
    int refusals = 0;
    for (const ConsoleProbe::Message &message : received(console)) {
        const auto error = ErrorObject::fromVariant(message.arguments.value(0));
        // Messages that carry no error object are passed over. The userInfo must be empty: this
        // refusal names no bundle or other detail.
        refusals += error && error->code == 1006 && error->userInfo.isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(refusals, 2);
    EXPECT_TRUE(faultlens->invocationsOf(consolidator).isEmpty());
}

} // namespace
