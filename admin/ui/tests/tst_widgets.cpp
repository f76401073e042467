// The widgets where a fault can hide: where a click on a row's status mark counts, what a
// right-click selects, watched keys, when the outline's spinners turn, the client menu's entries,
// and the manual-connection sheet's binding of its fields to the Connect button. Offscreen.
#include "badgecelldelegate.h"
#include "clientoutlineview.h"
#include "consoleimages.h"
#include "credentialssheet.h"
#include "imagecheckdelegate.h"
#include "manualconnectionsheet.h"
#include "servicemenu.h"
#include "viewstatekeeper.h"
#include "vstableview.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// `at` is in the target's own coordinates, and the global position is derived from it. sendEvent
// delivers on the spot, so a test can check the effect on the very next line without running the
// event loop.
void mouse(QWidget *target, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons = Qt::LeftButton)
{
    // Qt reports in buttons() what is held after the event. A release of the left button therefore
    // carries NoButton, while a press or a drag carries the button still down.
    QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Sends a key press without its release, straight to the target, so the widget needs no keyboard
// focus. The text defaults to empty; a test that wants a typed character has to give it.
void key(QWidget *target, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QApplication::sendEvent(target, &press);
}

// A heading with three rows: a client with a mark to click, one without, and a group.
class Outline : public ::testing::Test
{
protected:
    // The rows must be in the model before expandAll, and the view must be shown and its events
    // processed before a test asks for a row's rectangle or grabs the picture.
    void SetUp() override
    {
        auto *heading = new QStandardItem(QStringLiteral("SERVICES"));
        for (const char *name : {"Marked", "Plain", "Group"})
            heading->appendRow(new QStandardItem(QString::fromLatin1(name)));
        model.appendRow(heading);
        view.setModel(&model);
        // The delegate asks this function how a row looks. An index without a parent is the
        // heading, and row 0, "Marked", is the one row given image2, so it is the one row with a
        // mark to click.
        view.setBadgeDelegate(new BadgeCellDelegate([](const QModelIndex &index) {
            BadgeCellDelegate::RowLook look;
            look.title = index.data().toString();
            look.heading = !index.parent().isValid();
            if (look.title == QStringLiteral("Marked"))
                look.image2 = ConsoleImages::image(QStringLiteral("ErrorIcon"), 14);
            return look;
        }));
        // The two tests split the rows between them: an index without a parent is a heading, one
        // with a parent may be selected. A row that is both or neither does not occur here.
        view.setHeadingTest([](const QModelIndex &index) { return !index.parent().isValid(); });
        view.setSelectableTest([](const QModelIndex &index) { return index.parent().isValid(); });
        view.resize(300, 200);
        view.show();
        view.expandAll();
        QApplication::processEvents();
    }
    // Rows count below the heading: 0 is "Marked", 1 is "Plain", 2 is "Group".
    QModelIndex row(int r) const { return model.index(r, 0, model.index(0, 0)); }
    // Meant for row 0. A row without a mark has an empty area, whose centre is no place to click.
    QPointF markCentre(int r) const { return view.badgeClickArea(row(r)).center(); }

    // Declared before the view, so it is destroyed after it: the view does not outlive the model
    // it shows.
    QStandardItemModel model;
    ClientOutlineView view;
};

TEST_F(Outline, ClickOnTheMarkSelectsItsRowAndReportsOnce)
{
    QModelIndexList clicked;
    QObject::connect(&view, &ClientOutlineView::badgeClicked, [&](const QModelIndex &index) { clicked << index; });
    // Another row is selected first, so that the final check shows the click moving the selection
    // to row 0.
    view.selectionModel()->select(row(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QRectF area = view.badgeClickArea(row(0));
    ASSERT_EQ(area.size(), QSizeF(26, 26));
    // The area lies at the row's right end.
    EXPECT_NEAR(area.right(), view.visualRect(row(0)).right() + 5, 4);

    // Press on the mark, drag to the row's left end, come back and release on the mark. Leaving in
    // between does not spoil the click, and the whole gesture reports once.
    mouse(view.viewport(), QEvent::MouseButtonPress, markCentre(0));
    mouse(view.viewport(), QEvent::MouseMove, QPointF(5, markCentre(0).y()));
    mouse(view.viewport(), QEvent::MouseMove, markCentre(0));
    mouse(view.viewport(), QEvent::MouseButtonRelease, markCentre(0));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0), row(0));
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList{row(0)});
}

// A client row's check state (whether it takes part in operations) has no box in the cell: it is
// not drawn (over the name of a row without an icon), and neither a click where a box would be
// nor Space on the selected row changes it.
TEST_F(Outline, TheCheckStateIsNeitherDrawnNorChangedByAClickOrSpace)
{
    QStandardItem *plain = model.itemFromIndex(row(1));
    // Taken while the item has no check state at all. The two pictures are compared whole, so
    // nothing else that changes the view's look may be put between them.
    const QImage before = view.grab().toImage();
    plain->setCheckable(true);
    plain->setCheckState(Qt::Checked);
    QApplication::processEvents();
    EXPECT_EQ(view.grab().toImage(), before) << "the check state is drawn";

    const QRect cell = view.visualRect(row(1));
    // The offsets run over the cell's left end, where a box would be. The state is checked after
    // each click, so two toggles cannot cancel each other out unseen.
    for (const int x : {4, 10, 16, 24}) {
        const QPointF at(cell.left() + x, cell.center().y());
        mouse(view.viewport(), QEvent::MouseButtonPress, at);
        mouse(view.viewport(), QEvent::MouseButtonRelease, at);
        EXPECT_EQ(plain->checkState(), Qt::Checked) << "a click at " << x;
    }
    // Keys act on the current row, so row 1 has to be current before they are sent.
    view.setCurrentIndex(row(1));
    // Qt's stock item delegate toggles a checkable item on either of these two keys, so both are
    // tried.
    for (const int pressed : {int(Qt::Key_Space), int(Qt::Key_Select)}) {
        key(view.viewport(), pressed, Qt::NoModifier, QStringLiteral(" "));
        key(&view, pressed, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(plain->checkState(), Qt::Checked);
    }
}

TEST_F(Outline, ReleaseOutsideTheMarkOrARowWithoutOneIsNoClick)
{
    QModelIndexList clicked;
    QObject::connect(&view, &ClientOutlineView::badgeClicked, [&](const QModelIndex &index) { clicked << index; });
    // Pressed on the mark but released at x = 5, outside it: the gesture must end without a
    // report.
    mouse(view.viewport(), QEvent::MouseButtonPress, markCentre(0));
    mouse(view.viewport(), QEvent::MouseMove, QPointF(5, markCentre(0).y()));
    mouse(view.viewport(), QEvent::MouseButtonRelease, QPointF(5, markCentre(0).y()));
    EXPECT_EQ(clicked.size(), 0);

    // The same place on a row without a mark is an ordinary click on the row.
    EXPECT_TRUE(view.badgeClickArea(row(1)).isEmpty());
    // With R as the row's right edge, the first test puts the mark's right side between R+1 and
    // R+9 and its width at 26, so its left side is at R-17 or further left. R-10 would therefore
    // hit a mark if this row had one.
    const QPointF plain(view.visualRect(row(1)).right() - 10, view.visualRect(row(1)).center().y());
    mouse(view.viewport(), QEvent::MouseButtonPress, plain);
    mouse(view.viewport(), QEvent::MouseButtonRelease, plain);
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList{row(1)});
}

TEST_F(Outline, ClickOnTheHeadingClearsTheSelectionAndItCannotCollapse)
{
    // Something must be selected beforehand, or the empty selection after the click would prove
    // nothing.
    view.selectionModel()->select(row(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QPoint heading = view.visualRect(model.index(0, 0)).center();
    mouse(view.viewport(), QEvent::MouseButtonPress, heading);
    mouse(view.viewport(), QEvent::MouseButtonRelease, heading);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    // Asked for directly in code, not by a click: the heading still has to be open afterwards.
    view.collapse(model.index(0, 0));
    EXPECT_TRUE(view.isExpanded(model.index(0, 0)));
}

TEST_F(Outline, RightClickSelectsTheRowAloneOrNothingAtAll)
{
    QMenu menu;
    view.setContextMenu(&menu);
    // Rows 0 and 2 are selected and row 1 between them is not. The second call lacks the Clear
    // flag, so it adds to the first.
    view.selectionModel()->select(row(0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.selectionModel()->select(row(2), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Below the last row, and on the heading (which may not be selected): no menu, selection kept.
    EXPECT_EQ(view.menuForPosition(QPoint(10, view.viewport()->height() - 2)), nullptr);
    EXPECT_EQ(view.menuForPosition(view.visualRect(model.index(0, 0)).center()), nullptr);
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 2);

    // Asking for the menu is what changes the selection: both earlier rows give way to the row
    // under the pointer before the menu is handed back.
    EXPECT_EQ(view.menuForPosition(view.visualRect(row(1)).center()), &menu);
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList{row(1)});
}

TEST_F(Outline, KeysGoToTheHandlerFirst)
{
    QStringList handled;
    // The handler's answer decides the path: true means the key is used up, false lets the view
    // have it. So Delete is noted and stops here, while Down moves the current row from 0 to 1.
    view.setKeyHandler([&](QKeyEvent *event) {
        if (event->key() != Qt::Key_Delete)
            return false;
        handled << QStringLiteral("delete");
        return true;
    });
    view.setCurrentIndex(row(0));
    key(&view, Qt::Key_Delete);
    key(&view, Qt::Key_Down);
    EXPECT_EQ(handled, QStringList{QStringLiteral("delete")});
    EXPECT_EQ(view.currentIndex(), row(1));   // the arrow went to the view

    // Releases go to their own handler first; one it leaves goes on to the view.
    QStringList released;
    // Notes every release it sees but claims Delete alone, so the list shows what reached it and
    // the accepted flag shows what it kept.
    view.setKeyReleaseHandler([&](QKeyEvent *event) {
        released << QKeySequence(event->key()).toString();
        return event->key() == Qt::Key_Delete;
    });
    for (const int qtKey : {int(Qt::Key_Delete), int(Qt::Key_Down)}) {
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
        // A new QKeyEvent starts out accepted. With the flag cleared first, an accepted event
        // afterwards shows that somebody took it: true for Delete, false for Down.
        release.setAccepted(false);
        QApplication::sendEvent(&view, &release);
        EXPECT_EQ(release.isAccepted(), qtKey == Qt::Key_Delete);
    }
    EXPECT_EQ(released, (QStringList{QStringLiteral("Del"), QStringLiteral("Down")}));
}

// The spinners' animation runs only while a row shows one: an idle outline sets no timer.
TEST(OutlineSpinners, TurnOnlyWhileARowShowsOne)
{
    QStandardItemModel model;
    auto *heading = new QStandardItem(QStringLiteral("SERVICES"));
    heading->appendRow(new QStandardItem(QStringLiteral("Connecting")));
    model.appendRow(heading);
    // The delegate's function holds a reference to this flag and may run for as long as the view
    // paints, so the flag is declared before the view and outlives it.
    bool busy = false;
    ClientOutlineView view;
    view.setModel(&model);
    view.setBadgeDelegate(new BadgeCellDelegate([&busy](const QModelIndex &index) {
        BadgeCellDelegate::RowLook look;
        look.title = index.data().toString();
        look.heading = !index.parent().isValid();
        look.spinner = busy && !look.heading;
        return look;
    }));
    view.resize(300, 200);
    view.show();
    view.expandAll();
    // The spinners are noticed while painting, so the window must be exposed before a repaint can
    // tell anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // repaint() paints at once, where update() would merely schedule it, so the next line already
    // sees the result.
    view.viewport()->repaint();
    EXPECT_FALSE(view.isAnimatingSpinners());

    // Changing the flag sends the view no signal. It is the repaint that makes the delegate ask
    // again and find the spinner.
    busy = true;
    view.viewport()->repaint();
    EXPECT_TRUE(view.isAnimatingSpinners());
    // A round of events must not stop the animation while the row still shows its spinner.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isAnimatingSpinners());

    // The client is done: the first step that finds no spinner drawn rests the animation.
    busy = false;
    view.viewport()->repaint();
    // An upper limit of 20 seconds, not a fixed wait: the loop ends as soon as the animation
    // rests, and the check after it fails if the time ran out first.
    QDeadlineTimer deadline(20000);
    while (view.isAnimatingSpinners() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(view.isAnimatingSpinners());

    // A hidden outline paints nothing: the animation rests too, and turns again when shown.
    busy = true;
    view.viewport()->repaint();
    // The animation must be turning before the view is hidden, or finding it at rest afterwards
    // would show nothing.
    ASSERT_TRUE(view.isAnimatingSpinners());
    view.hide();
    // The first wait has used up part of the time, so the limit is set anew.
    deadline.setRemainingTime(20000);
    while (view.isAnimatingSpinners() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(view.isAnimatingSpinners());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The flag is still on, so painting the shown view again is enough to start the animation; the
    // model has not changed.
    view.viewport()->repaint();
    EXPECT_TRUE(view.isAnimatingSpinners());
}

// The client menu shows its model's entries in their order with their names and icons, and a
// choice hands the panel that asked the entry's client; the entry of a client gone goes with it.
TEST(ClientMenu, FollowsItsEntriesAndAChoiceNamesItsClient)
{
    ServiceMenu menu;
    ClientRow alpha;
    alpha.id = 7;
    alpha.name = QStringLiteral("Alpha");
    // A copy of alpha, so the two clients differ in id and name and in nothing else.
    ClientRow beta = alpha;
    beta.id = 8;
    beta.name = QStringLiteral("Beta");
    menu.model()->setClients({alpha, beta});
    // Reads the menu anew on each call, so the same function serves before and after the list
    // changes.
    const auto titles = [&menu] {
        QStringList shown;
        for (QAction *entry : menu.menu()->actions())
            shown << entry->text();
        return shown;
    };
    ASSERT_EQ(titles(), (QStringList{"Alpha", "Beta"}));
    QAction *betaEntry = menu.menu()->actions().at(1);

    QList<quint64> chosen;
    betaEntry->trigger();   // no selector set: nothing
    menu.setSelector([&chosen](quint64 id) { chosen << id; });
    betaEntry->trigger();
    // A single 8: the choice made before a selector was set is dropped, not kept and delivered
    // later.
    EXPECT_EQ(chosen, QList<quint64>{8});

    ClientRow gamma = alpha;
    gamma.id = 9;
    gamma.name = QStringLiteral("Gamma");
    beta.name = QStringLiteral("Beta (edit bay)");
    // Handed over as Gamma, Beta but shown as Beta, Gamma, so the order given here is not the
    // order shown. Alpha, id 7, is missing from the new list and its entry goes.
    menu.model()->setClients({gamma, beta});
    EXPECT_EQ(titles(), (QStringList{"Beta (edit bay)", "Gamma"}));
    // The entry is matched by the client's id: 8 is still there, so the QAction stays the same
    // object although its text and its place have changed.
    EXPECT_EQ(menu.menu()->actions().at(0), betaEntry);   // the same entry, renamed
    EXPECT_EQ(menu.menu()->actions().at(1)->data().toULongLong(), 9u);
    // betaEntry leaves the menu here, so the pointer must not be used below this line.
    menu.model()->removeClient(8);
    EXPECT_EQ(titles(), QStringList{"Gamma"});
}

TEST(OutlineUtilities, SelectedParentsNameEachParentRowOnce)
{
    QStandardItemModel model;
    auto *task = new QStandardItem(QStringLiteral("Clean caches"));
    task->appendRow(new QStandardItem(QStringLiteral("a.local.")));
    task->appendRow(new QStandardItem(QStringLiteral("b.local.")));
    auto *other = new QStandardItem(QStringLiteral("Repair"));
    // An item has a valid index only once it stands in a model, so the items are appended before
    // index() is asked of them.
    model.appendRow(task);
    model.appendRow(other);
    VSOutlineView view;
    view.setModel(&model);
    view.expandAll();
    view.resize(200, 200);
    view.show();
    EXPECT_TRUE(view.selectedParents().isEmpty());
    // Selects a child, its parent, the other child, then the second top row. "Clean caches" is
    // thus reached three times, twice through a child and once as itself, yet is listed once. A
    // top row stands for itself.
    for (const QModelIndex &index : {task->child(0)->index(), task->index(), task->child(1)->index(), other->index()})
        view.selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(view.selectedParents(), (QModelIndexList{task->index(), other->index()}));
    // Resetting does two things, both checked: it folds the rows that expandAll had opened, and it
    // clears the selection.
    view.resetOutline();
    EXPECT_FALSE(view.isExpanded(task->index()));
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
}

// A QObject that notes each run of its slot, so that a table can tie an operation to its lifetime.
// Q_OBJECT in a .cpp file needs the generated tst_widgets.moc, which is included after the
// namespace closes.
class Delegate final : public QObject
{
    Q_OBJECT
public:
    QStringList ran;
public Q_SLOTS:
    void removeRows() { ran << QStringLiteral("removeRows"); }
};

TEST(TableKeys, WatchedKeyRunsTheFirstOperationWhoseObjectLives)
{
    VSTableView table;
    Delegate delegate;
    auto *gone = new Delegate;
    // The operation holds a bare pointer, so running it after the delete below would touch a
    // destroyed object. The object is passed separately as well, which lets the table know when to
    // pass the operation over.
    table.addWatchKeys({0xF728}, gone, [gone] { gone->removeRows(); });
    delete gone;
    // Shares one key with the dead object's entry and comes after it, so the search has to go past
    // that entry to reach this one.
    table.addWatchKeys({0xF728, 8}, &delegate, [&delegate] { delegate.removeRows(); });
    key(&table, Qt::Key_Delete, Qt::ShiftModifier);   // the modifier does not change the key
    key(&table, Qt::Key_Backspace);
    key(&table, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Two runs from three keys: Shift+Delete gives one, Backspace gives one, and A, which is not
    // watched, gives none.
    EXPECT_EQ(delegate.ran, (QStringList{QStringLiteral("removeRows"), QStringLiteral("removeRows")}));
    // The entry of the deleted object still counts: one key from the first call and two from the
    // second make 3.
    EXPECT_EQ(table.watchKeys().size(), 3);
}

TEST(TableKeys, RightClickBelowTheRowsKeepsTheSelection)
{
    QStandardItemModel model(3, 1);
    VSTableView table;
    table.setModel(&model);
    QMenu menu;
    table.setContextMenu(&menu);
    // High enough to leave free space below the three rows, which is where the first right-click
    // goes.
    table.resize(200, 300);
    table.show();
    table.selectRow(2);
    EXPECT_EQ(table.menuForPosition(QPoint(10, table.viewport()->height() - 2)), nullptr);
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
    // Row 2 was selected. The right-click on row 0 selects that row instead and then hands back
    // the menu.
    EXPECT_EQ(table.menuForPosition(table.visualRect(model.index(0, 0)).center()), &menu);
    EXPECT_EQ(table.selectionModel()->selectedRows(), QModelIndexList{model.index(0, 0)});
}

TEST(ImageCheck, AClickOnTheBoxTurnsMixedOnThenOff)
{
    QStandardItemModel model;
    auto *item = new QStandardItem(QStringLiteral("Final Cut Pro"));
    item->setCheckable(true);
    // Two clicks are followed from the mixed state: PartiallyChecked becomes Checked, then
    // Unchecked.
    item->setUserTristate(true);
    item->setCheckState(Qt::PartiallyChecked);
    item->setData(ConsoleImages::image(QStringLiteral("FCPProj-18"), 16), Qt::DecorationRole);
    item->setData(QStringLiteral("3 of 5 computers"), ImageCheckDelegate::SubtitleRole);
    model.appendRow(item);
    QTreeView view;
    view.setModel(&model);
    // Qt's views do not take ownership of an item delegate, so it is given the view as its parent,
    // which deletes it.
    view.setItemDelegate(new ImageCheckDelegate(&view));
    view.resize(300, 120);
    view.show();
    QApplication::processEvents();
    // The box is worked out from the cell's rectangle, so the view has to be laid out first;
    // before that the rectangle would be empty.
    const QRect box = ImageCheckDelegate::checkBoxRect(view.visualRect(model.index(0, 0)));
    // In the same row and at the box's height, but 40 pixels past its right edge: a click on the
    // title must leave the state alone.
    const QPoint besideTheBox(box.right() + 40, box.center().y());
    mouse(view.viewport(), QEvent::MouseButtonPress, besideTheBox);
    mouse(view.viewport(), QEvent::MouseButtonRelease, besideTheBox);
    EXPECT_EQ(item->checkState(), Qt::PartiallyChecked);
    for (const Qt::CheckState expected : {Qt::Checked, Qt::Unchecked}) {
        mouse(view.viewport(), QEvent::MouseButtonPress, box.center());
        mouse(view.viewport(), QEvent::MouseButtonRelease, box.center());
        EXPECT_EQ(item->checkState(), expected);
    }
}

// A row's title is edited in a field that starts after its box and its image, never over them.
TEST(ImageCheck, TheEditorLeavesTheBoxAndTheImageVisible)
{
    QStandardItemModel model;
    auto *item = new QStandardItem(QStringLiteral("Motion templates"));
    item->setCheckable(true);
    item->setData(ConsoleImages::image(QStringLiteral("FCPProj-18"), 16), Qt::DecorationRole);
    model.appendRow(item);
    QTreeView view;
    view.setModel(&model);
    view.setItemDelegate(new ImageCheckDelegate(&view));
    view.resize(300, 120);
    view.show();
    QApplication::processEvents();
    const QRect cell = view.visualRect(model.index(0, 0));
    view.edit(model.index(0, 0));
    QApplication::processEvents();
    // Qt's item views make an open editor a child of the viewport, which is why it is looked for
    // there.
    auto *editor = view.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(editor->geometry().left(), ImageCheckDelegate::checkBoxRect(cell).right());
    // The image is 16 wide and is taken to start 25 from the cell's left edge, so the editor may
    // start at 41 at the earliest. With a cell starting at x = 20, that is 61.
    EXPECT_GE(editor->geometry().left(), cell.left() + 25 + 16) << "the editor covers the image";
    EXPECT_EQ(editor->geometry().right(), cell.right());
}

// One row of the table below: what goes into the three fields and whether Connect must then be
// enabled. `name` becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct ConnectionCase
{
    const char *name;
    const char *displayName, *address, *port;
    bool enabled;
};

class ConnectionSheet : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionSheet, ConnectFollowsTheFieldsAsTheyAreTyped)
{
    const auto &c = GetParam();
    // Connect is not clicked in this test, so the answer given here plays no part.
    ManualConnectionSheet sheet([](const QString &, const QString &, const QString &) {
        return ManualConnectionSheet::Outcome::Added;
    }, nullptr);
    sheet.showManualConnectionDialog();
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    // setText emits textChanged but not textEdited. A sheet that listened for textEdited alone
    // would miss these changes, and the button would stay disabled.
    sheet.nameField()->setText(QString::fromUtf8(c.displayName));
    sheet.addressField()->setText(QString::fromUtf8(c.address));
    sheet.portField()->setText(QString::fromUtf8(c.port));
    EXPECT_EQ(sheet.connectButton()->isEnabled(), c.enabled);
    // The fields keep what was typed.
    EXPECT_EQ(sheet.addressField()->text(), QString::fromUtf8(c.address));
}

// The two port cases mark the lower limit: 1025 is accepted and 1024 refused. An address may be
// "localhost" or four numbers with dots; three parts, or a part with a leading zero such as 012,
// keep the button off. So does an empty name, although the other fields are good.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectionSheet,
                         ::testing::Values(ConnectionCase{"localhost", "Suite", "localhost", "35011", true},
                                           ConnectionCase{"dottedAddress", "Suite", "10.0.0.12", "1025", true},
                                           ConnectionCase{"portTooLow", "Suite", "10.0.0.12", "1024", false},
                                           ConnectionCase{"threeParts", "Suite", "10.0.12", "35011", false},
                                           ConnectionCase{"leadingZero", "Suite", "10.0.0.012", "35011", false},
                                           ConnectionCase{"noName", "", "localhost", "35011", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConnectionSheetSubmit, ADuplicateKeepsTheSheetOpenAndNewOneClosesIt)
{
    QStringList submitted;
    // Captured by reference, so the test can change the answer between two clicks on the same
    // sheet.
    ManualConnectionSheet::Outcome answer = ManualConnectionSheet::Outcome::Duplicate;
    ManualConnectionSheet sheet([&](const QString &name, const QString &address, const QString &port) {
        submitted << name + QLatin1Char('@') + address + QLatin1Char(':') + port;
        return answer;
    }, nullptr);
    sheet.showManualConnectionDialog();
    sheet.nameField()->setText(QStringLiteral("Suite"));
    sheet.addressField()->setText(QStringLiteral("localhost"));
    sheet.portField()->setText(QStringLiteral("35011"));
    sheet.connectButton()->click();
    EXPECT_TRUE(sheet.isVisible());
    // The alert about the duplicate is on the sheet.
    QApplication::processEvents();
    const auto alerts = sheet.findChildren<QMessageBox *>();
    // An ASSERT, because the next line takes the first alert and must not run on an empty list.
    ASSERT_EQ(alerts.size(), 1);
    alerts.first()->buttons().first()->click();   // the alert answered goes
    QApplication::processEvents();
    answer = ManualConnectionSheet::Outcome::Added;
    // Nothing is typed again: the sheet has kept its fields after the refusal, so the same text is
    // submitted a second time and both entries in the list are equal.
    sheet.connectButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(submitted, (QStringList{QStringLiteral("Suite@localhost:35011"), QStringLiteral("Suite@localhost:35011")}));
}

// Return on the credentials sheet means OK every time it opens, also after Skip or Cancel had the
// focus the time before; the password field takes the keyboard (the window's focus widget).
TEST(CredentialsSheetKeys, ReturnMeansOkAfterAnEarlierSkipOrCancel)
{
    // Each round builds its own window and sheet, so the focus left by Skip cannot influence the
    // round with Cancel.
    for (const bool skip : {true, false}) {
        QWidget window;
        window.resize(500, 300);
        window.show();
        // The sheet is declared after the window that is its parent, so it is destroyed first. The
        // other way round, the window would delete a child that lives on the stack.
        CredentialsSheet sheet(&window, nullptr);
        QStringList pressed;
        QObject::connect(sheet.okButton(), &QPushButton::clicked, [&] { pressed << QStringLiteral("OK"); });
        QObject::connect(sheet.skipButton(), &QPushButton::clicked, [&] { pressed << QStringLiteral("Skip"); });
        QObject::connect(sheet.cancelButton(), &QPushButton::clicked, [&] { pressed << QStringLiteral("Cancel"); });
        const CredentialsPrompt::Sheet request{QStringLiteral("suite.local."), QStringLiteral("admin"), QStringLiteral("Suite"), {},
                                               QStringLiteral("Suite")};
        sheet.showCredentialsSheet(request);
        // Keyboard focus belongs to the active window, so the test waits for that before it looks
        // at the focus or types.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        EXPECT_EQ(sheet.focusWidget(), sheet.passwordField());
        // The first request is answered with a click, which gives that button the focus.
        QPushButton *first = skip ? sheet.skipButton() : sheet.cancelButton();
        QTest::mouseClick(first, Qt::LeftButton);
        // The button must really hold the focus here; otherwise the second opening would not show
        // that an old focus is overcome.
        ASSERT_EQ(sheet.focusWidget(), first);
        sheet.closeCredentialsSheet(skip ? CredentialsPrompt::End::Skipped : CredentialsPrompt::End::Cancelled);

        // The same sheet object is opened again, so what the first round left behind, the focus
        // above all, is still in it.
        sheet.showCredentialsSheet(request);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        EXPECT_EQ(sheet.focusWidget(), sheet.passwordField());
        QTest::keyClick(sheet.focusWidget(), Qt::Key_Return);
        // The first entry comes from the mouse click, the second from Return. A second "Skip" or
        // "Cancel" would mean that the old focus had decided.
        EXPECT_EQ(pressed, (QStringList{skip ? QStringLiteral("Skip") : QStringLiteral("Cancel"), QStringLiteral("OK")}));
        // Even with Skip focused from the keyboard, Return means OK.
        pressed.clear();
        // In a Qt dialog a focused auto-default button normally takes Return for itself. Here OK
        // must get it all the same.
        sheet.skipButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sheet.skipButton(), Qt::Key_Return);
        EXPECT_EQ(pressed, QStringList{QStringLiteral("OK")});
    }
}

} // namespace

#include "tst_widgets.moc"

// A refresh replaces a panel's rows whole: the user's selection and unfolded rows come back on
// the same items, wherever they now stand, and nothing is chosen that is gone.
/// Two levels of texts, replaced whole in one reset, as a panel's model is.
class TwoLevelModel final : public QAbstractItemModel
{
public:
    using Rows = QList<std::pair<QString, QStringList>>;
    // beginResetModel emits modelAboutToBeReset while the old rows are still in place, which is
    // the last moment to read them; endResetModel announces the new ones. Moving the assignment
    // out from between the two would break both.
    void setRows(Rows rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        if (!hasIndex(row, column, parent))
            return {};
        // The internal id tells the levels apart: 0 for a top row, otherwise the parent's row plus
        // 1. A child of top row 1 carries id 2; the plus 1 keeps children of row 0 from looking
        // like top rows.
        return createIndex(row, column, quintptr(parent.isValid() ? parent.row() + 1 : 0));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        // Undoes the id made in index(): 0 has no parent, and 2 gives top row 1. Parents are in
        // column 0, as Qt's models have it.
        return child.internalId() == 0 ? QModelIndex() : createIndex(int(child.internalId() - 1), 0, quintptr(0));
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (!parent.isValid())
            return int(m_rows.size());
        // Children exist below column 0 of a top row and nowhere else, so the tree ends after two
        // levels.
        return parent.internalId() == 0 && parent.column() == 0 ? int(m_rows.at(parent.row()).second.size()) : 0;
    }
    // The second column stays without text, as data() answers for column 0 alone.
    int columnCount(const QModelIndex & = {}) const override { return 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || index.column() != 0)
            return {};
        // A top row gives its own text. For a child the id minus 1 finds the parent's entry and
        // the row picks the text from its list.
        return index.internalId() == 0 ? m_rows.at(index.row()).first : m_rows.at(int(index.internalId() - 1)).second.at(index.row());
    }

private:
    Rows m_rows;
};

TEST(ViewStateKeeper, SelectionAndExpandedRowsSurviveAResetWhereTheSameItemsComeBack)
{
    TwoLevelModel model;
    // A second "edit-1" under one row is told apart from the first.
    const auto fill = [&model](const TwoLevelModel::Rows &rows) { model.setRows(rows); };
    // "Color" has two children with the same text, so text alone cannot tell which of them was
    // selected.
    fill({{"Motion", {"edit-1", "edit-2"}}, {"Color", {"edit-1", "edit-1"}}, {"Gone", {}}});
    QTreeView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The keeper has to be in place before the reset whose effects it is to undo.
    ASSERT_NE(ViewStateKeeper::keep(&view), nullptr);
    EXPECT_EQ(ViewStateKeeper::keep(&view), ViewStateKeeper::keep(&view));   // one keeper per view

    const QModelIndex color = model.index(1, 0);
    view.expand(color);
    view.selectionModel()->select(model.index(1, 0, color), QItemSelectionModel::Select);   // the second edit-1
    view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select);          // Gone
    // NoUpdate sets the current index without touching the two selected ones, so selection and
    // current row are followed separately.
    view.selectionModel()->setCurrentIndex(model.index(1, 0, color), QItemSelectionModel::NoUpdate);

    // Sorted anew, one row gone, one new.
    fill({{"Color", {"edit-1", "edit-1", "edit-3"}}, {"Express", {}}, {"Motion", {"edit-1", "edit-2"}}});
    // The reset has made the earlier `color` index worthless. "Color" has moved from row 1 to row
    // 0 and must be fetched anew.
    const QModelIndex colorNow = model.index(0, 0);
    EXPECT_TRUE(view.isExpanded(colorNow));
    // "Motion" was folded as row 0 and is folded as row 2: what was unfolded follows the item, not
    // the row number.
    EXPECT_FALSE(view.isExpanded(model.index(2, 0)));
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    // Two were selected before the reset. "Gone" has no counterpart, and no other row is selected
    // in its place.
    ASSERT_EQ(selected.size(), 1);
    // Still the second of the two equal texts, at row 1; the first "edit-1" is not mistaken for
    // it.
    EXPECT_EQ(selected.first(), model.index(1, 0, colorNow));
    EXPECT_EQ(view.selectionModel()->currentIndex(), model.index(1, 0, colorNow));

    // Nothing of it left: nothing selected, nothing unfolded.
    fill({{"Express", {"edit-9"}}});
    EXPECT_TRUE(view.selectionModel()->selectedIndexes().isEmpty());
    EXPECT_FALSE(view.isExpanded(model.index(0, 0)));
}

