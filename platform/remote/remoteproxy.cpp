#include "remoteproxy.h"

#include "connectioncore_p.h"

RemoteProxy::RemoteProxy(std::shared_ptr<ConnectionCore> core, quint64 id) : m_core(std::move(core)), m_id(id) {}

RemoteProxy::~RemoteProxy()
{
    m_core->proxyDestroyed(m_id, this);
}

QVariant RemoteProxy::call(const QByteArray &selector, const QVariantList &arguments) const
{
    return m_core->call(m_id, selector, arguments);
}

void RemoteProxy::send(const QByteArray &selector, const QVariantList &arguments) const
{
    m_core->send(m_id, selector, arguments);
}

bool RemoteProxy::respondsToSelector(const QByteArray &selector) const
{
    return m_core->respondsTo(m_id, selector);
}

bool RemoteProxy::isValid() const
{
    return m_core->isOpen();
}
