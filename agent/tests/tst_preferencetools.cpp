// Preference locks, trashing and backups (the Settlewise tool) and application paths (the
// Wayfold tool), served by the agent in this process to a console over TCP: the command lines,
// the parsing of the tools' lists, backups packed and unpacked, and what is refused.
#include "operationsfixture.h"
#include "propertylist.h"
#include "settlewisearea.h"
#include "vslocalpaths.h"
#include "ziparchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace {

const QString kSettlewise = QStringLiteral("com.vellastone.settlewise");
const QString kWayfold = QStringLiteral("com.vellastone.Wayfold");

QByteArray xmlPlist(const QVariant &value)
{
    return PropertyList::toBytes(value).value();
}

class PreferenceTools : public OperationsFixture
{
protected:
    StandInBundle &settlewise()
    {
        if (!m_settlewise)
            m_settlewise = std::make_unique<StandInBundle>(applications(), kSettlewise);
        return *m_settlewise;
    }
    StandInBundle &wayfold()
    {
        if (!m_wayfold)
            m_wayfold = std::make_unique<StandInBundle>(applications() + QStringLiteral("/Vellastone/Mendwick"), kWayfold);
        return *m_wayfold;
    }

    /// A backup as the tool leaves them: a folder in the user's backup folder.
    QString writeBackup(const QString &name)
    {
        // The first backup folder is taken, and "Monday" becomes Monday.swb2 in it.
        // root.writeFile() is given paths relative to the test root, hence the conversion, while
        // the path returned is the full one that the agent's methods are called with.
        const QString backup = SettlewiseArea::settlewiseBackupFolders().at(0) + u'/' + name + QStringLiteral(".swb2");
        root.writeFile(QDir(root.path()).relativeFilePath(backup + QStringLiteral("/Info.plist")), xmlPlist(QVariantMap{{QStringLiteral("name"), name}}));
        root.writeFile(QDir(root.path()).relativeFilePath(backup + QStringLiteral("/Preferences/com.apple.FinalCutPro.plist")), "<plist/>");
        return backup;
    }

    void TearDown() override
    {
        // Runs still going on must end before the base fixture is torn down. A null pointer here
        // only means that the test never asked for that tool.
        for (StandInBundle *bundle : {m_settlewise.get(), m_wayfold.get()}) {
            if (bundle) {
                EXPECT_TRUE(bundle->waitUntilRunsEnded());
            }
        }
        OperationsFixture::TearDown();
    }

    // Null until the accessor of the same tool is first called; TearDown() relies on that to skip
    // tools that were not used.
    std::unique_ptr<StandInBundle> m_settlewise;
    std::unique_ptr<StandInBundle> m_wayfold;
};

TEST_F(PreferenceTools, SettlewiseCommandLinesAndMissingKeyLists)
{
    settlewise();
    start();
    Console &console = connectConsole();
    const QString backup = writeBackup(QStringLiteral("Monday"));
    // Each row holds a call and the exact command line it must lead to. In the second
    // settlewiseBackupSelected: row the type is missing, so the keys that would follow it are
    // dropped too, and only "-backup Named" is left. The restore row uses a backup that really
    // lies in the backup folder, because paths elsewhere are refused.
    const struct { const char *selector; QVariantList arguments; QStringList commandLine; } cases[] = {
        {"settlewiseLockSelected:", {QStringLiteral("fcp,motion")}, {QStringLiteral("-lock"), QStringLiteral("fcp,motion")}},
        {"settlewiseUnlockSelected:", {QStringLiteral("fcp")}, {QStringLiteral("-unlock"), QStringLiteral("fcp")}},
        {"settlewiseTrashSelected:", {QStringLiteral("fcp")}, {QStringLiteral("-trash"), QStringLiteral("-allfiles"), QStringLiteral("fcp")}},
        {"settlewiseBackupSelected:",
         {QVariantMap{{QStringLiteral("backupName"), QStringLiteral("Before Update")}, {QStringLiteral("backupType"), 2},
                      {QStringLiteral("keys"), QStringLiteral("fcp,color")}}},
         {QStringLiteral("-backup"), QStringLiteral("Before Update"), QStringLiteral("2"), QStringLiteral("fcp,color")}},
        // An absent value ends the command line where it stands.
        {"settlewiseBackupSelected:", {QVariantMap{{QStringLiteral("backupName"), QStringLiteral("Named")}, {QStringLiteral("keys"), QStringLiteral("fcp")}}},
         {QStringLiteral("-backup"), QStringLiteral("Named")}},
        {"settlewiseBackup:type:", {QStringLiteral("Quick"), 2}, {QStringLiteral("-backup"), QStringLiteral("Quick"), QStringLiteral("2")}},
        {"settlewiseBackup:type:", {QVariant(), 2}, {QStringLiteral("-backup")}},
        {"settlewiseRestoreLocalBackup:", {backup}, {QStringLiteral("-restore"), backup}},
        {"settlewiseRestoreLocalBackup:", {QVariant()}, {QStringLiteral("-restore")}},
    };
    int runs = 0;
    for (const auto &c : cases) {
        console.agent()->call(c.selector, c.arguments);
        // The macro evaluates its arguments once, so runs goes up by one for each row and ends at
        // 9. Asserting the count first ensures that last() below is the run of this row and not an
        // older one.
        ASSERT_EQ(settlewise().invocations().size(), ++runs) << c.selector;
        EXPECT_EQ(settlewise().invocations().last().arguments, c.commandLine) << c.selector;
    }

    // A null key list stops these three calls before the tool is started, unlike a null restore
    // path, which still runs a bare "-restore". The number of runs therefore stays where the table
    // left it.
    for (const char *selector : {"settlewiseLockSelected:", "settlewiseUnlockSelected:", "settlewiseTrashSelected:"})
        console.agent()->call(selector, {QVariant()});
    EXPECT_EQ(settlewise().invocations().size(), runs);
    EXPECT_EQ(logCount(QStringLiteral("Unable to determine key list")), 3);
    EXPECT_EQ(logCount(QStringLiteral("Backing up preferences to Quick with type 2")), 1);
}

TEST_F(PreferenceTools, BackupNamesThatAreNoPlainNameRunNothing)
{
    settlewise();
    start();
    Console &console = connectConsole();
    // The names cover path steps, an absolute path, a name that would read as an option, a leading
    // dot, a NUL and a line break. Each one goes through both backup selectors, so neither can
    // skip the check.
    const QStringList names{QStringLiteral("../.."), QStringLiteral("/etc/cron.d/x"), QStringLiteral("-restore"),
                            QStringLiteral("a/../../b"), QStringLiteral("Mon") + QChar(0) + QStringLiteral("day"),
                            QString(""), QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".hidden"),
                            QStringLiteral("two\nlines")};
    for (const QString &name : names) {
        console.agent()->call("settlewiseBackup:type:", {name, 1});
        console.agent()->call("settlewiseBackupSelected:", {QVariantMap{{QStringLiteral("backupName"), name},
                                                                        {QStringLiteral("backupType"), 1},
                                                                        {QStringLiteral("keys"), QStringLiteral("fcp")}}});
    }
    // A name with a dot or a dash inside is a plain name.
    console.agent()->call("settlewiseBackup:type:", {QStringLiteral("Before-update..v2"), 1});
    // Refusals come to the console over its connection, so it is drained before its texts are
    // counted.
    drain(console);
    ASSERT_EQ(settlewise().invocations().size(), 1);
    EXPECT_EQ(settlewise().invocations().at(0).arguments,
              (QStringList{QStringLiteral("-backup"), QStringLiteral("Before-update..v2"), QStringLiteral("1")}));
    const QStringList texts = textsOf(console);
    // Two calls for each of the ten names make 20 refusals. The good name adds none, so a refusal
    // of it would show up here as well as in the missing run.
    EXPECT_EQ(texts.size(), 2 * names.size());
    for (const QString &text : texts)
        EXPECT_TRUE(text.startsWith(QLatin1String("Refused backup name "))) << text.toStdString();
}

TEST_F(PreferenceTools, KeyListsOtherThanTheConsolesTableRunNothing)
{
    settlewise();
    start();
    Console &console = connectConsole();
    // Besides a list that is itself an option, these try an option after a valid key, an empty
    // item between two commas, a space as separator and a path. One bad item is enough to refuse
    // the whole list.
    const QStringList lists{QStringLiteral("-allfiles"), QStringLiteral("stp,-restore"), QStringLiteral("stp,,ct"),
                            QStringLiteral("stp ct"), QStringLiteral("../x")};
    for (const QString &keys : lists) {
        console.agent()->call("settlewiseLockSelected:", {keys});
        console.agent()->call("settlewiseTrashSelected:", {keys});
        // The backup name is a plain one, so that only the key list can be the cause of the
        // refusal.
        console.agent()->call("settlewiseBackupSelected:", {QVariantMap{{QStringLiteral("backupName"), QStringLiteral("Monday")},
                                                                        {QStringLiteral("backupType"), 1},
                                                                        {QStringLiteral("keys"), keys}}});
    }
    // Nothing checked in the console sends the empty list, which the tool is given as it is.
    console.agent()->call("settlewiseUnlockSelected:", {QString(QStringLiteral(""))});
    drain(console);
    ASSERT_EQ(settlewise().invocations().size(), 1);
    // A null QString compares equal to an empty one, so this checks that a second argument is
    // passed and has no characters, not which of the two kinds it is.
    EXPECT_EQ(settlewise().invocations().at(0).arguments, (QStringList{QStringLiteral("-unlock"), QString()}));
    const QStringList texts = textsOf(console);
    // Five lists through three calls each make 15 refusals; the unlock call with the empty list
    // sends no text.
    EXPECT_EQ(texts.size(), 3 * lists.size());
    for (const QString &text : texts)
        EXPECT_TRUE(text.startsWith(QLatin1String("Refused preference key list "))) << text.toStdString();
}

TEST_F(PreferenceTools, AConsolesTextCannotForgeALogEntry)
{
    // After the line break comes text shaped like an entry of its own. Written out raw, it would
    // start a new line in the log.
    const QString keys = QStringLiteral("fcp\n2001-01-01 00:00:00 +0000 - Backup restored");
    settlewise();
    start();
    Console &console = connectConsole();
    console.agent()->call("settlewiseLockSelected:", {keys});
    EXPECT_TRUE(settlewise().invocations().isEmpty());   // not a key list either
    const QStringList lines = logText().split(u'\n');
    // The log is already split into lines, so "^" anchors at the start of each one. None may begin
    // with the date from the key list.
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^2001-01-01"))).isEmpty());
    // The doubled backslash stands for a backslash and an "n" as two characters: the break is
    // logged in escaped form, and the whole text stays on one line. The request is logged even
    // though the tool is not run.
    EXPECT_EQ(lines.filter(QStringLiteral("Locking selected preferences: fcp\\n2001-01-01")).size(), 1);
}

TEST_F(PreferenceTools, NoToolArgumentHoldsANul)
{
    // Built from a QChar, this is a string of length one that holds the NUL, and not an empty
    // string.
    const QString nul(QChar(0));
    const QVariantMap paths{{QStringLiteral("Final Cut Pro"),
                             QVariantMap{{QStringLiteral("autosave"), QString(QStringLiteral("/Volumes/A") + nul + QStringLiteral("B"))},
                                         {QStringLiteral("render"), QStringLiteral("/Render")}}}};
    wayfold();
    start();
    Console &console = connectConsole();
    // The whole map arrives, the NUL escaped, nothing after it lost.
    console.agent()->call("setWayfoldPaths:", {paths});
    ASSERT_EQ(wayfold().invocations().size(), 1);
    // Argument 0 is the option and argument 1 the map as text. Process arguments are C strings
    // that end at the first NUL, so a raw one would cut the map off there.
    const QString text = wayfold().invocations().at(0).arguments.value(1);
    EXPECT_EQ(text, PropertyList::toOldStyleText(paths));
    EXPECT_TRUE(text.contains(QLatin1String("\"/Volumes/A\\U0000B\""))) << text.toStdString();
    // A QVariantMap keeps its keys sorted, which puts autosave with its NUL before render. Finding
    // the render path shows that the text goes on past that point.
    EXPECT_TRUE(text.contains(QLatin1String("/Render")));
    // A plain argument with a NUL is not cut short: it is refused, and the tool is not run at all.
    console.agent()->call("setWayfoldPath:forKey:", {QString(QStringLiteral("/Volumes/A") + nul + QStringLiteral("B")), QStringLiteral("render")});
    EXPECT_EQ(wayfold().invocations().size(), 1);
    drain(console);
    EXPECT_TRUE(errorsOf(console).isEmpty());
    // The refusal arrives as a text and not as an error. It shows the NUL as \x00, whereas the
    // property list text above writes it as \U0000.
    EXPECT_EQ(textsOf(console), QStringList{QStringLiteral("Refused argument: \"/Volumes/A\\x00B\" holds a NUL character")});
}

TEST_F(PreferenceTools, WithoutTheToolNothingRunsButBackupsStillPack)
{
    start();
    Console &console = connectConsole();
    const QString backup = writeBackup(QStringLiteral("Kept"));
    console.agent()->call("settlewiseLockSelected:", {QStringLiteral("fcp")});
    console.agent()->call("settlewiseBackup:type:", {QStringLiteral("Quick"), 1});
    console.agent()->call("settlewiseRestoreLocalBackup:", {backup});
    EXPECT_FALSE(console.agent()->call("settlewiseBackups").isValid());
    // Lock, backup, local restore and the backup list each log this once, which makes four.
    // Packing below adds none, because the agent reads the backup folder itself without the tool.
    EXPECT_EQ(logCount(QStringLiteral("Cannot find the location of the Settlewise application")), 4);
    EXPECT_FALSE(console.agent()->call("settlewiseBackupData:", {backup}).toByteArray().isEmpty());
}

TEST_F(PreferenceTools, TheBackupListIsTheToolsPropertyListOrNothing)
{
    const QVariantMap list{{QStringLiteral("1"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Monday")},
                                                             {QStringLiteral("path"), QStringLiteral("/x/Monday.swb2")}}}};
    // An invalid QVariant is expected whenever the output cannot be used, and the log tells the
    // two reasons apart: no output at all, or output that is no dictionary. A null logLine means
    // there is no message to look for.
    const struct { const char *name; QByteArray output; QVariant expected; const char *logLine; } cases[] = {
        {"a list", xmlPlist(list), list, nullptr},
        {"nothing", QByteArray(), QVariant(), "No data from Settlewise task"},
        {"no property list", "Settlewise: no backups yet\n", QVariant(), "Could not convert output of Settlewise task to dictionary"},
    };
    settlewise();
    start();
    Console &console = connectConsole();
    for (const auto &c : cases) {
        // The answer of the previous row is cleared first, so that each row has just one answer to
        // "-list".
        settlewise().clearAnswers().answer({QStringLiteral("-list")}, StandInBundle::Response().printing(c.output));
        EXPECT_EQ(console.agent()->call("settlewiseBackups"), c.expected) << c.name;
        if (c.logLine) {
            EXPECT_EQ(logCount(QLatin1String(c.logLine)), 1) << c.name;
        }
    }
}

TEST_F(PreferenceTools, BackupsArePackedFromTheBackupFoldersOnlyAndNoArchiveStaysBehind)
{
    start();
    Console &console = connectConsole();
    const QString backup = writeBackup(QStringLiteral("Monday"));
    const QByteArray bytes = console.agent()->call("settlewiseBackupData:", {backup}).toByteArray();
    ASSERT_FALSE(bytes.isEmpty());
    // The bytes are written to a folder of their own, away from the backup and temporary folders
    // that are checked for leftovers below.
    const QString zip = root.writeFile(QStringLiteral("check/backup.zip"), bytes);
    ASSERT_TRUE(ZipArchive::extract(zip, root.path() + QStringLiteral("/check/out")).ok());
    // The trees are compared from the unpacked folder and from the backup itself, so the archive
    // must hold the contents of Monday.swb2 without that folder around them.
    EXPECT_EQ(treeOf(root.path() + QStringLiteral("/check/out")), treeOf(backup));
    EXPECT_EQ(QDir(QFileInfo(backup).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Monday.swb2")});
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << leftInTemporaryFolder().join(u' ').toStdString();

    // Outside the backup folders, also through a link inside them: refused, and the console told.
    const QString secret = root.writeFile(QStringLiteral("home/Library/Preferences/com.example.secret.plist"), "secret");
    // The link sits in the backup folder but leads to the Preferences folder, so a path through it
    // looks like an inside path until the link is resolved.
    ASSERT_TRUE(QFile::link(QFileInfo(secret).path(), QFileInfo(backup).path() + QStringLiteral("/prefs")));
    const QString backups = QFileInfo(backup).path();
    // The second and third paths begin with the backup folder as text. Comparing the start of the
    // string would let them pass; the links and the ".." steps must be resolved first.
    for (const QString &outside : QStringList{secret, backups + QStringLiteral("/prefs/com.example.secret.plist"),
                                              backups + QStringLiteral("/../../../Preferences/com.example.secret.plist")})
        EXPECT_FALSE(console.agent()->call("settlewiseBackupData:", {outside}).isValid()) << outside.toStdString();
    drain(console);
    EXPECT_EQ(textsOf(console).size(), 3);
    for (const QString &text : textsOf(console))
        EXPECT_TRUE(text.startsWith(QLatin1String("Refused backup path "))) << text.toStdString();

    // This path is inside the backup folder but nothing is there, so it is logged as not found. A
    // null path has a log message of its own.
    const QString gone = backups + QStringLiteral("/Gone.swb2");
    EXPECT_FALSE(console.agent()->call("settlewiseBackupData:", {gone}).isValid());
    EXPECT_EQ(logCount(QStringLiteral("Unable to locate file ") + gone), 1);
    EXPECT_FALSE(console.agent()->call("settlewiseBackupData:", {QVariant()}).isValid());
    EXPECT_EQ(logCount(QStringLiteral("Unable to determine backup path")), 1);
    // A backup that holds a second name of an outside file is not packed.
    const QString planted = backup + QStringLiteral("/Preferences/planted.plist");
    // ::link() makes a hard link, whereas QFile::link() makes a symbolic one. A hard link has no
    // target to resolve and its path truly lies inside the backup, so the path check alone cannot
    // notice it.
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(planted).constData()), 0);
    EXPECT_FALSE(console.agent()->call("settlewiseBackupData:", {backup}).isValid());
    // Only the planted name goes away; the outside file keeps its own name and is used again
    // below.
    QFile::remove(planted);
    // A local restore from outside the backup folders runs nothing either.
    settlewise();
    console.agent()->call("settlewiseRestoreLocalBackup:", {secret});
    EXPECT_TRUE(settlewise().invocations().isEmpty());
}

TEST_F(PreferenceTools, ARemoteBackupIsUnpackedPrivatelyRestoredAndRemoved)
{
    const QString restored = root.path() + QStringLiteral("/restored");
    settlewise().answer({QStringLiteral("-restore"), QStringLiteral("*")}, StandInBundle::Response().copying(QStringLiteral("%{2}"), restored));
    start();
    Console &console = connectConsole();
    const QString backup = writeBackup(QStringLiteral("Monday"));
    // The agent's own packing supplies the data, so this test covers the full way from a backup to
    // an archive and back.
    const QByteArray bytes = console.agent()->call("settlewiseBackupData:", {backup}).toByteArray();

    console.agent()->call("settlewiseRestoreRemoteBackup:", {bytes});
    ASSERT_EQ(settlewise().invocations().size(), 1);
    const QStringList commandLine = settlewise().invocations().at(0).arguments;
    ASSERT_EQ(commandLine.size(), 2);
    EXPECT_EQ(commandLine.at(0), QStringLiteral("-restore"));
    // The slash is part of the comparison, so a neighbouring folder whose name merely starts the
    // same does not count as the temporary folder.
    EXPECT_TRUE(commandLine.at(1).startsWith(VSLocalPaths::tempDirectory() + u'/')) << commandLine.at(1).toStdString();
    EXPECT_TRUE(commandLine.at(1).endsWith(QLatin1String(".swb2")));
    EXPECT_EQ(treeOf(restored), treeOf(backup));
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << leftInTemporaryFolder().join(u' ').toStdString();
}

TEST_F(PreferenceTools, HostileOrBrokenBackupArchivesRestoreNothing)
{
    settlewise();
    start();
    Console &console = connectConsole();
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);

    // A folder whose entry name is then bent to climb out, once the archive is made.
    root.writeFile(QStringLiteral("crafted/ab/escape.txt"), "escaped");
    ASSERT_TRUE(ZipArchive::create(root.path() + QStringLiteral("/crafted"), root.path() + QStringLiteral("/climbing.zip"), false).ok());
    QByteArray climbing = TempRoot::readFile(root.path() + QStringLiteral("/climbing.zip"));
    // The replacement below works only if the entry name is stored as plain bytes; otherwise it
    // would change nothing and the case would test an ordinary archive.
    ASSERT_TRUE(climbing.contains("ab/escape.txt"));
    // Both names are 13 characters long, so the lengths and offsets in the archive stay right.
    // Every occurrence is replaced, which keeps the name in the local header and in the central
    // directory the same, and the checksum covers only the contents.
    climbing.replace("ab/escape.txt", "../escape.txt");
    // A link out of the folder, stored as a link.
    QDir().mkpath(root.path() + QStringLiteral("/linked"));
    ASSERT_TRUE(QFile::link(outside, root.path() + QStringLiteral("/linked/out")));
    ASSERT_TRUE(ZipArchive::create(root.path() + QStringLiteral("/linked"), root.path() + QStringLiteral("/linked.zip"), false).ok());
    // A small archive that unpacks to a thousand times its size.
    const QString zeros = root.writeFile(QStringLiteral("bomb/Preferences/zeros.plist"), QByteArray(64 << 20, '\0'));
    ASSERT_TRUE(ZipArchive::create(root.path() + QStringLiteral("/bomb"), root.path() + QStringLiteral("/bomb.zip"), false).ok());
    QFile::remove(zeros);

    const struct { const char *name; QByteArray bytes; } cases[] = {
        {"no data", QByteArray()},
        {"no zip", "PK but not really an archive"},
        {"a climbing entry", climbing},
        {"a link out", TempRoot::readFile(root.path() + QStringLiteral("/linked.zip"))},
        {"a bomb", TempRoot::readFile(root.path() + QStringLiteral("/bomb.zip"))},
    };
    for (const auto &c : cases) {
        console.agent()->call("settlewiseRestoreRemoteBackup:", {c.bytes});
        // Checked after each archive and not just at the end, so that a folder left half unpacked
        // is put down to the right case.
        EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << c.name;
    }
    EXPECT_EQ(logCount(QStringLiteral("Error: no backup data found")), 1);
    // The empty data is caught earlier with a message of its own, which leaves the four other
    // archives to fail in unpacking.
    EXPECT_EQ(logCount(QStringLiteral("Unable to decompress backup")), 4);
    EXPECT_TRUE(settlewise().invocations().isEmpty());
    EXPECT_TRUE(QDir(outside).isEmpty());
    // An entry "../escape.txt" lands one level above the folder it is unpacked into. That is
    // either inside the temporary folder, which the loop looks at, or beside it, which is looked
    // at here.
    EXPECT_FALSE(QFileInfo::exists(VSLocalPaths::tempDirectory() + QStringLiteral("/../escape.txt")));
}

TEST_F(PreferenceTools, WayfoldReadsThePathsOrNothing)
{
    const QVariantMap paths{{QStringLiteral("Final Cut Pro"), QVariantMap{{QStringLiteral("autosave"), QStringLiteral("/Volumes/Media/Autosave")}}}};
    const struct { const char *name; QByteArray output; QVariant expected; const char *logLine; } cases[] = {
        {"paths", xmlPlist(paths), paths, nullptr},
        {"nothing", QByteArray(), QVariant(), "No data from Wayfold task"},
        {"no property list", "autosave=/x\n", QVariant(), "Could not convert output of Wayfold task to dictionary"},
    };
    wayfold();
    start();
    Console &console = connectConsole();
    for (const auto &c : cases) {
        // As with the backup list, each row replaces the answer, here to "-allpaths", and the log
        // message names Wayfold instead.
        wayfold().clearAnswers().answer({QStringLiteral("-allpaths")}, StandInBundle::Response().printing(c.output));
        EXPECT_EQ(console.agent()->call("wayfoldPaths"), c.expected) << c.name;
        if (c.logLine) {
            EXPECT_EQ(logCount(QLatin1String(c.logLine)), 1) << c.name;
        }
    }
}

TEST_F(PreferenceTools, WayfoldWritersPassKeyThenPathAndReportTheToolsFailures)
{
    const QVariantMap paths{{QStringLiteral("Final Cut Pro"), QVariantMap{{QStringLiteral("autosave"), QStringLiteral("/Volumes/Media Drive/Autosave")},
                                                                          {QStringLiteral("render"), QStringLiteral("/Render")}}},
                            {QStringLiteral("Qmaster"), QVariantMap{{QStringLiteral("qmasterClusterStorage"), QStringLiteral("/Cluster")}}}};
    // Only these two command lines are made to fail, with different statuses so that the one
    // reported can be traced to its call. The other two runs have no answer set and count as
    // successes.
    wayfold().answer({QStringLiteral("-resetpath"), QStringLiteral("autosave")}, StandInBundle::Response().exitingWith(3))
        .answer({QStringLiteral("-setallpaths"), QStringLiteral("*")}, StandInBundle::Response().exitingWith(5));
    start();
    Console &console = connectConsole();

    // The selector takes the path first and the key second, but the tool wants the key first, so
    // the agent has to swap them.
    console.agent()->call("setWayfoldPath:forKey:", {QStringLiteral("/Volumes/Render"), QStringLiteral("qmasterClusterStorage")});
    console.agent()->call("resetWayfoldPath:", {QStringLiteral("render")});
    console.agent()->call("resetWayfoldPath:", {QStringLiteral("autosave")});
    console.agent()->call("setWayfoldPaths:", {paths});
    const auto runs = wayfold().invocations();
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0].arguments, (QStringList{QStringLiteral("-setpath"), QStringLiteral("qmasterClusterStorage"), QStringLiteral("/Volumes/Render")}));
    EXPECT_EQ(runs[1].arguments, (QStringList{QStringLiteral("-resetpath"), QStringLiteral("render")}));
    EXPECT_EQ(runs[3].arguments, (QStringList{QStringLiteral("-setallpaths"), PropertyList::toOldStyleText(paths)}));
    // The path with a space has to be quoted in the old-style text, or it would not read as one
    // string.
    EXPECT_TRUE(runs[3].arguments.at(1).contains(QLatin1String("\"/Volumes/Media Drive/Autosave\"")));

    // Only the failed reset reaches the console; the status of "-setallpaths" is not looked at.
    drain(console);
    // The status 3 of the failed reset is passed on as the error code, with no value beside it.
    // The 5 from "-setallpaths" must not appear.
    EXPECT_EQ(errorsOf(console), (QList<std::pair<qint64, QVariant>>{{3, QVariant()}}));
    // The path that was set and the reset of render are the two successes, and the reset of
    // autosave is the failure. The fourth run leaves neither message.
    EXPECT_EQ(logCount(QStringLiteral("Task completed successfully")), 2);
    EXPECT_EQ(logCount(QStringLiteral("Task failed")), 1);
}

TEST_F(PreferenceTools, WithoutWayfoldOnlyTheResetTellsTheConsoles)
{
    start();
    Console &console = connectConsole();
    EXPECT_FALSE(console.agent()->call("wayfoldPaths").isValid());
    console.agent()->call("setWayfoldPath:forKey:", {QStringLiteral("/x"), QStringLiteral("render")});
    console.agent()->call("setWayfoldPaths:", {QVariantMap{{QStringLiteral("a"), QVariantMap()}}});
    console.agent()->call("resetWayfoldPath:", {QStringLiteral("render")});
    drain(console);
    // All four calls log that the tool is missing, but a single error arrives: code 1000 with the
    // identifier of the tool. An exit status, by contrast, is reported without a value.
    EXPECT_EQ(errorsOf(console), (QList<std::pair<qint64, QVariant>>{{1000, kWayfold}}));
    EXPECT_EQ(logCount(QStringLiteral("Cannot find the location of the Wayfold application")), 4);
}

} // namespace
