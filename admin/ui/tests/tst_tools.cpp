// The tool list, the panel registry and tool switching, which all read one tool table, and the
// refresh that a shown tool installs.
#include "autorefresh.h"
#include "consoleimages.h"
#include "consolepanel.h"
#include "panelregistry.h"
#include "toollistmodel.h"
#include "toolswitching.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Names are checked at the first, middle and last row, which pins the order without repeating the
// whole table.
TEST(ToolList, FifteenRowsInTableOrderEachWithItsOwnIcon)
{
    ToolListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // An assertion, not an expectation: the rows read below must exist before their data is worth
    // checking.
    ASSERT_EQ(model.rowCount(), 15);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Encodemend"));
    EXPECT_EQ(model.index(7, 0).data().toString(), QStringLiteral("Network Client"));
    EXPECT_EQ(model.index(14, 0).data().toString(), QStringLiteral("Chorewheel"));
    // A set keeps equal pictures once, so it reaches 15 entries only if all 15 rows draw different
    // pixels.
    QSet<QString> pictures;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString iconName = model.index(row, 0).data(ToolListModel::IconNameRole).toString();
        EXPECT_FALSE(model.index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << iconName.toStdString();
        // Tools are told apart by their pictures: no two draw the same.
        const QImage picture = ConsoleImages::image(iconName, 32);
        // The raw pixel bytes become base64 text so that they can serve as keys of a string set.
        pictures.insert(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(picture.constBits()),
                                                       int(picture.sizeInBytes()))
                                                .toBase64()));
    }
    EXPECT_EQ(pictures.size(), 15);
}

TEST(ToolList, AMissingPictureLeavesTheRowWithoutIcon)
{
    EXPECT_TRUE(ConsoleImages::image(QStringLiteral("No_Such_Icon"), 32).isNull());
    EXPECT_TRUE(ConsoleImages::icon(QStringLiteral("No_Such_Icon")).isNull());
    // The counterpart to the missing name: a known picture loads, so the null results above come
    // from the name and not from a lookup that fails for everything.
    EXPECT_FALSE(ConsoleImages::image(QStringLiteral("spanner-16"), 16).isNull());
}

// The least a factory can build: it inherits the base constructors and adds nothing. The registry
// test only stores the factory and creates no panel.
class EmptyPanel final : public ConsolePanel
{
public:
    using ConsolePanel::ConsolePanel;
};

TEST(PanelRegistry, TakesOnlyToolsOfTheTableAndEachOnce)
{
    // The registry is one shared object, so the entries made here are not confined to this test.
    PanelRegistry &registry = PanelRegistry::instance();
    const auto factory = [](PanelContext &context, QWidget *parent) -> ConsolePanel * { return new EmptyPanel(context, parent); };
    // add answers false for a name that is not in the tool table, and later for one that is
    // already taken.
    EXPECT_FALSE(registry.add(QStringLiteral("Mendwick Tools"), factory));
    EXPECT_FALSE(registry.add(QStringLiteral("qmaster"), factory));   // names are exact
    EXPECT_TRUE(registry.add(QStringLiteral("Qmaster"), factory));
    EXPECT_FALSE(registry.add(QStringLiteral("Qmaster"), factory));
    EXPECT_TRUE(registry.add(QStringLiteral("Encodemend"), factory));
    // Encodemend was added after Qmaster but is listed first, so the list does not follow the
    // order of adding.
    EXPECT_EQ(registry.tools(), (QStringList{QStringLiteral("Encodemend"), QStringLiteral("Qmaster")}));
    // Faultlens is a tool of the table, but no panel was added for it; asking gives an empty
    // function, which a caller must test before calling.
    EXPECT_FALSE(bool(registry.factory(QStringLiteral("Faultlens"))));
}

// What a tool switch asks of the window, as one line per step.
class RecordingHost final : public ToolSwitchingHost
{
public:
    QStringList steps;
    void clearData() override { steps << QStringLiteral("clear"); }
    void selectToolRow(int index) override { steps << QStringLiteral("select %1").arg(index); }
    void showNoPanel() override { steps << QStringLiteral("no panel"); }
    void showPanel(const ToolTable::Tool &tool) override { steps << QStringLiteral("show ") + tool.panelView; }
    void runMainOperation(const ToolTable::Tool &tool) override { steps << QStringLiteral("main ") + tool.name; }
    void startFetch(const ToolTable::Tool &tool) override { steps << QStringLiteral("fetch ") + tool.name; }
    // A null tool means "remove the refresh"; otherwise the record holds the refresh's name and
    // its interval in seconds, where 0 stands for a refresh without a timer.
    void setRefresh(const ToolTable::Tool *tool) override
    {
        steps << (tool ? QStringLiteral("refresh %1 %2").arg(tool->refresh).arg(tool->refreshInterval)
                       : QStringLiteral("refresh none"));
    }
};

struct SwitchCase
{
    const char *name;
    const char *tool;
    QStringList steps;   // after "clear", "select n", "refresh none"
};

class ToolSwitch : public ::testing::TestWithParam<SwitchCase> {};

// The index comes from the tool table by name, so a case does not depend on the tool's position;
// the assertion stops the test before an unknown name could be switched to.
TEST_P(ToolSwitch, StepsInTheToolsOrder)
{
    const auto &c = GetParam();
    const int index = ToolTable::indexOf(QString::fromUtf8(c.tool));
    ASSERT_GE(index, 0);
    RecordingHost host;
    switchToTool(host, index);
    // Each switch to a tool starts with the same three steps. The old refresh is removed before
    // the new tool's own steps, so it is gone while they run.
    const QStringList expected =
        QStringList{QStringLiteral("clear"), QStringLiteral("select %1").arg(index), QStringLiteral("refresh none")} + c.steps;
    EXPECT_EQ(host.steps, expected);
}

// The steps after the common start come from each tool's own list, and their order matters:
// Faultlens fetches before its panel shows, Settlewise fetches last of all, and Mendwick runs its
// main operation before showing while Difference Finder does so after. Rigwarden has no refresh
// step, so "refresh none" from the start remains in force.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolSwitch,
    ::testing::Values(
        SwitchCase{"encoderRepairShowsOnly", "Encodemend", {QStringLiteral("show viewEncodemend")}},
        SwitchCase{"crashLogsPollEvery300s", "Faultlens",
                   {QStringLiteral("fetch Faultlens"), QStringLiteral("show viewFaultlens"),
                    QStringLiteral("refresh faultlensRefreshLogs 300")}},
        SwitchCase{"differenceFinderFixesItsLayoutAfterShowing", "Difference Finder",
                   {QStringLiteral("fetch Difference Finder"), QStringLiteral("refresh populateDiffFinderServices 0"),
                    QStringLiteral("show viewDiffFinder"), QStringLiteral("main Difference Finder")}},
        SwitchCase{"makersToolsBuildRowsFirst", "Mendwick",
                   {QStringLiteral("main Mendwick"), QStringLiteral("show viewMendwick"),
                    QStringLiteral("refresh populateMendwickAppInfo 30")}},
        SwitchCase{"preferencesFetchBackupsLast", "Settlewise",
                   {QStringLiteral("show viewSettlewise"), QStringLiteral("main Settlewise"),
                    QStringLiteral("refresh populateSettlewiseBackups 0"), QStringLiteral("fetch Settlewise")}},
        SwitchCase{"systemCachesInstallNoRefresh", "Rigwarden",
                   {QStringLiteral("main Rigwarden"), QStringLiteral("show viewRigwarden")}}),
    [](const auto &info) { return std::string(info.param.name); });

// The single recorded step shows that, unlike a switch to a tool, this one neither clears the data
// nor calls setRefresh.
TEST(ToolSwitch, NoSelectionEmptiesThePanelAreaAndKeepsTheRefresh)
{
    RecordingHost host;
    switchToTool(host, std::nullopt);
    EXPECT_EQ(host.steps, QStringList{QStringLiteral("no panel")});
}

TEST(ToolSwitch, ExactlyTheFourPollingToolsStartATimer)
{
    // Collected in table order as "name interval", so the comparison at the end catches a tool
    // added, dropped or given another interval.
    QStringList polling;
    for (const auto &tool : ToolTable::tools()) {
        // A refresh with interval 0 is not polling: Difference Finder and Settlewise install one
        // but stay out of this list.
        if (tool.refreshInterval > 0)
            polling << QStringLiteral("%1 %2").arg(tool.name).arg(tool.refreshInterval);
        // A tool with an interval must install its refresh.
        EXPECT_EQ(tool.steps.contains(ToolTable::Step::SetRefresh), !tool.refresh.isEmpty()) << tool.name.toStdString();
    }
    EXPECT_EQ(polling, (QStringList{QStringLiteral("Faultlens 300"), QStringLiteral("Mendwick 30"),
                                    QStringLiteral("Final Cut Studio 30"), QStringLiteral("Qmaster 60")}));
}

// Stands in for the application's state. The functions it hands out hold a pointer to it, so it
// must outlive the AutoRefresh and must not be moved; the tests declare it first, which destroys
// it last.
struct RefreshWorld
{
    bool active = true;
    bool autoRefreshOn = true;
    bool processing = false;
    bool installing = false;
    int runs = 0;

    AutoRefresh::Conditions conditions()
    {
        // The order is fixed by AutoRefresh::Conditions: active, auto refresh on, processing,
        // installing. They are functions, so a change to a field is seen at the next question
        // without setting up again.
        return {[this] { return active; }, [this] { return autoRefreshOn; }, [this] { return processing; },
                [this] { return installing; }};
    }
    std::function<void()> operation()
    {
        return [this] { ++runs; };
    }
};

struct TickCase
{
    const char *name;
    bool active, autoRefreshOn, processing, installing;
    // What is expected of a timer tick and of the refresh menu item under the same four
    // conditions.
    bool tickRuns, refreshItemRuns;
};

class AutoRefreshDecision : public ::testing::TestWithParam<TickCase> {};

TEST_P(AutoRefreshDecision, TicksNeedMoreThanTheRefreshItem)
{
    const auto &c = GetParam();
    // Fills the four flags in their declared order; runs keeps its 0.
    RefreshWorld world{c.active, c.autoRefreshOn, c.processing, c.installing};
    AutoRefresh refresh(world.conditions());
    refresh.setupAutoRefresh(world.operation(), 60);
    // The argument tells a timer tick (true) from the refresh item (false), and the result says
    // whether the operation ran. The test calls both directly, so it never waits for the 60
    // seconds.
    EXPECT_EQ(refresh.autoRefreshData(true), c.tickRuns);
    EXPECT_EQ(refresh.autoRefreshData(false), c.refreshItemRuns);
    // Checks the returned answers against real runs: 2 when all is clear, 1 when only the item may
    // run, 0 during a run or an installation.
    EXPECT_EQ(world.runs, int(c.tickRuns) + int(c.refreshItemRuns));
}

// An inactive application or a switched-off auto refresh holds back ticks only; a run in progress
// or an update being installed holds back the refresh item too.
INSTANTIATE_TEST_SUITE_P(Conditions, AutoRefreshDecision,
                         ::testing::Values(TickCase{"allClear", true, true, false, false, true, true},
                                           TickCase{"anotherApplicationActive", false, true, false, false, false, true},
                                           TickCase{"autoRefreshOff", true, false, false, false, false, true},
                                           TickCase{"runInProgress", true, true, true, false, false, false},
                                           TickCase{"updateInstalling", true, true, false, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A change of the selection or the client list refreshes the shown panel once, 1.5 s after the
// last change, as a timer tick does; when a run (the shown panel's own fetch, say) holds it back,
// it runs once the run ends, unless another tool was chosen meanwhile.
TEST(AutoRefreshSetup, ASelectionChangeRefreshesOnceAfterTheLastChange)
{
    RefreshWorld world;
    AutoRefresh refresh(world.conditions());
    refresh.setupAutoRefresh(world.operation(), 0);
    // Timers fire only while events are processed, so the wait has to run the event loop and
    // cannot simply sleep.
    const auto waitFor = [](int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    refresh.selectionChanged();
    // Shorter than the 1.5 s delay, so the first wait is still running at the second change. Were
    // it not started again, the refresh would come about 800 ms after that change and miss the
    // lower bound checked below.
    waitFor(700);
    QElapsedTimer sinceLast;
    sinceLast.start();
    refresh.selectionChanged();   // starts the wait again
    // The 20 s limit turns a refresh that never comes into a failed expectation instead of an
    // endless loop.
    while (world.runs == 0 && sinceLast.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(world.runs, 1);
    // Not before the delay from the last change (whole milliseconds on both clocks).
    EXPECT_GE(sinceLast.elapsed(), AutoRefresh::kSelectionRefreshDelay - 2);
    EXPECT_FALSE(refresh.isSelectionRefreshPending());

    world.processing = true;
    refresh.selectionChanged();
    // Pending means that the delay is still running. Once it is over, a refresh that is held back
    // becomes due instead, and the operation has not run.
    while (refresh.isSelectionRefreshPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(world.runs, 1);
    EXPECT_TRUE(refresh.isSelectionRefreshDue());
    refresh.processingChanged();   // still processing: it waits
    EXPECT_EQ(world.runs, 1);
    world.processing = false;
    // AutoRefresh does not notice the end of a run by itself: the flag alone changes nothing until
    // processingChanged is called, which then runs the due refresh and clears it.
    refresh.processingChanged();
    EXPECT_EQ(world.runs, 2);
    EXPECT_FALSE(refresh.isSelectionRefreshDue());
    refresh.processingChanged();   // once
    EXPECT_EQ(world.runs, 2);

    // Held back by an update installation alike; a tool chosen meanwhile fetches for itself.
    world.installing = true;
    refresh.selectionChanged();
    while (refresh.isSelectionRefreshPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(refresh.isSelectionRefreshDue());
    // Setting up a refresh, as choosing a tool does, drops the one that is due. The new operation
    // raises the same counter, so runs staying at 2 shows that neither was started.
    refresh.setupAutoRefresh(world.operation(), 0);
    world.installing = false;
    refresh.processingChanged();
    EXPECT_EQ(world.runs, 2);
}

TEST(AutoRefreshSetup, IntervalZeroKeepsTheRefreshItemWithoutATimer)
{
    RefreshWorld world;
    AutoRefresh refresh(world.conditions());
    // Records each signal, repeated values included, so the list at the end shows the exact
    // sequence.
    QList<bool> enabled;
    QObject::connect(&refresh, &AutoRefresh::refreshEnabledChanged, [&](bool on) { enabled << on; });

    refresh.setupAutoRefresh(world.operation(), 300);
    EXPECT_TRUE(refresh.isTimerActive());
    EXPECT_EQ(refresh.intervalSeconds(), 300);

    // Replaces the 300 s refresh: its timer stops, but the operation stays available to the
    // refresh item.
    refresh.setupAutoRefresh(world.operation(), 0);
    EXPECT_FALSE(refresh.isTimerActive());
    EXPECT_TRUE(refresh.refreshEnabled());
    EXPECT_TRUE(refresh.autoRefreshData(false));

    world.processing = true;
    // The refresh item follows a run only through this call, which asks the conditions again and
    // announces the result.
    refresh.processingChanged();
    EXPECT_FALSE(refresh.refreshEnabled());
    world.processing = false;
    refresh.processingChanged();

    refresh.clear();
    EXPECT_FALSE(refresh.refreshEnabled());
    // No condition forbids a refresh at this point; it fails because clear has taken the operation
    // away.
    EXPECT_FALSE(refresh.autoRefreshData(false));
    // One entry each for the two setups (true, true), the start and end of processing (false,
    // true) and clear (false). The second setup announces true again although nothing changed.
    EXPECT_EQ(enabled, (QList<bool>{true, true, false, true, false}));
}

} // namespace
