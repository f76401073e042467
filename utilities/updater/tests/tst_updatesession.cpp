// The updater's sequence against a real server on 127.0.0.1, real archives signed with a key made
// for the test, and real bundles in a temporary machine; and the program itself once, end to end.
#include "localhttpserver.h"
#include "signingkey.h"
#include "standinbundle.h"
#include "temproot.h"
#include "trash.h"
#include "updatesession.h"
#include "updaterview.h"
#include "vslog.h"
#include "vslocalpaths.h"
#include "workspace.h"
#include "ziparchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTimeZone>

#include <functional>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString kIdentifier = QStringLiteral("com.vellastone.MDWKNetAdmin");
const QString kName = QStringLiteral("Mendwick Network Admin");

// Keeps what the session shows so that a test can read it afterwards. The sequence may run on
// another thread than the test, so texts and progress are written and copied out under one mutex;
// onSwapStart is outside it and has to be set before the run.
class RecordingView final : public UpdaterView
{
public:
    void setStatus(const QString &text) override { record(&m_statuses, text); }
    void setProgress(qint64 received, qint64 total) override
    {
        std::scoped_lock lock(m_mutex);
        m_lastProgress = {received, total};
    }
    void setIndeterminate() override {}
    void setCancelEnabled(bool enabled) override
    {
        // The session makes this call with false after it has marked the swap as begun and let go
        // of its cancel lock, so the callback may call cancel() without a deadlock and gets its
        // refusal.
        if (!enabled && onSwapStart)
            onSwapStart();
    }
    void showAlert(const QString &title, const QString &message) override
    {
        record(&m_alerts, title + QStringLiteral(" / ") + message);
    }

    QStringList alerts() const
    {
        std::scoped_lock lock(m_mutex);
        return m_alerts;
    }
    QStringList statuses() const
    {
        std::scoped_lock lock(m_mutex);
        return m_statuses;
    }
    std::pair<qint64, qint64> lastProgress() const
    {
        std::scoped_lock lock(m_mutex);
        return m_lastProgress;
    }

    std::function<void()> onSwapStart;

private:
    void record(QStringList *list, const QString &text)
    {
        std::scoped_lock lock(m_mutex);
        list->append(text);
    }

    mutable std::mutex m_mutex;
    QStringList m_alerts;
    QStringList m_statuses;
    std::pair<qint64, qint64> m_lastProgress{0, 0};
};

// Gives a null string when there is no readable bundle, so a comparison with "1.0" or "2.0" then
// fails as a plain mismatch.
QString versionAt(const QString &bundlePath)
{
    const auto info = Workspace::bundleAt(bundlePath);
    return info ? info->shortVersion : QString();
}

/// Every entry of `folder`, hidden ones too, as relative paths.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A machine in a temporary folder with version 1.0 installed, a server and a key. A test makes an
// archive with archiveOf(), signs it, gives it to publish() and then calls runUpdate() or builds
// its own session; the version found at a path afterwards, 1.0 or 2.0, tells which copy lies
// there.
class Updater : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        applications = root.localRoot() + QStringLiteral("/Applications");
        oldConsole.setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0"));
        options.startPause = 0ms;
        options.quitWait = 5s;
        options.publicKey = maker.publicKey();
        options.allowLoopbackHTTP = true;
        options.transferTimeout = 10s;
    }

    /// A zipped bundle of `name` with `identifier` and version 2.0, as the maker ships it.
    QByteArray archiveOf(const QStringList &bundleNames, const QString &identifier = kIdentifier)
    {
        // The counter gives each call a folder of its own, /made-1, then /made-2, so a second
        // archive in the same test does not pack the bundles of the first.
        const QString folder = root.path() + QStringLiteral("/made-") + QString::number(++m_made);
        for (const QString &bundleName : bundleNames) {
            newBundles.push_back(std::make_unique<StandInBundle>(folder + QStringLiteral("/content"), identifier, bundleName));
            newBundles.back()->setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0"));
        }
        const QString zip = folder + QStringLiteral("/update.zip");
        EXPECT_TRUE(ZipArchive::create(folder + QStringLiteral("/content"), zip, false).ok());
        return TempRoot::readFile(zip);
    }

    /// Serves the archive and its signature (none when null) under a new address.
    void publish(const QByteArray &archive, const QByteArray &signature,
                 LocalHttpServer::Delivery delivery = LocalHttpServer::Delivery())
    {
        // The number makes the address new, /1/MendwickAdmin.zip and then /2/MendwickAdmin.zip,
        // while the file name stays the same, so the session saves each download under the same
        // name.
        archivePath = QStringLiteral("/%1/MendwickAdmin.zip").arg(++m_published);
        server.serve(archivePath, archive, delivery);
        // Null and empty differ here: only a null signature leaves the .sig address unserved. The
        // suffix has to match the one that the session appends.
        if (!signature.isNull())
            server.serve(archivePath + QStringLiteral(".sig"), signature.toBase64() + "\n");
    }
    QString archiveURL() const { return server.url(archivePath); }

    // Runs in the calling thread and returns when the sequence is over. It takes the address
    // published last, so publish() comes first, and a copy of the options, so a test changes them
    // before this call.
    UpdateSession::Outcome runUpdate(const QString &appPath)
    {
        UpdateSession session({appPath, archiveURL()}, view, options);
        return session.run();
    }

    QString consolePath() const { return oldConsole.path(); }
    QString trashFiles() const { return VSLocalPaths::trashDirectory(); }

    // Members are initialised in the order written here: root has to stand before the paths and
    // the bundle that are made from it.
    TempRoot root;
    LocalHttpServer server;
    SigningKey maker;
    QString applications = root.localRoot() + QStringLiteral("/Applications");
    StandInBundle oldConsole{root.localRoot() + QStringLiteral("/Applications"), kIdentifier, kName};
    std::vector<std::unique_ptr<StandInBundle>> newBundles;
    RecordingView view;
    UpdateSession::Options options;

    QString archivePath;

private:
    int m_made = 0;
    int m_published = 0;
};

// The old console goes to the Trash, without the set-user-id root helper that its copy of the
// client carries: its user could run that helper from there for ever.
TEST_F(Updater, AGoodSignedArchiveReplacesTheRunningConsoleAndTheOldOneGoesToTheTrash)
{
    const QString helper = consolePath() + QStringLiteral("/Contents/Resources/MDWKNetClient.app/Contents/MacOS/mdwk-authhelper");
    ASSERT_FALSE(root.writeFile(QDir(root.path()).relativeFilePath(helper), "#!/bin/sh\n").isEmpty());
    // Mode 04755 is the set-user-id bit and rwxr-xr-x. It is set after the file is written,
    // because writing may clear that bit.
    ASSERT_EQ(::chmod(QFile::encodeName(helper).constData(), 04755), 0);
    // Shows that the search finds the helper while the bit is set; the empty list checked for at
    // the end would prove nothing otherwise.
    ASSERT_EQ(Trash::setIdPrograms(consolePath()), QStringList{helper});
    const QByteArray archive = archiveOf({kName, QStringLiteral("Uninstall ") + kName});
    publish(archive, maker.sign(archive));
    oldConsole.answerAnything(StandInBundle::Response().waiting(60));
    QProcess running;
    running.start(oldConsole.executablePath(), {});
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(oldConsole.waitForInvocations(1));

    EXPECT_EQ(runUpdate(consolePath()), UpdateSession::Outcome::Installed) << view.alerts().join(u'\n').toStdString();
    EXPECT_TRUE(view.alerts().isEmpty());
    EXPECT_TRUE(running.waitForFinished(5000)) << "the old console was not asked to quit";

    EXPECT_EQ(versionAt(consolePath()), QStringLiteral("2.0"));
    EXPECT_EQ(entriesOf(applications), QStringList{kName + QStringLiteral(".app")});   // nothing left beside it
    EXPECT_EQ(versionAt(trashFiles() + u'/' + kName + QStringLiteral(".app")), QStringLiteral("1.0"));
    EXPECT_EQ(Trash::setIdPrograms(trashFiles() + u'/' + kName + QStringLiteral(".app")), QStringList());
    // The session removes this folder only when nothing is left in it, so this also shows that the
    // archive and the unpacked copy are gone.
    EXPECT_FALSE(QFileInfo::exists(UpdateSession::downloadFolder()));
    EXPECT_EQ(view.lastProgress(), std::make_pair(qint64(archive.size()), qint64(archive.size())));
    EXPECT_TRUE(view.statuses().contains(QStringLiteral("Downloading Mendwick Network Admin...")));
}

// The cases share one installed console: since each has to leave version 1.0 in place, the next
// one can start from it. Each gets a fresh view and a session of its own, built after its archive
// is published.
TEST_F(Updater, EveryFailureLeavesTheOldConsoleInPlaceAndSaysWhy)
{
    SigningKey stranger;
    struct Case
    {
        const char *name;
        // Runs in the loop and not while the table is built, so that each archive is published
        // just before its own session.
        std::function<void()> arrange;
        QString alert;
        std::function<void()> restore = [] {};
    };
    const QString infoFile = consolePath() + QStringLiteral("/Contents/Info.plist");
    const QString notInstalled = QStringLiteral("Unable to install Mendwick Network Admin / ");
    const Case cases[] = {
        {"badSignature",
         [&] {
             const QByteArray archive = archiveOf({kName});
             publish(archive, stranger.sign(archive));
         },
         notInstalled + QStringLiteral("The update's signature is not valid. Please install this update manually.")},
        {"alteredArchive",
         [&] {
             QByteArray archive = archiveOf({kName});
             const QByteArray signature = maker.sign(archive);
             // XOR with 0x55 gives a different byte whatever was there, 0x00 becomes 0x55 and 0x55
             // becomes 0x00, and the length stays the same. The download therefore completes, and
             // the signature check has to notice the change.
             archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x55);
             publish(archive, signature);
         },
         notInstalled + QStringLiteral("The update's signature is not valid. Please install this update manually.")},
        {"truncatedDownload",
         [&] {
             // Half of the archive arrives. The signature is valid and was fetched before, so the
             // failure comes from the transfer.
             const QByteArray archive = archiveOf({kName});
             publish(archive, maker.sign(archive), {.cutAfter = archive.size() / 2});
         },
         QStringLiteral("Download failed. / ")},
        {"noSignatureFile",
         [&] { publish(archiveOf({kName}), QByteArray()); },
         QStringLiteral("Download failed. / ")},
        {"onlyAnUninstaller",
         [&] {
             const QByteArray archive = archiveOf({QStringLiteral("UNINSTALL")});
             publish(archive, maker.sign(archive));
         },
         notInstalled + QStringLiteral("Cannot find the application in the update archive.")},
        {"anotherApplication",
         [&] {
             const QByteArray archive = archiveOf({kName}, QStringLiteral("com.example.Other"));
             publish(archive, maker.sign(archive));
         },
         notInstalled + QStringLiteral("The update does not hold a valid copy of Mendwick Network Admin.")},
        // The old console says nothing of what it is: nothing is taken for it.
        {"anotherApplicationOverAnUnreadableConsole",
         [&] {
             const QByteArray archive = archiveOf({kName}, QStringLiteral("com.example.Other"));
             publish(archive, maker.sign(archive));
             // Without its Info.plist the old bundle gives no identifier to compare, and the
             // installation takes that as a mismatch. The rename is undone in restore.
             QFile::rename(infoFile, infoFile + QStringLiteral(".aside"));
         },
         notInstalled + QStringLiteral("The update does not hold a valid copy of Mendwick Network Admin."),
         [&] { QFile::rename(infoFile + QStringLiteral(".aside"), infoFile); }},
        {"swapFails",
         [&] {
             const QByteArray archive = archiveOf({kName});
             publish(archive, maker.sign(archive));
             // The Trash cannot take the old console: the swap must be undone.
             QDir().mkpath(QFileInfo(trashFiles()).path());
             // Puts a file where the Trash folder would be. writeFile() wants the path below the
             // root, so the root and one slash are cut off: with a root of /tmp/r, six characters,
             // mid(7) turns /tmp/r/home/Trash into home/Trash.
             root.writeFile(trashFiles().mid(root.path().size() + 1), "not a folder");
         },
         notInstalled + QStringLiteral("Please check you have the necessary permissions to write to ") + consolePath()
             + u'.'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView fresh;
        UpdateSession::Options caseOptions = options;
        c.arrange();
        UpdateSession session({consolePath(), archiveURL()}, fresh, caseOptions);
        EXPECT_EQ(session.run(), UpdateSession::Outcome::Failed);
        // Comes before the checks below, since versionAt() can read nothing while Info.plist is
        // moved aside.
        c.restore();
        ASSERT_EQ(fresh.alerts().size(), 1);
        EXPECT_TRUE(fresh.alerts().first().startsWith(c.alert)) << fresh.alerts().first().toStdString();
        EXPECT_EQ(versionAt(consolePath()), QStringLiteral("1.0"));
        EXPECT_EQ(entriesOf(applications), QStringList{kName + QStringLiteral(".app")});
        EXPECT_TRUE(QFileInfo(oldConsole.executablePath()).isExecutable());
        // Clears the file that swapFails puts in place of the Trash. QFile::remove() does not
        // delete a folder, and where nothing lies there it just returns false.
        QFile::remove(trashFiles());
    }
}

TEST_F(Updater, WithoutAKeyNothingIsDownloadedAndACancelHoldsUntilTheSwapBegins)
{
    const QByteArray archive = archiveOf({kName});
    publish(archive, maker.sign(archive));
    options.publicKey.clear();
    EXPECT_EQ(runUpdate(consolePath()), UpdateSession::Outcome::Failed);
    // The key is checked before anything else in run(), so not even the signature was asked for.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(view.alerts().value(0).contains(QStringLiteral("No key to check updates with")));

    options.publicKey = maker.publicKey();
    {
        UpdateSession session({consolePath(), archiveURL()}, view, options);
        EXPECT_TRUE(session.cancel());
        EXPECT_EQ(session.run(), UpdateSession::Outcome::Cancelled);
        EXPECT_TRUE(server.requests().isEmpty());
    }
    {
        UpdateSession session({consolePath(), archiveURL()}, view, options);
        // Starts as true, so that the check below also fails when the callback is never called.
        bool cancelAccepted = true;
        view.onSwapStart = [&] { cancelAccepted = session.cancel(); };
        EXPECT_EQ(session.run(), UpdateSession::Outcome::Installed);
        EXPECT_FALSE(cancelAccepted);
        EXPECT_EQ(versionAt(consolePath()), QStringLiteral("2.0"));
    }
}

// The question whether to cancel holds the update before its swap: "Yes" then ends it with the
// old console in place, "No" lets it go on.
TEST_F(Updater, AnOpenCancelQuestionHoldsTheSwapUntilItIsAnswered)
{
    const QByteArray archive = archiveOf({kName});
    publish(archive, maker.sign(archive));
    // "Yes" comes first because it leaves version 1.0 installed; "No" replaces it. Both rounds
    // take the same published archive.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        std::promise<void> atSwap;
        // Set before the session is made, which takes its own copy of the options. The session
        // calls it right before it waits for the answer.
        options.beforeSwap = [&] { atSwap.set_value(); };
        UpdateSession session({consolePath(), archiveURL()}, view, options);
        // Held before run() starts, so the update cannot slip past the question however fast it
        // is.
        ASSERT_TRUE(session.holdBeforeSwap());   // the question opens while the update runs
        // run() blocks at the swap until it gets an answer, so it needs a thread of its own while
        // this one answers.
        auto outcome = std::async(std::launch::async, [&] { return session.run(); });
        ASSERT_EQ(atSwap.get_future().wait_for(60s), std::future_status::ready);
        // The update has come as far as its swap, the question is still open: it is answered now.
        if (yes) {
            EXPECT_TRUE(session.cancel());
            EXPECT_EQ(outcome.get(), UpdateSession::Outcome::Cancelled);
            EXPECT_EQ(versionAt(consolePath()), QStringLiteral("1.0"));
            EXPECT_FALSE(QFileInfo::exists(trashFiles() + u'/' + kName + QStringLiteral(".app")));
            EXPECT_EQ(entriesOf(applications), QStringList{kName + QStringLiteral(".app")});   // no copy beside it
        } else {
            session.resume();
            EXPECT_EQ(outcome.get(), UpdateSession::Outcome::Installed);
            EXPECT_EQ(versionAt(consolePath()), QStringLiteral("2.0"));
        }
        EXPECT_TRUE(view.alerts().isEmpty()) << view.alerts().join(u'\n').toStdString();
    }
}

/// A view whose every call throws once `failing` is met: a fault of the window, unexpected.
class ThrowingView final : public UpdaterView
{
public:
    /// Throws at the calls `failing` names: a standard exception, or a value of another kind.
    explicit ThrowingView(std::function<bool(const QString &call)> failing, bool standard = true)
        : m_failing(std::move(failing)), m_standard(standard)
    {
    }
    // A status is named by its whole text, so a test picks one by the exact words that the session
    // shows.
    void setStatus(const QString &text) override { maybeThrow(text); }
    void setProgress(qint64, qint64) override { maybeThrow(QStringLiteral("progress")); }
    void setIndeterminate() override { maybeThrow(QStringLiteral("indeterminate")); }
    void setCancelEnabled(bool) override {}
    void showAlert(const QString &title, const QString &) override { maybeThrow(title); }

private:
    void maybeThrow(const QString &call)
    {
        if (!m_failing(call))
            return;
        // Throws a QString, which a handler for std::exception does not catch: it reaches the
        // catch-all of the step.
        if (!m_standard)
            throw call;
        throw std::runtime_error(QStringLiteral("the window failed at %1").arg(call).toStdString());
    }
    std::function<bool(const QString &)> m_failing;
    bool m_standard;
};

// An unexpected exception in the download or the installation is logged under the step's name
// and ends that step (the old console stays when the installation fails); one in the progress of
// the download only loses that progress.
TEST_F(Updater, AnExceptionIsLoggedAndTheUpdaterGoesOn)
{
    VSLog::createNewLog(QStringLiteral("UpdaterTest"));
    const QByteArray archive = archiveOf({kName});
    publish(archive, maker.sign(archive));
    // The order matters: the first three leave version 1.0 in place and the last installs 2.0.
    // "Finishing download..." is shown after the archive is saved, and "indeterminate" comes
    // before the signature is checked, so both stop the update well before the swap.
    const struct
    {
        const char *name;
        QString failingCall;
        UpdateSession::Outcome outcome;
        QString method;
        QString version;
        bool standard = true;
    } cases[] = {
        {"download", QStringLiteral("Finishing download..."), UpdateSession::Outcome::Failed,
         QStringLiteral("-[VSUpdaterAppDelegate downloadFile:]"), QStringLiteral("1.0")},
        {"installation", QStringLiteral("indeterminate"), UpdateSession::Outcome::Failed,
         QStringLiteral("-[VSUpdaterAppDelegate installApplication:updateURL:]"), QStringLiteral("1.0")},
        {"installation, not a standard exception", QStringLiteral("indeterminate"), UpdateSession::Outcome::Failed,
         QStringLiteral("-[VSUpdaterAppDelegate installApplication:updateURL:]"), QStringLiteral("1.0"), false},
        {"progress", QStringLiteral("progress"), UpdateSession::Outcome::Installed,
         QStringLiteral("-[VSUpdaterAppDelegate download:didReceiveDataOfLength:]"), QStringLiteral("2.0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ThrowingView failing([&](const QString &call) { return call == c.failingCall; }, c.standard);
        UpdateSession session({consolePath(), archiveURL()}, failing, options);
        EXPECT_EQ(session.run(), c.outcome);
        EXPECT_EQ(versionAt(consolePath()), c.version);
        // Comes before the read, so that the lines logged so far are in the file.
        VSLog::finishWriting();
        const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
        EXPECT_TRUE(log.contains(QStringLiteral("Exception in ") + c.method)) << log.toStdString();
    }
}

// The installed bundle gets the time of its installation, whatever times its archive kept.
TEST_F(Updater, TheInstalledConsoleIsTouched)
{
    // Built here and not with archiveOf(), because the bundle's time has to be set between making
    // it and packing it.
    const QString folder = root.path() + QStringLiteral("/old-made");
    StandInBundle made(folder + QStringLiteral("/content"), kIdentifier, kName);
    made.setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0"));
    const QDateTime long_ago(QDate(2005, 6, 1), QTime(12, 0), QTimeZone::utc());
    const timespec times[2] = {{long_ago.toSecsSinceEpoch(), 0}, {long_ago.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(made.path()).constData(), times, 0), 0);
    const QString zip = folder + QStringLiteral("/update.zip");
    ASSERT_TRUE(ZipArchive::create(folder + QStringLiteral("/content"), zip, false).ok());
    const QByteArray archive = TempRoot::readFile(zip);
    publish(archive, maker.sign(archive));
    // Two seconds earlier than now, because a file's time can be coarser than the clock and lie a
    // little before it. A time kept from 2005 is still far too old to pass.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    EXPECT_EQ(runUpdate(consolePath()), UpdateSession::Outcome::Installed);
    EXPECT_EQ(versionAt(consolePath()), QStringLiteral("2.0"));
    EXPECT_GE(QFileInfo(consolePath()).lastModified().toUTC(), before);
}

// Takes the place of the file system query. The session passes the folder that holds the bundle:
// for /r/Volumes/Image/X.app it is /r/Volumes/Image, which matches. A bundle directly in
// /r/Volumes would not match, as the slash after the name is missing.
bool isUnderVolumes(const QString &folder)
{
    return folder.contains(QLatin1String("/Volumes/"));
}

// Two old consoles exist here, one on the volume and one in Applications. The update is started
// for the first, and the second is the one replaced and moved to the Trash.
TEST_F(Updater, AConsoleOnAReadOnlyVolumeIsInstalledIntoTheApplicationsFolder)
{
    StandInBundle onImage(root.path() + QStringLiteral("/Volumes/Image"), kIdentifier, kName);
    const QByteArray archive = archiveOf({kName});
    publish(archive, maker.sign(archive));
    options.isReadOnlyFolder = isUnderVolumes;
    EXPECT_EQ(runUpdate(onImage.path()), UpdateSession::Outcome::Installed);
    EXPECT_EQ(versionAt(consolePath()), QStringLiteral("2.0"));    // the copy in Applications
    EXPECT_EQ(versionAt(onImage.path()), QStringLiteral("1.0"));   // the volume is left alone
    EXPECT_EQ(versionAt(trashFiles() + u'/' + kName + QStringLiteral(".app")), QStringLiteral("1.0"));
}

TEST(UpdaterArguments, BothOptionsAreNeeded)
{
    const auto both = UpdateSession::argumentsFrom({QStringLiteral("-psn_0"), QStringLiteral("-app"), QStringLiteral("/A/B.app"),
                                                    QStringLiteral("-url"), QStringLiteral("https://x/B.zip")});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->appPath, QStringLiteral("/A/B.app"));
    EXPECT_EQ(both->url, QStringLiteral("https://x/B.zip"));
    EXPECT_FALSE(UpdateSession::argumentsFrom({QStringLiteral("-app"), QStringLiteral("/A/B.app")}));
    EXPECT_FALSE(UpdateSession::argumentsFrom({QStringLiteral("-url"), QStringLiteral("https://x/B.zip")}));
    // The option is there but its value is not; the last word of the list is never taken as an
    // option.
    EXPECT_FALSE(UpdateSession::argumentsFrom({QStringLiteral("-app"), QStringLiteral("/A/B.app"), QStringLiteral("-url")}));
}

TEST(UpdaterSizes, StepsOf1024)
{
    // The values lie on both sides of each step. The unit is chosen before rounding, so 1048575
    // bytes, 1023.999 KB, is shown as 1024.00 KB and not as 1.0 MB; bytes are cut and not rounded,
    // so 1023.7 gives 1023.
    const std::pair<double, const char *> cases[] = {
        {0, "0.000000 B"},         {512, "512.000000 B"},     {1023.7, "1023.000000 B"}, {1024, "1.00 KB"},
        {1536, "1.50 KB"},         {1048575, "1024.00 KB"},   {1048576, "1.0 MB"},       {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},   {5.5 * 1073741824, "5.50 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(UpdateSession::formatFileSize(bytes), QString::fromLatin1(text)) << bytes;
}

TEST_F(Updater, TheProgramInstallsAndOpensTheNewConsole)
{
    const QByteArray archive = archiveOf({kName});
    publish(archive, maker.sign(archive));
    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program builds its own options and cannot take those of the fixture, so the key and the
    // permission for HTTP reach it through the environment.
    environment.insert(QStringLiteral("MDWK_CONSOLE_UPDATE_PUBLIC_KEY"), QString::fromLatin1(maker.publicKeyBase64()));
    environment.insert(QStringLiteral("MDWK_CONSOLE_UPDATE_ALLOW_LOOPBACK_HTTP"), QStringLiteral("1"));
    updater.setProcessEnvironment(environment);
    updater.start(QStringLiteral(UPDATER_PROGRAM),
                  {QStringLiteral("-app"), consolePath(), QStringLiteral("-url"), archiveURL()});
    // The output is read in this message and in the next only when the check fails, so on success
    // it is still there for the last check.
    ASSERT_TRUE(updater.waitForFinished(60000)) << updater.readAllStandardError().toStdString();
    EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardError().toStdString();
    EXPECT_EQ(versionAt(consolePath()), QStringLiteral("2.0"));
    // The installed copy records its runs where the bundle it was made from does.
    EXPECT_TRUE(newBundles.front()->waitForInvocations(1)) << "the new console was not opened";
    EXPECT_TRUE(oldConsole.invocations().isEmpty());
    // It appends to a log of its own only where one exists: it never starts one.
    EXPECT_FALSE(QFileInfo::exists(VSLocalPaths::logDirectory(true) + QStringLiteral("/Vellastone/VSUpdater.1.log")));
    // With no log file to append to, the line that would be logged shows up on the error output
    // instead.
    EXPECT_TRUE(updater.readAllStandardError().contains("Unable to log the following information: Download finished."));
}

} // namespace
