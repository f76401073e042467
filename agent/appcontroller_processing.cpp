// The processing state of a fan-out over worker threads.
#include "appcontroller.h"

#include "vsexception.h"
#include "vslog.h"

#include <QThread>

// Passes the results and the running-thread count of a fan-out to m_processing, so workers can
// store under a key while another thread waits for them to finish.
void AppController::resetThreadedObjectDict()
{
    m_processing.resetResults();
}

void AppController::threadedObjectDictSetObject(const QVariant &object, const QString &key)
{
    try {
        m_processing.setResult(key, object);
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController threadedObjectDictSetObject:forKey:]");
    }
}

QVariantMap AppController::threadedObjectDict() const
{
    return m_processing.results();
}

void AppController::incrementTaskThreadCount()
{
    m_processing.increment();
}

void AppController::decrementTaskThreadCount()
{
    m_processing.decrement();
}

void AppController::waitOnProcessing()
{
    // Waiting on the thread this object lives in would block its event loop, so the call logs and
    // returns at once, without the work being finished.
    if (QThread::currentThread() == thread()) {
        VSLog::appendLog(QStringLiteral("Error: trying to wait on main thread. Aborting..."));
        return;
    }
    m_processing.waitWhileProcessing();
}
