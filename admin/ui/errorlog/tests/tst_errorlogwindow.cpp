// The error log window and the troubleshooter offscreen, where a fault can hide in the widgets:
// the header click that sorts and is remembered, the click area of "Check for Updates", the
// row heights, the upload sheet bound to a real upload (a local HTTP server), and the
// troubleshooter's selection bound to its text.
#include "admincore.h"
#include "admincoreparts.h"
#include "errorlogwindow.h"
#include "errorqueuemodel.h"
#include "errortablerules.h"
#include "infopanel.h"
#include "localhttpserver.h"
#include "recordingalerts.h"
#include "temproot.h"
#include "troubleshooterwindow.h"
#include "uploadsheet.h"
#include "vserrorcallback.h"
#include "vslog.h"
#include "vstableview.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The window under test with everything it leans on. Members are built from top to bottom and
// destroyed in reverse, so the window goes before the alerts and the core it refers to, and the
// root outlives them all. Keep that order when adding a member.
struct Window
{
    Window()
    {
        VSLog::createNewLog(QStringLiteral("ErrorLogWindowTest"));
        // The window does not own these alerts. They have to be in place before an upload ends, so
        // that its outcome is recorded here.
        window.setAlerts(&alerts);
        window.resize(900, 400);
        // The tests click at positions taken from the header and the cells, which need a window
        // that is shown and laid out.
        window.show();
    }
    VSErrorCallback &queue() { return *AdminCoreParts::errorCallback(core); }
    QStringList column(int column)
    {
        // Reads the view's own model, so the texts come in the order the table shows, not the
        // order in which the errors were added.
        QStringList texts;
        QAbstractItemModel *model = window.errorTableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        return texts;
    }
    // The centre of a header section, in the header's coordinates.
    QPoint sectionCentre(int section) const
    {
        QHeaderView *header = window.errorTableView()->horizontalHeader();
        // A section that starts at 200 and is 100 wide gives x = 250. The middle stays clear of
        // the section's edges, where a press would start a resize instead of a sort.
        return {header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2};
    }

    TempRoot root;
    AdminCore core;
    RecordingAlerts alerts;
    ErrorLogWindow window{core, nullptr};
};

TEST(ErrorLogWindow, AHeaderClickSortsAndIsRemembered)
{
    Window w;
    // Added as m, z, a so that the possible orders differ: newest first reads a, z, m, ascending
    // reads a, m, z, and the order of arrival matches neither.
    for (const char *host : {"m.local.", "z.local.", "a.local."})
        w.queue().addStringToQueue(QStringLiteral("Disk full"), QString::fromLatin1(host));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return w.column(ErrorQueueModel::HostnameColumn).size() == 3; }));
    // Newest first, by the registered default.
    EXPECT_EQ(w.column(ErrorQueueModel::HostnameColumn), (QStringList{QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("m")}));

    QHeaderView *header = w.window.errorTableView()->horizontalHeader();
    // The click goes to the viewport because a header is a scroll area, which gets its mouse
    // events there. The point from sectionCentre is in the same coordinates.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, w.sectionCentre(ErrorQueueModel::HostnameColumn));
    EXPECT_EQ(w.column(ErrorQueueModel::HostnameColumn), (QStringList{QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("z")}));
    EXPECT_EQ(header->sortIndicatorSection(), int(ErrorQueueModel::HostnameColumn));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The column is remembered under a name, not under its number in the model.
    EXPECT_EQ(w.core.defaults().objectForKey(QStringLiteral("errorLogTableSortedColumn")), QStringLiteral("hostname"));

    // The next error keeps that order; a second click turns it round.
    w.queue().addStringToQueue(QStringLiteral("Disk full"), QStringLiteral("b.local."));
    // "b" is the newest entry but has to land between "a" and "m", which shows that the chosen
    // order also holds for rows that arrive after the click.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return w.column(ErrorQueueModel::HostnameColumn).size() == 4; }));
    EXPECT_EQ(w.column(ErrorQueueModel::HostnameColumn),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("z")}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, w.sectionCentre(ErrorQueueModel::HostnameColumn));
    EXPECT_EQ(w.column(ErrorQueueModel::HostnameColumn).first(), QStringLiteral("z"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST(ErrorLogWindow, CheckForUpdatesAnswersOnlyOnItsButton)
{
    Window w;
    // The numbered error gives the row with the button; the plain string below gives one without
    // it.
    w.queue().addErrorToQueue(ErrorObject::mdwk(2006), QStringLiteral("old.local."));
    w.queue().addStringToQueue(QStringLiteral("No update cures this"), QStringLiteral("b.local."));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return w.column(0).size() == 2; }));
    int requests = 0;
    // No receiver object is given, so the lambda runs directly inside the click and the count can
    // be read right after it.
    QObject::connect(&w.window, &ErrorLogWindow::softwareUpdateRequested, [&] { ++requests; });

    VSTableView *table = w.window.errorTableView();
    const auto cellPoint = [&](const char *description, int dx) {
        // The row is looked up by its whole description, so the clicks do not depend on the sort
        // order. A text that differs in one character gives row -1, and the click would miss the
        // cell.
        const int row = int(w.column(ErrorQueueModel::DescriptionColumn).indexOf(QString::fromLatin1(description)));
        const QRect cell = table->visualRect(table->model()->index(row, ErrorQueueModel::ActionColumn));
        // dx counts from the cell's left edge: 20 lands on the button, while 125 lies to the right
        // of it.
        return QPoint(cell.left() + dx, cell.center().y());
    };
    const char *outdated = "Mendwick Network Client is outdated on this machine. Please install a more recent version.";
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellPoint(outdated, 20));
    EXPECT_EQ(requests, 1);
    // Past the button's right edge, and on a row without the button.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellPoint(outdated, 125));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellPoint("No update cures this", 20));
    // Still 1 after both clicks, so neither of them sent a request.
    EXPECT_EQ(requests, 1);
}

TEST(ErrorLogWindow, LongDescriptionsMakeTallRows)
{
    Window w;
    const QString long70(70, QLatin1Char('x'));
    // 69 characters is the longest description that keeps the standard height. The other one has 3
    // * 70 = 210 and is measured.
    w.queue().addStringToQueue(QString(69, QLatin1Char('y')), QStringLiteral("a.local."));
    w.queue().addStringToQueue(long70 + long70 + long70, QStringLiteral("b.local."));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return w.column(0).size() == 2; }));
    VSTableView *table = w.window.errorTableView();
    const int standard = table->verticalHeader()->defaultSectionSize();
    EXPECT_GT(table->rowHeight(0), standard);   // the long one, newest
    EXPECT_EQ(table->rowHeight(1), standard);

    // A narrower description column needs more lines.
    const int before = table->rowHeight(0);
    // Shrinking the window narrows the description column. For a text 1250 wide, going from 400 to
    // 300 would turn ceil(1350 / 400) = 4 lines into ceil(1350 / 300) = 5. The new height may come
    // after the resize returns, hence the wait.
    w.window.resize(600, 400);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return table->rowHeight(0) > before; }));
}

// A refusal of trust is long: at the window's default size it is shown whole, not cut, and its
// tip carries it too.
TEST(ErrorLogWindow, ALongDescriptionIsShownWholeAtTheDefaultSize)
{
    TempRoot root;
    AdminCore core;
    // Built directly rather than through the Window struct, whose constructor resizes to 900 by
    // 400: here the window's own default size is what counts.
    ErrorLogWindow window{core, nullptr};
    const QString text = QStringLiteral(
        "Edit Suite 2 does not authorise this console: its key is not among the consoles the workstation serves. Add "
        "this console's key (About Mendwick Network Admin, Copy Key) to \"AuthorizedConsoles\" in "
        "/etc/mendwick/settings.plist on the workstation.");
    core.errors()->addStringToQueue(text, QStringLiteral("edit-suite-2.local."));
    window.showErrorLog();
    VSTableView *table = window.errorTableView();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return table->model()->rowCount() == 1; }));
    // Lets pending layout work finish, so that the column width and row height measured below are
    // the final ones.
    QApplication::processEvents();
    const QModelIndex cell = table->model()->index(0, ErrorQueueModel::DescriptionColumn);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), text);
    // The lines the text wraps to, in the width the cell has, fit the row's height.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    // The margin comes off both sides, as the text is drawn inside it: a column of 300 with a
    // margin of 3 leaves 294 to wrap in. The height of 10000 only leaves room for as many lines as
    // the text needs.
    const QRect wrapped = QFontMetrics(table->font()).boundingRect(
        QRect(0, 0, table->columnWidth(ErrorQueueModel::DescriptionColumn) - 2 * margin, 10000), Qt::TextWordWrap, text);
    // A taller row is fine, since the height rule adds slack to the measured width.
    EXPECT_GE(table->rowHeight(0), wrapped.height()) << "the description is cut";
}

// Each of the console's own windows closes with Escape and with the close shortcut, and opens
// inside the screen even when its size or its parent's place would put it outside.
TEST(SecondaryWindows, CloseWithEscapeAndTheCloseShortcutAndOpenOnScreen)
{
    TempRoot root;
    AdminCore core;
    QWidget main;
    main.resize(600, 400);
    main.show();
    const QRect screen = main.screen()->availableGeometry();
    // A child window placed relative to this parent would fall partly off the screen unless its
    // position is corrected.
    main.move(screen.right() - 100, screen.bottom() - 100);   // mostly off the screen's right and bottom
    ErrorLogWindow errors{core, &main};
    // Moving alone cannot bring this one inside the screen; it has to shrink as well.
    errors.resize(screen.width() + 200, 360);                  // wider than the screen
    TroubleshooterWindow troubleshooter([] { return QList<TroubleshooterRow>{}; }, &main);
    InfoPanel info(&main);
    // Pairs each window with the call that opens it, so one loop can treat all three alike. The
    // lambdas refer to the locals above and must not outlive them.
    const std::vector<std::pair<QWidget *, std::function<void()>>> windows{
        {&errors, [&] { errors.showErrorLog(); }},
        {&troubleshooter, [&] { troubleshooter.showConnectionTroubleshooter(); }},
        {&info, [&] { info.showForClient(QStringLiteral("Suite"), QStringLiteral("10.0.0.2"), {}, {}); }}};
    for (const auto &[window, open] : windows) {
        // Three windows with two shortcuts make six rounds. Every second round also shows that a
        // window closed by Escape can be opened again.
        for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
            open();
            // Waits for activation before sending keys, because a window that is not yet active
            // may have no focus widget to receive them.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
            // The frame geometry includes the title bar and borders, so those have to fit on the
            // screen too.
            EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->objectName().toStdString() << " at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " in " << screen.width() << "x" << screen.height();
            // Sent to the widget that has the focus, as real typing would be. A child that
            // swallows Escape therefore fails the test; the window itself is only the fallback.
            QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : window, keys);
            EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString() << " stays on "
                                              << keys.toString().toStdString();
        }
    }
}

// One input of errorRowHeight with the height it should give; the font size and the standard
// height are the same for every case.
struct HeightCase
{
    // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    int length;
    double textWidth;
    double columnWidth;
    int expected;
};

class RowHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(RowHeight, FollowsTheDescriptionsLength)
{
    EXPECT_EQ(errorRowHeight(QString(GetParam().length, QLatin1Char('x')), GetParam().textWidth, GetParam().columnWidth, 11, 17),
              GetParam().expected);
}

// The first case would need ceil(500 / 300) = 2 lines, yet its length keeps it at 17. The others
// give ceil(200 / 300) = 1, ceil(350 / 300) = 2 and ceil(1350 / 400) = 4 lines of 14. One line
// comes to 14, below the standard height, because the result has no lower limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowHeight,
    ::testing::Values(HeightCase{"sixtyNineStandard", 69, 400, 300, 17},
                      // At least one line of s + 3.
                      HeightCase{"seventyOneLine", 70, 100, 300, 14},
                      HeightCase{"seventyTwoLines", 70, 250, 300, 28},
                      HeightCase{"longFourLines", 200, 1250, 400, 56}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the upload ----------------------------------------------------------------------------------

TEST(ErrorLogUploadSheet, CancelClosesItQuietlyAndSuccessEmptiesTheLog)
{
    Window w;
    LocalHttpServer server;
    // Points the upload at the local server, and has to happen before the first click.
    w.core.defaults().setObject(QStringLiteral("http://127.0.0.1:%1").arg(server.port()), ErrorLogUpload::kServerDefaultsKey);
    LocalHttpServer::Response hang;
    // An answer that never comes keeps the upload running, so there is something to cancel.
    hang.hang = true;
    server.respond(ErrorLogUpload::kUploadPath, hang);
    w.queue().addStringToQueue(QStringLiteral("Disk full"), QStringLiteral("a.local."));
    // The button follows the queue, and click() does nothing on a disabled button.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return w.window.uploadButton()->isEnabled(); }));

    w.window.uploadButton()->click();
    UploadSheet *sheet = w.window.uploadSheet();
    EXPECT_TRUE(sheet->isVisible());
    // Cancels only once the request has reached the server, so that a transfer under way is broken
    // off rather than one not yet started.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !server.rawRequests().isEmpty(); }));
    sheet->cancelButton()->click();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !sheet->isVisible(); }));
    // An alert that must not appear cannot be waited for, so this gives a late one 100 ms to show
    // itself.
    TempRoot::processEventsFor(100ms);
    EXPECT_TRUE(w.alerts.shown().isEmpty());
    // Cancelling keeps the entry, which the second upload then sends.
    EXPECT_EQ(w.queue().errorQueue().size(), 1);

    LocalHttpServer::Response accepted;
    accepted.pieces = {"OK"};
    // Replaces the hanging answer on the same path. The second click uses the same window and
    // sheet, so it also shows that a cancelled upload does not block the next.
    server.respond(ErrorLogUpload::kUploadPath, accepted);
    w.window.uploadButton()->click();
    // The alert marks the end of the upload. The checks below do not wait, so by now the sheet
    // must be closed and the log emptied.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !w.alerts.shown().isEmpty(); }));
    EXPECT_EQ(w.alerts.shown().first().message, QStringLiteral("Data successfully uploaded"));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(w.queue().errorQueue().isEmpty());
    EXPECT_EQ(w.column(0).size(), 0);
    EXPECT_FALSE(w.window.uploadButton()->isEnabled());
}

// ---- the troubleshooter --------------------------------------------------------------------------

TroubleshooterRow client(const char *name, bool connected, int code, quint64 id)
{
    // The host name is derived from the name: "a" becomes "a.local.".
    return TroubleshooterRow{QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral(".local."), {},
                             connected, code, id};
}

TEST(TroubleshooterWindow, TheTextFollowsTheSelection)
{
    TempRoot root;
    // One client without trouble, one that is connected but carries an error code, and one that is
    // not connected.
    QList<TroubleshooterRow> clients{client("a", true, 0, 1), client("b", true, 2008, 2), client("c", false, 0, 3)};
    // The lambda captures the list by reference, so later edits to it reach the window only when
    // the window asks for the rows again.
    TroubleshooterWindow window([&] { return clients; }, nullptr);
    QTableView *table = window.troubleshooterTableView();
    const auto text = [&] { return window.troubleshooterTextView()->toPlainText(); };
    const auto selectedRow = [&] {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        // -1 stands for no selection as well as for several selected rows.
        return rows.size() == 1 ? rows.first().row() : -1;
    };

    window.showConnectionTroubleshooter();
    EXPECT_TRUE(window.isVisible());
    // Opening passes over the healthy "a" and picks "b", the first row with a problem, although
    // "b" counts as connected.
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_TRUE(text().startsWith(QStringLiteral("The connection to the service timed out.")));

    // A click on another client shows its advice; no selection shows nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(2, 1)).center());
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_TRUE(text().startsWith(QStringLiteral("The service was discovered but Network Admin was unable to connect.")));
    EXPECT_EQ(table->model()->index(2, 1).data().toString(), QStringLiteral("Not connected"));
    table->clearSelection();
    EXPECT_TRUE(text().isEmpty());

    // From the outline: the selected client, or row 0 for a group.
    window.troubleshootConnection(3);
    // The argument is a client's id, not a row: id 3 is "c" in row 2. No client has id 0, which
    // leads to row 0.
    EXPECT_EQ(selectedRow(), 2);
    window.troubleshootConnection(0);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_TRUE(text().startsWith(QStringLiteral("Service is connected. No connection issues were found.\n")));

    // While it is open the list is taken again (a failure, a client gone), keeping the client
    // looked at; hidden, it waits for its next opening.
    window.troubleshootConnection(2);
    // The list goes from a, b, c to b, c, d. It still has three rows, so only the selection shows
    // that it was read again.
    clients.removeFirst();
    clients.append(client("d", false, 0, 4));
    window.refreshIfShown();
    EXPECT_EQ(table->model()->rowCount(), 3);
    // "b" moved from row 1 to row 0 and the selection went with it; keeping the row number would
    // have selected "c".
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_TRUE(text().startsWith(QStringLiteral("The connection to the service timed out.")));
    window.hide();
    clients.removeLast();
    window.refreshIfShown();
    // The source is down to two clients, while the hidden window still holds its three rows.
    EXPECT_EQ(table->model()->rowCount(), 3);

    // A new opening takes a new snapshot.
    clients.clear();
    window.showConnectionTroubleshooter();
    EXPECT_EQ(table->model()->rowCount(), 0);
    // No row can be selected here either, but an empty list brings advice on finding services,
    // unlike the cleared selection above, which left the text empty.
    EXPECT_TRUE(text().startsWith(QStringLiteral("Services could not be found. Please try the following:")));
}

} // namespace
