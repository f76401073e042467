#pragma once

#include "synchronized.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class VSService;

/// A named group of workstations: the clients shown under it and the host names of its members,
/// which outlive the clients (a workstation found again rejoins its group). The host names are
/// what the console's defaults keep under "groups".
///
/// Held by shared pointers; a member's `parent` points back without owning. Thread-safe: the
/// name and both lists are one state, read whole (state()) and changed in one step under the
/// group's lock, so a reader never sees a member whose host name is not yet listed, and two
/// changes at once both take effect.
class VSServiceGroup final : public std::enable_shared_from_this<VSServiceGroup>
{
public:
    /// Null for an empty name; no host names give an empty list.
    static std::shared_ptr<VSServiceGroup> serviceGroupWithName(const QString &name,
                                                                const QStringList &hostNames = {});

    struct State
    {
        QString name;
        QList<std::shared_ptr<VSService>> children;
        QStringList hostNames;
    };
    /// The group as it is now, as one consistent picture. Any thread.
    State state() const { return m_state.snapshot(); }
    /// Gives the group a new name; the name it had.
    QString rename(const QString &name);

    /// Adds the client after the members whose titles sort before or equal to its own (no check
    /// for an earlier copy), adds its host name unless already listed, and makes the group its
    /// parent. Any thread.
    void addChild(const std::shared_ptr<VSService> &service);
    /// Removes the client and clears its parent; the host names stay.
    void removeChild(const std::shared_ptr<VSService> &service);
    /// Removes every equal entry from the host names.
    void removeHostName(const QString &hostName);

    /// Sorts the group's own children by name first, then orders the two names without regard
    /// to case (<0, 0, >0).
    int compareTitle(const QString &otherName);

private:
    explicit VSServiceGroup(QString name, QStringList hostNames);

    /// Replaces the children by `arrange(children)`, computed outside the lock (it reads the
    /// members), and applies `also` to the state in the same step; stored only when no other
    /// change came in between, else computed again from the new list.
    template <typename Arrange, typename Also>
    void rearrange(Arrange &&arrange, Also &&also);

    Synchronized<State> m_state;
};
