#pragma once

#include <QString>

/// The console's cache folder (the user's Caches folder + "Mendwick Network Admin": the client
/// icon caches and the crash-log cache) and how it is emptied. Any thread.
namespace ConsoleCaches {

/// The folder's path; created (with its parents) when missing, returned also when that fails.
QString cacheDirectory();

enum class TrashOutcome { Missing = -1, Trashed = 0, Failed = 1 };
/// Moves the whole folder to the Trash.
TrashOutcome trashCaches();

/// After a crash of the previous run: "Application crashed on last run. Clearing caches...",
/// the folder to the Trash, and the outcome's log line. No dialog.
void clearAfterCrash();

} // namespace ConsoleCaches
