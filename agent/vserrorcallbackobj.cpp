#include "vserrorcallbackobj.h"

#include "vsmdwkserverprotocol.h"

VSErrorCallbackObj::VSErrorCallbackObj(Delegate delegate)
    : m_state(std::make_shared<State>()), m_object(RemoteObject::create(QStringLiteral("VSErrorCallbackObj")))
{
    m_state->delegate = std::move(delegate);
    const std::weak_ptr<State> state = m_state;
    for (const QByteArray &selector : VSMDWKServerProtocol::localCallbackOperations()) {
        m_object->add(selector, [state, selector](const QVariantList &arguments) {
            Delegate target;
            if (const auto alive = state.lock()) {
                std::scoped_lock lock(alive->mutex);
                target = alive->delegate;
            }
            if (target)
                target(selector, arguments);
            return QVariant();
        }, RemoteObject::Call::OneWay);
    }
}

VSErrorCallbackObj::Delegate VSErrorCallbackObj::delegate() const
{
    std::scoped_lock lock(m_state->mutex);
    return m_state->delegate;
}

void VSErrorCallbackObj::setDelegate(Delegate delegate)
{
    std::scoped_lock lock(m_state->mutex);
    m_state->delegate = std::move(delegate);
}
