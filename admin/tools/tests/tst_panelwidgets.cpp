// The panels' widgets where a fault can hide: the New Task sheet's binding of its choices and
// fields to the settings it hands on, the Network Client panel's mixed check boxes, and the
// pop-ups that pick a workstation from the console's client menu. Offscreen.
#include "admincore.h"
#include "chorewheelcontroller.h"
#include "chorewheelpanel.h"
#include "extendrycontroller.h"
#include "extendrypanel.h"
#include "fakepanelservices.h"
#include "filechooser.h"
#include "logviewercontroller.h"
#include "logviewerwindow.h"
#include "networkclientpanel.h"
#include "newtasksheet.h"
#include "testcontext.h"
#include "progresssheet.h"
#include "recordingalerts.h"
#include "temproot.h"
#include "vsoutlineview.h"
#include "wayfoldpanel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QVariantMap tidyhand()
{
    return {{QStringLiteral("name"), QStringLiteral("Tidyhand")},
            {QStringLiteral("bundleid"), QStringLiteral("com.vellastone.Tidyhand")},
            {QStringLiteral("tasks"), QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("2")},
                                                                {QStringLiteral("description"), QStringLiteral("Clean")}},
                                                    QVariantMap{{QStringLiteral("id"), QStringLiteral("5")},
                                                                {QStringLiteral("description"), QStringLiteral("Repair")},
                                                                {QStringLiteral("root"), 1}}}}};
}

TEST(NewTaskSheet, ChoicesAndFieldsBecomeTheSettingsOrARefusal)
{
    TestContext context;
    FakePanelServices services;
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::vsAppTasks, QVariantList{tidyhand()});
    ChorewheelController controller(services);
    auto *alerts = new RecordingAlerts;
    NewTaskSheet sheet(context, context.window(), std::unique_ptr<Alerts>(alerts));
    QObject::connect(&controller, &ChorewheelController::applicationsFetched, &sheet, &NewTaskSheet::setApplications);
    QSignalSpy accepted(&sheet, &NewTaskSheet::taskAccepted);

    sheet.open(&controller);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return sheet.applications()->count() == 1; }));
    // The first application is chosen; its tasks carry their ids.
    ASSERT_EQ(sheet.tasks()->count(), 2);
    sheet.tasks()->setCurrentIndex(1);

    // The calendar: typing an hour gives the minute "00"; the summary follows.
    sheet.kinds()->setCurrentIndex(7);
    EXPECT_TRUE(sheet.calendarField(CalendarFields::Hour)->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.seconds()->isVisibleTo(&sheet));
    QTest::keyClicks(sheet.calendarField(CalendarFields::Hour), QStringLiteral("4"));
    EXPECT_EQ(sheet.calendarField(CalendarFields::Minute)->text(), QStringLiteral("00"));
    EXPECT_EQ(sheet.summary()->text(), QStringLiteral("Every day at 4:00"));
    sheet.addButton()->click();
    ASSERT_EQ(accepted.size(), 1);
    const QVariantMap settings = accepted.first().first().toMap();
    EXPECT_EQ(settings.value(QStringLiteral("taskid")), QStringLiteral("5"));
    EXPECT_EQ(settings.value(QStringLiteral("root")), 1);
    EXPECT_EQ(settings.value(QStringLiteral("scheduletype")), QStringLiteral("7"));
    EXPECT_EQ(settings.value(QStringLiteral("intervalval")), QStringLiteral("00,4,,,"));

    // Opened again it starts afresh; an empty interval is refused and the sheet stays open.
    sheet.open(&controller);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return sheet.applications()->count() == 1; }));
    EXPECT_EQ(sheet.kinds()->currentIndex(), 0);
    sheet.kinds()->setCurrentIndex(6);
    EXPECT_TRUE(sheet.seconds()->isVisibleTo(&sheet));
    sheet.addButton()->click();
    EXPECT_EQ(accepted.size(), 1);
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown().first().message, QStringLiteral("You must specify an interval"));
    EXPECT_TRUE(sheet.isVisible());

    // The chosen folder shows from the home folder.
    sheet.kinds()->setCurrentIndex(8);
    sheet.findChild<QPushButton *>(QStringLiteral("chorewheelBrowseButton"))->click();
    EXPECT_EQ(sheet.directory()->text(), QStringLiteral("~/Movies"));
    sheet.addButton()->click();
    ASSERT_EQ(accepted.size(), 2);
    EXPECT_EQ(accepted.last().first().toMap().value(QStringLiteral("intervalval")), QStringLiteral("~/Movies"));
}

TEST(ChorewheelPanel, HeaderClicksSortTheTasksAndTheOrderIsRemembered)
{
    TestContext context;
    ChorewheelPanel panel(context, nullptr);
    panel.resize(700, 400);
    panel.show();
    const auto task = [](const char *description, const char *schedule) {
        return QVariantMap{{QStringLiteral("t.plist"),
                            QVariantMap{{QStringLiteral("taskDescription"), QString::fromUtf8(description)},
                                        {QStringLiteral("taskBundleID"), QStringLiteral("com.vellastone.Tidyhand")},
                                        {QStringLiteral("frequencyDescription"), QString::fromUtf8(schedule)}}}};
    };
    // Three workstations with a task each, listed in the order they were built.
    const auto rows = Chorewheel::rowsFromAnswers(
        {QStringLiteral("a."), QStringLiteral("b."), QStringLiteral("c.")},
        {{QStringLiteral("a."), task("Beta", "Every week")}, {QStringLiteral("b."), task("Alpha", "Every hour")},
         {QStringLiteral("c."), task("Gamma", "Every day")}});
    const auto shown = [&panel] {
        QStringList order;
        for (int row = 0; row < panel.controller().model()->rowCount(); ++row)
            order << panel.controller().model()->index(row, 0).data().toString();
        return order;
    };
    ChorewheelOutlineModel *model = panel.controller().model();
    model->setRows(rows);
    QHeaderView *header = panel.outline()->header();
    const auto click = [header](int section) { Q_EMIT header->sectionClicked(section); };

    click(ChorewheelOutlineModel::ScheduleColumn);   // another column: ascending
    EXPECT_EQ(shown(), (QStringList{"Gamma", "Alpha", "Beta"}));   // day, hour, week
    click(ChorewheelOutlineModel::ScheduleColumn);   // the same column: the other way
    EXPECT_EQ(shown(), (QStringList{"Beta", "Alpha", "Gamma"}));
    EXPECT_EQ(header->sortIndicatorSection(), int(ChorewheelOutlineModel::ScheduleColumn));
    EXPECT_EQ(context.core().defaults().objectForKey(QStringLiteral("chorewheelOutlineSortedColumn")), QStringLiteral("frequencyDescription"));

    // A panel made later shows the remembered order.
    ChorewheelPanel again(context, nullptr);
    EXPECT_EQ(again.outline()->header()->sortIndicatorSection(), int(ChorewheelOutlineModel::ScheduleColumn));
    EXPECT_EQ(again.outline()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST(NetworkClientPanel, AClickOnAMixedBoxTurnsItOnAndOthersToggle)
{
    TestContext context;
    NetworkClientPanel panel(context, nullptr);
    panel.resize(600, 300);
    panel.show();
    MixedCheckBox *icon = panel.box(ClientSettings::ShowMenuBarIcon);
    icon->setSettingState(-1);
    EXPECT_EQ(icon->checkState(), Qt::PartiallyChecked);
    const struct
    {
        int before;
        int after;
    } cases[] = {{-1, 1}, {1, 0}, {0, 1}};
    for (const auto &c : cases) {
        icon->setSettingState(c.before);
        QTest::mouseClick(icon, Qt::LeftButton);
        EXPECT_EQ(icon->settingState(), c.after) << c.before;
    }
    // Turning the icon off disables the maintenance box; on, or mixed, enables it.
    icon->setSettingState(1);
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_FALSE(panel.box(ClientSettings::EnableMaintenanceRequests)->isEnabled());
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_TRUE(panel.box(ClientSettings::EnableMaintenanceRequests)->isEnabled());
}

// A tool switch drops what the boxes showed: a click afterwards changes only the clicked
// setting on the workstations now selected, never sends the previous selection's states.
TEST(NetworkClientPanel, AfterAToolSwitchAClickSendsOnlyTheClickedSetting)
{
    TestContext context;
    FakePanelServices &console = context.fake();
    const QVariantMap answer{{ClientSettings::keyOf(ClientSettings::AutoUpdateCheck), 0},
                             {ClientSettings::keyOf(ClientSettings::ShowMenuBarIcon), 1},
                             {ClientSettings::keyOf(ClientSettings::EnableMaintenanceRequests), 0},
                             {ClientSettings::keyOf(ClientSettings::GlobalUpdateCheck), 1}};
    for (const ClientRow &row : console.rows)
        console.calls.reply(row.hostName, AgentSelector::networkClientSettings, answer);
    NetworkClientPanel panel(context, nullptr);
    panel.resize(600, 300);
    panel.show();
    panel.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !panel.isBusy(); }));
    ASSERT_EQ(panel.box(ClientSettings::EnableMaintenanceRequests)->settingState(), 0);

    panel.clearData();
    console.selected = {console.rows.last()};
    QTest::mouseClick(panel.box(ClientSettings::AutoUpdateCheck), Qt::LeftButton);
    const auto started = console.calls.started();
    ASSERT_EQ(started.last().call.selector, AgentSelector::setNetworkClientSettings);
    EXPECT_EQ(FakePanelServices::hostsOf(started.last()), QStringList{console.rows.last().hostName});
    const QVariantMap sent = started.last().call.obj1.toMap();
    EXPECT_EQ(sent.value(ClientSettings::keyOf(ClientSettings::AutoUpdateCheck)).toInt(), 1);
    for (const auto setting : {ClientSettings::ShowMenuBarIcon, ClientSettings::EnableMaintenanceRequests,
                               ClientSettings::GlobalUpdateCheck})
        EXPECT_EQ(sent.value(ClientSettings::keyOf(setting)).toInt(), -1) << ClientSettings::keyOf(setting).toStdString();
}

// Wayfold's Sync From pops up the console's client menu, and the entry chosen is the workstation
// the paths are copied from.
TEST(WayfoldPanel, SyncFromPicksTheSourceFromTheClientMenu)
{
    TestContext context;
    context.clientMenu().model()->setClients(context.fake().rows);
    WayfoldPanel panel(context, context.window());
    auto *sync = panel.findChild<QPushButton *>(QStringLiteral("wayfoldSyncButton"));
    ASSERT_NE(sync, nullptr);
    panel.show();
    sync->click();
    QMenu *menu = context.serviceMenu();
    ASSERT_TRUE(TempRoot::waitUntil([menu] { return menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Edit 2"));
    const qsizetype before = context.fake().calls.started().size();
    menu->actions().at(1)->trigger();
    menu->hide();
    const auto started = context.fake().calls.started().mid(before);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().call.selector, AgentSelector::wayfoldPaths);
    EXPECT_EQ(FakePanelServices::hostsOf(started.first()), QStringList{QStringLiteral("b.local.")});
}

// The log viewer's pop-up is the client menu's entries: it keeps its choice while others come and
// go, and when the workstation shown leaves, the list is of the pop-up's next choice.
TEST(LogViewerWindow, ThePopUpFollowsTheClientMenu)
{
    TestContext context;
    FakePanelServices &services = context.fake();
    ServiceMenu &clients = context.clientMenu();
    clients.model()->setClients(services.rows);
    LogViewerWindow window(services.calls, clients.model(), [&services] { return services.rows; },
                           [] { return quint64(2); }, context.window());
    window.showLogs();
    QComboBox *popUp = window.sourcePopUp();
    ASSERT_EQ(popUp->count(), 3);
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Edit 2"));   // the first selected
    ASSERT_TRUE(window.controller().client().has_value());
    EXPECT_EQ(window.controller().client()->hostName, QStringLiteral("b.local."));

    // A workstation that joins, and one that leaves, leave the choice alone.
    ClientRow added;
    added.id = 9;
    added.name = QStringLiteral("Edit 9");
    added.hostName = QStringLiteral("i.local.");
    services.rows.append(added);
    clients.model()->setClients(services.rows);
    services.rows.removeFirst();
    clients.model()->setClients(services.rows);
    EXPECT_EQ(popUp->count(), 3);
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Edit 2"));
    EXPECT_EQ(window.controller().client()->id, 2u);

    // The one shown leaves: the pop-up's new choice is listed.
    services.rows.removeFirst();
    clients.model()->setClients(services.rows);
    ASSERT_EQ(popUp->count(), 2);
    ASSERT_TRUE(window.controller().client().has_value());
    EXPECT_EQ(window.controller().client()->id, popUp->currentData(ClientMenuModel::IdRole).toULongLong());
    EXPECT_NE(window.controller().client()->id, 2u);

    // None left: nothing chosen, nothing listed.
    clients.model()->setClients({});
    EXPECT_FALSE(window.controller().client().has_value());
}

// Extendry's Sync puts up the progress sheet over the window, names the row it works on, and
// closes it when done; the sheet's Cancel stops the sync before its next call.
TEST(ExtendryPanel, SyncRunsOnTheProgressSheetAndItsCancelStopsIt)
{
    TestContext context;
    FakePanelServices &services = context.fake();
    const auto glow = [](const char *version) {
        return QVariantMap{{"name", "Glow"}, {"fullPath", "/Library/Plug-Ins/FxPlug/Glow.fxplug"}, {"version", version},
                           {"type", "FxPlug"}, {"disabled", false}, {"accessType", 0}};
    };
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::extendryPluginList, QVariantList{glow("1.9")});
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::extendryPluginList, QVariantList{glow("1.10")});
    services.calls.reply(QStringLiteral("c.local."), AgentSelector::extendryPluginList, QVariantList{glow("1.9")});
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::extendryPluginData, QByteArray("zipped"));
    for (const ClientRow &row : services.rows) {
        services.calls.reply(row.hostName, AgentSelector::extendryNeedsAdminAccessSettings, false);
        services.calls.reply(row.hostName, QByteArray(), QVariant());
    }
    ExtendryPanel panel(context, context.window());
    ExtendryController &controller = panel.controller();
    panel.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy() && controller.model()->rows().size() == 1; }));
    ProgressSheet &sheet = context.progressSheet();
    auto *sync = panel.findChild<QPushButton *>(QStringLiteral("extendrySyncButton"));
    ASSERT_NE(sync, nullptr);

    sync->click();
    EXPECT_TRUE(sheet.isShown());
    EXPECT_EQ(sheet.statusText(), QStringLiteral("Syncing Glow..."));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isChanging() && !controller.isBusy(); }));
    EXPECT_FALSE(sheet.isShown());

    // Cancel: no call of the sync goes out, the sheet closes, the rows are fetched again.
    const qsizetype before = services.calls.started().size();
    sync->click();
    ASSERT_TRUE(sheet.isShown());
    sheet.cancelProgress();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isChanging() && !controller.isBusy(); }));
    EXPECT_FALSE(sheet.isShown());
    const auto started = services.calls.started().mid(before);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().call.selector, AgentSelector::extendryPluginList);

    // A Cancel of another run's sheet leaves a change of the panel alone.
    controller.change({Extendry::PluginRequest::Enable, controller.model()->rows().first(), 1});
    sheet.cancelProgress();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isChanging() && !controller.isBusy(); }));
    bool changed = false;
    for (const auto &call : services.calls.started().mid(before + 1))
        changed = changed || call.call.selector == AgentSelector::extendryEnablePluginSettings;
    EXPECT_TRUE(changed);
}

} // namespace
