#pragma once

#include "result.h"

#include <QString>

/// Zip archives of files and folders, as the programs exchange them between workstations
/// (preference backups, plug-ins, gathered logs). Built on libarchive. Thread-safe: no shared
/// state; blocks the calling thread for the whole work.
namespace ZipArchive {

/// Zips `source`, a file or a folder, into `destination` (replaced when it exists; written
/// beside it and renamed, so nobody sees half an archive). With `keepParent` the archive's top
/// entry is the source itself ("Name/..."); without it a folder's contents stand at the top
/// (a file is always itself). Links are stored as links, never followed; sockets and devices are
/// left out. A regular file with more than one hard link fails the whole archive: its other name
/// may lie anywhere, and what is archived here is sent to other workstations.
Result<void> create(const QString &source, const QString &destination, bool keepParent);

/// How much an archive may unpack to. Past either bound the whole archive is refused (E2BIG)
/// before anything is written.
struct UnpackLimits
{
    qint64 maxTotalBytes = qint64(2) << 30;   // everything the files of the archive hold
    qint64 maxRatio = 200;                     // unpacked bytes per byte of the archive...
    qint64 ratioFloor = qint64(16) << 20;      // ...once more than this is unpacked
};

/// Unpacks `archive` into `destinationFolder` (created when missing). Outside input: every entry
/// is checked before anything is written, and the whole archive is refused when one entry has an
/// absolute path, a ".." component, lies inside a link of the archive, is a link (symbolic or
/// hard) leading outside the folder, or is a device, pipe or socket, or when what its files hold
/// (decompressed and counted, not as the headers claim) passes `limits`. Writing never follows a
/// link that already lies in the folder. Set-user-id and set-group-id bits are never restored.
Result<void> extract(const QString &archive, const QString &destinationFolder, const UnpackLimits &limits = {});

} // namespace ZipArchive
