/*
 * Turns the core's notifications into the signals a long run waits for, with the error queue as
 * the source of new errors. The constructor notes what the queue already holds, and each later
 * errorLabelRefresh compares the queue with m_seenErrors. The remaining methods pass their
 * questions by client id on to the core.
 */
#include "agentreports.h"

#include "admincore.h"
#include "consolenotification.h"
#include "errorqueue.h"
#include "vsservice.h"

CoreAgentReports::CoreAgentReports(AdminCore &core, QObject *parent) : AgentReports(parent), m_core(core)
{
    // Errors queued before this object existed count as seen, so a run is not blamed for old ones.
    for (const QVariant &entry : m_core.errors()->errorQueue())
        m_seenErrors.insert(keyOf(entry.toMap()));
    connect(&core, &AdminCore::notificationPosted, this, [this](const ConsoleNotification &notification) {
        if (notification.name == ConsoleNotificationName::taskFinished && notification.service)
            Q_EMIT taskFinished(notification.service->id());
        else if (notification.name == ConsoleNotificationName::progressIncrement && notification.service)
            Q_EMIT progressStep(notification.service->id());
        else if (notification.name == ConsoleNotificationName::errorLabelRefresh)
            takeNewErrors();
    });
    // The end of processing alone says nothing: a normal end leaves processingCancelled() false
    // and emits no signal.
    connect(&core, &AdminCore::isProcessingChanged, this, [this](bool processing) {
        if (!processing && m_core.processingCancelled())
            Q_EMIT runCancelled();
    });
}

void CoreAgentReports::stopWaitingFor(quint64 clientId)
{
    m_core.stopAwaitingAgent(clientId);
}

// An id the core no longer knows counts as not connected.
bool CoreAgentReports::isConnected(quint64 clientId) const
{
    const ServicePtr service = m_core.serviceWithId(clientId);
    return service && service->connection().connected;
}

// The key joins host name, date with milliseconds and description by line breaks, so the same
// error text at a later moment is reported again.
QString CoreAgentReports::keyOf(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("hostname")).toString() + QLatin1Char('\n')
           + entry.value(QStringLiteral("date")).toDateTime().toString(Qt::ISODateWithMs) + QLatin1Char('\n')
           + entry.value(QStringLiteral("description")).toString();
}

void CoreAgentReports::takeNewErrors()
{
    const QVariantList queue = m_core.errors()->errorQueue();
    // Newest first in the queue: reported oldest first.
    for (auto it = queue.crbegin(); it != queue.crend(); ++it) {
        const QVariantMap entry = it->toMap();
        const QString key = keyOf(entry);
        if (m_seenErrors.contains(key))
            continue;
        // Marked before the signal, so a slot that leads back here does not report the entry
        // twice.
        m_seenErrors.insert(key);
        Q_EMIT errorReported(entry.value(QStringLiteral("hostname")).toString(),
                             entry.value(QStringLiteral("description")).toString());
    }
}
