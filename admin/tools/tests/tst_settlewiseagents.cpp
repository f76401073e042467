// The Settlewise panel against two agents: a backup made on both, listed back, and one of them
// restored onto its own workstation from its path and onto the other from the archive; and lock,
// unlock, trash, quick trash and quick backup each reaching the tool on both.
#include "panelagentsfixture.h"
#include "settlewisecontroller.h"

#include <QDir>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

using SettlewiseAgents = PanelAgentsFixture;

TEST_F(SettlewiseAgents, ABackupIsRestoredHomeFromItsPathAndElsewhereFromItsArchive)
{
    QStringList restored;   // per workstation: where its tool puts what it restores
    start(2, [&](const QString &folder, int index) {
        const QString backups = folder + QStringLiteral("/home/Library/Application Support/Vellastone/Settlewise/Backups");
        const QString list = folder + QStringLiteral("/backups.plist");
        restored << folder + QStringLiteral("/restored");
        // In the answers, %{n} stands for the run's nth argument counted from 1, so "-backup
        // Monday 1 KEYS" gives Monday for %{2} and KEYS for %{4}. QString::arg fills in %1 and
        // leaves the braced ones alone. The edit number written into the file tells the two
        // workstations' backups apart.
        StandInBundle &settlewise = tool(folder, QStringLiteral("com.vellastone.settlewise"));
        // "-backup NAME TYPE KEYS" stores the group in NAME.swb2 and lists it.
        settlewise.answer({QStringLiteral("-backup"), QStringLiteral("**")},
                          StandInBundle::Response()
                              .writing(backups + QStringLiteral("/%{2}.swb2/com.apple.FinalCutPro.plist"),
                                       QStringLiteral("keys %{4} of edit-%1").arg(index + 1).toUtf8())
                              .writing(list, (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>1</key><dict><key>name</key><string>%{2}</string>
<key>type</key><integer>%{3}</integer><key>path</key><string>)") + backups + QStringLiteral(R"(/%{2}.swb2</string></dict></dict></plist>)")).toUtf8()));
        settlewise.answer({QStringLiteral("-list")}, StandInBundle::Response().printingFile(list));
        // Copies the contents of the backup at the given path into this workstation's own folder,
        // which was appended just above and so is the last one.
        settlewise.answer({QStringLiteral("-restore"), QStringLiteral("*")},
                          StandInBundle::Response().copying(QStringLiteral("%{2}"), restored.last()));
    });

    SettlewiseController controller(services);
    controller.populatePrefs(QStringLiteral("/p"));
    // Made before the backup starts, so the refresh that follows it cannot be missed.
    QSignalSpy refreshed(&controller, &SettlewiseController::refreshed);
    ASSERT_FALSE(controller.backup(QStringLiteral("Monday"), 1, false).has_value());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !refreshed.isEmpty(); }));
    const QList<QVariantMap> rows = controller.model()->rows();
    ASSERT_EQ(rows.size(), 2);
    const QString first = clients.at(0)->row().hostName;
    // Both rows are named Monday, so the host name has to pick the first workstation's. The
    // iterator points into the local copy of the rows and outlives a refresh of the model.
    const auto origin = std::find_if(rows.cbegin(), rows.cend(), [&](const QVariantMap &row) {
        return row.value(QStringLiteral("hostname")) == first;
    });
    ASSERT_NE(origin, rows.cend());
    EXPECT_EQ(origin->value(QStringLiteral("name")), QStringLiteral("Monday"));

    QSignalSpy ended(&controller, &SettlewiseController::restoreEnded);
    controller.restore(*origin);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !ended.isEmpty(); }));

    // Home: the tool restored the backup where it lies; elsewhere: an unpacked copy of it.
    const QString expected = QStringLiteral("keys fcpPrefs,fcpBoris,fcePrefs,fceBoris,stp,motion,color,dvdsp,livetype,"
                                            "compressorPrefs,batchmon,ct of edit-1");
    // The second workstation has a Monday backup of its own that says edit-2. Finding edit-1 in
    // both folders proves that the first one's backup travelled.
    for (const QString &folder : restored) {
        EXPECT_EQ(TempRoot::readFile(folder + QStringLiteral("/com.apple.FinalCutPro.plist")), expected.toUtf8())
            << folder.toStdString();
    }
    // Joins each run into one line to search and compare; the lines are not split again, since the
    // backup path itself contains spaces.
    const auto runs = [&](int station) {
        QStringList lines;
        for (const auto &run : tools.at(station)->invocations())
            lines << run.arguments.join(u' ');
        return lines;
    };
    EXPECT_EQ(runs(0).filter(QStringLiteral("-restore ")),
              QStringList{QStringLiteral("-restore ") + origin->value(QStringLiteral("path")).toString()});
    // The path must be a .swb2 outside Backups/Monday, which rules out the second workstation's
    // own backup of the same name.
    const QStringList elsewhere = runs(1).filter(QStringLiteral("-restore "));
    ASSERT_EQ(elsewhere.size(), 1);
    EXPECT_TRUE(elsewhere.first().endsWith(QLatin1String(".swb2"))) << elsewhere.first().toStdString();
    EXPECT_FALSE(elsewhere.first().contains(QLatin1String("Backups/Monday"))) << elsewhere.first().toStdString();
}

TEST_F(SettlewiseAgents, EachActionRunsTheToolOnEveryWorkstation)
{
    start(2, [&](const QString &folder, int) {
        tool(folder, QStringLiteral("com.vellastone.settlewise"))
            .setTasks({{QStringLiteral("0"), {QStringLiteral("-trash"), QStringLiteral("-quick")}, QStringLiteral("Trash preferences"), {}}});
    });
    SettlewiseController controller(services);
    controller.populatePrefs(QStringLiteral("/p"));
    // Taken from the controller and compared with what the tool receives. It must not be empty, or
    // the lock, unlock and trash cases would prove little.
    const QString keys = controller.keyList();
    ASSERT_FALSE(keys.isEmpty());
    const struct
    {
        const char *what;
        std::function<void()> act;
        QStringList arguments;
    } cases[] = {
        {"lock", [&] { controller.lock(); }, {QStringLiteral("-lock"), keys}},
        {"unlock", [&] { controller.unlock(); }, {QStringLiteral("-unlock"), keys}},
        {"trash", [&] { controller.trash(); }, {QStringLiteral("-trash"), QStringLiteral("-allfiles"), keys}},
        {"quick trash", [&] { controller.quickTrash(); }, {QStringLiteral("-trash"), QStringLiteral("-quick")}},
        {"quick backup", [&] { EXPECT_FALSE(controller.backup(QStringLiteral("Friday"), 2, true).has_value()); },
         {QStringLiteral("-backup"), QStringLiteral("Friday"), QStringLiteral("2")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        // Looks for one matching run among all recorded so far, since other runs may lie in
        // between. No two cases share the same arguments, so an earlier case cannot satisfy a
        // later one.
        const auto ran = [&](const StandInBundle &bundle) {
            const auto runs = bundle.invocations();
            return std::any_of(runs.cbegin(), runs.cend(), [&](const StandInBundle::Invocation &run) { return run.arguments == c.arguments; });
        };
        // An expectation, not an assertion, so the remaining actions are still tried after one
        // times out.
        EXPECT_TRUE(TempRoot::waitUntil([&] { return ran(*tools.at(0)) && ran(*tools.at(1)); }))
            << tools.at(0)->invocations().size();
    }
}

} // namespace
