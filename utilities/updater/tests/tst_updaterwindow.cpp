// The updater's window offscreen: the bar and the size text while bytes arrive, Cancel once the
// swap has begun, and the end of a run started without an address.
#include "localhttpserver.h"
#include "signingkey.h"
#include "standinbundle.h"
#include "temproot.h"
#include "vsupdaterappdelegate.h"
#include "workspace.h"
#include "ziparchive.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace {

/// Answers the next alert that comes up with its button `title`; records its text.
void answerNextAlert(const QString &title, QString *seen)
{
    QTimer::singleShot(50, [title, seen] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            *seen = box->text() + QStringLiteral(" / ") + box->informativeText();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == title) {
                    button->click();
                    return;
                }
            }
        }
        answerNextAlert(title, seen);   // not up yet
    });
}

TEST(UpdaterWindow, ShowsTheSizeOnlyWhenTheLengthIsKnownAndNoCancelDuringTheSwap)
{
    TempRoot root;
    VSUpdaterAppDelegate delegate({QStringLiteral("-app"), root.path() + QStringLiteral("/A.app"), QStringLiteral("-url"),
                                   QStringLiteral("https://example.com/A.zip")},
                                  UpdateSession::Options());
    auto *bar = delegate.window()->findChild<QProgressBar *>();
    auto *button = delegate.window()->findChild<QPushButton *>();
    QLabel *sizeText = nullptr;
    for (QLabel *label : delegate.window()->findChildren<QLabel *>()) {
        if (label->isHidden())
            sizeText = label;
    }
    ASSERT_TRUE(bar && button && sizeText);
    delegate.window()->show();

    delegate.setProgress(1536, -1);
    EXPECT_EQ(bar->maximum(), 0);   // moving
    EXPECT_FALSE(sizeText->isVisible());
    delegate.setProgress(1536, 3 * 1048576);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(sizeText->isVisible());
    EXPECT_EQ(sizeText->text(), QStringLiteral("1.50 KB / 3.0 MB"));
    delegate.setIndeterminate();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(sizeText->isVisible());

    // The session turns Cancel off from its worker thread as the swap begins: the button follows
    // on the main thread.
    EXPECT_TRUE(button->isEnabled());
    std::thread([&delegate] { delegate.setCancelEnabled(false); }).join();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !button->isEnabled(); }));
}

// Cancel asked while the update runs on: the update comes as far as its swap and waits there for
// the answer; "Yes" ends it with the old console in place, which is then opened again.
TEST(UpdaterWindow, YesToCancelLeavesTheOldConsoleEvenWhenTheUpdateReachedItsSwap)
{
    TempRoot root;
    const QString identifier = QStringLiteral("com.vellastone.MDWKNetAdmin");
    const QString name = QStringLiteral("Mendwick Network Admin");
    StandInBundle console(root.localRoot() + QStringLiteral("/Applications"), identifier, name);
    console.setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0"));
    StandInBundle update(root.path() + QStringLiteral("/made/content"), identifier, name);
    update.setInfo(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0"));
    const QString zip = root.path() + QStringLiteral("/made/update.zip");
    ASSERT_TRUE(ZipArchive::create(root.path() + QStringLiteral("/made/content"), zip, false).ok());
    const QByteArray archive = TempRoot::readFile(zip);
    SigningKey maker;
    LocalHttpServer server;
    server.serve(QStringLiteral("/MendwickAdmin.zip"), archive);
    server.serve(QStringLiteral("/MendwickAdmin.zip.sig"), maker.sign(archive).toBase64());

    // The worker comes to the swap only once the question is up; the test answers once it is there.
    std::promise<void> questionUp;
    const std::shared_future<void> up = questionUp.get_future().share();
    bool questionSeen = false;
    std::atomic<bool> atSwap{false};
    UpdateSession::Options options;
    options.startPause = std::chrono::milliseconds(0);
    options.publicKey = maker.publicKey();
    options.allowLoopbackHTTP = true;
    options.beforeSwap = [up, &atSwap] {
        up.wait_for(std::chrono::seconds(60));
        atSwap = true;
    };
    VSUpdaterAppDelegate delegate({QStringLiteral("-app"), console.path(), QStringLiteral("-url"),
                                   server.url(QStringLiteral("/MendwickAdmin.zip"))},
                                  options);
    QString question;
    std::function<void()> answerWhenAtSwap = [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            if (!questionSeen) {
                questionSeen = true;
                questionUp.set_value();
            }
            if (!atSwap)
                break;
            question = box->text();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QLatin1String("Yes"))
                    button->click();
            }
            return;
        }
        QTimer::singleShot(20, answerWhenAtSwap);
    };
    QTimer::singleShot(20, answerWhenAtSwap);
    delegate.applicationDidFinishLaunching();
    delegate.cancel();   // returns once answered
    EXPECT_EQ(question, QStringLiteral("Are you sure you wish to cancel?"));
    delegate.applicationWillTerminate();   // waits for the update's end, then opens the console

    const auto installed = Workspace::bundleAt(console.path());
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->shortVersion, QStringLiteral("1.0"));
    EXPECT_EQ(QDir(root.localRoot() + QStringLiteral("/Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{name + QStringLiteral(".app")});
    EXPECT_TRUE(console.waitForInvocations(1)) << "the old console was not opened again";
    EXPECT_TRUE(update.invocations().isEmpty());
    console.waitUntilRunsEnded();
}

TEST(UpdaterWindow, WithoutAnAddressItSaysSoAndOpensTheApplicationAgain)
{
    TempRoot root;
    StandInBundle console(root.localRoot() + QStringLiteral("/Applications"), QStringLiteral("com.vellastone.MDWKNetAdmin"),
                          QStringLiteral("Mendwick Network Admin"));
    VSUpdaterAppDelegate delegate({QStringLiteral("-app"), console.path()}, UpdateSession::Options());
    QString alert;
    answerNextAlert(QStringLiteral("OK"), &alert);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(alert, QStringLiteral("Error / Invalid arguments."));
    EXPECT_FALSE(delegate.window()->isVisible());
    delegate.applicationWillTerminate();
    EXPECT_TRUE(console.waitForInvocations(1));
    console.waitUntilRunsEnded();
}

} // namespace
