#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

/// Removes the system from this computer: stops the console and the agents, and moves every
/// installed item to the user's Trash, with administrator rights where the user may not move it.
/// Items that could not be moved are reported, never passed over in silence.
///
/// run() blocks for the whole list (tool runs, pauses, the Trash): call it where blocking is
/// acceptable (the uninstaller has no window to keep responsive, only its alerts).
class Uninstaller final
{
public:
    enum class TrashResult {
        Skipped,   // no path, nothing there, already in the Trash, or a build folder left alone
        Trashed,
        Failed,    // the item is still there
    };

    struct Options
    {
        /// The pauses after the agents' stop notice and after each launch job.
        std::chrono::milliseconds settlePause = std::chrono::seconds(1);
        /// Moves an item to the Trash with administrator rights; true when it is gone. The
        /// default asks VSAuthorization's shared controller and waits for the move to show.
        std::function<bool(const QString &path)> trashWithRights;
        /// Removes one file with administrator rights; true when it is gone. The default asks
        /// VSAuthorization's shared controller and waits for the removal to show.
        std::function<bool(const QString &path)> removeWithRights;
    };

    /// One step of the list: a tool to stop something, a notice, or an item for the Trash.
    struct Step
    {
        enum class Kind {
            QuitProcesses,
            PostDisconnect,
            UnloadAndTrashJob,
            TrashItem,
            /// A preference file for the Trash, and its lock file ("<file>.lock", where its
            /// writers take turns) removed with it.
            TrashPreferences,
            TrashApplicationWithIdentifier,
        };
        Kind kind;
        QString value;   // process name, job file, item path or bundle identifier
        std::chrono::milliseconds quitWait{0};
    };

    Uninstaller();
    explicit Uninstaller(Options options);

    /// The list, in the order it is worked through, with this machine's folders.
    static QList<Step> uninstallList();

    /// Works through the list; the items that could not be moved to the Trash.
    QStringList run();

    /// Moves one item to the Trash (see TrashResult).
    TrashResult trashFile(const QString &path);

private:
    /// Removes the lock file of a preference file; true when none is left.
    bool removeLockFile(const QString &preferences);

    Options m_options;
};
