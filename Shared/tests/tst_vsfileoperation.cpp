/*
 * Runs background file copies against a temporary folder and checks what a delegate is told and
 * what ends up on disk. Each copy is started through VSFileManager, and its reports reach the
 * delegate only while the test pumps events, so the tests wait with TempRoot::waitUntil or
 * processEventsFor instead of blocking. The recording delegate gathers the reports for later
 * checks, and a subclass of it cancels from inside a report. The copy rate is a setting shared by
 * the tests: some slow it down so that reports have time to arrive, and the fixture resets it.
 */
#include "vsfileoperation.h"
#include "vsfilemanager.h"

#include "temproot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Answers only the one-argument forms, as a plain delegate would.
class RecordingDelegate : public QObject, public VSFileOperationDelegate
{
public:
    using VSFileOperationDelegate::fileOperationFinished;
    using VSFileOperationDelegate::fileOperationProgress;
    // Overriding one overload hides the others of that name, so the using lines above bring the
    // two-argument forms back into scope.
    void fileOperationProgress(const QVariantMap &report) override
    {
        // The &= makes a failure stick: one report on another thread leaves the flag false,
        // whatever thread later reports come on.
        onMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        progress << report;
    }
    void fileOperationFinished(const QVariantMap &report) override
    {
        onMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        finished << report;
    }
    QList<QVariantMap> progress;
    QList<QVariantMap> finished;
    bool onMainThread = true;
};

// Answers the two-argument form and cancels the copy at its first report.
class CancellingDelegate : public RecordingDelegate
{
public:
    using RecordingDelegate::fileOperationProgress;
    // Cancels from within the report itself, so the operation has to cope with being stopped while
    // its delegate is still being called. The end report is still recorded by the base class.
    void fileOperationProgress(const QVariantMap &report, VSFileOperation *operation) override
    {
        progress << report;
        VSFileManager::cancelFileOperation(operation);
    }
};

class VSFileOperationTest : public ::testing::Test
{
protected:
    // The rate outlives a test, so it goes back to 0 here, even after a failed assertion;
    // otherwise the next test would inherit a slowed copy.
    void TearDown() override { VSFileOperation::setRateForTesting(0); }
    TempRoot root;
};

TEST_F(VSFileOperationTest, ReportsAboutEverySecondThenFinishesOnce)
{
    const QByteArray data(1536 * 1024, 'd');
    const QString source = root.writeFile(QStringLiteral("big.bin"), data);
    const QString destination = root.path() + QStringLiteral("/copy.bin");
    VSFileOperation::setRateForTesting(600 * 1024);   // about two and a half seconds
    RecordingDelegate delegate;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(VSFileManager::copyFileWithProgress(source, destination, &delegate, QStringLiteral("first"), 2));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !delegate.finished.isEmpty(); }));
    // Whole seconds, rounded down: a copy of 2.56 seconds (1536 KB at 600 KB a second) gives 2, so
    // at most 3 reports are accepted below.
    const qint64 seconds = clock.elapsed() / 1000;
    // Keeps pumping events after the end, so that a second end report or a late progress report
    // would be caught by the checks that follow.
    TempRoot::processEventsFor(200ms);

    ASSERT_EQ(delegate.finished.size(), 1);
    const QVariantMap end = delegate.finished.first();
    EXPECT_EQ(end.value(QStringLiteral("stage")).toInt(), int(VSFileOperation::Complete));
    EXPECT_FALSE(end.contains(QStringLiteral("error")));
    EXPECT_EQ(end.value(QStringLiteral("operationtype")).toString(), QStringLiteral("copy"));
    EXPECT_EQ(end.value(QStringLiteral("object")).toString(), QStringLiteral("first"));
    EXPECT_EQ(end.value(QStringLiteral("object2")).toInt(), 2);
    EXPECT_EQ(end.value(QStringLiteral("delegate")).value<QObject *>(), &delegate);

    ASSERT_GE(delegate.progress.size(), 1);
    EXPECT_LE(delegate.progress.size(), seconds + 1) << "about one report a second";
    quint64 previous = 0;
    for (const QVariantMap &report : delegate.progress) {
        EXPECT_EQ(report.value(QStringLiteral("stage")).toInt(), int(VSFileOperation::Running));
        EXPECT_EQ(report.value(QStringLiteral("source")).toString(), source);
        EXPECT_EQ(report.value(QStringLiteral("destination")).toString(), destination);
        EXPECT_EQ(report.value(VSFileOperation::kTotalBytes).toULongLong(), quint64(data.size()));
        const quint64 done = report.value(VSFileOperation::kBytesCompleted).toULongLong();
        // Equal values are allowed, since two reports may find the same count; only a step
        // backwards fails.
        EXPECT_GE(done, previous);
        EXPECT_EQ(done + report.value(VSFileOperation::kBytesRemaining).toULongLong(), quint64(data.size()));
        previous = done;
    }
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_EQ(TempRoot::readFile(destination), data);
}

TEST_F(VSFileOperationTest, CancellingEndsTheCopyAndLeavesNoHalfCopy)
{
    const QString source = root.writeFile(QStringLiteral("big.bin"), QByteArray(2 * 1024 * 1024, 'd'));
    const QString destination = root.path() + QStringLiteral("/copy.bin");
    VSFileOperation::setRateForTesting(256 * 1024);
    CancellingDelegate delegate;
    // At 256 KB a second the 2 MB need about 8 seconds, so the first report comes long before the
    // end and the cancel has something to stop.
    ASSERT_TRUE(VSFileManager::copyFileWithProgress(source, destination, &delegate, QVariant()));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !delegate.finished.isEmpty(); }));
    // Exactly one: no progress report may follow the cancel.
    EXPECT_EQ(delegate.progress.size(), 1);
    EXPECT_TRUE(delegate.finished.first().contains(QStringLiteral("error")));
    // A null object passed to the copy is left out of the report instead of being stored as an
    // empty value.
    EXPECT_FALSE(delegate.finished.first().contains(QStringLiteral("object")));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(VSFileOperationTest, ACopyWithoutDelegateRunsToItsEnd)
{
    root.writeFile(QStringLiteral("tree/a"), "a");
    root.writeFile(QStringLiteral("tree/sub/b"), QByteArray(100000, 'b'));
    const QString destination = root.path() + QStringLiteral("/copy");
    ASSERT_TRUE(VSFileManager::copyFileWithProgress(root.path() + QStringLiteral("/tree"), destination, nullptr, QVariant()));
    // With no delegate to announce the end, the size of the copied tree is polled: 1 byte in a
    // plus 100000 in sub/b.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return VSFileManager::fileSize(destination) == 100001; }));
    TempRoot::processEventsFor(100ms);
    EXPECT_EQ(TempRoot::readFile(destination + QStringLiteral("/sub/b")), QByteArray(100000, 'b'));
}

TEST_F(VSFileOperationTest, RefusesToBeginWithoutSourceOrOverAnItem)
{
    const QString source = root.writeFile(QStringLiteral("a"), "a");
    const QString taken = root.writeFile(QStringLiteral("b"), "b");
    RecordingDelegate delegate;
    // Three refusals: the destination is already taken, the source is missing, and the
    // destination's parent folder does not exist.
    EXPECT_FALSE(VSFileManager::copyFileWithProgress(source, taken, &delegate, QVariant()));
    EXPECT_FALSE(VSFileManager::copyFileWithProgress(root.path() + QStringLiteral("/none"), root.path() + QStringLiteral("/c"),
                                                     &delegate, QVariant()));
    EXPECT_FALSE(VSFileManager::copyFileWithProgress(source, root.path() + QStringLiteral("/no/folder/c"), &delegate, QVariant()));
    // A refused copy answers only through its return value, so events are pumped to show that no
    // end report follows.
    TempRoot::processEventsFor(100ms);
    EXPECT_TRUE(delegate.finished.isEmpty());
    EXPECT_EQ(TempRoot::readFile(taken), "b");
}

} // namespace
