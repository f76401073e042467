/*
 * Keeps a group's children in title order and its host names in step with them, although the
 * titles belong to clients that have locks of their own. Adding and sorting share one optimistic
 * loop: copy the list, arrange the copy unlocked, and store it if the list is still the same. A
 * member's parent is set or cleared in a separate step after the group's lock is released, so for
 * a moment a client can be listed without pointing back.
 */
#include "vsservicegroup.h"

#include "vsservice.h"

#include <algorithm>

std::shared_ptr<VSServiceGroup> VSServiceGroup::serviceGroupWithName(const QString &name, const QStringList &hostNames)
{
    if (name.isEmpty())
        return nullptr;
    return std::shared_ptr<VSServiceGroup>(new VSServiceGroup(name, hostNames));
}

VSServiceGroup::VSServiceGroup(QString name, QStringList hostNames)
    : m_state(State{std::move(name), {}, std::move(hostNames)})
{}

QString VSServiceGroup::rename(const QString &name)
{
    return m_state.withLock([&](State &state) { return std::exchange(state.name, name); });
}

template <typename Arrange, typename Also>
void VSServiceGroup::rearrange(Arrange &&arrange, Also &&also)
{
    // The members' titles are read outside the group's lock: no client's lock is taken under it.
    for (;;) {
        const QList<std::shared_ptr<VSService>> before = state().children;
        QList<std::shared_ptr<VSService>> after = arrange(before);
        const bool stored = m_state.withLock([&](State &state) {
            // Compares the pointers, not the titles: a client added, removed or moved meanwhile
            // forces another round, a client renamed meanwhile does not.
            if (state.children != before)
                return false;   // changed meanwhile: arranged again from the new list
            state.children = std::move(after);
            also(state);
            return true;
        });
        if (stored)
            return;
    }
}

void VSServiceGroup::addChild(const std::shared_ptr<VSService> &service)
{
    if (!service)
        return;
    const VSService::State member = service->state();
    const QString &host = member.hostName;
    const QString &title = member.name;
    rearrange(
        [&](QList<std::shared_ptr<VSService>> children) {
            // After its equals, where a stable sort by title puts it.
            const auto at = std::upper_bound(children.cbegin(), children.cend(), title, [](const QString &t, const auto &child) {
                // The binary search expects children already in title order. With "Anna", "mac",
                // "Max" and the new title "MAC", the first greater title is "Max", so the client
                // goes in at index 2.
                return child->compareTitle(t) > 0;
            });
            children.insert(at - children.cbegin(), service);
            return children;
        },
        [&](State &state) {   // listed in the same step that adds the member
            if (!host.isEmpty() && !state.hostNames.contains(host))
                state.hostNames.append(host);
        });
    service->update([group = weak_from_this()](VSService::State &state) { state.parent = group; });
}

void VSServiceGroup::removeChild(const std::shared_ptr<VSService> &service)
{
    if (!service)
        return;
    // Takes out every copy, since addChild() may have listed the client more than once.
    m_state.withLock([&](State &state) { state.children.removeAll(service); });
    service->update([this](VSService::State &state) {
        // A client that has since been added to another group keeps that newer parent.
        if (state.parent.lock().get() == this)
            state.parent.reset();
    });
}

void VSServiceGroup::removeHostName(const QString &hostName)
{
    m_state.withLock([&](State &state) { state.hostNames.removeAll(hostName); });
}

int VSServiceGroup::compareTitle(const QString &otherName)
{
    rearrange([](QList<std::shared_ptr<VSService>> children) {
        // Members with equal titles keep their relative order, so sorting an already sorted list
        // changes nothing.
        std::stable_sort(children.begin(), children.end(), [](const auto &a, const auto &b) {
            return a->compareTitle(b->state().name) < 0;
        });
        return children;
    }, [](State &) {});
    const int order = QString::compare(state().name, otherName, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
