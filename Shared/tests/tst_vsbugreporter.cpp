/*
 * Checks how the log of a previous run's crash is found. The reporter keeps two stamps in a
 * property list, "launch" and "exit": a start looks for a crash first and stamps the launch
 * afterwards, a stop stamps the exit, and the check weighs both against the dates of the files in
 * two log folders. One test lets a helper program really crash; the others write stamps and logs
 * by hand or look at the stamp file itself.
 */
#include "vsbugreporter.h"

#include "crashhandler.h"
#include "propertylist.h"
#include "vslocalpaths.h"
#include "vstask.h"
#include "temproot.h"
#include "testusers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class CrashDelegate : public QObject, public VSBugReporterDelegate
{
public:
    void applicationDidCrashWithLog(const QString &crashLogPath) override { logs << crashLogPath; }
    QStringList logs;
};

class VSBugReporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The opener is static to VSBugReporter and captures this fixture, so TearDown has to take
        // it away before the fixture is destroyed.
        VSBugReporter::setCrashLogOpener([this](const QString &path) { opened << path; });
        stamps = root.home() + QStringLiteral("/Library/Preferences/com.vellastone.CrashProbe.plist");
    }
    void TearDown() override { VSBugReporter::setCrashLogOpener({}); }

    // value() gives an empty string for a missing index, where at() would assert. The order
    // counts: the user's folder is first, the local one second.
    QString userFolder() const { return VSBugReporter::crashLogDirectories().value(0); }
    QString localFolder() const { return VSBugReporter::crashLogDirectories().value(1); }

    // An invalid date leaves its key out, which is how a test case says that a stamp was never
    // written. ASSERT_TRUE ends only this helper, so the calling test goes on after a failed
    // write.
    void writeStamps(const QDateTime &launch, const QDateTime &exit) const
    {
        QVariantMap store{{QStringLiteral("other"), QStringLiteral("kept")}};
        if (launch.isValid())
            store.insert(QStringLiteral("launch"), launch);
        if (exit.isValid())
            store.insert(QStringLiteral("exit"), exit);
        ASSERT_TRUE(PropertyList::writeFile(stamps, store).ok());
    }

    static QString crashLog(const QString &folder, const QString &name, const QDateTime &modified)
    {
        QDir().mkpath(folder);
        const QString path = folder + u'/' + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("Process: x\n");
        // Data still in the buffer would be written at close and give the file the current time
        // again, so it goes out before the date is set.
        file.flush();
        file.setFileTime(modified, QFileDevice::FileModificationTime);
        return path;
    }

    TempRoot root;
    QString stamps;
    QStringList opened;
};

TEST_F(VSBugReporterTest, AProgramThatCrashesLeavesALogThatItsNextStartFinds)
{
    const struct { const char *mode; int signal; const char *exception; } cases[] = {
        {"segv", SIGSEGV, "Exception Type:  EXC_BAD_ACCESS (SIGSEGV)"},
        {"abort", SIGABRT, "Exception Type:  EXC_CRASH (SIGABRT)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const QString name = QStringLiteral("CrashProbe");
        // The task's code is the signal number for a program that a signal ended, and 0 after the
        // clean run below. The probe gets the same name and stamp file that this process uses
        // next, so the start here looks for the log of the probe's run.
        EXPECT_EQ(VSTask::terminationCodeFromTask(QStringLiteral(CRASH_PROBE), {name, stamps, QString::fromLatin1(c.mode)},
                                                  Seconds(60)), c.signal);

        CrashDelegate delegate;
        VSBugReporter::startBugReporter(name, stamps, &delegate);
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !delegate.logs.isEmpty(); }));
        const QString log = delegate.logs.first();
        EXPECT_EQ(opened.value(0), log);
        // Emptied so that value(0) is the next round's log; the delegate is new in each round
        // anyway.
        opened.clear();
        EXPECT_EQ(QFileInfo(log).path(), CrashHandler::crashLogFolder());
        EXPECT_TRUE(QFileInfo(log).fileName().startsWith(name + u'_'));
        EXPECT_TRUE(log.endsWith(QStringLiteral(".crash")));
        const QString text = QString::fromUtf8(TempRoot::readFile(log));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Process:         CrashProbe ["))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.exception))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("\nThread 0 Crashed:\n0   "))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("crash-probe"))) << "the program's own frames are named";

        // This start stamped "launch" after the check; a clean stop then leaves nothing to find.
        VSBugReporter::stopBugReporter(stamps);
        EXPECT_TRUE(VSBugReporter::checkForCrashes(name, stamps).isNull());
        QFile::remove(log);
    }
    EXPECT_EQ(VSTask::terminationCodeFromTask(QStringLiteral(CRASH_PROBE), {QStringLiteral("CrashProbe"), stamps,
                                                                            QStringLiteral("clean")}, Seconds(60)), 0);
    EXPECT_TRUE(VSBugReporter::checkForCrashes(QStringLiteral("CrashProbe"), stamps).isNull());
}

TEST_F(VSBugReporterTest, StampsAndDatesDecideWhichLogIsThePreviousRuns)
{
    // An hour back, so that logs dated a minute after the launch still lie in the past.
    const QDateTime launch = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString name = QStringLiteral("MDWKNetClient");
    struct Case
    {
        const char *name;
        QDateTime launch, exit;
        QList<std::tuple<bool, QString, int>> logs;   // user folder?, file name, ms after launch
        QString expected;                             // "user/NAME" or "local/NAME" or empty
    };
    // Without a launch stamp nothing is reported. An exit 10 s after the launch means a clean
    // stop, while one 10 s before it belongs to an earlier run and counts as no exit. A log 4 ms
    // older than the launch is still accepted, one 60 s older is not. In the last case _2 is the
    // user folder's last entry and too old, so _1 is not considered although its date would fit,
    // and the search moves on to the local folder.
    const Case cases[] = {
        {"first run", {}, {}, {{true, QStringLiteral("MDWKNetClient_new.crash"), 60000}}, {}},
        {"clean stop", launch, launch.addSecs(10), {{true, QStringLiteral("MDWKNetClient_new.crash"), 60000}}, {}},
        {"crashed", launch, launch.addSecs(-10), {{true, QStringLiteral("MDWKNetClient_new.crash"), 60000}},
         QStringLiteral("user/MDWKNetClient_new.crash")},
        {"no exit at all, name in lower case", launch, {}, {{true, QStringLiteral("mdwknetclient_new.crash"), 60000}},
         QStringLiteral("user/mdwknetclient_new.crash")},
        {"a crash right after the launch, its file's time a tick behind the stamp", launch, {},
         {{true, QStringLiteral("MDWKNetClient_new.crash"), -4}}, QStringLiteral("user/MDWKNetClient_new.crash")},
        {"log older than the launch", launch, {}, {{true, QStringLiteral("MDWKNetClient_old.crash"), -60000}}, {}},
        {"another program's log", launch, {}, {{true, QStringLiteral("Motion_new.crash"), 60000}}, {}},
        {"only the last entry of a folder counts", launch, {},
         {{true, QStringLiteral("MDWKNetClient_1.crash"), 60000}, {true, QStringLiteral("MDWKNetClient_2.crash"), -60000},
          {false, QStringLiteral("MDWKNetClient_0.crash"), 30000}},
         QStringLiteral("local/MDWKNetClient_0.crash")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Logs of the case before would count as entries here too.
        QDir(userFolder()).removeRecursively();
        QDir(localFolder()).removeRecursively();
        writeStamps(c.launch, c.exit);
        for (const auto &[user, file, offset] : c.logs)
            crashLog(user ? userFolder() : localFolder(), file, c.launch.isValid() ? c.launch.addMSecs(offset) : QDateTime::currentDateTime());
        QString expected = c.expected;
        // The folders are known only at run time, so the table names them by a prefix; an empty
        // expectation stays empty and equals the null string of no crash.
        expected.replace(QStringLiteral("user/"), userFolder() + u'/').replace(QStringLiteral("local/"), localFolder() + u'/');
        EXPECT_EQ(VSBugReporter::checkForCrashes(name, stamps), expected);
    }
}

TEST_F(VSBugReporterTest, StampingKeepsTheFileItsOtherKeysAndItsFormat)
{
    ASSERT_TRUE(PropertyList::writeFile(stamps, QVariantMap{{QStringLiteral("pane"), 7}}, PropertyList::Format::Binary).ok());
    VSBugReporter::startBugReporter(QStringLiteral("MDWKNetClient"), stamps);
    VSBugReporter::stopBugReporter(stamps);
    EXPECT_TRUE(PropertyList::isBinary(TempRoot::readFile(stamps)));
    const auto store = PropertyList::readDictionary(stamps);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store->value(QStringLiteral("pane")).toInt(), 7);
    EXPECT_TRUE(store->value(QStringLiteral("launch")).toDateTime().isValid());
    EXPECT_GE(store->value(QStringLiteral("exit")).toDateTime(), store->value(QStringLiteral("launch")).toDateTime());

    // With no file to take the format from, the stop has to choose one: dates in an XML property
    // list hold whole seconds only.
    QFile::remove(stamps);
    VSBugReporter::stopBugReporter(stamps);
    EXPECT_TRUE(PropertyList::isBinary(TempRoot::readFile(stamps))) << "a new store keeps fractions of a second";

    root.writeFile(QDir(root.path()).relativeFilePath(stamps), "damaged");
    VSBugReporter::startBugReporter(QStringLiteral("MDWKNetClient"), stamps);
    EXPECT_TRUE(PropertyList::readDictionary(stamps).ok()) << "an unreadable store starts again";
}

TEST_F(VSBugReporterTest, AStampFileInAUsersHomeIsGivenToThatUser)
{
    REQUIRE_TEST_USERS(users);
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    const passwd *account = ::getpwnam(users->plain.toUtf8().constData());
    ASSERT_NE(account, nullptr);
    const QString library = QFile::decodeName(account->pw_dir) + QStringLiteral("/Library");
    const bool hadLibrary = QFileInfo::exists(library);
    const QString file = library + QStringLiteral("/Preferences/com.vellastone.MDWKNetClient.plist");
    // Folders made here as root would stay root's in the user's home: take them away again.
    const auto cleanUp = qScopeGuard([&] {
        // Only a Library folder that this test brought into being is removed; one that was there
        // before keeps its contents.
        if (!hadLibrary)
            QDir(library).removeRecursively();
    });
    VSBugReporter::stopBugReporter(file);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, account->pw_uid);
    QFile::remove(file);

    VSBugReporter::stopBugReporter(stamps);   // not under any user's home: stays as it is
    ASSERT_EQ(::stat(QFile::encodeName(stamps).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

} // namespace
