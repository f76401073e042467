#pragma once

#include "remoteobject.h"

#include <QByteArray>
#include <QVariantList>

#include <functional>
#include <memory>

/// The root object of the agent's local callback connection: local programs send it the
/// one-way operations "postDisconnect", "postErrorString:", "postError:", "postFinishedTask",
/// "incrementRemoteProgress", "postErrorString:userInfo:" and "postError:userInfo:", and it
/// hands each, with its arguments, to its delegate.
///
/// The delegate runs where the connection is served, one call of a connection after the other
/// (different programs' connections may run at the same time); the agent's
/// delegate reports to the consoles from there. Without a delegate the calls are dropped.
/// Thread-safe.
class VSErrorCallbackObj final
{
public:
    using Delegate = std::function<void(const QByteArray &selector, const QVariantList &arguments)>;

    explicit VSErrorCallbackObj(Delegate delegate);

    RemoteObjectPtr object() const { return m_object; }

private:
    struct State
    {
        const Delegate delegate;   // fixed at construction
    };
    // Shared with the handlers, so that a served call after this object has gone finds no delegate
    // instead of freed memory.
    std::shared_ptr<State> m_state;
    RemoteObjectPtr m_object;
};
