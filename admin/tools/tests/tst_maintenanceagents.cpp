// The panels that only start runs, against agents with stand-ins of their tools: the Encodemend
// repair with administrator rights brings each workstation's results into the report, and with
// the preferences trashed runs the tool's other task; the Swiftcure fix with rights runs its task
// as root on both, and without rights the user's task with no credentials asked; Tidyhand's
// ticked tasks reach its tool on both.
#include "encodemendcontroller.h"
#include "panelagentsfixture.h"
#include "rowtablemodel.h"
#include "swiftcurecontroller.h"
#include "tidyhandcontroller.h"
#include "tidyhandtasks.h"

using namespace std::chrono_literals;

namespace {

using MaintenanceAgents = PanelAgentsFixture;

/// Whether `tool` ran with `arguments`, and as whom.
std::optional<uint> ranAs(const StandInBundle &tool, const QStringList &arguments)
{
    // The first run with exactly these arguments decides; later repeats are not looked at. A root
    // run gives an optional holding 0, which still counts as present, while nullopt means that no
    // such run was found.
    for (const StandInBundle::Invocation &run : tool.invocations()) {
        if (run.arguments == arguments)
            return run.euid;
    }
    return std::nullopt;
}

TEST_F(MaintenanceAgents, TheEncodemendRepairReportsEachWorkstationsResults)
{
    REQUIRE_TEST_USERS(users);
    // The tool's repair task posts its report under the name the console's callback waits for.
    start(2, [this](const QString &folder, int index) {
        // The declared task and the answer have to name the same arguments: the task makes the
        // agent run "-repair all", and only a run with those arguments posts the text. Index 0
        // posts "repaired edit-1", after the workstation's host name.
        tool(folder, QStringLiteral("com.vellastone.Encodemend"))
            .setTasks({{QStringLiteral("0"), {QStringLiteral("-repair"), QStringLiteral("all")}, QStringLiteral("Repair"), {}}})
            .answer({QStringLiteral("-repair"), QStringLiteral("all")},
                    StandInBundle::Response().posting(QStringLiteral("vsEncodemendScanFinished"),
                                                      {{QStringLiteral("output"), QStringLiteral("repaired edit-%1").arg(index + 1)}}));
    });
    // Has to come before the repair starts, as the run with rights asks for credentials.
    administrator(*users);
    EncodemendController controller(services);
    controller.repair(false);
    ASSERT_TRUE(controller.isBusy());
    // Joins the report's pieces, so that the search does not depend on how the text was split.
    const auto reported = [&] {
        QString text;
        for (const auto &piece : controller.report().pieces())
            text += piece.text;
        return text;
    };
    // The two results may come in either order, so the wait is for both texts and not for a number
    // of pieces.
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return reported().contains(QLatin1String("repaired edit-1")) && reported().contains(QLatin1String("repaired edit-2"));
    }, 120s)) << reported().toStdString();
    // One sheet for each workstation, and below one run as root on each.
    EXPECT_EQ(prompt->sheets.size(), 2);
    for (const auto &bundle : tools) {
        ASSERT_EQ(bundle->invocations().size(), 1);
        EXPECT_EQ(bundle->invocations().first().euid, 0u);
    }
}

// The box that trashes Compressor's preferences too picks the tool's other task.
TEST_F(MaintenanceAgents, TheEncodemendRepairThatTrashesThePreferencesRunsItsOwnTask)
{
    REQUIRE_TEST_USERS(users);
    start(1, [this](const QString &folder, int) {
        // Both tasks are declared, but only the second one's arguments have an answer: the
        // expected text can come from "-repair -trash" alone.
        tool(folder, QStringLiteral("com.vellastone.Encodemend"))
            .setTasks({{QStringLiteral("0"), {QStringLiteral("-repair")}, QStringLiteral("Repair"), {}},
                       {QStringLiteral("1"), {QStringLiteral("-repair"), QStringLiteral("-trash")}, QStringLiteral("Repair and trash"), {}}})
            .answer({QStringLiteral("-repair"), QStringLiteral("-trash")},
                    StandInBundle::Response().posting(QStringLiteral("vsEncodemendScanFinished"),
                                                      {{QStringLiteral("output"), QStringLiteral("preferences trashed")}}));
    });
    administrator(*users);
    EncodemendController controller(services);
    controller.repair(true);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }, 120s));
    QString reported;
    for (const auto &piece : controller.report().pieces())
        reported += piece.text;
    EXPECT_TRUE(reported.contains(QLatin1String("preferences trashed"))) << reported.toStdString();
    const auto runs = tools.front()->invocations();
    // A single run shows that the plain repair was not started as well.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().arguments, (QStringList{QStringLiteral("-repair"), QStringLiteral("-trash")}));
    EXPECT_EQ(prompt->sheets, QStringList{hostOf(0)});
}

TEST_F(MaintenanceAgents, TheSwiftcureFixWithRightsRunsItsTaskAsRootOnEveryWorkstation)
{
    REQUIRE_TEST_USERS(users);
    start(2, [this](const QString &folder, int) {
        tool(folder, QStringLiteral("com.vellastone.Swiftcure"))
            .setTasks({{QStringLiteral("0"), {QStringLiteral("-fix"), QStringLiteral("-all")}, QStringLiteral("Fix everything"), {}},
                       {QStringLiteral("1"), {QStringLiteral("-fix"), QStringLiteral("-user")}, QStringLiteral("Fix the user's"), {}}});
    });
    administrator(*users);
    SwiftcureController controller(services);
    controller.run(false);
    // Waits only until the run exists on both workstations; has_value() is true for a root run
    // too, whose euid is 0. Who ran it is checked further down.
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return ranAs(*tools.at(0), {"-fix", "-all"}).has_value() && ranAs(*tools.at(1), {"-fix", "-all"}).has_value();
    }, 120s));
    // The tools' runs can be seen before the job has finished, so the end of busy is a wait of its
    // own.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
    for (const auto &bundle : tools)
        EXPECT_EQ(ranAs(*bundle, {"-fix", "-all"}), 0u);
    EXPECT_EQ(prompt->sheets.size(), 2);
}

// run(true) asks for declared task "1", here "-fix -user". The test looks at the arguments, the
// number of runs and the absence of a sheet, not at the user who ran the tool.
TEST_F(MaintenanceAgents, TheSwiftcureFixWithoutRightsRunsTheUsersTaskWithoutCredentials)
{
    start(2, [this](const QString &folder, int) {
        tool(folder, QStringLiteral("com.vellastone.Swiftcure"))
            .setTasks({{QStringLiteral("0"), {QStringLiteral("-fix"), QStringLiteral("-all")}, QStringLiteral("Fix everything"), {}},
                       {QStringLiteral("1"), {QStringLiteral("-fix"), QStringLiteral("-user")}, QStringLiteral("Fix the user's"), {}}});
    });
    // A credentials sheet, were one shown, would be skipped.
    prompt = std::make_unique<HostPrompt>(AdminCoreParts::credentials(*f.core), QString());
    SwiftcureController controller(services);
    controller.run(true);
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return ranAs(*tools.at(0), {"-fix", "-user"}).has_value() && ranAs(*tools.at(1), {"-fix", "-user"}).has_value();
    }));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
    for (const auto &bundle : tools) {
        // The runs are counted only after they have ended; exactly one means that "-fix -all" was
        // not run in addition.
        EXPECT_TRUE(bundle->waitUntilRunsEnded());
        EXPECT_EQ(bundle->invocations().size(), 1);
    }
    EXPECT_TRUE(prompt->sheets.isEmpty());
}

TEST_F(MaintenanceAgents, TidyhandsTickedTasksReachItsToolOnEveryWorkstation)
{
    start(2, [this](const QString &folder, int) { tool(folder, QStringLiteral("com.vellastone.Tidyhand")); });
    TidyhandController controller(services);
    // Fills the model first: both the expected list below and run() depend on its ticked rows.
    controller.populate(0);
    const QStringList ticked = TidyhandTasks::tickedIdentifiers(controller.model()->rows());
    // With no tick at all the expected argument would be empty and the test would show nothing.
    ASSERT_FALSE(ticked.isEmpty());
    controller.run();
    // The identifiers travel as one argument joined by commas: ticks "a" and "b" would give
    // "-runtask" and "a,b".
    const QStringList expected{QStringLiteral("-runtask"), ticked.join(QLatin1Char(','))};
    // The optionals are tested for presence only, so a run under any user counts.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ranAs(*tools.at(0), expected) && ranAs(*tools.at(1), expected); }));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
}

} // namespace
