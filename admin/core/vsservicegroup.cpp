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
    : m_name(std::move(name)), m_hostNames(std::move(hostNames))
{}

QString VSServiceGroup::name() const
{
    std::scoped_lock lock(m_mutex);
    return m_name;
}

void VSServiceGroup::setName(const QString &name)
{
    std::scoped_lock lock(m_mutex);
    m_name = name;
}

QList<std::shared_ptr<VSService>> VSServiceGroup::children() const
{
    std::scoped_lock lock(m_mutex);
    return m_children;
}

void VSServiceGroup::setChildren(const QList<std::shared_ptr<VSService>> &children)
{
    std::scoped_lock lock(m_mutex);
    m_children = children;
}

QStringList VSServiceGroup::hostNames() const
{
    std::scoped_lock lock(m_mutex);
    return m_hostNames;
}

void VSServiceGroup::setHostNames(const QStringList &hostNames)
{
    std::scoped_lock lock(m_mutex);
    m_hostNames = hostNames;
}

void VSServiceGroup::addChild(const std::shared_ptr<VSService> &service)
{
    if (!service)
        return;
    const QString host = service->hostName();
    const QString title = service->name();
    auto children = this->children();
    // After its equals, where a stable sort by title puts it; the titles are read outside the lock.
    const auto at = std::upper_bound(children.cbegin(), children.cend(), title,
                                     [](const QString &t, const auto &child) { return child->compareTitle(t) > 0; });
    children.insert(at - children.cbegin(), service);
    {
        std::scoped_lock lock(m_mutex);
        m_children = std::move(children);
        if (!host.isEmpty() && !m_hostNames.contains(host)) {
            auto hosts = m_hostNames;
            hosts.append(host);
            m_hostNames = std::move(hosts);
        }
    }
    service->setParent(shared_from_this());
}

void VSServiceGroup::removeChild(const std::shared_ptr<VSService> &service)
{
    if (!service)
        return;
    {
        std::scoped_lock lock(m_mutex);
        auto children = m_children;
        children.removeAll(service);
        m_children = std::move(children);
    }
    if (service->parent().get() == this)
        service->setParent(nullptr);
}

void VSServiceGroup::removeHostName(const QString &hostName)
{
    std::scoped_lock lock(m_mutex);
    auto hosts = m_hostNames;
    hosts.removeAll(hostName);
    m_hostNames = std::move(hosts);
}

int VSServiceGroup::compareTitle(const QString &otherName)
{
    auto children = this->children();
    std::stable_sort(children.begin(), children.end(), [](const auto &a, const auto &b) {
        return a->compareTitle(b->name()) < 0;
    });
    QString own;
    {
        std::scoped_lock lock(m_mutex);
        m_children = children;
        own = m_name;
    }
    const int order = QString::compare(own, otherName, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
