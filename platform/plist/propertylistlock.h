#pragma once

#include <QString>

/// The lock that every process holds while it reads, changes and writes back a property-list file
/// that several programs rewrite whole (the client preferences of the pane and the agent), so
/// that neither loses the other's keys. It is flock(2) on "<file>.lock" beside the file (an empty
/// file, created when missing, never through a symbolic link), held from construction to
/// destruction. Threads of one process exclude each other too, each object having its own open
/// file.
///
/// Blocks until the lock is free. When the lock file cannot be opened (an unwritable folder),
/// held() is false and the caller goes on without it: writing the file will fail there as well.
class PropertyListLock final
{
public:
    explicit PropertyListLock(const QString &plistPath);
    ~PropertyListLock();
    PropertyListLock(const PropertyListLock &) = delete;
    PropertyListLock &operator=(const PropertyListLock &) = delete;

    bool held() const { return m_fd >= 0; }
    static QString lockPathFor(const QString &plistPath);

private:
    int m_fd = -1;
};
