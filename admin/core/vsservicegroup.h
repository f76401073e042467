#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class VSService;

/// A named group of workstations: the clients shown under it and the host names of its members,
/// which outlive the clients (a workstation found again rejoins its group). The host names are
/// what the console's defaults keep under "groups".
///
/// Held by shared pointers; a member's `parent` points back without owning. Thread-safe: the
/// lists are replaced whole under the group's lock, so a reader always gets a complete list.
class VSServiceGroup final : public std::enable_shared_from_this<VSServiceGroup>
{
public:
    /// Null for an empty name; no host names give an empty list.
    static std::shared_ptr<VSServiceGroup> serviceGroupWithName(const QString &name,
                                                                const QStringList &hostNames = {});

    QString name() const;
    void setName(const QString &name);
    QList<std::shared_ptr<VSService>> children() const;
    void setChildren(const QList<std::shared_ptr<VSService>> &children);
    QStringList hostNames() const;
    void setHostNames(const QStringList &hostNames);

    /// Adds the client after the members whose titles sort before or equal to its own (no check
    /// for an earlier copy), adds its host name unless already listed, and makes the group its
    /// parent. The group's members are changed on the main thread only.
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

    mutable std::mutex m_mutex;   // guards the fields below
    QString m_name;
    QList<std::shared_ptr<VSService>> m_children;
    QStringList m_hostNames;
};
