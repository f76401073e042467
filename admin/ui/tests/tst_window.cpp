// The console's window without workstations (offscreen): the start-up's once-only steps, the
// panel host with a registered panel and the tools without one, the Refresh item, the client
// outline's keys, and the console's own public key in About and on the program's command line.
#include "agentcalls.h"
#include "agentselector.h"
#include "appcontroller.h"
#include "fanoutjob.h"
#include "autorefresh.h"
#include "infopanel.h"
#include "progresssheet.h"
#include "clientoutlineview.h"
#include "consolepanel.h"
#include "mainwindow.h"
#include "panelregistry.h"
#include "clientoutlinemodel.h"
#include "propertylist.h"
#include "standinbundle.h"
#include "testagentprocess.h"
#include "smallwindows.h"
#include "startupdecisions.h"
#include "temproot.h"
#include "programkeys.h"
#include "testkeys.h"
#include "vslog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QCheckBox>
#include <QToolBar>
#include <QToolButton>

#include <unistd.h>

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
    // Agents that other tests announce in the test network are not this console's.
    options.core.serviceType = QStringLiteral("_mdwk-wintest._tcp.");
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
        // A later awakening (the About window's) repeats nothing: not the tool list, not the
        // first-run sheet, even where the defaults would ask for it again.
        controller.core().defaults().setObject(true, QStringLiteral("firstRun"));
        controller.showAboutDialog();
        EXPECT_TRUE(controller.awakeFromNib());
        EXPECT_FALSE(controller.firstRunSheet()->isVisible());
        VSLog::finishWriting();
        EXPECT_EQ(QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath())).count(QStringLiteral("Populating tasks...")), 1);
        controller.core().defaults().setObject(false, QStringLiteral("firstRun"));
        EXPECT_EQ(controller.statusLineText(), QStringLiteral("0 computers selected"));
    }
    AppController again(quietOptions(true));
    ASSERT_TRUE(again.awakeFromNib());
    EXPECT_FALSE(again.firstRunSheet()->isVisible());
}

// A command that cannot do its work says so; commands that nothing asks for are not offered.
TEST_F(Window, TheUserManualSaysWhyItDoesNotOpenAndTheMenusOfferNothingExtra)
{
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    MainWindow &window = *controller.mainWindow();
    window.show();
    controller.action(QStringLiteral("helpUserManual"))->trigger();   // no manual beside the test program
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        for (QMessageBox *box : window.findChildren<QMessageBox *>())
            alert = box->isVisible() ? box : alert;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->text(), QStringLiteral("The user manual is not installed."));
    alert->buttons().first()->click();

    QStringList offered;
    for (QMenu *menu : {window.fileMenu(), window.helpMenu()}) {
        for (QAction *item : menu->actions())
            offered << item->text();
    }
    EXPECT_FALSE(offered.contains(QStringLiteral("Getting Started")));
    // The toolbar's own items (the extensions add theirs): a maintenance request is cancelled
    // from the client's row or its menu, not from the toolbar.
    QStringList items;
    for (QAction *item : window.toolbar()->actions())
        items << item->objectName();
    EXPECT_EQ(items, (QStringList{QStringLiteral("refresh"), QStringLiteral("showInfo")}));
    controller.showPreferences();
    const QList<QCheckBox *> boxes = controller.preferencesWindow()->findChildren<QCheckBox *>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->objectName(), QStringLiteral("prefsAdminPass"));
}

// A group takes a new name in its row; a name another group has is refused. A rename sorts the
// list anew and leaves no row selected.
TEST_F(Window, AGroupRenamedInItsRowLeavesNoSelection)
{
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    controller.core().addServiceGroup();   // "Group"
    controller.core().addServiceGroup();   // "Group 1"
    ClientOutlineView &outline = *controller.mainWindow()->serviceOutlineView();
    QAbstractItemModel *model = outline.model();
    const auto rowNamed = [&](const QString &name) {
        const QModelIndex heading = model->index(0, 0);
        for (int r = 0; r < model->rowCount(heading); ++r) {
            if (model->index(r, 0, heading).data().toString() == name)
                return model->index(r, 0, heading);
        }
        return QModelIndex();
    };
    ASSERT_TRUE(rowNamed(QStringLiteral("Group")).isValid());
    outline.selectionModel()->select(rowNamed(QStringLiteral("Group")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_FALSE(model->setData(rowNamed(QStringLiteral("Group")), QStringLiteral("Group 1"), Qt::EditRole));   // taken
    QApplication::processEvents();
    EXPECT_EQ(outline.selectionModel()->selectedRows().size(), 1);

    EXPECT_TRUE(model->setData(rowNamed(QStringLiteral("Group")), QStringLiteral("Suite B"), Qt::EditRole));
    QApplication::processEvents();
    EXPECT_TRUE(rowNamed(QStringLiteral("Suite B")).isValid());
    EXPECT_FALSE(rowNamed(QStringLiteral("Group")).isValid());
    EXPECT_TRUE(outline.selectionModel()->selectedRows().isEmpty());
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

// The client's row of the agent on `port`.
QModelIndex rowOf(const ClientOutlineView &view, int port)
{
    const QModelIndex heading = view.model()->index(0, 0);
    for (int r = 0; r < view.model()->rowCount(heading); ++r) {
        const QModelIndex index = view.model()->index(r, 0, heading);
        if (index.data(ClientOutlineModel::ClientRowRole).value<ClientRow>().port == port)
            return index;
    }
    return {};
}

// The progress sheet stands for the processing state while it is up: opening it clears the
// cancel flag and turns processing on (the Refresh item goes off), closing it turns it off.
TEST_F(Window, TheProgressSheetSetsAndClearsTheProcessingState)
{
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    QAction *refresh = controller.action(QStringLiteral("refresh"));
    controller.selectTool(QStringLiteral("Qmaster"));
    ASSERT_TRUE(refresh->isEnabled());
    AdminCore &core = controller.core();
    core.setProcessingCancelled();   // left over from an earlier run
    ASSERT_TRUE(core.processingCancelled());

    controller.progressSheet().startProgress();
    EXPECT_FALSE(core.processingCancelled());
    EXPECT_TRUE(core.isProcessing());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !refresh->isEnabled(); }));
    controller.progressSheet().startProgress();   // opened again: still one run
    EXPECT_TRUE(core.isProcessing());

    controller.progressSheet().endProgress();
    EXPECT_FALSE(core.isProcessing());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return refresh->isEnabled(); }));
    controller.progressSheet().endProgress();   // closing a closed sheet changes nothing
    EXPECT_FALSE(core.isProcessing());
}

// After the client agents' update the status line waits for them over a spinning bar with its
// Cancel, whatever runs meanwhile, until a computer is selected or the Cancel ends the waiting.
TEST_F(Window, WaitingForTheClientsKeepsItsBarAndItsCancel)
{
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    MainWindow &window = *controller.mainWindow();
    QProgressBar *bar = window.statusProgressBar();
    QPushButton *cancel = window.statusCancelBtn();
    const auto waiting = [&] {
        return controller.statusLineText() == QStringLiteral("Waiting for clients to relaunch...") && !bar->isHidden()
               && bar->maximum() == 0 && !cancel->isHidden();
    };
    controller.showWaitingForClientsToRelaunch();
    EXPECT_TRUE(waiting());
    // No computer: the selection's changes and a run that starts and ends leave it standing.
    controller.updateSelectedComputerStatus();
    EXPECT_TRUE(waiting());
    controller.progressSheet().startProgress();
    controller.progressSheet().endProgress();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.core().isProcessing(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(waiting());

    // The Cancel ends the waiting: the bar and the Cancel go, the notice stays with nothing selected.
    cancel->click();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_EQ(controller.statusLineText(), QStringLiteral("Waiting for clients to relaunch..."));

    // A computer to count replaces the notice, and its bar with it.
    controller.showWaitingForClientsToRelaunch();
    controller.core().addManualConnection(QStringLiteral("Back"), QStringLiteral("127.0.0.1"), 1);
    controller.updateSelectedComputerStatus();
    EXPECT_EQ(controller.statusLineText(), QStringLiteral("1 computer selected"));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(cancel->isHidden());
}

// A run names the workstations it calls, each once, not the selection: a call to one of two
// workstations is "Processing tasks on 1 computer", however many calls go there.
TEST_F(Window, TheStatusLineCountsTheWorkstationsARunCalls)
{
    TestAgentProcess a({QStringLiteral("--hostname"), QStringLiteral("a.local.")});
    TestAgentProcess b({QStringLiteral("--hostname"), QStringLiteral("b.local.")});
    ASSERT_TRUE(a.ready() && b.ready());
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    AdminCore &core = controller.core();
    const ServicePtr first = core.addManualConnection(QStringLiteral("A"), QStringLiteral("127.0.0.1"), a.port());
    const ServicePtr second = core.addManualConnection(QStringLiteral("B"), QStringLiteral("127.0.0.1"), b.port());
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return !first->row().configuration.isEmpty() && !second->row().configuration.isEmpty();
    }));
    controller.updateSelectedComputerStatus();
    EXPECT_EQ(controller.statusLineText(), QStringLiteral("2 computers selected"));   // none selected: all

    QObject context;
    QList<QPointer<FanOutJob>> jobs;
    const auto call = [&](const ServicePtr &to) {
        jobs << core.agentCalls().start(AgentCall::fetch(AgentSelector::systemSpecs), {to->row()}, &context);
        return controller.statusLineText();
    };
    // The agents answer nothing meanwhile, so the run is still under way when the next call joins it.
    a.pause();
    b.pause();
    EXPECT_EQ(call(first), QStringLiteral("Processing tasks on 1 computer"));
    EXPECT_EQ(call(first), QStringLiteral("Processing tasks on 1 computer"));   // the same workstation again
    EXPECT_EQ(call(second), QStringLiteral("Processing tasks on 2 computers"));
    a.resume();
    b.resume();
    const auto ended = [&] {
        for (const QPointer<FanOutJob> &job : jobs) {
            if (job && !job->isFinished())
                return false;
        }
        return !core.isProcessing() && controller.statusLineText() == QStringLiteral("2 computers selected");
    };
    ASSERT_TRUE(TempRoot::waitUntil(ended));

    // The next run counts afresh.
    jobs.clear();
    EXPECT_EQ(call(second), QStringLiteral("Processing tasks on 1 computer"));
    ASSERT_TRUE(TempRoot::waitUntil(ended));
}

// The client menu keeps each client's entry while the list changes around it, gives it the
// client's icon when that arrives, hands a chosen entry's client to the panel that asked, and
// drops the entry of a client that goes (whose information panel closes with it).
TEST_F(Window, TheClientMenuKeepsItsEntriesAndFollowsTheClients)
{
    TestAgentProcess agent;
    ASSERT_TRUE(agent.ready());
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    AdminCore &core = controller.core();
    QMenu &menu = *controller.serviceMenu();
    const ServicePtr alpha = core.addManualConnection(QStringLiteral("Alpha"), QStringLiteral("127.0.0.1"), agent.port());
    ASSERT_EQ(menu.actions().size(), 1);
    QAction *alphaEntry = menu.actions().first();
    EXPECT_EQ(alphaEntry->text(), QStringLiteral("Alpha"));
    core.addServiceGroup();   // the list changes: the entries stay
    const ServicePtr beta = core.addManualConnection(QStringLiteral("Beta"), QStringLiteral("127.0.0.1"), 1);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().at(0), alphaEntry);
    QAction *betaEntry = menu.actions().at(1);
    EXPECT_EQ(betaEntry->data().toULongLong(), beta->id());

    ASSERT_TRUE(TempRoot::waitUntil([&] { return !alphaEntry->icon().isNull(); }));
    EXPECT_TRUE(betaEntry->icon().isNull());

    QList<quint64> chosen;
    controller.setSelectorForServiceMenu([&](quint64 id) { chosen << id; });
    alphaEntry->trigger();
    EXPECT_EQ(chosen, QList<quint64>{alpha->id()});

    // Alpha's information is shown; Alpha goes: its entry and its panel go with it.
    ClientOutlineView &outline = *controller.mainWindow()->serviceOutlineView();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return rowOf(outline, agent.port()).isValid(); }));
    outline.selectionModel()->setCurrentIndex(rowOf(outline, agent.port()),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller.showInfo();
    ASSERT_TRUE(controller.infoPanel()->isVisible());
    core.removeServiceGroupRows({alpha});
    EXPECT_FALSE(controller.infoPanel()->isVisible());
    EXPECT_EQ(menu.actions(), QList<QAction *>{betaEntry});
}

// A workstation whose user asks for maintenance, and whose agent crashed on its last run: the
// click on the row's mark cancels the request on the agent; the crash log goes to the maker's
// bug-report application with the client's name.
TEST_F(Window, TheMarkCancelsMaintenanceAndAnAgentsCrashLogReachesTheBugReporter)
{
    StandInBundle reporter(root.localRoot() + QStringLiteral("/Applications"), QStringLiteral("com.vellastone.BugReporter"),
                           QStringLiteral("Bug Reporter"));
    TestAgentProcess agent({QStringLiteral("--extra"), QStringLiteral("maintenanceRequested=YES"), QStringLiteral("--extra"),
                            QStringLiteral("selfCrashLog=/logs/MDWKNetClient_2024.crash")});
    ASSERT_TRUE(agent.ready());
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    controller.core().addManualConnection(QStringLiteral("Crashy"), QStringLiteral("127.0.0.1"), agent.port());
    ClientOutlineView &outline = *controller.mainWindow()->serviceOutlineView();
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        const QModelIndex row = rowOf(outline, agent.port());
        return row.isValid() && row.data(ClientOutlineModel::NeedsMaintenanceRole).toBool()
               && !row.data(ClientOutlineModel::ProcessingRole).toBool();
    }));

    ASSERT_TRUE(reporter.waitForInvocations(1));
    const QStringList arguments = reporter.invocations().at(0).arguments;
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{QStringLiteral("-remotename"), QStringLiteral("Crashy"), QStringLiteral("-log")}));
    EXPECT_EQ(TempRoot::readFile(arguments.at(3)), QByteArray("log of /logs/MDWKNetClient_2024.crash"));
    EXPECT_TRUE(agent.waitForRecord(QStringLiteral("logWithFilename: /logs/MDWKNetClient_2024.crash")));

    // The row shows the spanner; a click on it (press and release in its area) sends the cancel.
    const QModelIndex row = rowOf(outline, agent.port());
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QStringLiteral("User requested maintenance on this system"));
    outline.scrollTo(row);
    const QPointF mark = outline.badgeClickArea(row).center();
    ASSERT_FALSE(mark.isNull());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, mark, outline.viewport()->mapToGlobal(mark), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(outline.viewport(), &event);
    }
    EXPECT_TRUE(agent.waitForRecord(QStringLiteral("cancelMaintenanceRequest")));
    EXPECT_TRUE(reporter.waitUntilRunsEnded());
}

TEST_F(Window, TheLaunchGateIsWrittenIntoTheMachineSettingsAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writing the machine settings needs rights that only root has without asking";
    const QString settings = root.path() + QStringLiteral("/etc/settings.plist");
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("AdminGroup"), QStringLiteral("wheel")}}).ok());
    qputenv("MDWK_SETTINGS_FILE", settings.toUtf8());
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    controller.showPreferences();
    QCheckBox *box = controller.preferencesWindow()->adminPasswordBox();
    EXPECT_FALSE(box->isChecked());

    box->click();   // on
    EXPECT_TRUE(TempRoot::waitUntil([] { return StartupDecisions::requiresAdminPassword(); }));
    // The other settings stay.
    EXPECT_EQ(PropertyList::readDictionary(settings)->value(QStringLiteral("AdminGroup")), QStringLiteral("wheel"));
    EXPECT_TRUE(box->isChecked());
    box->click();   // off again
    EXPECT_TRUE(TempRoot::waitUntil([] { return !StartupDecisions::requiresAdminPassword(); }));
    qunsetenv("MDWK_SETTINGS_FILE");
}

TEST_F(Window, AboutAndTheCommandLineGiveTheConsolesKeyAsTheWorkstationsSettingTakesIt)
{
    // The scratch home holds the tests' console key, which the agents of the tests serve.
    const QString expected = TestKeys::console()->publicKeyText(ProgramKeys::keyComment());
    AppController controller(quietOptions());
    ASSERT_TRUE(controller.awakeFromNib());
    controller.showAboutDialog();
    AboutWindow *about = controller.aboutWindow();
    EXPECT_EQ(about->consoleKeyText(), expected);
    // The whole line is shown, not cut at the window's edge.
    QLabel *shown = about->consoleKeyLabel();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return about->isVisible() && shown->width() > 0; }));
    EXPECT_EQ(shown->text(), expected);
    EXPECT_LE(shown->heightForWidth(shown->contentsRect().width()), shown->contentsRect().height());
    EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(expected.section(QLatin1Char(' '), 1, 1)));
    QApplication::clipboard()->clear();
    about->findChild<QPushButton *>(QStringLiteral("copyConsoleKey"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    // What is copied is what the workstations' setting reads back as this key.
    EXPECT_EQ(RemoteIdentity::publicKeyFromText(QApplication::clipboard()->text()), TestKeys::console()->publicKey());

    // The program prints the same line without a display, and says why when its key file is not
    // private to its user (nothing on standard output then).
    const auto run = [](QProcess &console) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        console.setProcessEnvironment(environment);
        console.start(QStringLiteral(CONSOLE_PROGRAM), {QStringLiteral("--print-public-key")});
        return console.waitForFinished(60000);
    };
    QProcess printing;
    ASSERT_TRUE(run(printing));
    EXPECT_EQ(printing.exitCode(), 0) << printing.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(printing.readAllStandardOutput()), expected + QLatin1Char('\n'));

    QFile key(ProgramKeys::keyFile(ProgramKeys::kConsole));
    ASSERT_TRUE(key.setPermissions(key.permissions() | QFileDevice::ReadOther));
    QProcess refusing;
    ASSERT_TRUE(run(refusing));
    EXPECT_EQ(refusing.exitCode(), 1);
    EXPECT_TRUE(refusing.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(refusing.readAllStandardError().contains(QFile::encodeName(key.fileName())));
}

} // namespace
