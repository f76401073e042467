// The console's window without workstations (offscreen): the start-up's once-only steps, the
// panel host with a registered panel and the tools without one, the Refresh item, and the
// client outline's keys.
#include "appcontroller.h"
#include "autorefresh.h"
#include "clientoutlineview.h"
#include "consolepanel.h"
#include "mainwindow.h"
#include "panelregistry.h"
#include "smallwindows.h"
#include "temproot.h"
#include "vslog.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The Qmaster panel of this test: it records what the window asks of it.
class RecordingPanel final : public ConsolePanel
{
public:
    RecordingPanel(PanelContext &context, QWidget *parent) : ConsolePanel(context, parent) { created << this; }
    void populate() override { calls << QStringLiteral("populate"); }
    void refresh() override { calls << QStringLiteral("refresh"); }
    void clearData() override { calls << QStringLiteral("clear"); }
    QStringList calls;
    static inline QList<RecordingPanel *> created;
};
MDWK_REGISTER_CONSOLE_PANEL("Qmaster", RecordingPanel);

AppController::Options quietOptions(bool firstRun = false)
{
    AppController::Options options;
    options.adminGate = false;
    options.firstRunSheet = firstRun;
    options.updateCheck = false;
    options.crashCheckAndLog = false;
    return options;
}

class Window : public ::testing::Test
{
protected:
    void SetUp() override { VSLog::createNewLog(QStringLiteral("ConsoleWindowTest")); }
    TempRoot root;   // the console's home: its defaults start empty
};

TEST_F(Window, PanelHostShowsRegisteredPanelsAndEmptyOnesAndInstallsTheirRefresh)
{
    RecordingPanel::created.clear();
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    MainWindow &window = *controller.mainWindow();
    QAction *refresh = controller.action(QStringLiteral("refresh"));

    // The first tool is chosen at start; it has no panel yet: an empty one, no refresh.
    EXPECT_EQ(controller.currentTool(), QStringLiteral("Encodemend"));
    EXPECT_EQ(window.settingsBox()->currentWidget(), window.emptyPanel());
    EXPECT_FALSE(refresh->isEnabled());

    controller.selectTool(QStringLiteral("Qmaster"));
    ASSERT_EQ(RecordingPanel::created.size(), 1);
    RecordingPanel *qmaster = RecordingPanel::created.first();
    EXPECT_EQ(window.settingsBox()->currentWidget(), qmaster);
    EXPECT_EQ(qmaster->objectName(), QStringLiteral("viewQmaster"));
    EXPECT_EQ(qmaster->calls, QStringList{QStringLiteral("refresh")});   // the first fetch
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(controller.autoRefresh().intervalSeconds(), 60);
    refresh->trigger();
    EXPECT_EQ(qmaster->calls.size(), 2);

    // Another tool: every panel drops its data, the refresh goes with the tool.
    controller.selectTool(QStringLiteral("Tidyhand"));
    EXPECT_EQ(qmaster->calls.last(), QStringLiteral("clear"));
    EXPECT_EQ(window.settingsBox()->currentWidget(), window.emptyPanel());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_FALSE(controller.autoRefresh().isTimerActive());

    // Back to Qmaster: the same panel, a new first fetch. Then nothing chosen: an empty panel
    // area, the refresh kept.
    controller.selectTool(QStringLiteral("Qmaster"));
    EXPECT_EQ(RecordingPanel::created.size(), 1);
    window.taskCollectionView()->clearSelection();
    EXPECT_EQ(window.settingsBox()->currentWidget(), window.emptyPanel());
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(controller.autoRefresh().isTimerActive());
}

TEST_F(Window, StartUpRunsOnceAndTheFirstRunSheetShowsOnlyOnTheFirstStart)
{
    {
        AppController controller(quietOptions(true));
        ASSERT_TRUE(controller.awakeFromNib());
        EXPECT_TRUE(controller.firstRunSheet()->isVisible());
        controller.firstRunSheet()->hide();
        // A later awakening (the About window's) repeats nothing.
        controller.showAboutDialog();
        EXPECT_TRUE(controller.awakeFromNib());
        EXPECT_FALSE(controller.firstRunSheet()->isVisible());
        EXPECT_EQ(controller.statusLineText(), QStringLiteral("0 computers selected"));
    }
    AppController again(quietOptions(true));
    ASSERT_TRUE(again.awakeFromNib());
    EXPECT_FALSE(again.firstRunSheet()->isVisible());
}

TEST_F(Window, OutlineKeysPressTheAddAndRemoveButtons)
{
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    MainWindow &window = *controller.mainWindow();
    QStringList pressed;
    QObject::connect(window.addButton(), &QToolButton::clicked, [&] { pressed << QStringLiteral("add"); });
    QObject::connect(window.removeButton(), &QToolButton::clicked, [&] { pressed << QStringLiteral("remove"); });
    const auto key = [&](int qtKey, Qt::KeyboardModifiers modifiers, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, text);
        QApplication::sendEvent(window.serviceOutlineView(), &event);
    };
    key(Qt::Key_Delete, Qt::NoModifier, QString());
    key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    key(Qt::Key_N, Qt::ControlModifier, QStringLiteral("n"));
    key(Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));   // typed through to the outline
    window.addPopUp()->hide();
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("remove"), QStringLiteral("remove"), QStringLiteral("add")}));
}

} // namespace
