/*
 * Records the one-way messages sent to a remote object so that a test can list, count or wait for
 * them. Handlers append under the mutex and then wake the waiters; readers take the same mutex and
 * hand out copies, so a result stays valid while further messages arrive.
 */
#include "consoleprobe.h"

#include "vsmdwkserverprotocol.h"

ConsoleProbe::ConsoleProbe(const QList<QByteArray> &selectors, const QString &className)
    : m_object(RemoteObject::create(className))
{
    for (const QByteArray &selector : selectors) {
        m_object->add(selector, [this, selector](const QVariantList &arguments) {
            {
                std::scoped_lock lock(m_mutex);
                m_messages.append({selector, arguments});
            }
            m_arrived.notify_all();
            return QVariant();
        }, RemoteObject::Call::OneWay);
    }
}

QList<ConsoleProbe::Message> ConsoleProbe::messages() const
{
    std::scoped_lock lock(m_mutex);
    return m_messages;
}

ConsoleProbe::Message ConsoleProbe::waitFor(const QByteArray &selector, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    Message found;
    // The predicate runs once before any waiting, so a message that came earlier is found at once
    // and a limit of 0 ms is a plain look-up.
    m_arrived.wait_for(lock, limit, [&] {
        for (const Message &message : m_messages) {
            if (message.selector == selector) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

int ConsoleProbe::count(const QByteArray &selector) const
{
    std::scoped_lock lock(m_mutex);
    int n = 0;
    for (const Message &message : m_messages)
        n += message.selector == selector ? 1 : 0;
    return n;
}

QList<QByteArray> ConsoleProbe::allCallbackSelectors()
{
    QList<QByteArray> selectors;
    for (const auto &message : VSMDWKServerProtocol::callbackMessages()) {
        if (!selectors.contains(message.selector))
            selectors.append(message.selector);
    }
    return selectors;
}
