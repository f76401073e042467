// The crash-log panel's calls against a recording console and a real cache file: what a refresh
// asks each workstation for, the records that come back, removal, analysis and the log text.
#include "agentselector.h"
#include "faultlenscontroller.h"
#include "fakepanelservices.h"
#include "temproot.h"
#include "testhosts.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using Started = RecordingAgentCalls::Started;

using namespace TestHosts;

QDateTime inDecember(int day)
{
    return QDateTime(QDate(2026, 12, day), QTime(9, 0), QTimeZone::utc());
}

QVariantMap crash(const QString &host, const QString &file, int day, const QString &cause = QStringLiteral("Bad render file"))
{
    return {{"hostname", host}, {"filename", QString("/h/Library/Logs/CrashReporter/" + file)}, {"date", inDecember(day)},
            {"cause", cause}, {"app", file.section(QChar(0x5f), 0, 0)}};
}

class FaultlensCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        services.selected = services.rows.mid(0, 2);
        for (const ClientRow &row : services.rows)
            services.calls.reply(row.hostName, QByteArray(), QVariant());
        controller.setClock([] { return inDecember(16); });
    }

    /// The requests of the last refresh, host -> its date (invalid: every log).
    QHash<QString, QVariant> requests(qsizetype skip) const
    {
        QHash<QString, QVariant> asked;
        for (const Started &started : services.calls.started().mid(skip)) {
            if (started.call.selector != AgentSelector::crashLogsSinceDateDelegate)
                continue;
            EXPECT_TRUE(started.call.backChannelArgument);
            asked.insert(FakePanelServices::hostsOf(started).value(0), started.call.obj1);
        }
        return asked;
    }

    void refreshAndWait()
    {
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
    }

    QStringList files()
    {
        QStringList names;
        for (const QVariantMap &record : controller.logs()->rows())
            names << record.value("filename").toString().section('/', -1);
        return names;
    }

    QTemporaryDir cacheFolder;
    FakePanelServices services;
    FaultlensController controller{services, cacheFolder.path(), QStringLiteral("412")};
};

TEST_F(FaultlensCalls, RefreshAsksForWhatIsNewerThanEachWorkstationsLastMerge)
{
    refreshAndWait();
    const QHash<QString, QVariant> first = requests(0);
    EXPECT_EQ(first.keys().size(), 2);
    EXPECT_FALSE(first.value(kA).isValid());   // nothing cached: every log
    EXPECT_FALSE(first.value(kB).isValid());

    // b's records come over b's connection; one claims to be a's and is filed under b all the same.
    const QDateTime mergeStarted = QDateTime::currentDateTime();
    services.crashLogsAdded(QVariantList{crash(kB, "Motion_1.crash", 10), crash(kA, "Color_2.crash", 12)}, kB);
    const QDateTime mergeEnded = QDateTime::currentDateTime();
    EXPECT_EQ(files(), (QStringList{"Motion_1.crash", "Color_2.crash"}));
    EXPECT_EQ(controller.logs()->rows().at(1).value("hostname"), kB);

    // A new controller (the next launch) starts from the cache and asks b only for newer logs.
    FaultlensController next{services, cacheFolder.path(), QStringLiteral("412")};
    const qsizetype before = services.calls.started().size();
    next.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !next.isBusy(); }));
    EXPECT_EQ(next.logs()->rows().size(), 2);
    const QHash<QString, QVariant> second = requests(before);
    // From the console's clock at the merge (the cache keeps whole seconds), not from the
    // records' own dates.
    const qint64 since = second.value(kB).toDateTime().toSecsSinceEpoch();
    EXPECT_TRUE(mergeStarted.toSecsSinceEpoch() <= since && since <= mergeEnded.toSecsSinceEpoch()) << since;
    EXPECT_FALSE(second.value(kA).isValid());

    // Another build throws the cache away.
    FaultlensController newer{services, cacheFolder.path(), QStringLiteral("500")};
    newer.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !newer.isBusy(); }));
    EXPECT_TRUE(newer.logs()->rows().isEmpty());
}

// A workstation typed in by address has no host name until its agent's configuration names it,
// which may come after the first view's refresh: it is asked once it has one, from its cached
// date, and its cached records join the list, instead of being left out until the next refresh.
TEST_F(FaultlensCalls, AWorkstationWithoutAHostNameYetIsAskedOnceItLearnsIt)
{
    const qint64 mergeStarted = QDateTime::currentSecsSinceEpoch();
    controller.addLogs(QVariantList{crash(kB, "Motion_1.crash", 10)}, kB);
    const qint64 mergeEnded = QDateTime::currentSecsSinceEpoch();
    FaultlensController next{services, cacheFolder.path(), QStringLiteral("412")};
    ClientRow unnamed = services.rows.at(1);
    unnamed.hostName.clear();
    services.selected = {services.rows.at(0), unnamed};
    const qsizetype before = services.calls.started().size();
    next.refresh();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !next.isBusy(); }));
    EXPECT_EQ(requests(before).keys(), QList<QString>{kA});
    EXPECT_TRUE(next.logs()->rows().isEmpty());

    const qsizetype named = services.calls.started().size();
    services.hostNameLearned(services.rows.at(1));
    EXPECT_TRUE(next.isBusy());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !next.isBusy(); }));
    const QHash<QString, QVariant> asked = requests(named);
    ASSERT_EQ(asked.keys(), QList<QString>{kB});
    const qint64 since = asked.value(kB).toDateTime().toSecsSinceEpoch();   // the merge's, by the console's clock
    EXPECT_TRUE(mergeStarted <= since && since <= mergeEnded) << since;
    EXPECT_EQ(next.logs()->rows(), (QList<QVariantMap>{crash(kB, "Motion_1.crash", 10)}));

    // Asked once; a name learned after the panel was left asks nothing.
    services.hostNameLearned(services.rows.at(1));
    next.refresh();
    next.clear();
    const qsizetype cleared = services.calls.started().size();
    services.hostNameLearned(services.rows.at(1));
    EXPECT_EQ(services.calls.started().size(), cleared);
}

TEST_F(FaultlensCalls, ARemovalTheWorkstationDidNotTakeKeepsTheRecord)
{
    controller.addLogs(QVariantList{crash(kA, "Motion_1.crash", 10), crash(kA, "Motion_2.crash", 11)}, kA);
    QSignalSpy failed(&controller, &FaultlensController::removalFailed);
    services.calls.loseConnection(kA, AgentSelector::faultlensRemoveLogFilename);
    controller.removeLog(controller.logs()->rows().at(0));
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(failed.first().at(0).toString().contains("Motion_1.crash"));
    EXPECT_EQ(files().size(), 2);

    services.calls.reply(kA, AgentSelector::faultlensRemoveLogFilename, QVariant());
    const QVariantMap first = controller.logs()->rows().at(0);
    controller.removeLog(first);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return files().size() == 1; }));
    const Started sent = services.calls.started().last();
    EXPECT_EQ(sent.call.obj1, first.value("filename"));
    // The cache loses it too: the next launch does not list it.
    FaultlensController next{services, cacheFolder.path(), QStringLiteral("412")};
    next.refresh();
    EXPECT_EQ(next.logs()->rows().size(), 1);

    // A record of a workstation the console no longer has: nothing is sent, nothing changes.
    const qsizetype before = services.calls.started().size();
    controller.removeLog(crash(QStringLiteral("gone.local."), "Motion_9.crash", 3));
    EXPECT_EQ(services.calls.started().size(), before);
}

TEST_F(FaultlensCalls, AnalysisAndLogText)
{
    QSignalSpy suggestion(&controller, &FaultlensController::suggestionChanged);
    const qsizetype before = services.calls.started().size();
    controller.analyse(crash(kA, "Color_1.crash", 3, QStringLiteral("Unknown")));
    EXPECT_EQ(services.calls.started().size(), before);   // the built-in text, no request
    EXPECT_TRUE(suggestion.last().at(0).toString().startsWith("<h2>Unknown</h2>"));

    services.calls.reply(kA, AgentSelector::faultlensGetDefinition, QStringLiteral("<p>A plug-in crashed</p>"));
    controller.analyse(crash(kA, "Motion_1.crash", 3));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return suggestion.last().at(0).toString() == "<p>A plug-in crashed</p>"; }));

    QSignalSpy fetched(&controller, &FaultlensController::logFetched);
    QSignalSpy failedFetch(&controller, &FaultlensController::logFetchFailed);
    const QString big = QString("frame\n").repeated(int(FaultlensController::kShownLogLimit / 6) + 100);
    services.calls.reply(kA, AgentSelector::fcsCrashLog, big);
    controller.fetchLog(crash(kA, "Motion_1.crash", 3));
    ASSERT_TRUE(fetched.wait(5000));
    EXPECT_LE(fetched.first().at(0).toString().size(), FaultlensController::kShownLogLimit + 200);
    EXPECT_TRUE(fetched.first().at(0).toString().contains("too long to show whole"));
    services.calls.timeOut(kA, AgentSelector::fcsCrashLog);
    controller.fetchLog(crash(kA, "Motion_1.crash", 3));
    ASSERT_TRUE(failedFetch.wait(5000));
}

TEST_F(FaultlensCalls, StatisticsFollowThePeriodAndTheList)
{
    controller.addLogs(QVariantList{crash(kA, "Motion_1.crash", 16), crash(kA, "Motion_2.crash", 2)}, kA);
    const auto total = [&] { return controller.statisticsRows().value(0).second.toLongLong(); };
    EXPECT_EQ(total(), 2);
    controller.setStatisticsPeriod(1);   // today
    EXPECT_EQ(total(), 1);
    EXPECT_EQ(controller.statisticsRows().value(1), (Faultlens::StatisticsRow{"Average crashes per computer", "0.50"}));
}

} // namespace
