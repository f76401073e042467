#pragma once

#include "result.h"

#include <QString>
#include <QVariantMap>

#include <functional>

class QObject;

/// Notifications by name between the processes of the user's session: the pane, the agent, the
/// maker's tools and the uninstaller. A notification is one broadcast signal on the D-Bus
/// session bus carrying its name and its user info (a property-list dictionary); every process
/// of the session that observes that name receives it, the posting process included.
///
/// Any process of the session may post any name: an observer must treat the user info as
/// outside input. Without a session bus, posting and observing fail with a Failure that says
/// so (and a warning in the log, once per process); nothing else is affected.
class DistributedNotifications final
{
public:
    using Handler = std::function<void(const QString &name, const QVariantMap &userInfo)>;
    using ObserverId = quint64;

    DistributedNotifications() = delete;

    /// Sends `name` with `userInfo` to every observer of the session. Any thread; does not wait
    /// for observers, only for the bus to have the notification (one round trip to the bus, at
    /// most 5 s), so a program may exit right after. Fails when the name is empty, when a value
    /// of the user info has no property-list form, or when there is no session bus.
    static Result<void> post(const QString &name, const QVariantMap &userInfo = {});

    /// Calls `handler` on the thread of `context` for every notification named `name`, until
    /// removeObserver() or until `context` is destroyed. A null context means the main thread.
    /// The context's thread must run an event loop; the context must live during the call. Any
    /// thread. Blocks for one round trip to the bus, so that a notification posted after the
    /// return is seen. A notification whose user info is
    /// not a property-list dictionary is dropped with a warning.
    static Result<ObserverId> observe(const QString &name, QObject *context, Handler handler);

    /// Any thread; unknown or removed ids are ignored. Called on the context's thread, no call
    /// of the handler follows; from another thread, a call already under way may still finish.
    static void removeObserver(ObserverId id);
    /// Removes every observer whose context is `context`.
    static void removeObservers(const QObject *context);

    /// Runs `gate` inside every observe() from now on, on the observing thread, where it waits
    /// for the bus: tests hold an observer there. Empty: none.
    static void setObserveGateForTesting(std::function<void(const QString &name)> gate);
};
