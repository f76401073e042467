/*
 * Copies a file or folder on a worker thread while the main thread reports on it. start() checks
 * the paths, builds an operation that keeps itself alive, posts begin() to the application's
 * channel and launches the worker. The worker measures the source, copies it and posts finish(),
 * while begin() sets off a one-second timer that calls report(). Both kinds of report pass through
 * deliver(), which queues them for the delegate. The threads share the atomic stage and totals,
 * and the counters and cancel flag in the progress object.
 */
#include "vsfileoperation.h"

#include "filecopy.h"
#include "mainthreadchannel.h"
#include "systemconsole.h"
#include "textformat.h"

#include <QDateTime>
#include <QFileInfo>

#include <cerrno>

namespace {
std::atomic<quint64> g_rateForTesting{0};
} // namespace

void VSFileOperationDelegate::fileOperationProgress(const QVariantMap &report, VSFileOperation *)
{
    fileOperationProgress(report);
}

// A delegate that overrides neither progress form ends up here, and the report is dropped.
void VSFileOperationDelegate::fileOperationProgress(const QVariantMap &) {}

void VSFileOperationDelegate::fileOperationFinished(const QVariantMap &report, VSFileOperation *)
{
    fileOperationFinished(report);
}

void VSFileOperationDelegate::fileOperationFinished(const QVariantMap &) {}

VSFileOperation::VSFileOperation(QVariantMap record, QObject *delegate, std::shared_ptr<MainThreadChannel> channel)
    : m_record(std::move(record)), m_delegate(delegate), m_channel(std::move(channel)),
      m_progress(std::make_unique<FileCopy::Progress>())
{
    // Read once, before the worker exists, so a later change of the rate leaves this copy alone.
    m_progress->bytesPerSecond = g_rateForTesting;
}

VSFileOperation::~VSFileOperation()
{
    // Never on the worker: it holds no share of the operation.
    if (m_worker.joinable()) {
        // Set before the join, which would otherwise last until the whole copy was done.
        m_progress->cancelled = true;
        m_worker.join();
    }
}

void VSFileOperation::setRateForTesting(quint64 bytesPerSecond)
{
    g_rateForTesting = bytesPerSecond;
}

bool VSFileOperation::start(const QString &source, const QString &destination, QObject *delegate,
                            const QVariant &object, const QVariant &object2)
{
    const std::shared_ptr<MainThreadChannel> channel = MainThreadChannel::forApplication();
    if (!channel) {
        writeToSystemConsole(formatTextOf(QStringLiteral("Failed to schedule operation with run loop: %@"), QString::number(-1)));
        return false;
    }
    // The first failing test decides the status: with a missing source the result is ENOENT even
    // if the destination exists as well. The copy makes no parent folders, so /b/c/x with /b/c
    // missing also gives ENOENT.
    int status = 0;
    if (!FileCopy::itemExists(source))
        status = ENOENT;
    else if (destination.isEmpty() || FileCopy::itemExists(destination))
        status = EEXIST;
    else if (!QFileInfo(QFileInfo(destination).absolutePath()).isDir())
        status = ENOENT;
    if (status != 0) {
        writeToSystemConsole(formatTextOf(QStringLiteral("Failed to begin asynchronous object copy: %@"), QString::number(status)));
        return false;
    }

    QVariantMap record{{QStringLiteral("source"), source},
                       {QStringLiteral("destination"), destination},
                       {QStringLiteral("operationtype"), QStringLiteral("copy")}};
    if (delegate)
        record.insert(QStringLiteral("delegate"), QVariant::fromValue(delegate));
    if (object.isValid())
        record.insert(QStringLiteral("object"), object);
    if (object2.isValid())
        record.insert(QStringLiteral("object2"), object2);

    const auto owned = std::shared_ptr<VSFileOperation>(new VSFileOperation(std::move(record), delegate, channel));
    owned->m_self = owned;   // let go of in finish()
    // A raw pointer is enough for the lambdas below, as m_self holds the operation until finish()
    // has run. A share held by the worker could be the last one, and the destructor would then try
    // to join its own thread.
    VSFileOperation *operation = owned.get();
    channel->post([operation] { operation->begin(); });
    std::scoped_lock lock(operation->m_workerMutex);   // finish() takes the worker once it is stored
    operation->m_worker = std::thread([operation, source, destination] {
        operation->m_stage = Preparing;
        const FileCopy::Size size = FileCopy::measure(source);
        operation->m_totalBytes = size.bytes;
        operation->m_totalItems = size.items;
        // Set after both totals, so a report that sees Running also sees the measured totals.
        operation->m_stage = Running;
        const Result<void> copied = FileCopy::copyItem(source, destination, operation->m_progress.get());
        const QString error = copied ? QString() : copied.errorText();
        // Posted after begin(): the channel keeps the order. Unrun when the application has
        // gone, and then the operation is never freed, as nobody is left to hear of its end.
        operation->m_channel->post([operation, error] { operation->finish(error); });
    });
    return true;
}

void VSFileOperation::cancel()
{
    m_progress->cancelled = true;
}

void VSFileOperation::begin()
{
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    reportInASecond();
}

void VSFileOperation::reportInASecond()
{
    // The weak pointer keeps a pending timer from prolonging the operation's life. Each tick arms
    // the next one, also while preparing, until the stage is Complete.
    m_channel->schedule(std::chrono::seconds(1), [weak = weak_from_this()] {
        const std::shared_ptr<VSFileOperation> self = weak.lock();
        if (!self || self->m_stage == Complete)
            return;
        self->report();
        self->reportInASecond();
    });
}

void VSFileOperation::report()
{
    if (m_stage != Running)
        return;   // only running reports carry anything
    // Each counter is read once, as the worker goes on changing it; completed and remaining then
    // add up within one report.
    const quint64 bytes = m_progress->bytes;
    const quint64 items = m_progress->items;
    const quint64 totalBytes = m_totalBytes;
    const quint64 totalItems = m_totalItems;
    // At least 1 ms, against a division by zero or a clock set back.
    const qint64 elapsedMs = std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - m_startedMs);
    QVariantMap report = m_record;
    report.insert(QStringLiteral("stage"), int(Running));
    report.insert(kBytesCompleted, bytes);
    report.insert(kTotalBytes, totalBytes);
    // The values are unsigned: a source that grew from 100 to 120 bytes after measuring gives 0
    // here instead of wrapping round.
    report.insert(kBytesRemaining, totalBytes > bytes ? totalBytes - bytes : 0);
    report.insert(kItemsCompleted, items);
    report.insert(kTotalItems, totalItems);
    report.insert(kItemsRemaining, totalItems > items ? totalItems - items : 0);
    // The average since begin(), measuring time included: 5,000,000 bytes after 2,500 ms give
    // 2,000,000 bytes per second.
    report.insert(kThroughput, double(bytes) * 1000.0 / double(elapsedMs));
    deliver(report, false);
}

void VSFileOperation::finish(const QString &error)
{
    std::thread worker;
    {
        std::scoped_lock lock(m_workerMutex);
        // Moved out so that the join happens without the mutex and the destructor finds nothing
        // left to join. Posting finish() was the worker's last step, so the wait is short.
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
    m_stage = Complete;   // no more running reports
    QVariantMap report = m_record;
    report.insert(QStringLiteral("stage"), int(Complete));
    if (!error.isEmpty())
        report.insert(QStringLiteral("error"), error);
    deliver(report, true);
    // The deliveries under way hold the operation; it goes with the last of them (or here).
    const std::shared_ptr<VSFileOperation> last = std::move(m_self);
}

void VSFileOperation::deliver(const QVariantMap &report, bool finished)
{
    QPointer<QObject> delegate = m_delegate;
    // A delegate that is gone or of another class gets no reports; the copy itself is unaffected.
    if (!delegate || !dynamic_cast<VSFileOperationDelegate *>(delegate.data()))
        return;
    // Queued, so that the copy never waits for the delegate; the operation lives until the
    // delegate has heard it.
    postTo(delegate, [delegate, self = shared_from_this(), report, finished] {
        // Cast again because the delegate may have been destroyed while the call was queued; the
        // QPointer is then null, and so is the result.
        auto *target = dynamic_cast<VSFileOperationDelegate *>(delegate.data());
        if (!target)
            return;
        if (finished)
            target->fileOperationFinished(report, self.get());
        else
            target->fileOperationProgress(report, self.get());
    });
}
