#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class MainThreadChannel;
namespace FileCopy { struct Progress; }

class VSFileOperation;

/// What the delegate of an asynchronous copy may answer. The delegate is a QObject that also
/// derives from this class; both forms are offered, the two-argument form being preferred (by
/// default it passes the report on to the one-argument form). Called on the main thread.
class VSFileOperationDelegate
{
public:
    virtual ~VSFileOperationDelegate() = default;
    /// A running report, about once a second.
    virtual void fileOperationProgress(const QVariantMap &report, VSFileOperation *operation);
    virtual void fileOperationProgress(const QVariantMap &report);
    /// The end of the copy (stage 3), once.
    virtual void fileOperationFinished(const QVariantMap &report, VSFileOperation *operation);
    virtual void fileOperationFinished(const QVariantMap &report);
};

/// One asynchronous copy: the copy runs on a worker thread of its own, the reports come from the
/// main thread's event loop (through the application's channel), which must run for them to
/// come. The operation owns itself and goes after its finishing report; a pointer handed to the
/// delegate is valid during that call.
///
/// Reports are the copy record ("source", "destination", "operationtype" = "copy", "delegate",
/// "object", "object2" where given) with "stage" (1 preparing, 2 running, 3 complete); running
/// reports add the progress entries below; a finishing report of a copy that did not complete
/// adds "error" (its reason).
class VSFileOperation final : public std::enable_shared_from_this<VSFileOperation>
{
public:
    enum Stage { Undefined = 0, Preparing = 1, Running = 2, Complete = 3 };

    static inline const QString kBytesCompleted = QStringLiteral("bytesCompleted");
    static inline const QString kTotalBytes = QStringLiteral("totalBytes");
    static inline const QString kBytesRemaining = QStringLiteral("bytesRemaining");
    static inline const QString kItemsCompleted = QStringLiteral("itemsCompleted");
    static inline const QString kTotalItems = QStringLiteral("totalItems");
    static inline const QString kItemsRemaining = QStringLiteral("itemsRemaining");
    static inline const QString kThroughput = QStringLiteral("throughput");   // bytes per second

    ~VSFileOperation();
    VSFileOperation(const VSFileOperation &) = delete;
    VSFileOperation &operator=(const VSFileOperation &) = delete;

    /// Starts copying `source` to `destination` (the full new path, which must not exist);
    /// false with a line on the system console when it cannot begin. Any thread.
    static bool start(const QString &source, const QString &destination, QObject *delegate, const QVariant &object,
                      const QVariant &object2);

    /// Asks the copy to stop; it then ends with its finishing report and removes what it made.
    /// Any thread.
    void cancel();

    /// Slows copies started afterwards down to `bytesPerSecond` (0: full speed), for tests.
    static void setRateForTesting(quint64 bytesPerSecond);

private:
    VSFileOperation(QVariantMap record, QObject *delegate, std::shared_ptr<MainThreadChannel> channel);
    // Main thread, each of them.
    void begin();
    void reportInASecond();
    void report();
    void finish(const QString &error);
    void deliver(const QVariantMap &report, bool finished);

    const QVariantMap m_record;
    const QPointer<QObject> m_delegate;
    const std::shared_ptr<MainThreadChannel> m_channel;   // the application's
    std::unique_ptr<FileCopy::Progress> m_progress;
    std::atomic<int> m_stage{Undefined};
    std::atomic<quint64> m_totalBytes{0};
    std::atomic<quint64> m_totalItems{0};
    qint64 m_startedMs = 0;                 // main thread
    std::shared_ptr<VSFileOperation> m_self;   // the operation owns itself until finish() (main thread)
    std::mutex m_workerMutex;               // guards m_worker: set by start(), taken by finish()
    std::thread m_worker;                   // joined in finish() or the destructor
};
