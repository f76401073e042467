#pragma once

#include "result.h"

#include <QString>

/// Names of remote servers on this host: a name maps to a TCP port. A name belongs to the
/// process that registered it until that process withdraws it or ends (then the name is free
/// again, without any clean-up); a taken name is refused. Any process can look names up.
///
/// Each name is a small file in one folder, held by an exclusive lock of its owner. The folder
/// is shared by the users of the host (world-writable with the sticky bit, like /tmp); one that
/// is a symbolic link, belongs to another user, or is writable by others without the sticky bit
/// is refused. Thread-safe.
class NameRegistry final
{
public:
    /// `folder` is made when missing.
    explicit NameRegistry(QString folder = defaultFolder());

    /// $MDWK_REMOTE_NAMES, else /tmp/mdwk-remote-names.
    static QString defaultFolder();

    /// Fails with code EEXIST when another process, or this one, holds the name.
    Result<void> registerName(const QString &name, quint16 port);
    /// Fails with code ENOENT when nobody holds the name.
    Result<quint16> portForName(const QString &name) const;
    /// Withdraws a name this process holds; false (and nothing changes) for any other name.
    bool withdrawName(const QString &name);

    const QString &folder() const { return m_folder; }

private:
    QString pathFor(const QString &name) const;
    Result<void> checkFolder() const;

    QString m_folder;
};
