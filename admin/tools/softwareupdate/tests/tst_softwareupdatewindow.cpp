// The software update window where a fault can hide: the change list that follows the
// selection (a workstation's row shows its update's), the check box of an update that must be
// installed by hand, the links of a change list, and the empty listing that closes the window.
// Offscreen.
#include "changelistview.h"
#include "fakepanelservices.h"
#include "progresssheet.h"
#include "recordingalerts.h"
#include "softwareupdatecontroller.h"
#include "softwareupdatehost.h"
#include "softwareupdatemodel.h"
#include "softwareupdatewindow.h"
#include "temproot.h"
#include "updateentries.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Runs the update window against fakes and checks what a user would see or set off. The fixture's
// open() loads the workstations' replies, shows the window and waits until the listing ends; the
// tests then act on the outline, the buttons, the keys or the change list. What leaves the window
// is read back from this Host, which counts refetches and keeps opened addresses, and from the
// recorded alerts. Host reports at once that the console has no update, so the outline holds only
// the workstations' updates.
class Host final : public SoftwareUpdateHost
{
public:
    void checkForUpdatesToSelf(QObject *, std::function<void(const std::optional<QVariantMap> &)> done) override
    {
        done(std::nullopt);
    }
    void installSelfUpdate(const QString &) override {}
    void requestUpdateCounts() override {}
    void refetchConfigurations() override { ++refetches; }
    void setInstallingUpdate(bool) override {}
    void showWaitingForClients() override {}
    void openURL(const QUrl &url) override { opened << url; }
    int refetches = 0;
    QList<QUrl> opened;
};

// The title also ends the identifier, so entries with different titles never share one. An empty
// group keeps an entry from being folded with others.
QVariantMap entry(const QString &title, const QString &group, bool manualOnly)
{
    return updateEntry(title, QStringLiteral("com.vellastone.") + title, group, manualOnly);
}

class SoftwareUpdateWindowTest : public ::testing::Test
{
protected:
    // Returns void because the ASSERT macros need it. A failed wait therefore leaves only this
    // function, and the test body carries on after it.
    void open(const QVariant &onA, const QVariant &onB)
    {
        // The replies have to be in place before showSoftwareUpdate() starts the listing. c.local.
        // gives an invalid answer in every test that lists, so a workstation without a usable
        // answer is always among them.
        services.calls.reply(QStringLiteral("a.local."), AgentSelector::listVellastoneSoftwareUpdates, onA);
        services.calls.reply(QStringLiteral("b.local."), AgentSelector::listVellastoneSoftwareUpdates, onB);
        services.calls.reply(QStringLiteral("c.local."), AgentSelector::listVellastoneSoftwareUpdates, QVariant());
        window.showSoftwareUpdate();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !window.controller()->isListing(); }));
        QCoreApplication::processEvents();
    }
    QString shownText() const { return window.changeList()->toPlainText(); }

    // Declared first and so destroyed last: progress and window are handed its address. In the
    // same way window comes after the services, host, alerts and progress it is built with.
    QWidget main;
    FakePanelServices services;
    Host host;
    RecordingAlerts alerts;
    ProgressSheet progress{[] {}, &main};
    SoftwareUpdateWindow window{services, host, alerts, progress,
                                [](const QString &h) { return h; }, &main};
};

TEST_F(SoftwareUpdateWindowTest, TheChangeListFollowsTheSelection)
{
    // Given by both workstations with the group t, this becomes row 0 with a and b beneath it.
    // Drivers comes from a alone and is row 1.
    const QVariantMap tidy = entry(QStringLiteral("Tidyhand"), QStringLiteral("t"), false);
    open(QVariantMap{{QStringLiteral("updates"), QVariantList{tidy, entry(QStringLiteral("Drivers"), {}, true)}}},
         QVariantMap{{QStringLiteral("updates"), QVariantList{tidy}}});
    // The first update is selected after the listing.
    EXPECT_EQ(shownText(), QStringLiteral("Changes of Tidyhand"));
    QTreeView *outline = window.outline();
    const QModelIndex tidyRow = outline->model()->index(0, 0);
    outline->expand(tidyRow);
    outline->setCurrentIndex(outline->model()->index(1, 0, tidyRow));   // b's row
    EXPECT_EQ(shownText(), QStringLiteral("Changes of Tidyhand"));
    outline->setCurrentIndex(outline->model()->index(1, 0));
    EXPECT_TRUE(shownText().contains(QStringLiteral("Important: This update must be installed manually.")))
        << shownText().toStdString();
    EXPECT_TRUE(shownText().contains(QStringLiteral("Changes of Drivers")));
    // An invalid index takes the selection away, and the text of Drivers must go with it.
    outline->setCurrentIndex({});
    EXPECT_TRUE(shownText().isEmpty());

    // The selection, not the current row: a row selected elsewhere shows, no selection shows
    // nothing although a row stays current.
    QItemSelectionModel *selection = outline->selectionModel();
    // NoUpdate moves the current row to Drivers without selecting it. Selecting Tidyhand next
    // makes the two differ, so a view that followed the current row would show the wrong changes.
    selection->setCurrentIndex(outline->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    selection->select(tidyRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(shownText(), QStringLiteral("Changes of Tidyhand"));
    selection->clearSelection();
    // Confirms that Drivers is still current, so the empty text can only come from the cleared
    // selection.
    EXPECT_TRUE(outline->currentIndex().isValid());
    EXPECT_TRUE(shownText().isEmpty());
}

TEST_F(SoftwareUpdateWindowTest, ItOpensInsideTheScreenAndClosesWithItsKeysFetchingTheConfigurations)
{
    main.resize(600, 400);
    main.show();
    const QRect screen = main.screen()->availableGeometry();
    // With the parent in the corner and the window larger than the screen, both position and size
    // have to be corrected for the frame to fit.
    main.move(screen.right() - 100, screen.bottom() - 100);   // mostly off the screen's right and bottom
    window.resize(screen.width() + 200, screen.height() + 100);   // larger than the screen
    const QVariantMap tidy = entry(QStringLiteral("Tidyhand"), QStringLiteral("t"), false);
    int refetches = host.refetches;
    // The same window is opened twice, so the second round also shows that it can be used again
    // after closing.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        open(QVariantMap{{QStringLiteral("updates"), QVariantList{tidy}}}, QVariant());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_TRUE(screen.contains(window.frameGeometry()));
        // Keys go to the widget that has the focus, as they would from a user, or to the window
        // itself if none has it.
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : &window, keys);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.controller()->model()->rowCount(), 0);   // the list goes with the window
        // The expected count is raised within the comparison: 1 after the first closing, 2 after
        // the second. A closing that fetched twice or not at all would fail.
        EXPECT_EQ(host.refetches, ++refetches);
    }
}

TEST_F(SoftwareUpdateWindowTest, AManualOnlyUpdateIsTickedOnlyWithTheManualType)
{
    open(QVariantMap{{QStringLiteral("updates"), QVariantList{entry(QStringLiteral("Drivers"), {}, true)}}}, QVariant());
    window.resize(640, 480);
    window.show();
    QTreeView *outline = window.outline();
    // A plain QModelIndex is kept through the clicks and the change of type, which works only
    // while the model updates its rows in place instead of rebuilding them.
    const QModelIndex drivers = outline->model()->index(0, 0);
    const auto clickCheckBox = [&] {
        // Worked out anew for each click, so a layout change in between does not make the click
        // miss.
        const QRect row = outline->visualRect(drivers);
        // The check box sits at the start of the row's cell, after the indentation.
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 10, row.center().y()));
        QCoreApplication::processEvents();
    };
    clickCheckBox();
    EXPECT_EQ(drivers.data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_FALSE(window.installButton()->isEnabled());

    // Choosing the manual type ticks the row without a click, which in turn enables the install
    // button.
    window.manualType()->click();
    EXPECT_EQ(drivers.data(Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_TRUE(window.installButton()->isEnabled());
    // The same click now unticks the box. This also proves that the position hits it, so the first
    // click was refused and did not merely miss.
    clickCheckBox();
    EXPECT_EQ(drivers.data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_FALSE(window.installButton()->isEnabled());
}

TEST_F(SoftwareUpdateWindowTest, AChangeListLoadsNothingAndOpensOnlyWebLinks)
{
    ChangeListView *view = window.changeList();
    // An invalid QVariant means that nothing was loaded, be it an image from the web or a style
    // sheet from the disk.
    EXPECT_FALSE(view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("https://tracker.example.com/p.png"))).isValid());
    EXPECT_FALSE(view->loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
    for (const char *address : {"https://www.vellastone.example/notes", "javascript:alert(1)", "file:///etc/passwd"})
        Q_EMIT view->anchorClicked(QUrl(QString::fromLatin1(address)));
    // Comparing the whole list shows that the https address was opened once and the javascript and
    // file addresses were dropped.
    EXPECT_EQ(host.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.vellastone.example/notes"))});
}

TEST_F(SoftwareUpdateWindowTest, NoUpdateAnywhereSaysSoAndClosesTheWindow)
{
    // An empty list from a and invalid answers from b and c together count as no update.
    open(QVariantMap{{QStringLiteral("updates"), QVariantList{}}}, QVariant());
    // Waits for the closing separately, since open() only waits until the listing has ended.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !window.isVisible(); }));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().first().message, QStringLiteral("No updates found"));
    EXPECT_EQ(alerts.shown().first().informativeText, QStringLiteral("Your software is up-to-date."));
    // Closing by itself fetches the configurations once, just as closing with the keys does.
    EXPECT_EQ(host.refetches, 1);
}

} // namespace
