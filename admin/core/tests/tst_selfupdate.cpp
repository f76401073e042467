// The console's update of itself: the feed read as the table of offers says, the check against a
// real server on 127.0.0.1 (also from the console core, answering on the main thread), and the
// hand-over to a stand-in updater bundle.
#include "admincore.h"
#include "admincoreparts.h"
#include "consoledefaults.h"
#include "localhttpserver.h"
#include "selfupdate.h"
#include "standinbundle.h"
#include "temproot.h"
#include "vslog.h"
#include "workerthreads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// The enclosure under test goes into the first item, after itemRest, and a second item always
// follows with build 999. A reader that looked past the first item would meet that higher number,
// so the rows expecting no offer also show that only the first item counts.
QByteArray feedWith(const QByteArray &enclosure, const QByteArray &itemRest = "<title>Admin 1.2</title>"
                                                                           "<link>https://example.com/notes</link>"
                                                                           "<description><![CDATA[<ul><li>Faster</li></ul>]]></description>")
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Updates</title><item>"
           + itemRest + enclosure + "</item><item><enclosure sparkle:version=\"999\"/></item></channel></rss>";
}

// Build 121 is one above the 120 that environment() reports as installed. The attributes length
// and size differ on purpose: the expected record holds 4096, so reading length instead would show
// up as 5.
const QByteArray kNewer = "<enclosure url=\"https://example.com/Admin.zip\" sparkle:version=\"121\" "
                          "sparkle:shortVersionString=\"1.2\" length=\"5\" size=\"4096\" type=\"application/zip\"/>";

class SelfUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override { VSLog::createNewLog(QStringLiteral("ConsoleTest")); }

    // Returns a fresh value on each call, so a test can change one setting without touching the
    // others, while defaults and workers stay shared through their pointers. The callbacks capture
    // this and write into the fixture, so nothing built from the environment may call them after
    // the fixture is gone.
    SelfUpdate::Environment environment()
    {
        SelfUpdate::Environment environment;
        environment.info = {{QStringLiteral("CFBundleVersion"), QStringLiteral("120")},
                            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.1")},
                            {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vellastone.MDWKNetAdmin")},
                            {QStringLiteral("SUFeedURL"), server.url(QStringLiteral("/appcast.xml"))}};
        environment.bundlePath = console;
        environment.defaults = defaults;
        environment.workers = workers;
        // The test server speaks plain http on the loopback address. Without this flag the check
        // yields no record, as the end of the check test shows.
        environment.allowLoopbackHTTP = true;
        environment.setSelfUpdateCount = [this](int count) { marked = count; };
        environment.alert = [this](const QString &message, const QString &informative) {
            alerts << message + QStringLiteral(" / ") + informative;
        };
        environment.stopBrowsing = [this] { browsing = false; };
        environment.startBrowsing = [this] { browsing = true; };
        environment.quit = [this] { quitAsked = true; };
        return environment;
    }

    /// What the log got since the last call.
    QString newLogText()
    {
        // Pending lines have to reach the file before it is read, or they would be credited to the
        // next call and to the wrong feed.
        VSLog::finishWriting();
        const QString text = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
        // The whole file is read again each time and the part already seen is cut off. The
        // position counts characters of the decoded text, not bytes: after 200 characters seen, a
        // log of 260 returns the last 60.
        const QString added = text.mid(m_logSeen);
        m_logSeen = text.size();
        return added;
    }

    void TearDown() override
    {
        // This runs before the members are destroyed, so work still under way can finish while the
        // server, the temporary root and the callback targets exist. Waiting is limited to ten
        // seconds.
        workers->shutDown();
        workers->waitForAll(10s);
    }

    // Order matters here: console is initialised from root, so root must be declared before it.
    // Members are destroyed in reverse, which keeps root in place until the others are gone.
    TempRoot root;
    LocalHttpServer server;
    QString console = root.localRoot() + QStringLiteral("/Applications/Mendwick Network Admin.app");
    std::shared_ptr<ConsoleDefaults> defaults = std::make_shared<ConsoleDefaults>();
    std::shared_ptr<WorkerThreads> workers = WorkerThreads::create();
    // Atomic, so the count callback may run on any thread. The alerts and the two flags below are
    // plain members and must only be written on the test's own thread.
    std::atomic<int> marked{0};
    QStringList alerts;
    bool browsing = true;
    bool quitAsked = false;

private:
    qsizetype m_logSeen = 0;
};

struct FeedCase
{
    const char *name;
    QByteArray feed;
    bool offered;
    // Text looked for anywhere in what was logged since the previous row, so a message left by an
    // earlier feed cannot satisfy a later one.
    const char *logLine;
};

TEST_F(SelfUpdateTest, TheFeedOffersOnlyANewerBuild)
{
    // With build 120 installed, 119 and 120 are refused and 121 is offered; "121b3" counts as 121,
    // its trailing text being dropped. The version must be found wherever it stands among the
    // attributes. Both the item outside a channel and the malformed feed carry build 200, which
    // would be newer, yet neither may lead to an offer.
    const FeedCase cases[] = {
        {"older", feedWith("<enclosure sparkle:version=\"119\" url=\"https://x/a.zip\"/>"), false, "Software is up to date."},
        {"equal", feedWith("<enclosure sparkle:version=\"120\" url=\"https://x/a.zip\"/>"), false, "Software is up to date."},
        {"equalWithVersionAfterURL", feedWith("<enclosure url=\"https://x/a.zip\" size=\"3\" sparkle:version=\"120\"/>"), false,
         "Software is up to date."},
        {"newer", feedWith(kNewer), true, "Update available."},
        {"newerWithTrailingText", feedWith("<enclosure sparkle:version=\"121b3\" url=\"https://x/a.zip\"/>"), true,
         "Found version 121"},
        {"noItem", "<rss><channel><title>x</title></channel></rss>", false, "No items found."},
        {"itemOutsideAChannel", "<rss><item><enclosure sparkle:version=\"200\"/></item></rss>", false, "No items found."},
        {"noEnclosure", feedWith(QByteArray()), false, "No enclosures found."},
        {"noVersion", feedWith("<enclosure url=\"https://x/a.zip\" size=\"3\"/>"), false, "No version found."},
        {"malformed", "<rss><channel><item><enclosure sparkle:version=\"200\"></item></channel>", false, ""},
        {"notXML", "\x89PNG\r\n", false, ""},
    };
    const SelfUpdate update(environment());
    for (const FeedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariantMap> record = update.recordFromFeed(c.feed);
        EXPECT_EQ(record.has_value(), c.offered);
        EXPECT_TRUE(newLogText().contains(QString::fromLatin1(c.logLine)));
    }
    const std::optional<QVariantMap> record = update.recordFromFeed(feedWith(kNewer));
    ASSERT_TRUE(record);
    // The whole map is compared, so an extra key fails as much as a missing one. The old version,
    // its string and the bundle id come from the environment's info, the path from its bundlePath,
    // and the rest of the offer's details from the feed.
    EXPECT_EQ(*record, (QVariantMap{{QStringLiteral("newVersion"), qint64(121)},
                                    {QStringLiteral("oldVersion"), qint64(120)},
                                    {QStringLiteral("oldVersionString"), QStringLiteral("1.1")},
                                    {QStringLiteral("newVersionString"), QStringLiteral("1.2")},
                                    {QStringLiteral("url"), QStringLiteral("https://example.com/Admin.zip")},
                                    {QStringLiteral("size"), QStringLiteral("4096")},
                                    {QStringLiteral("title"), QStringLiteral("Admin 1.2")},
                                    {QStringLiteral("pageurl"), QStringLiteral("https://example.com/notes")},
                                    {QStringLiteral("changelist"), QStringLiteral("<ul><li>Faster</li></ul>")},
                                    {QStringLiteral("bundleid"), QStringLiteral("com.vellastone.MDWKNetAdmin")},
                                    {QStringLiteral("path"), console},
                                    {QStringLiteral("selected"), 1},
                                    {QStringLiteral("type"), QStringLiteral("admin")}}));
}

TEST_F(SelfUpdateTest, TheCheckStoresTheOfferAndMarksTheCount)
{
    server.serve(QStringLiteral("/appcast.xml"), feedWith(kNewer));
    const std::optional<QVariantMap> record = SelfUpdate(environment()).checkForUpdatesToSelf();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(QStringLiteral("newVersion")), qint64(121));
    // Read through a second ConsoleDefaults rather than the one given to the environment, so a
    // value held only inside that object would not be found.
    EXPECT_EQ(ConsoleDefaults().objectForKey(QStringLiteral("availableUpdateVersion")).toLongLong(), 121);   // written
    EXPECT_EQ(marked, 1);

    // Without a feed, or with a feed that is not https, nothing is fetched; where nothing can be
    // checked, the reason is there to tell the administrator who asked.
    EXPECT_TRUE(SelfUpdate(environment()).checkable().ok());
    // Snapshot of the requests after the successful check. The comparison at the end of the test
    // proves that none of the refused checks reached the server.
    const QStringList asked = server.requests();
    for (const QString &feed : {QString(), QStringLiteral("http://example.com/appcast.xml")}) {
        SelfUpdate::Environment other = environment();
        other.info.insert(QStringLiteral("SUFeedURL"), feed);
        EXPECT_FALSE(SelfUpdate(other).checkForUpdatesToSelf());
        // The two sides must agree: the empty feed gives the "No update feed" text, while the http
        // address must not give that reason.
        EXPECT_EQ(SelfUpdate(other).checkable().errorText().contains(QStringLiteral("No update feed is set up")), feed.isEmpty());
    }
    SelfUpdate::Environment unbundled = environment();
    unbundled.bundlePath.clear();
    EXPECT_TRUE(SelfUpdate(unbundled).checkable().errorText().contains(QStringLiteral("application bundle")));
    SelfUpdate::Environment noLoopback = environment();
    // The feed is the same one that was fetched above; only the flag differs, so the refusal comes
    // from the flag alone.
    noLoopback.allowLoopbackHTTP = false;
    EXPECT_FALSE(SelfUpdate(noLoopback).checkForUpdatesToSelf());
    EXPECT_EQ(server.requests(), asked);
}

TEST_F(SelfUpdateTest, InstallingCopiesTheUpdaterAnewStartsItAndQuits)
{
    const SelfUpdate update(environment());
    // No updater bundle exists in the console's Resources yet, so this call must end in an alert
    // and leave the console running.
    update.installSelfUpdate(QStringLiteral("https://example.com/Admin.zip"));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Unable to find software updater / Please reinstall this application.")});
    EXPECT_FALSE(quitAsked);

    StandInBundle updater(console + QStringLiteral("/Contents/Resources"), QStringLiteral("com.vellastone.VSUpdater"),
                          QStringLiteral("VSUpdater"));
    // Plants an old executable where the updater's copy will go. writeFile takes a path relative
    // to the root, so the root's path and one slash are cut off: with a root of 6 characters,
    // mid(7) leaves the relative part.
    const QString leftover = root.writeFile(SelfUpdate::updaterCopyPath().mid(root.path().size() + 1)
                                                + QStringLiteral("/Contents/MacOS/VSUpdater"),
                                            "#!/bin/sh\necho planted\n");
    // Made executable so that it could really be started if the copy step left it in place.
    QFile::setPermissions(leftover, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    alerts.clear();
    update.installSelfUpdate(QStringLiteral("https://example.com/Admin.zip"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_FALSE(browsing);
    EXPECT_TRUE(quitAsked);
    // The updater that ran is the copy just made (its runs are recorded in its bundle).
    ASSERT_TRUE(updater.waitForInvocations(1));
    EXPECT_EQ(updater.invocations().first().arguments,
              (QStringList{QStringLiteral("-app"), console, QStringLiteral("-url"), QStringLiteral("https://example.com/Admin.zip")}));
    EXPECT_NE(TempRoot::readFile(leftover), QByteArray("#!/bin/sh\necho planted\n"));
    // The started updater runs as its own process, so its end is awaited before the bundle and the
    // temporary root are removed.
    updater.waitUntilRunsEnded();
}

TEST_F(SelfUpdateTest, AnUpdaterThatCannotBeCopiedWholeIsNotRun)
{
    StandInBundle updater(console + QStringLiteral("/Contents/Resources"), QStringLiteral("com.vellastone.VSUpdater"),
                          QStringLiteral("VSUpdater"));
    // Without the execute permission the updater's program cannot be started, and installing must
    // report this as a failed copy instead of quitting.
    QFile::setPermissions(updater.executablePath(), QFile::ReadOwner | QFile::WriteOwner);
    SelfUpdate(environment()).installSelfUpdate(QStringLiteral("https://example.com/Admin.zip"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Could not copy software updater application / ")));
    EXPECT_TRUE(browsing);   // the search goes on
    EXPECT_FALSE(quitAsked);
    // A rejected copy must not stay behind at the path from which the updater is started.
    EXPECT_FALSE(QFileInfo::exists(SelfUpdate::updaterCopyPath()));
}

TEST(SelfUpdateInTheConsole, TheCheckRunsOnAWorkerAndAnswersOnTheMainThreadWhileItsAskerLives)
{
    TempRoot root;
    LocalHttpServer server;
    server.serve(QStringLiteral("/appcast.xml"), feedWith(kNewer));
    // Set only around the constructor. The check further down still reaches the http server after
    // the variable is unset, so the core takes the setting over while it is built, and later tests
    // in the process do not inherit it.
    qputenv("MDWK_CONSOLE_UPDATE_ALLOW_LOOPBACK_HTTP", "1");
    AdminCore::Options options;
    options.info = {{QStringLiteral("SUFeedURL"), server.url(QStringLiteral("/appcast.xml"))},
                    {QStringLiteral("CFBundleVersion"), QStringLiteral("120")}};
    options.bundlePath = root.localRoot() + QStringLiteral("/Applications/Mendwick Network Admin.app");
    AdminCore core(options);
    qunsetenv("MDWK_CONSOLE_UPDATE_ALLOW_LOOPBACK_HTTP");

    QObject asker;
    std::optional<QVariantMap> answer;
    bool answered = false;
    bool onMainThread = false;
    core.checkForUpdatesToSelf(&asker, [&](const std::optional<QVariantMap> &record) {
        answer = record;
        answered = true;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return answered; }));
    EXPECT_TRUE(onMainThread);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(QStringLiteral("newVersion")), qint64(121));
    // Waited for separately, because the count need not be there yet when the answer arrives.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return core.softwareUpdateCounts().contains(SelfUpdate::kSelfHost); }));

    // An asker that went meanwhile hears nothing.
    bool late = false;
    {
        // The asker is destroyed right after the request, before this thread handles any more
        // events, so an answer posted to the main thread cannot arrive while it lives. The flag
        // late is declared outside the block, so the captured reference stays valid.
        QObject gone;
        core.checkForUpdatesToSelf(&gone, [&](const std::optional<QVariantMap> &) { late = true; });
    }
    // The worker must have finished first; otherwise late could still be false merely because the
    // check had not ended.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return AdminCoreParts::workerThreads(core)->load().running == 0; }));
    TempRoot::processEventsFor(std::chrono::milliseconds(100));   // what the worker posted last
    EXPECT_FALSE(late);
}

} // namespace
