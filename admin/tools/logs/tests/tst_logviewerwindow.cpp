// The log viewer window offscreen, where a fault can hide: it opens inside the screen, closes
// with Escape and the close shortcut, and closing stops its fetches and empties its list and
// text.
#include "agentselector.h"
#include "clientmenumodel.h"
#include "fanoutjob.h"
#include "fakepanelservices.h"
#include "logviewercontroller.h"
#include "logviewerwindow.h"
#include "temproot.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(LogViewerWindow, ClosingStopsTheFetchesAndEmptiesTheListAndTheText)
{
    FakePanelServices services{2};
    QWidget main;
    main.resize(600, 400);
    main.show();
    const QRect screen = main.screen()->availableGeometry();
    main.move(screen.right() - 100, screen.bottom() - 100);   // mostly off the screen's right and bottom
    ClientMenuModel menu;
    menu.setClients(services.rows);
    LogViewerWindow window(services.calls, &menu, [&] { return services.rows; }, [] { return quint64(0); }, &main);
    window.resize(screen.width() + 200, 500);                   // wider than the screen
    LogViewerController &viewer = window.controller();

    // a answers its list and the first file's text; b never answers its list.
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::populateVSLogFilenames, QVariantList{"/a/one.log"});
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::logWithFilename, QStringLiteral("text of a"));
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        window.showLogs();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !viewer.isBusy(); }));
        ASSERT_EQ(window.table()->model()->rowCount(), 1);
        ASSERT_EQ(window.textView()->toPlainText(), QStringLiteral("text of a"));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_TRUE(screen.contains(window.frameGeometry()));
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : &window, keys);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.table()->model()->rowCount(), 0);
        EXPECT_TRUE(window.textView()->toPlainText().isEmpty());
        EXPECT_TRUE(viewer.text().isEmpty());
    }

    // Closed while b's list is still being fetched: the fetch stops, and nothing shows later.
    window.showLogs();
    window.sourcePopUp()->setCurrentIndex(1);
    Q_EMIT window.sourcePopUp()->activated(1);
    ASSERT_TRUE(viewer.isListing());
    const auto fetch = services.calls.started().last();
    ASSERT_EQ(FakePanelServices::hostsOf(fetch), QStringList{QStringLiteral("b.local.")});
    window.close();
    EXPECT_FALSE(viewer.isBusy());
    EXPECT_TRUE(fetch.job.isNull() || fetch.job->isFinished());
    EXPECT_EQ(window.table()->model()->rowCount(), 0);
}

} // namespace
