#pragma once

#include <QString>

/// A folder of one test's own that every user of the machine can reach, for the programs a test
/// runs as another user (a test user, the root helper set-user-id root): the build tree may lie
/// in a folder only its owner may enter (a clone under `mktemp -d`, a home of mode 0700), where
/// no other user can run a program. The folder is made in the system's temporary folder, mode
/// 0755, and goes with everything in it when the object goes. Main thread; root or not.
class ReachableFolder
{
public:
    enum class SetUserId {
        NotNeeded,
        /// A set-user-id program will run from the folder: it is made on a file system that
        /// honours the bit ($TMPDIR or /tmp, else /var/tmp); none is made where neither does.
        Needed,
    };

    explicit ReachableFolder(SetUserId setUserId = SetUserId::NotNeeded);
    ~ReachableFolder();
    ReachableFolder(const ReachableFolder &) = delete;
    ReachableFolder &operator=(const ReachableFolder &) = delete;

    /// The folder; empty when none could be made (why() says why).
    QString path() const { return m_path; }
    QString why() const { return m_why; }

    /// A copy of the program `program` (a file of the build tree) in the folder, under its own
    /// name or `name`, executable by everyone: a hard link where the file systems allow it (the
    /// same file, so nothing is copied), else a copy. Never use it for a file whose owner or
    /// mode the test changes: take a real copy (copyOf) then. Empty when it failed.
    QString reachableCopyOf(const QString &program, const QString &name = QString()) const;
    /// A real copy, which the test may chown and chmod (the root helper made set-user-id root).
    QString copyOf(const QString &program, const QString &name = QString()) const;

private:
    QString m_path;
    QString m_why;
};
