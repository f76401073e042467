/*
 * Registers one one-way handler for each local callback operation, which passes its selector and
 * arguments on to the delegate.
 */
#include "vserrorcallbackobj.h"

#include "vsmdwkserverprotocol.h"

VSErrorCallbackObj::VSErrorCallbackObj(Delegate delegate)
    : m_state(std::make_shared<State>(State{std::move(delegate)})),
      m_object(RemoteObject::create(QStringLiteral("VSErrorCallbackObj")))
{
    // Handlers hold the state weakly; the lock in a handler keeps the delegate alive until that
    // call returns.
    const std::weak_ptr<State> state = m_state;
    for (const QByteArray &selector : VSMDWKServerProtocol::localCallbackOperations()) {
        m_object->add(selector, [state, selector](const QVariantList &arguments) {
            if (const auto alive = state.lock(); alive && alive->delegate)
                alive->delegate(selector, arguments);
            return QVariant();
        }, RemoteObject::Call::OneWay);
    }
}
