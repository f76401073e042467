// The local callback connection: local programs report to the consoles through the agent.
#include "appcontroller.h"

#include "remoteconnection.h"
#include "remoteserver.h"
#include "serialworker.h"
#include "systemconsole.h"
#include "vserrorcallbackobj.h"
#include "vsexception.h"
#include "vslog.h"

#include <QTimer>

#include <cerrno>

using namespace std::chrono_literals;

// Publishes a named local object through which other programs on this computer reach the agent,
// and turns their calls into agent actions. Starting builds the callback object and then the
// listener that exposes it; a failed listen tears down what was built and books another start. The
// retry waits its time on the main thread and then starts on the service thread. A generation
// counter, raised by each stop, voids retries booked before it. Incoming calls run on the main
// thread while the caller waits.
void AppController::startCallbackVending()
{
    try {
        // A repeated start drops the old server first: it holds the name about to be claimed, and
        // it serves the callback object that is replaced just below.
        if (m_callbackServer) {
            m_callbackServer->stop();
            m_callbackServer.reset();
        }
        m_errCallbackObj = std::make_unique<VSErrorCallbackObj>(
            [this](const QByteArray &selector, const QVariantList &arguments) { forwardLocalCallback(selector, arguments); });
        VSLog::appendLog(QStringLiteral("Starting vending callback..."));
        VSLog::appendLog(QStringLiteral("Creating callback port..."));
        VSLog::appendLog(QStringLiteral("Creating callback connection..."));
        VSLog::appendLog(QStringLiteral("Registering callback name..."));
        const QString name = QLatin1String(VSMDWKServerProtocol::kLocalCallbackName);
        // Only processes of the agent's own user (and root) may connect.
        auto server = RemoteServer::listenLocal(name, m_errCallbackObj->object());
        if (!server) {
            if (server.failure().code == EADDRINUSE) {
                const QString taken = QStringLiteral("Failed to register callback name - make sure there are no other "
                                                     "copies of this application running on this computer.");
                VSLog::appendLog(QStringLiteral("%@"), taken);
                writeToSystemConsole(taken);
                // This connection is made only to learn who holds the name, and it ends with the
                // block. The short limit keeps a holder that doesn't answer from delaying the
                // retry for long.
                RemoteConnection::Options probe;
                probe.settings.connectTimeout = 2s;
                const auto holder = RemoteConnection::connectToLocal(name, probe);
                writeToSystemConsole(formatTextOf(QStringLiteral("Name occupied by %@"),
                                                  holder ? holder.value()->peer() : holder.errorText()));
            } else {
                const QString failed = QStringLiteral("Unable to create callback connection. Retrying in 10 seconds...");
                VSLog::appendLog(QStringLiteral("%@"), failed);
                writeToSystemConsole(failed);
                VSLog::appendLog(QStringLiteral("%@"), server.errorText());
            }
            // Both kinds of failure share this retry. Since it begins with a stop, it also
            // destroys the callback object made above.
            reconnectCallbackWithTimeInterval(10.0);
            return;
        }
        m_callbackServer = std::move(server).value();
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController startCallbackVending]");
    }
}

void AppController::stopCallbackVending()
{
    try {
        VSLog::appendLog(QStringLiteral("Stopping callback vending..."));
        ++m_callbackRetryGeneration;   // a retry still pending is void
        if (m_callbackServer) {
            m_callbackServer->stop();   // withdraws the name: it is only ever ours
            m_callbackServer.reset();
        }
        m_errCallbackObj.reset();
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController stopCallbackVending]");
    }
}

void AppController::reconnectCallbackWithTimeInterval(double seconds)
{
    stopCallbackVending();
    // Read after the stop, which has just raised the counter. If that went from 4 to 5, this retry
    // carries 5; a later stop makes it 6, and both checks below then drop the retry.
    const quint64 generation = m_callbackRetryGeneration;
    const auto span = std::chrono::milliseconds(qint64(seconds * 1000));
    m_mainThread->schedule(span, [this, generation] {
        if (generation != m_callbackRetryGeneration || m_isQuitting)
            return;
        // The same check is made again inside the job, because a stop or a quit can come between
        // this post and its turn on the service thread.
        m_service->post([this, generation] {
            if (generation == m_callbackRetryGeneration && !m_isQuitting)
                startCallbackVending();
        });
    });
}

void AppController::forwardLocalCallback(const QByteArray &selector, const QVariantList &arguments)
{
    // QList::value gives an invalid QVariant past the end, so a call with too few arguments still
    // goes through, with an empty text or an invalid value.
    const QVariant first = arguments.value(0);
    const QVariant second = arguments.value(1);
    m_mainThread->postAndWait([this, selector, first, second] {
        // The whole selector is compared, colons included, which keeps postErrorString: apart from
        // postErrorString:userInfo:. A selector that matches no branch does nothing.
        if (selector == "postDisconnect")
            disconnect();
        else if (selector == "postErrorString:")
            postErrorString(first.toString());
        else if (selector == "postError:")
            postError(first);
        else if (selector == "postFinishedTask")
            postFinishedTask();
        else if (selector == "incrementRemoteProgress")
            incrementRemoteProgress();
        else if (selector == "postErrorString:userInfo:")
            postErrorString(first.toString(), second);
        else if (selector == "postError:userInfo:")
            postError(first, second);
    });
}
