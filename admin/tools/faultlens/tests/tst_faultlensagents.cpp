// The crash-log panel against real agents: a stand-in editing application that really crashes
// leaves its report; the panel lists it, shows its analysis and its crashed thread, submits it
// and removes it; the first view after a console start lists every workstation's logs; and a
// consolidation with administrator rights brings the logs it gathered.
#include "crashlogs.h"
#include "faultlenscontroller.h"
#include "panelagentsfixture.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

const QString kCrashFolder = QStringLiteral("/home/Library/Logs/CrashReporter");
const QString kConsolidator = QStringLiteral("Contents/Helpers/LogConsolidator");

/// An editing application that writes its crash report, as the system's crash reporter would,
/// and then dies of a segmentation fault.
const char *const kCrashingTool = R"SH(#!/bin/sh
log="$HOME/Library/Logs/CrashReporter/Motion_2026-12-16-101500_edit.crash"
mkdir -p "$(dirname "$log")"
printf 'Process:         Motion [%s]\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\n\nThread 0:\n0 CoreFoundation CFRunLoopRun\n\nThread 3 Crashed:\n0 ProEffects FxRenderTile + 211\n1 ProCore PCRenderQueue::run\n\nThread 4:\n0 libSystem mach_msg_trap\n' $$ > "$log"
kill -SEGV $$
)SH";

class FaultlensAgents : public PanelAgentsFixture
{
protected:
    /// Runs the crashing application on a workstation (its folder) and puts the maker's
    /// crash-analysis tool there, with its log consolidator: the tool names a cause for every log
    /// and analyses any; the consolidator gathers one more log and says it has finished.
    void prepare(const QString &folder)
    {
        const QString program = folder + QStringLiteral("/Motion");
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kCrashingTool);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess crashing;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
        crashing.setProcessEnvironment(environment);
        crashing.start(program, {});
        EXPECT_TRUE(crashing.waitForFinished(10000));
        EXPECT_EQ(crashing.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(QFile::exists(folder + kCrashFolder + QStringLiteral("/Motion_2026-12-16-101500_edit.crash")));

        StandInBundle &faultlens = tool(folder, QStringLiteral("com.vellastone.Faultlens"));
        faultlens.answer({QStringLiteral("-cause"), QStringLiteral("**")},
                         StandInBundle::Response().printingForEachArgument(QStringLiteral("%{arg}\tA plug-in crashed while rendering\n"), 2));
        faultlens.answer({QStringLiteral("-analyze"), QStringLiteral("-html"), QStringLiteral("*")},
                         StandInBundle::Response().printing("<h2>ProEffects</h2><p>Disable the plug-in.</p>"));
        faultlens.answer({QStringLiteral("-submit"), QStringLiteral("*"), QStringLiteral("*")}, StandInBundle::Response());
        faultlens.addExecutable(kConsolidator);
        faultlens.answerAt(kConsolidator, {},
                           StandInBundle::Response()
                               .writing(folder + kCrashFolder + QStringLiteral("/Color_2026-12-16-111500_edit.crash"), "gathered")
                               .posting(QStringLiteral("VSFaultlensConsolidateFinished")));
    }

    static QStringList listed(FaultlensController &controller)
    {
        QStringList files;
        for (const QVariantMap &record : controller.logs()->rows())
            files << record.value(QStringLiteral("hostname")).toString() + QLatin1Char(' ')
                         + record.value(QStringLiteral("filename")).toString().section(QLatin1Char('/'), -1);
        files.sort();
        return files;
    }

    QTemporaryDir cache;
};

TEST_F(FaultlensAgents, ACrashedToolsLogIsListedAnalysedViewedSubmittedAndRemoved)
{
    QString logPath;
    start(1, [this, &logPath](const QString &folder, int) {
        prepare(folder);
        logPath = folder + kCrashFolder + QStringLiteral("/Motion_2026-12-16-101500_edit.crash");
    });

    FaultlensController controller(services, cache.path(), QStringLiteral("1"));
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.logs()->rows().size() == 1; }));
    const QVariantMap record = controller.logs()->rows().first();
    EXPECT_EQ(record.value(QStringLiteral("filename")), logPath);
    EXPECT_EQ(record.value(QStringLiteral("hostname")), hostOf(0));
    EXPECT_EQ(record.value(QStringLiteral("app")), QStringLiteral("Motion"));
    EXPECT_EQ(record.value(QStringLiteral("cause")), QStringLiteral("A plug-in crashed while rendering"));

    QSignalSpy suggestion(&controller, &FaultlensController::suggestionChanged);
    controller.analyse(record);
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return !suggestion.isEmpty() && suggestion.last().at(0).toString() == QStringLiteral("<h2>ProEffects</h2><p>Disable the plug-in.</p>");
    }));

    QSignalSpy fetched(&controller, &FaultlensController::logFetched);
    controller.fetchLog(record);
    ASSERT_TRUE(fetched.wait(60000));
    EXPECT_EQ(Faultlens::crashedThreadText(fetched.first().at(0).toString()), "0 ProEffects FxRenderTile + 211\n1 ProCore PCRenderQueue::run\n\n");

    // The tool sends the log with the administrator's comment.
    const auto isSubmission = [](const StandInBundle::Invocation &run) { return run.arguments.value(0) == QStringLiteral("-submit"); };
    controller.submit(record, QStringLiteral("Crashes on every render of the title sequence"));
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        const auto runs = tools.front()->invocations();
        return std::any_of(runs.cbegin(), runs.cend(), isSubmission);
    }));
    const auto runs = tools.front()->invocations();
    const auto submission = std::find_if(runs.cbegin(), runs.cend(), isSubmission);
    EXPECT_EQ(submission->arguments,
              (QStringList{QStringLiteral("-submit"), logPath, QStringLiteral("Crashes on every render of the title sequence")}));

    controller.removeLog(record);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.logs()->rows().isEmpty(); }));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !QFile::exists(logPath); }));   // trashed on the workstation
    EXPECT_TRUE(tools.front()->waitUntilRunsEnded());
}

// The panel shown at once after the console has started: the workstations typed in by address
// have not named their hosts yet. Each is asked as soon as it has, and every workstation's log
// is listed without another refresh.
TEST_F(FaultlensAgents, TheFirstViewAfterAStartListsEveryWorkstationsLogs)
{
    launch(2, [this](const QString &folder, int) { prepare(folder); });
    FaultlensController controller(services, cache.path(), QStringLiteral("1"));
    controller.refresh();
    for (const ServicePtr &client : clients)
        ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.logs()->rows().size() == 2; })) << listed(controller).join(u',').toStdString();
    EXPECT_EQ(listed(controller), (QStringList{hostOf(0) + QStringLiteral(" Motion_2026-12-16-101500_edit.crash"),
                                               hostOf(1) + QStringLiteral(" Motion_2026-12-16-101500_edit.crash")}));
}

// Consolidation runs the tool's gatherer with administrator rights on every selected
// workstation; the logs it gathered come back and join the list.
TEST_F(FaultlensAgents, AConsolidationWithRightsListsTheLogsItGathered)
{
    REQUIRE_TEST_USERS(users);
    start(2, [this](const QString &folder, int) { prepare(folder); });
    administrator(*users);
    FaultlensController controller(services, cache.path(), QStringLiteral("1"));
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.logs()->rows().size() == 2 && !controller.isBusy(); }));

    controller.consolidate();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.logs()->rows().size() == 4; }, 120s)) << listed(controller).join(u',').toStdString();
    EXPECT_EQ(listed(controller), (QStringList{hostOf(0) + QStringLiteral(" Color_2026-12-16-111500_edit.crash"),
                                               hostOf(0) + QStringLiteral(" Motion_2026-12-16-101500_edit.crash"),
                                               hostOf(1) + QStringLiteral(" Color_2026-12-16-111500_edit.crash"),
                                               hostOf(1) + QStringLiteral(" Motion_2026-12-16-101500_edit.crash")}));
    for (const auto &tool : tools) {
        const auto gathered = tool->invocationsOf(kConsolidator);
        ASSERT_EQ(gathered.size(), 1);
        EXPECT_EQ(gathered.first().euid, 0u);   // with administrator rights
    }
    for (const ServicePtr &client : clients)
        EXPECT_TRUE(client->connection().connected);
}

} // namespace
