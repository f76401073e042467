#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

/// Hands `work` to the thread of `context` (the main thread for the console's and the agent's
/// main-thread objects). Runs it inline when already there, so a blocking hand-off never queues
/// onto its own thread. A queued call to a context deleted before it runs is dropped with the
/// object, never delivered to freed memory.
/// `wait` blocks the caller until the work has run: only from a worker that the context's thread
/// is not joining at that moment.
template <typename F>
void runOnMainThread(QObject *context, F &&work, bool wait = false)
{
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context, std::forward<F>(work),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}
