/*
 * Checks how a job property list becomes a LaunchJob, and how a LaunchJob becomes systemd unit
 * text. The parsing tests start from the same small valid map, change the keys they are about, and
 * hand it to fromPropertyList(), reading the job only after ok() has been asserted. The restart
 * table then asks shouldRestart(), and the unit test passes the parsed job on to SystemdUnit.
 * Everything works on values in memory: no job is started and no file is read.
 */
#include "launchjob.h"
#include "systemdunit.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Holds just the two keys the parser insists on; the refusal test removes each in turn and expects
// an error. Returned by value, so a test can edit its copy freely.
QVariantMap baseJob()
{
    return {{QStringLiteral("Label"), QStringLiteral("com.example.job")},
            {QStringLiteral("Program"), QStringLiteral("/opt/job/run")}};
}

struct RestartCase
{
    const char *name;
    QVariant keepAlive;   // invalid: the key is absent
    // An exit code when signalled is false, a signal number when it is true: 11 and 15 in the
    // table are SIGSEGV and SIGTERM.
    int status;
    bool signalled;
    bool restarts;
};

class LaunchJobRestart : public ::testing::TestWithParam<RestartCase> {};

// SuccessfulExit false asks for a restart after any end other than a clean exit with status 0;
// true asks for the reverse.
const QVariantMap afterFailure{{QStringLiteral("SuccessfulExit"), false}};
const QVariantMap afterSuccess{{QStringLiteral("SuccessfulExit"), true}};

} // namespace

TEST_P(LaunchJobRestart, FollowsKeepAlive)
{
    QVariantMap plist = baseJob();
    // Leaving the key out differs from inserting an invalid value: the first row tests the default
    // for a missing KeepAlive.
    if (GetParam().keepAlive.isValid())
        plist.insert(QStringLiteral("KeepAlive"), GetParam().keepAlive);
    const Result<LaunchJob> job = LaunchJob::fromPropertyList(plist);
    ASSERT_TRUE(job.ok()) << job.errorText().toStdString();
    EXPECT_EQ(job->shouldRestart(GetParam().status, GetParam().signalled), GetParam().restarts);
}

// A signal counts as failure even when it is an ordinary termination: status 15 with signalled set
// restarts an afterFailure job. The names become part of the test names, so they must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LaunchJobRestart, ::testing::Values(
    RestartCase{"absentNeverAfterFailure", QVariant(), 1, false, false},
    RestartCase{"falseNeverAfterCrash", QVariant(false), 11, true, false},
    RestartCase{"trueAfterCleanExit", QVariant(true), 0, false, true},
    RestartCase{"failureOnlyNotAfterCleanExit", QVariant(afterFailure), 0, false, false},
    RestartCase{"failureOnlyAfterNonZero", QVariant(afterFailure), 1, false, true},
    RestartCase{"failureOnlyAfterCrash", QVariant(afterFailure), 11, true, true},
    RestartCase{"failureOnlyAfterTermination", QVariant(afterFailure), 15, true, true},
    RestartCase{"successOnlyAfterCleanExit", QVariant(afterSuccess), 0, false, true},
    RestartCase{"successOnlyNotAfterNonZero", QVariant(afterSuccess), 2, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LaunchJob, ReadsTheAgentsJobAndTheArgumentForms)
{
    QVariantMap plist = baseJob();
    plist.insert(QStringLiteral("Program"), QStringLiteral("/Library/Mendwick Network Client.prefPane/Contents/MacOS/Agent"));
    plist.insert(QStringLiteral("WorkingDirectory"), QStringLiteral("/Library/Mendwick Network Client.prefPane/Contents/MacOS"));
    plist.insert(QStringLiteral("RunAtLoad"), true);
    plist.insert(QStringLiteral("KeepAlive"), afterFailure);
    Result<LaunchJob> job = LaunchJob::fromPropertyList(plist);
    ASSERT_TRUE(job.ok());
    // Without ProgramArguments the program path itself is the only argument, and its spaces do not
    // split it.
    EXPECT_EQ(job->arguments, QStringList{job->program});
    EXPECT_TRUE(job->runAtLoad);
    EXPECT_EQ(job->keepAlive, LaunchJob::KeepAlive::AfterFailure);
    // The plist sets no ThrottleInterval, so this is the default.
    EXPECT_EQ(job->throttleSeconds, 10);

    // Only ProgramArguments: its first entry is the program; with both, argv[0] is separate.
    plist.remove(QStringLiteral("Program"));
    plist.insert(QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/bin/tool"), QStringLiteral("-x")});
    job = LaunchJob::fromPropertyList(plist);
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(job->program, QStringLiteral("/bin/tool"));
    EXPECT_EQ(job->arguments, (QStringList{QStringLiteral("/bin/tool"), QStringLiteral("-x")}));
    plist.insert(QStringLiteral("Program"), QStringLiteral("/bin/other"));
    job = LaunchJob::fromPropertyList(plist);
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(job->program, QStringLiteral("/bin/other"));
    EXPECT_EQ(job->arguments.first(), QStringLiteral("/bin/tool"));
}

TEST(LaunchJob, RefusesBadJobFilesNamingTheKey)
{
    struct Case { const char *key; QVariant value; };
    // One defect per row. An invalid value removes the key, so the bare Program row leaves no
    // program at all. Types are not converted: the text "10" is no number and "YES" no boolean.
    const Case cases[] = {
        {"Label", QVariant()},
        {"Label", QVariant(qint64(5))},
        {"Label", QVariant(QStringLiteral("two\nlines"))},
        {"Program", QVariant(QStringLiteral("relative/tool"))},
        {"Program", QVariant()},
        {"ProgramArguments", QVariant(QVariantList{QStringLiteral("/bin/a"), qint64(1)})},
        {"WorkingDirectory", QVariant(QStringLiteral("somewhere"))},
        {"RunAtLoad", QVariant(QStringLiteral("YES"))},
        {"KeepAlive", QVariant(QStringLiteral("always"))},
        {"KeepAlive", QVariant(QVariantMap{{QStringLiteral("SuccessfulExit"), QStringLiteral("no")}})},
        {"ThrottleInterval", QVariant(QStringLiteral("10"))},
        {"EnvironmentVariables", QVariant(QVariantMap{{QStringLiteral("A=B"), QStringLiteral("c")}})},
    };
    for (const Case &c : cases) {
        QVariantMap plist = baseJob();
        if (c.value.isValid())
            plist.insert(QLatin1String(c.key), c.value);
        else
            plist.remove(QLatin1String(c.key));
        const Result<LaunchJob> job = LaunchJob::fromPropertyList(plist);
        ASSERT_FALSE(job.ok()) << c.key;
        // The key doubles as the text the error must contain, so the message tells which entry to
        // correct.
        EXPECT_TRUE(job.errorText().contains(QLatin1String(c.key))) << job.errorText().toStdString();
    }
    EXPECT_FALSE(LaunchJob::fromPropertyList(QVariantList{}).ok());
}

TEST(LaunchJob, EscapedLabelsAreSingleFileNames)
{
    EXPECT_EQ(LaunchJob::escapedLabel(QStringLiteral("com.vellastone.MendwickNetClient")),
              QStringLiteral("com.vellastone.MendwickNetClient"));
    // Only a leading dot is escaped: the first becomes \x2e, the second stays, the slash becomes
    // \x2f and the space \x20.
    EXPECT_EQ(LaunchJob::escapedLabel(QStringLiteral("../x y")), QStringLiteral("\\x2e.\\x2fx\\x20y"));
    EXPECT_FALSE(LaunchJob::escapedLabel(QStringLiteral("a/b")).contains(u'/'));
}

TEST(SystemdUnit, QuotesEveryWordSoNothingExpandsOrEscapes)
{
    QVariantMap plist = baseJob();
    plist.insert(QStringLiteral("Program"), QStringLiteral("/Apps/My \"Tool\"/run%i"));
    plist.insert(QStringLiteral("ProgramArguments"),
                 QVariantList{QStringLiteral("tool"), QStringLiteral("$HOME"), QStringLiteral("a\\b"), QStringLiteral(";"),
                              QStringLiteral("two\nlines")});
    plist.insert(QStringLiteral("WorkingDirectory"), QStringLiteral("/Apps/100% here"));
    plist.insert(QStringLiteral("KeepAlive"), afterFailure);
    plist.insert(QStringLiteral("ThrottleInterval"), qint64(3));
    const Result<LaunchJob> job = LaunchJob::fromPropertyList(plist);
    ASSERT_TRUE(job.ok());
    // Split into lines so that a raw line break inside an argument would cut ExecStart in two and
    // fail the exact match.
    const QStringList lines = SystemdUnit::unitText(*job, QStringLiteral("/x/job.plist")).split(u'\n');
    // The @ prefix makes systemd take the word after the path as argv[0], here "tool". Percent and
    // dollar signs are doubled against expansion, quotes and backslashes get a backslash, and a
    // lone semicolon is escaped because it would otherwise separate commands.
    EXPECT_TRUE(lines.contains(QStringLiteral(
        R"(ExecStart=@"/Apps/My \"Tool\"/run%%i" "tool" "$$HOME" "a\\b" \; "two\nlines")")))
        << lines.join(u'\n').toStdString();
    // This value is written without quotes: the space stays as it is and only the percent sign is
    // doubled.
    EXPECT_TRUE(lines.contains(QStringLiteral("WorkingDirectory=/Apps/100%% here")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Restart=on-failure")));
    EXPECT_TRUE(lines.contains(QStringLiteral("RestartSec=3")));
    EXPECT_EQ(SystemdUnit::unitName(QStringLiteral("com.example.job")), QStringLiteral("mdwk-job-com.example.job.service"));
}
