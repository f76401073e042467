// The crash-log panel against a real agent: a stand-in editing application that really crashes
// leaves its report; the panel lists it, shows its analysis and its crashed thread, and removes it.
#include "crashlogs.h"
#include "faultlenscontroller.h"
#include "panelagentsfixture.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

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
};

TEST_F(FaultlensAgents, ACrashedToolsLogIsListedAnalysedViewedAndRemoved)
{
    QString logPath;
    start(1, [this, &logPath](const QString &folder, int) {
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
        logPath = folder + QStringLiteral("/home/Library/Logs/CrashReporter/Motion_2026-12-16-101500_edit.crash");

        auto &faultlens = *tools.emplace_back(
            std::make_unique<StandInBundle>(folder + QStringLiteral("/local/Applications"), QStringLiteral("com.vellastone.Faultlens")));
        faultlens.answer({QStringLiteral("-cause"), QStringLiteral("**")},
                         StandInBundle::Response().printingForEachArgument(QStringLiteral("%{arg}\tA plug-in crashed while rendering\n"), 2));
        faultlens.answer({QStringLiteral("-analyze"), QStringLiteral("-html"), QStringLiteral("*")},
                         StandInBundle::Response().printing("<h2>ProEffects</h2><p>Disable the plug-in.</p>"));
        return QMap<QString, QString>();
    });
    ASSERT_TRUE(QFile::exists(logPath));

    QTemporaryDir cache;
    FaultlensController controller(services, cache.path(), QStringLiteral("1"));
    controller.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.logs()->rows().size() == 1; }, 60s));
    const QVariantMap record = controller.logs()->rows().first();
    EXPECT_EQ(record.value(QStringLiteral("filename")), logPath);
    EXPECT_EQ(record.value(QStringLiteral("hostname")), hostOf(0));
    EXPECT_EQ(record.value(QStringLiteral("app")), QStringLiteral("Motion"));
    EXPECT_EQ(record.value(QStringLiteral("cause")), QStringLiteral("A plug-in crashed while rendering"));

    QSignalSpy suggestion(&controller, &FaultlensController::suggestionChanged);
    controller.analyse(record);
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return !suggestion.isEmpty() && suggestion.last().at(0).toString() == QStringLiteral("<h2>ProEffects</h2><p>Disable the plug-in.</p>");
    }, 60s));

    QSignalSpy fetched(&controller, &FaultlensController::logFetched);
    controller.fetchLog(record);
    ASSERT_TRUE(fetched.wait(60000));
    EXPECT_EQ(Faultlens::crashedThreadText(fetched.first().at(0).toString()), "0 ProEffects FxRenderTile + 211\n1 ProCore PCRenderQueue::run\n\n");

    controller.removeLog(record);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller.logs()->rows().isEmpty(); }, 60s));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !QFile::exists(logPath); }, 30s));   // trashed on the workstation
    EXPECT_TRUE(tools.front()->waitUntilRunsEnded());
}

} // namespace
