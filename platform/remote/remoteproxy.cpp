/*
 * Forwards calls on one remote object, named by its id, to a shared connection core, and offers
 * outcomes either as exceptions or as Result values. The try methods run the same work as the
 * throwing ones inside asValue(), which does the conversion. Once learnOperations() has stored a
 * set of selectors, respondsToSelector() answers from that set instead of asking through the core.
 */
#include "remoteproxy.h"

#include "connectioncore_p.h"
#include "namedexception.h"

#include <type_traits>

RemoteProxy::RemoteProxy(std::shared_ptr<ConnectionCore> core, quint64 id) : m_core(std::move(core)), m_id(id) {}

RemoteProxy::~RemoteProxy()
{
    // The core member is destroyed after this body, so the proxy's share keeps the core alive
    // throughout the call.
    m_core->proxyDestroyed(m_id, this);
}

QVariant RemoteProxy::call(const QByteArray &selector, const QVariantList &arguments) const
{
    return m_core->call(m_id, selector, arguments);
}

namespace {
// Where the remote layer's exceptions become values: runs `work` and turns what it throws into
// a Failure whose code is a RemoteFailure and which keeps the exception's name and reason.
template <typename T, typename Work>
Result<T> asValue(Work work)
{
    try {
        if constexpr (std::is_void_v<T>) {
            work();
            return {};
        } else {
            return work();
        }
    } catch (const NamedException &e) {
        // The kind follows from the exception's name alone: portTimeout gives TimedOut, while a
        // name not tested below stays RaisedByPeer.
        RemoteFailure kind = RemoteFailure::RaisedByPeer;
        if (e.name() == ExceptionName::portTimeout)
            kind = RemoteFailure::TimedOut;
        else if (e.name() == ExceptionName::connectionLost)
            kind = RemoteFailure::ConnectionLost;
        else if (e.name() == ExceptionName::invalidArgument)
            kind = RemoteFailure::InvalidArgument;
        return Failure{e.name() + QStringLiteral(": ") + e.reason(), int(kind), caughtException(e)};
    } catch (const std::exception &e) {
        return Failure{QString::fromUtf8(e.what()), int(RemoteFailure::RaisedByPeer), caughtException(e)};
    }
}
} // namespace

Result<QVariant> RemoteProxy::tryCall(const QByteArray &selector, const QVariantList &arguments) const
{
    return asValue<QVariant>([&] { return m_core->call(m_id, selector, arguments); });
}

Result<void> RemoteProxy::trySend(const QByteArray &selector, const QVariantList &arguments) const
{
    return asValue<void>([&] { send(selector, arguments); });
}

Result<bool> RemoteProxy::tryRespondsToSelector(const QByteArray &selector) const
{
    return asValue<bool>([&] { return respondsToSelector(selector); });
}

Result<bool> RemoteProxy::tryLearnOperations()
{
    return asValue<bool>([&] { return learnOperations(); });
}

RemoteFailure remoteFailureOf(const Failure &failure)
{
    // The code is a plain int and may come from a Failure made elsewhere, so it is checked before
    // the cast; an unknown value reads as RaisedByPeer.
    switch (failure.code) {
    case int(RemoteFailure::TimedOut):
    case int(RemoteFailure::ConnectionLost):
    case int(RemoteFailure::RaisedByPeer):
    case int(RemoteFailure::InvalidArgument):
        return RemoteFailure(failure.code);
    default:
        return RemoteFailure::RaisedByPeer;
    }
}

void RemoteProxy::send(const QByteArray &selector, const QVariantList &arguments) const
{
    m_core->send(m_id, selector, arguments);
}

bool RemoteProxy::respondsToSelector(const QByteArray &selector) const
{
    // The test and the lookup use this one snapshot, so both see the same set even if
    // learnOperations() replaces it meanwhile.
    const auto known = m_operations.snapshot();
    if (!known->has_value())
        return m_core->respondsTo(m_id, selector);
    // The learned set would still give answers after the connection closed, so the connection is
    // checked explicitly on this path.
    m_core->checkOpen();
    return (*known)->contains(selector);
}

bool RemoteProxy::learnOperations()
{
    auto operations = m_core->operationsOf(m_id);
    // Without a list, a set learned earlier stays in use.
    if (!operations)
        return false;
    m_operations.replace(std::move(operations));
    return true;
}

bool RemoteProxy::isValid() const
{
    return m_core->isOpen();
}
