#pragma once

#include "remoteobject.h"

#include <QByteArray>
#include <QList>
#include <QVariantList>

#include <chrono>
#include <condition_variable>
#include <mutex>

/// A console's object as the agent calls it: a RemoteObject that records every message of the
/// back-channel it has (by default all those the agent sends), in arrival order. Thread-safe:
/// the messages arrive on a connection's serving thread while the test waits on its own.
class ConsoleProbe
{
public:
    struct Message
    {
        QByteArray selector;
        QVariantList arguments;
    };

    /// An object with the given operations (all one-way, as the console declares them).
    explicit ConsoleProbe(const QList<QByteArray> &selectors = allCallbackSelectors(),
                          const QString &className = QStringLiteral("VSErrorCallback"));

    RemoteObjectPtr object() const { return m_object; }
    QVariant byReference() const { return QVariant::fromValue(m_object); }

    QList<Message> messages() const;
    /// The first message with `selector` (waiting up to `limit`), or a message with an empty
    /// selector when none came.
    Message waitFor(const QByteArray &selector, std::chrono::milliseconds limit = std::chrono::seconds(15)) const;
    int count(const QByteArray &selector) const;

    static QList<QByteArray> allCallbackSelectors();

private:
    RemoteObjectPtr m_object;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    QList<Message> m_messages;   // guarded by m_mutex
};
