#pragma once

#include "result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

/// Gathering log files into one zip archive for support: the console's own logs and crash
/// reports, and the logs the workstations send. Everything is written inside one gathering
/// folder made for the run, under names the console makes (a workstation's names are never used
/// as they come); nothing existing is overwritten; the archive appears whole or not at all.
///
/// Plain functions on files: any thread (they block; the controller runs them on a worker).
namespace LogGathering {

/// The top folder inside the archive, and the archive's name on the desktop.
inline constexpr char kFolderName[] = "VS_Log_Dump";
inline constexpr char kArchiveName[] = "VS_Log_Dump.zip";

/// A folder whose files are taken: the names beginning with `prefix` and ending with `suffix`.
struct SourceFolder
{
    QString path;
    QString prefix;
    QString suffix;
};

/// The console's log folders in the order they are read: the user's logs and crash reports,
/// then the computer's.
QList<SourceFolder> consoleSourceFolders();

/// What stopped a gathering, as the alert and the log show it.
struct Stop
{
    QString logLine;
    QString message;
    QString informativeText;
};

/// Copies the console's files of `folders` into `destination`, each below the full path of its
/// folder; a link is copied as what it leads to (a link that leads nowhere is passed over). The
/// number copied; a Stop on the first copy that fails, or when there was nothing to copy.
std::variant<int, Stop> copyConsoleLogs(const QString &destination, const QList<SourceFolder> &folders);

/// The folder of a workstation inside the gathering folder: its display name (without ".local."),
/// made a single safe name ("/" and control characters replaced, no leading dot), and made unique
/// among `taken` (which receives it).
QString hostFolderName(const QString &hostName, QStringList &taken);

/// The path below a workstation's folder for a file the workstation names by its full path: its
/// components without empty and "." ones, ".." replaced by "_", control characters replaced,
/// never leading out. Nothing when no component is left.
std::optional<QString> relativePathFor(const QString &remotePath);

/// Writes `data` as a new file at `root`/`relative` (its folders made as needed), never over an
/// existing file: a name that is taken gets " 2", " 3", ... before its extension. Never follows a
/// link. Its path, or why not.
Result<QString> writeNewFile(const QString &root, const QString &relative, const QByteArray &data);

/// Writes every workstation's files (host name -> {full path -> data}) below `gatheringFolder`.
/// `cancelled` is asked before each workstation and each file. The number written; a Stop when a
/// file cannot be written; nothing (an empty optional) when cancelled.
std::optional<std::variant<int, Stop>> writeWorkstationLogs(const QString &gatheringFolder, const QVariantMap &answersByHost,
                                                            const std::function<bool()> &cancelled);

/// Zips `folder` (the archive's top entry is the folder itself) into `archivePath`: written
/// beside it first, then an archive already there goes to the Trash and the new one takes its
/// name. Nothing is left beside when it fails.
Result<void> makeArchive(const QString &folder, const QString &archivePath);

/// The outcome of a whole gathering, for the controller to show.
struct Outcome
{
    enum class Kind { Archived, Stopped, ArchiveFailed, Cancelled } kind = Kind::Cancelled;
    Stop stop;            // Stopped
    int workstationFiles = 0;
};

/// One gathering run: a fresh gathering folder in `workFolder`, the console's logs, then the
/// workstations' (none for the console's own gathering), then the archive at `archivePath`;
/// the run's gathering folder is removed afterwards in every case.
Outcome gather(const QString &workFolder, const QList<SourceFolder> &consoleFolders, const QVariantMap &answersByHost,
               const QString &archivePath, const std::function<bool()> &cancelled);

} // namespace LogGathering
