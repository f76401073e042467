// The updater's window offscreen: the bar and the size text while bytes arrive, Cancel once the
// swap has begun, and the end of a run started without an address.
#include "standinbundle.h"
#include "temproot.h"
#include "vsupdaterappdelegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <thread>
#include <QTimer>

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
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !button->isEnabled(); }, std::chrono::seconds(5)));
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
