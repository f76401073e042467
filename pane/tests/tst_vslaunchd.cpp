// Launch jobs installed and removed for real: the `launchctl` stand-in beside the programs, its
// supervisor and a stand-in program, in the user domain of a temporary root.
#include "vslaunchd.h"

#include "panefixture.h"
#include "processes.h"
#include "systemtools.h"
#include "vstask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString kLabel = QStringLiteral("com.vellastone.PaneTestJob");

class VSLaunchdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keepLaunchStateIn(root, m_environment);
    }

    void TearDown() override
    {
        VSLaunchd::runLaunchctl({QStringLiteral("remove"), kLabel}, false);
    }

    /// A job that runs the stand-in tool for a while.
    static QVariantMap job(const QString &seconds)
    {
        return {{QStringLiteral("Label"), kLabel},
                {QStringLiteral("ProgramArguments"), QVariantList{TempRoot::standInTool(), QStringLiteral("sleep"), seconds}},
                {QStringLiteral("RunAtLoad"), true}};
    }

    /// The process id of the job's program; 0 when it does not run (yet).
    static int jobProcess()
    {
        const QString listed = VSTask::stringFromTask(SystemTools::path(QStringLiteral("launchctl")),
                                                      {QStringLiteral("list"), kLabel}, 10s);
        const auto match = QRegularExpression(QStringLiteral("PID = (\\d+)")).match(listed);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }

    static bool runs(int pid) { return Processes::processWithId(pid).pid == pid; }

    TempRoot root;
    QStringList alerts;
    const VSLaunchd::Alert alert = [this](const QString &message, const QString &) { alerts << message; };

private:
    ScopedEnvironment m_environment;
};

TEST_F(VSLaunchdTest, StartsReplacesAndRemovesAJob)
{
    const QString file = VSLaunchd::jobFilePath(kLabel, true, true);
    EXPECT_EQ(file, root.home() + QStringLiteral("/Library/LaunchAgents/com.vellastone.PaneTestJob.plist"));

    ASSERT_TRUE(VSLaunchd::startJob(kLabel, job(QStringLiteral("60")), true, true, false, QString(), alert));
    EXPECT_EQ(PropertyList::readDictionary(file).valueOr({}), job(QStringLiteral("60")));
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    int first = 0;
    ASSERT_TRUE(TempRoot::waitUntil([&] { return (first = jobProcess()) > 0; }));

    // Installing it again first removes the old job: its program ends and the new one runs.
    ASSERT_TRUE(VSLaunchd::startJob(kLabel, job(QStringLiteral("61")), true, true, false, QString(), alert));
    EXPECT_EQ(PropertyList::readDictionary(file).valueOr({}), job(QStringLiteral("61")));
    int second = 0;
    ASSERT_TRUE(TempRoot::waitUntil([&] { return (second = jobProcess()) > 0 && second != first; }));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !runs(first); }));

    VSLaunchd::removeJob(kLabel, true, true, false, alert);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(VSLaunchd::isJobLoaded(kLabel));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !runs(second); }));

    // A job whose file is already gone is removed without complaint.
    VSLaunchd::removeJob(kLabel, true, true, true, alert);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

TEST_F(VSLaunchdTest, AJobThatCannotBeLoadedIsNotLeftBehind)
{
    QVariantMap broken = job(QStringLiteral("60"));
    broken.insert(QStringLiteral("ProgramArguments"), QStringList{QStringLiteral("relative/tool")});
    EXPECT_FALSE(VSLaunchd::startJob(kLabel, broken, true, true, false, QString(), alert));
    EXPECT_FALSE(QFileInfo::exists(VSLaunchd::jobFilePath(kLabel, true, true)));
    EXPECT_FALSE(VSLaunchd::isJobLoaded(kLabel));
    EXPECT_TRUE(alerts.isEmpty()) << "it was written: the failure to load is logged";
}

} // namespace
