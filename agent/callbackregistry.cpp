/*
 * Both walks copy the list under the lock, talk to the copy unlocked while noting failures
 * locally, then lock again briefly to remove those entries.
 */
#include "callbackregistry.h"

#include "remoteobject.h"

#include <exception>

void CallbackRegistry::registerObject(const RemoteProxyPtr &object)
{
    const QList<RemoteProxyPtr> registered = objects();
    QList<RemoteProxyPtr> dead;
    for (const RemoteProxyPtr &entry : registered) {
        try {
            if (entry->respondsToSelector("ping"))
                entry->send("ping");
            else
                dead.append(entry);
        } catch (const std::exception &) {
            dead.append(entry);
        }
    }
    // The list may have changed during the pings, so removal goes by value, not position; an entry
    // already gone is simply not found.
    std::scoped_lock lock(m_mutex);
    for (const RemoteProxyPtr &entry : dead)
        m_objects.removeAll(entry);
    // Checked after the removal: an object that just failed its ping is appended again, at the
    // end.
    if (object && !m_objects.contains(object))
        m_objects.append(object);
}

CallbackRegistry::WalkOutcome CallbackRegistry::perform(const QByteArray &selector, const QVariant &first,
                                                        const QVariant &second)
{
    QVariantList arguments{first, second};
    // With one argument only `first` is kept; with three, the loop below adds one invalid
    // QVariant.
    arguments = arguments.mid(0, RemoteObject::argumentCount(selector));
    while (arguments.size() < RemoteObject::argumentCount(selector))
        arguments.append(QVariant());

    WalkOutcome outcome;
    QList<RemoteProxyPtr> dead;
    // Iterates over a snapshot, so an object registered during the walk is not reached by it.
    for (const RemoteProxyPtr &entry : objects()) {
        try {
            if (!entry->isValid()) {
                dead.append(entry);   // its console is gone: no round trip to learn it
                continue;
            }
            if (!entry->respondsToSelector(selector)) {
                ++outcome.refused;
                continue;
            }
            entry->send(selector, arguments);
            // Counted only once send returns, so an entry that raises counts solely as dropped.
            ++outcome.delivered;
        } catch (const std::exception &) {
            dead.append(entry);
        }
    }
    outcome.dropped = int(dead.size());
    if (!dead.isEmpty())
        removeDead(dead);
    return outcome;
}

QList<RemoteProxyPtr> CallbackRegistry::objects() const
{
    std::scoped_lock lock(m_mutex);
    return m_objects;
}

void CallbackRegistry::removeDead(const QList<RemoteProxyPtr> &dead)
{
    std::scoped_lock lock(m_mutex);
    for (const RemoteProxyPtr &entry : dead)
        m_objects.removeAll(entry);
}
