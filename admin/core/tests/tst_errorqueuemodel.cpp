// The error queue as a table model: rows follow the queue one by one (new entries at the top,
// a workstation's entries removed), under QAbstractItemModelTester.
#include "errorobject.h"
#include "errorqueuemodel.h"
#include "vserrorcallback.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
// Feeds error and text entries into a callback's queue and checks that the model turns each
// difference into row insertions and removals, never a reset up to the final clear. The model
// shows a queue change only after refresh(), so each step edits the queue, refreshes, then reads
// cells and spy counts. The counts are cumulative over the whole test.
TEST(ErrorQueueModel, RowsFollowTheQueueOneByOne)
{
    const auto callback = VSErrorCallback::initWithParent(nullptr, {});
    ErrorQueueModel model(callback);
    // Attached while the model is still empty, so it checks every later change; in Fatal mode an
    // inconsistent signal or index aborts the test program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    callback->addErrorToQueue(ErrorObject::mdwk(1000, QStringLiteral("Motion")), QStringLiteral("a.local."));
    callback->addStringToQueue(QStringLiteral("Disk full"), QStringLiteral("b.virtual."));
    callback->addErrorToQueue(ErrorObject::mdwk(1006), QStringLiteral("a.local."));
    model.refresh();
    ASSERT_EQ(model.rowCount(), 3);
    // Three entries picked up by one refresh arrive as a single contiguous insertion, so the spy
    // counts one signal rather than three.
    EXPECT_EQ(inserted.count(), 1);
    const auto cell = [&](int row, int column) { return model.data(model.index(row, column)).toString(); };
    EXPECT_EQ(cell(0, ErrorQueueModel::DescriptionColumn), QStringLiteral("Incorrect username or password."));
    EXPECT_EQ(cell(1, ErrorQueueModel::HostnameColumn), QStringLiteral("b"));
    EXPECT_EQ(cell(2, ErrorQueueModel::ActionColumn), ErrorQueueModel::kCheckForUpdates);   // code 1000
    EXPECT_TRUE(cell(0, ErrorQueueModel::ActionColumn).isEmpty());
    EXPECT_EQ(model.data(model.index(2, 0), ErrorQueueModel::HostNameRole), QStringLiteral("a.local."));
    EXPECT_FALSE(model.data(model.index(1, 0), ErrorQueueModel::ErrorCodeRole).isValid());   // a text entry

    callback->addStringToQueue(QStringLiteral("Disk full"), QStringLiteral("c.local."));
    model.refresh();
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(cell(0, ErrorQueueModel::HostnameColumn), QStringLiteral("c"));

    // The entries of one workstation go; the rest keep their rows and order.
    QVariantList queue = callback->errorQueue();
    // The queue is newest first: c, a (1006), b, a (1000). Taking index 3 before index 1 keeps the
    // second index valid. The two rows are not adjacent, hence two removal signals below.
    queue.removeAt(3);
    queue.removeAt(1);
    callback->setErrorQueue(queue);
    model.refresh();
    EXPECT_EQ(removed.count(), 2);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(cell(0, ErrorQueueModel::HostnameColumn), QStringLiteral("c"));
    EXPECT_EQ(cell(1, ErrorQueueModel::HostnameColumn), QStringLiteral("b"));
    EXPECT_EQ(reset.count(), 0);

    callback->clearErrorQueue();
    model.refresh();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(ErrorQueueModel::columnIdentifier(ErrorQueueModel::DateColumn), QStringLiteral("date"));
}
} // namespace
