/*
 * Keeps a table from selector to immutable, shared operation records and runs handlers out of it.
 * Readers lock the table shared and writers lock it exclusively, in both cases just for the table
 * access itself. The response check, the one-way check and invoke() look up through operation(),
 * which hands out shared ownership, so a handler runs with no table lock held and may itself add
 * or remove operations.
 */
#include "remoteobject.h"

#include "connectioncore_p.h"

#include <algorithm>

#include "namedexception.h"

#include <mutex>

std::shared_ptr<RemoteObject> RemoteObject::create(const QString &className)
{
    return std::shared_ptr<RemoteObject>(new RemoteObject(className));
}

RemoteObject &RemoteObject::add(const QByteArray &selector, Handler handler, Call call)
{
    // The record is built before the lock is taken, so readers do not wait for the allocation.
    // Replacing a selector swaps the pointer and leaves a call running on the old record
    // undisturbed.
    auto operation = std::make_shared<const Operation>(Operation{std::move(handler), call, selector, argumentCount(selector)});
    std::unique_lock lock(m_mutex);
    m_operations.insert(selector, std::move(operation));
    return *this;
}

void RemoteObject::remove(const QByteArray &selector)
{
    std::unique_lock lock(m_mutex);
    m_operations.remove(selector);
}

std::shared_ptr<const RemoteObject::Operation> RemoteObject::operation(const QByteArray &selector) const
{
    std::shared_lock lock(m_mutex);
    return m_operations.value(selector);
}

bool RemoteObject::respondsToSelector(const QByteArray &selector) const
{
    return operation(selector) != nullptr;
}

QList<QByteArray> RemoteObject::selectors() const
{
    QList<QByteArray> all;
    {
        std::shared_lock lock(m_mutex);
        all = m_operations.keys();
    }
    std::sort(all.begin(), all.end());
    return all;
}

bool RemoteObject::isOneWay(const QByteArray &selector) const
{
    const auto found = operation(selector);
    return found && found->call == Call::OneWay;
}

QVariant RemoteObject::invoke(const QByteArray &selector, const QVariantList &arguments) const
{
    const auto found = operation(selector);
    if (!found)
        throw NamedException(ExceptionName::invalidArgument,
                             QStringLiteral("-[%1 %2]: unrecognized selector sent to instance")
                                 .arg(m_className, QString::fromLatin1(selector)));
    // For example, "move:to:" has two colons, so a list of one or three values is refused before
    // the handler can index into it.
    if (arguments.size() != found->arguments)
        throw NamedException(ExceptionName::invalidArgument,
                             QStringLiteral("-[%1 %2]: takes %3 arguments, %4 given")
                                 .arg(m_className, QString::fromLatin1(selector))
                                 .arg(found->arguments)
                                 .arg(arguments.size()));
    return found->handler(arguments);
}

QString RemoteObject::currentPeer()
{
    return ConnectionCore::servedPeer();
}
