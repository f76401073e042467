#include "vscallback.h"

#include "mainthreadchannel.h"

VSCallback::VSCallback(QString name, QObject *delegate, QString hostname)
    : m_name(std::move(name)), m_hostname(std::move(hostname)), m_delegate(delegate)
{
}

std::shared_ptr<VSCallback> VSCallback::callbackWithName(const QString &name, QObject *delegate, const QString &hostname)
{
    return std::shared_ptr<VSCallback>(new VSCallback(name, delegate, hostname));
}

std::shared_ptr<VSCallback> VSCallback::callbackWithName(const QString &name, QObject *delegate)
{
    return callbackWithName(name, delegate, QString());
}

void VSCallback::postCallback(const QVariantMap &info)
{
    m_info.withLock([&](QVariantMap &kept) { kept = info; });
    const QPointer<QObject> delegate = m_delegate;
    if (!delegate || !dynamic_cast<VSCallbackDelegate *>(delegate.data()))
        return;
    // The queued call holds the callback, so that it outlives its owners giving it up meanwhile;
    // a delegate destroyed before the call drops it.
    std::shared_ptr<VSCallback> self = shared_from_this();
    postTo(delegate.data(), [delegate, self] {
        if (auto *target = dynamic_cast<VSCallbackDelegate *>(delegate.data()))
            target->objectDidPostCallback(self.get());
    });
}
