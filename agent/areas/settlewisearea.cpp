// Preference locks, trashing and backups through the Settlewise tool; backups travel between
// workstations as zip archives.
#include "settlewisearea.h"

#include "confinedpath.h"
#include "propertylist.h"
#include "stagingfolder.h"
#include "toolarguments.h"
#include "toollookup.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "ziparchive.h"

#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

const QString kSettlewiseID = QStringLiteral("com.vellastone.settlewise");

/// The decimal text of a number; nothing for anything else.
std::optional<QString> decimalText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return QString::number(value.toLongLong());
    default:
        return std::nullopt;
    }
}

/// The tool's executable, logged; empty (logged too) when it is not installed.
QString settlewiseTool()
{
    return ToolLookup::findTool(kSettlewiseID, QStringLiteral("Cannot find the location of the Settlewise application"));
}

/// Runs the tool with `arguments` and waits for it at most `timeout`; the status is not looked at.
void runSettlewise(const QStringList &arguments, Seconds timeout)
{
    const QString tool = settlewiseTool();
    if (tool.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Launching task..."));
    VSTask::terminationCodeFromTask(tool, arguments, timeout);
}

/// Whether a backup path from a console lies in the backup folders, else the refusal (logged).
Result<void> checkBackupPath(const QString &path)
{
    if (ConfinedPath::isInside(path, SettlewiseArea::settlewiseBackupFolders()))
        return {};
    const QString refusal = formatTextOf(QStringLiteral("Refused backup path %@: it lies outside the backup folders"), path);
    VSLog::appendLog(QStringLiteral("%@"), refusal);
    return Failure{refusal};
}

/// Whether a backup name from a console may go to the tool, else the refusal (logged). The tool makes
/// the backup under that name in the backup folder: a name that climbs out of it, is a path of
/// its own, is hidden, holds control characters or would read as one of the tool's options is
/// refused.
Result<void> checkBackupName(const QString &name)
{
    if (ToolArguments::isPlainBackupName(name))
        return {};
    const QString refusal = formatTextOf(QStringLiteral("Refused backup name %@: not a plain name"), name);
    VSLog::appendLog(QStringLiteral("%@"), refusal);
    return Failure{refusal};
}

/// Whether a key list from a console may go to the tool, else the refusal (logged): only the keys
/// of the console's preference table, never anything the tool would read as an option.
Result<void> checkKeyList(const QString &keys)
{
    if (ToolArguments::isPreferenceKeyList(keys))
        return {};
    const QString refusal = formatTextOf(QStringLiteral("Refused preference key list %@: not a list of keys"), keys);
    VSLog::appendLog(QStringLiteral("%@"), refusal);
    return Failure{refusal};
}

/// The key list operations: lock, unlock, trash.
void runWithKeyList(ConsoleReports &consoles, const QString &openingLine, const QVariant &keys, QStringList arguments,
                    Seconds timeout)
{
    VSLog::appendLog(openingLine, keys);
    if (keys.typeId() != QMetaType::QString) {
        VSLog::appendLog(QStringLiteral("Unable to determine key list"));
        return;
    }
    if (const Result<void> checked = checkKeyList(keys.toString()); !checked) {
        consoles.postErrorString(checked.errorText());
        return;
    }
    runSettlewise(arguments << keys.toString(), timeout);
}

} // namespace

SettlewiseArea::SettlewiseArea(std::shared_ptr<ConsoleReports> consoles) : m_consoles(std::move(consoles)) {}

QStringList SettlewiseArea::settlewiseBackupFolders()
{
    const QString inSupport = QStringLiteral("/Vellastone/Settlewise/Backups");
    return {VSLocalPaths::appSupportDirectory(true) + inSupport, VSLocalPaths::appSupportDirectory(false) + inSupport};
}

void SettlewiseArea::settlewiseLockSelected(const QVariant &keys)
{
    runWithKeyList(*m_consoles, QStringLiteral("Locking selected preferences: %@"), keys, {QStringLiteral("-lock")}, 10s);
}

void SettlewiseArea::settlewiseUnlockSelected(const QVariant &keys)
{
    runWithKeyList(*m_consoles, QStringLiteral("Unlocking selected preferences: %@..."), keys, {QStringLiteral("-unlock")}, 10s);
}

void SettlewiseArea::settlewiseTrashSelected(const QVariant &keys)
{
    runWithKeyList(*m_consoles, QStringLiteral("Trashing selected preferences: %@"), keys,
                   {QStringLiteral("-trash"), QStringLiteral("-allfiles")}, 15s);
}

void SettlewiseArea::settlewiseBackupSelected(const QVariant &request)
{
    VSLog::appendLog(QStringLiteral("Backing up selected preferences: %@"), request);
    const QVariantMap fields = request.toMap();
    // An absent value ends the command line at its place.
    QStringList arguments{QStringLiteral("-backup")};
    const QVariant name = fields.value(QStringLiteral("backupName"));
    const std::optional<QString> type = decimalText(fields.value(QStringLiteral("backupType")));
    const QVariant keys = fields.value(QStringLiteral("keys"));
    if (name.typeId() == QMetaType::QString) {
        if (const Result<void> checked = checkBackupName(name.toString()); !checked) {
            m_consoles->postErrorString(checked.errorText());
            return;
        }
        arguments << name.toString();
        if (type) {
            arguments << *type;
            if (keys.typeId() == QMetaType::QString) {
                if (const Result<void> checked = checkKeyList(keys.toString()); !checked) {
                    m_consoles->postErrorString(checked.errorText());
                    return;
                }
                arguments << keys.toString();
            }
        }
    }
    runSettlewise(arguments, 15s);
}

void SettlewiseArea::settlewiseBackup(const QVariant &name, const QVariant &type)
{
    VSLog::appendLog(QStringLiteral("Backing up preferences to %@ with type %i"), name, type);
    QStringList arguments{QStringLiteral("-backup")};
    if (name.typeId() == QMetaType::QString) {
        if (const Result<void> checked = checkBackupName(name.toString()); !checked) {
            m_consoles->postErrorString(checked.errorText());
            return;
        }
        arguments << name.toString();
        if (const std::optional<QString> decimal = decimalText(type))
            arguments << *decimal;
    }
    runSettlewise(arguments, 15s);
}

void SettlewiseArea::settlewiseRestoreLocalBackup(const QVariant &path)
{
    VSLog::appendLog(QStringLiteral("Restoring local backup %@..."), path);
    QStringList arguments{QStringLiteral("-restore")};
    if (path.typeId() == QMetaType::QString) {
        if (const Result<void> checked = checkBackupPath(path.toString()); !checked) {
            m_consoles->postErrorString(checked.errorText());
            return;
        }
        arguments << path.toString();
    }
    runSettlewise(arguments, 15s);
}

QVariant SettlewiseArea::settlewiseBackups()
{
    VSLog::appendLog(QStringLiteral("Listing Settlewise backups..."));
    const QString tool = settlewiseTool();
    if (tool.isEmpty())
        return {};
    const QByteArray output = VSTask::dataFromTask(tool, {QStringLiteral("-list")}, 20s);
    if (output.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No data from Settlewise task"));
        return {};
    }
    Result<QVariant> list = PropertyList::fromBytes(output);
    if (!list) {
        VSLog::appendLog(QStringLiteral("Could not convert output of Settlewise task to dictionary"));
        return {};
    }
    return list.value();
}

QVariant SettlewiseArea::settlewiseBackupData(const QVariant &path)
{
    VSLog::appendLog(QStringLiteral("Getting data from Settlewise backup: %@"), path);
    if (path.typeId() != QMetaType::QString || path.toString().isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to determine backup path"));
        return {};
    }
    const QString backup = path.toString();
    if (const Result<void> checked = checkBackupPath(backup); !checked) {
        m_consoles->postErrorString(checked.errorText());
        return {};
    }
    if (!QFileInfo::exists(backup)) {
        VSLog::appendLog(QStringLiteral("Unable to locate file %@"), backup);
        return {};
    }
    VSLog::appendLog(QStringLiteral("Compressing file..."));
    StagingFolder staging;
    const QString archive = staging.filePath(QFileInfo(backup).fileName() + QStringLiteral(".zip"));
    if (!staging.isValid() || !ZipArchive::create(backup, archive, false)) {
        VSLog::appendLog(QStringLiteral("Unable to compress backup %@"), backup);
        return {};
    }
    VSLog::appendLog(QStringLiteral("Loading data..."));
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        VSLog::appendLog(QStringLiteral("Unable to load data from file %@"), archive);
        return {};
    }
    const QByteArray bytes = file.readAll();
    VSLog::appendLog(QStringLiteral("Removing compressed file..."));
    return bytes;
}

void SettlewiseArea::settlewiseRestoreRemoteBackup(const QVariant &data)
{
    VSLog::appendLog(QStringLiteral("Restoring Settlewise remote backup..."));
    const QByteArray bytes = data.toByteArray();
    if (data.typeId() != QMetaType::QByteArray || bytes.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Error: no backup data found"));
        return;
    }
    StagingFolder staging;
    const QString name = VSLocalPaths::uuid();
    const QString archivePath = staging.filePath(name + QStringLiteral(".zip"));
    VSLog::appendLog(QStringLiteral("Creating compressed file %@..."), archivePath);
    if (staging.write(name + QStringLiteral(".zip"), bytes).isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to write backup data to disk"));
        return;
    }
    const QString backup = staging.filePath(name + QStringLiteral(".swb2"));
    VSLog::appendLog(QStringLiteral("Decompressing to %@..."), backup);
    const Result<void> unpacked = ZipArchive::extract(archivePath, backup);
    if (!unpacked || !QFileInfo::exists(backup)) {
        VSLog::appendLog(QStringLiteral("Unable to decompress backup"));
        if (!unpacked)
            VSLog::appendLog(QStringLiteral("%@"), unpacked.errorText());
        return;   // the staging folder goes with its archive
    }
    QFile::remove(archivePath);
    VSLog::appendLog(QStringLiteral("Restoring local backup %@..."), backup);
    runSettlewise({QStringLiteral("-restore"), backup}, 15s);
}
