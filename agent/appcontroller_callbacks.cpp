// The consoles' back-channel: the callback registry, error reports, the finished flag with its
// completion timer, and the task notifications of the maker's tools.
#include "appcontroller.h"

#include "vsexception.h"
#include "vslog.h"

#include <QTimer>

// Serves the consoles' back-channel and the task notifications, which meet in
// performErrorCallbackSelector, the one place that walks the registered callbacks. A task arms the
// finished flag with a time limit; the first of a finish report or the timer to arrive clears the
// flag and tells the consoles. Flag and timer generation belong together and are touched under
// m_finishedMutex, while callbacks are called after it is released.
void AppController::addCallbackOperations()
{
    // The bodies index their arguments without checking the count, so they rely on receiving as
    // many as the selector has colons. The empty QVariant stands for no result.
    addOperation("setErrorCallback:", [this](const QVariantList &a) {
        setErrorCallback(a.at(0).value<RemoteProxyPtr>());
        return QVariant();
    });
    addOperation("postFinishedTask", [this](const QVariantList &) {
        postFinishedTask();
        return QVariant();
    });
    addOperation("incrementRemoteProgress", [this](const QVariantList &) {
        incrementRemoteProgress();
        return QVariant();
    });
    addOperation("postErrorString:userInfo:", [this](const QVariantList &a) {
        postErrorString(a.at(0).toString(), a.at(1));
        return QVariant();
    });
    addOperation("postError:userInfo:", [this](const QVariantList &a) {
        postError(a.at(0), a.at(1));
        return QVariant();
    });
    addOperation("postErrorString:", [this](const QVariantList &a) {
        postErrorString(a.at(0).toString());
        return QVariant();
    });
    addOperation("postError:", [this](const QVariantList &a) {
        postError(a.at(0));
        return QVariant();
    });
}

void AppController::setErrorCallback(const RemoteProxyPtr &callback)
{
    m_callbacks.registerObject(callback);
}

void AppController::performErrorCallbackSelector(const QByteArray &selector, const QVariant &first,
                                                 const QVariant &second)
{
    const CallbackRegistry::WalkOutcome outcome = m_callbacks.perform(selector, first, second);
    // A callback that lacks the selector is logged and otherwise ignored, so the posting task is
    // not disturbed.
    if (!outcome.refusedBy.isEmpty())
        VSLog::appendLog(QStringLiteral("Error: error callback object does not respond to selector %@."),
                         QString::fromLatin1(outcome.refusedBy));
}

namespace {
// Works on a copy. A map {"a": 1} comes back with "hostname" added, an existing "hostname" is
// replaced, and anything that is not a map is dropped, leaving a map with the host name alone.
QVariantMap withHostName(const QVariant &userInfo, const QString &hostName)
{
    QVariantMap copy = userInfo.typeId() == QMetaType::QVariantMap ? userInfo.toMap() : QVariantMap();
    copy.insert(QStringLiteral("hostname"), hostName);
    return copy;
}
} // namespace

void AppController::postErrorString(const QString &text)
{
    performErrorCallbackSelector("addStringToQueue:hostname:", text, hostName());
}

void AppController::postErrorString(const QString &text, const QVariant &userInfo)
{
    performErrorCallbackSelector("addStringToQueue:userInfo:", text, withHostName(userInfo, hostName()));
}

void AppController::postError(const QVariant &error)
{
    performErrorCallbackSelector("addErrorToQueue:hostname:", error, hostName());
}

void AppController::postError(const QVariant &error, const QVariant &userInfo)
{
    performErrorCallbackSelector("addErrorToQueue:userInfo:", error, withHostName(userInfo, hostName()));
}

void AppController::postErrorWithCode(qint64 code, const QString &infoString)
{
    ErrorObject error = ErrorObject::mdwk(code);
    // Null and empty differ here: QString() leaves the key out, while an empty but non-null text
    // is still inserted.
    if (!infoString.isNull())
        error.userInfo.insert(QLatin1String(VSMDWKServerProtocol::kErrorInfoKey), infoString);
    performErrorCallbackSelector("addErrorToQueue:userInfo:", error.toVariant(), withHostName(QVariant(), hostName()));
}

// Reads and clears the flag in one locked step, so of two callers at the same time just one posts.
// Without an armed task nothing is sent.
void AppController::postFinishedTask()
{
    bool armed = false;
    {
        std::scoped_lock lock(m_finishedMutex);
        armed = m_shouldPostFinishedTask;
        if (armed)
            ++m_finishTimerGeneration;   // cancels the completion timer
        m_shouldPostFinishedTask = false;
    }
    if (armed)
        performErrorCallbackSelector("taskFinished");
}

void AppController::incrementRemoteProgress()
{
    performErrorCallbackSelector("incrementProgress");
}

// The span is scaled and cut to whole milliseconds: 1.5 seconds at a scale of 0.5 gives 750.
void AppController::shouldPostFinishedTaskWithTimeout(double seconds)
{
    quint64 generation = 0;
    {
        std::scoped_lock lock(m_finishedMutex);
        m_shouldPostFinishedTask = true;
        // Outdates any earlier timer. If this makes the generation 5, the timer carries 5; a
        // finish raises it to 6, and the timer then finds 5 unequal to 6 and does nothing.
        generation = ++m_finishTimerGeneration;
    }
    const auto span = std::chrono::milliseconds(qint64(seconds * m_options.timerScale * 1000));
    // The timer runs on the main thread's event loop; the generation tells whether it still counts.
    m_mainThread->schedule(span, [this, generation] { taskFinishTimeout(generation); });
}

// Stops the timer from counting but leaves the flag armed, so a later postFinishedTask still
// reports the finish.
void AppController::invalidateTaskFinishTimeoutTimer()
{
    std::scoped_lock lock(m_finishedMutex);
    ++m_finishTimerGeneration;
}

bool AppController::shouldPostFinishedTask() const
{
    std::scoped_lock lock(m_finishedMutex);
    return m_shouldPostFinishedTask;
}

void AppController::taskFinishTimeout(quint64 generation)
{
    {
        std::scoped_lock lock(m_finishedMutex);
        // The lock ends with this block because the calls below take it themselves.
        if (generation != m_finishTimerGeneration)
            return;
    }
    VSLog::appendLog(QStringLiteral("Task timed out. Finishing..."));
    invalidateTaskFinishTimeoutTimer();
    postFinishedTask();
}

void AppController::taskIncrementProgress(const QVariantMap &)
{
    underTimeOutRule("-[AppController taskIncrementProgress:]", [this] { incrementRemoteProgress(); });
}

void AppController::taskFinished(const QVariantMap &)
{
    underTimeOutRule("-[AppController taskFinished:]", [this] {
        postFinishedTask();
        performErrorCallbackSelector("updateConfig:", hostName());
    });
}

void AppController::taskError(const QVariantMap &userInfo)
{
    underTimeOutRule("-[AppController taskError:]", [this, &userInfo] {
        const QVariant code = userInfo.value(QStringLiteral("errorCode"));
        const QVariant text = userInfo.value(QStringLiteral("errorString"));
        bool numeric = false;
        qint64 number = 0;
        // Text is accepted as a code too: " 42 " gives 42, while "abc" leaves numeric false and
        // falls through to the error string.
        if (code.typeId() == QMetaType::QString)
            number = code.toString().trimmed().toLongLong(&numeric);
        else if (code.isValid() && code.canConvert<qint64>() && code.typeId() != QMetaType::QVariantMap
                 && code.typeId() != QMetaType::QVariantList && code.typeId() != QMetaType::QByteArray)
            number = code.toLongLong(&numeric);
        // A numeric code takes precedence over the text.
        if (code.isValid() && numeric) {
            postErrorWithCode(number, QString());
        } else if (text.typeId() == QMetaType::QString) {
            // The empty second argument selects the overload with user info, so the host name
            // travels inside the map.
            postErrorString(text.toString(), QVariant());
        } else {
            VSLog::appendLog(QStringLiteral("Task error returned but no error data was found. User info: %@"),
                             QVariant(userInfo));
        }
    });
}
