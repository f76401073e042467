// Preference locks, trashing and backups through the Settlewise tool; backups travel between
// workstations as zip archives.
#include "settlewisearea.h"

#include "propertylist.h"
#include "stagingfolder.h"
#include "toolarguments.h"
#include "toollookup.h"
#include "toolrun.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "ziparchive.h"

#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

// Turns console requests into command lines for one external tool and carries backups to and from
// consoles as zip data. Text from a console is checked first, and a refused value ends the request
// before the tool is started, with the reason posted to the consoles. Most requests then go
// through runSettlewise, which waits for the tool, while listing the backups reads the tool's
// output directly. Sending a backup packs it in a staging folder and returns the bytes; restoring
// such bytes unpacks them in a staging folder and gives the result to the tool. Both folders last
// as long as the call that made them.
const QString kSettlewiseID = QStringLiteral("com.vellastone.settlewise");

/// The decimal text of a number; nothing for anything else.
std::optional<QString> decimalText(const QVariant &value)
{
    // Goes by the stored type, not by what could be converted: true gives "1", but the text "2"
    // gives nothing. For a backup this means a type sent as text is left off the command line.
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
void runSettlewise(const ToolArgumentList &arguments, Seconds timeout)
{
    // Looked up on each call, so a tool installed later is found without a restart. When it is
    // missing the call ends here and the caller gets no sign of it.
    const QString tool = settlewiseTool();
    if (tool.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Launching task..."));
    ToolRun::terminationCode(tool, arguments, timeout);
}

/// A backup path from a console that lies in the backup folders, as the tool's argument (checked
/// again when the tool starts), else the refusal (logged).
Result<ToolArgument> checkBackupPath(const QString &path)
{
    // On success the checked argument is returned as it is. On failure its own error is replaced
    // by the refusal below, which names the path.
    if (Result<ToolArgument> inside = ToolArgument::inside(path, SettlewiseArea::settlewiseBackupFolders()))
        return inside;
    const QString refusal = formatTextOf(QStringLiteral("Refused backup path %@: it lies outside the backup folders"), path);
    VSLog::appendLog(QStringLiteral("%@"), refusal);
    // The text just logged travels in the failure, and callers post it to the consoles, so log and
    // console show the same reason.
    return Failure{refusal};
}

/// Whether a backup name from a console may go to the tool, else the refusal (logged). The tool makes
/// the backup under that name in the backup folder: a name that climbs out of it, is a path of
/// its own, is hidden, holds control characters or would read as one of the tool's options is
/// refused.
Result<ToolArgument> checkBackupName(const QString &name)
{
    // Passing the plain-name test is not yet acceptance: the second check can still fail, and its
    // failure is returned without the log line below. Callers therefore have to test the result in
    // either case.
    if (ToolArguments::isPlainBackupName(name))
        return ToolArgument::checked(name, ToolArguments::Kind::FileName);
    const QString refusal = formatTextOf(QStringLiteral("Refused backup name %@: not a plain name"), name);
    VSLog::appendLog(QStringLiteral("%@"), refusal);
    return Failure{refusal};
}

/// Whether a key list from a console may go to the tool, else the refusal (logged): only the keys
/// of the console's preference table, never anything the tool would read as an option.
Result<ToolArgument> checkKeyList(const QString &keys)
{
    if (ToolArguments::isPreferenceKeyList(keys))
        return ToolArgument::checkedOrEmpty(keys, ToolArguments::Kind::Value);
    const QString refusal = formatTextOf(QStringLiteral("Refused preference key list %@: not a list of keys"), keys);
    VSLog::appendLog(QStringLiteral("%@"), refusal);
    return Failure{refusal};
}

/// The key list operations: lock, unlock, trash.
void runWithKeyList(ConsoleReports &consoles, const QString &openingLine, const QVariant &keys, ToolArgumentList arguments,
                    Seconds timeout)
{
    // The opening line is a format string; the keys fill its placeholder, and are logged before
    // any check.
    VSLog::appendLog(openingLine, keys);
    // A value that is no string is only logged, while a refused list is also posted to the
    // consoles. The tool is not started in either case.
    if (keys.typeId() != QMetaType::QString) {
        VSLog::appendLog(QStringLiteral("Unable to determine key list"));
        return;
    }
    const Result<ToolArgument> checked = checkKeyList(keys.toString());
    if (!checked) {
        consoles.postErrorString(checked.errorText());
        return;
    }
    // The key list goes last, behind the caller's options: trashing gives "-trash", "-allfiles",
    // then the list. The argument list was taken by value, so appending does not touch the
    // caller's.
    runSettlewise(arguments << checked.value(), timeout);
}

} // namespace

SettlewiseArea::SettlewiseArea(std::shared_ptr<ConsoleReports> consoles) : m_consoles(std::move(consoles)) {}

QStringList SettlewiseArea::settlewiseBackupFolders()
{
    // These two folders bound what checkBackupPath accepts, for restoring a local backup and for
    // reading its data alike. A folder added here is opened to both.
    const QString inSupport = QStringLiteral("/Vellastone/Settlewise/Backups");
    return {VSLocalPaths::appSupportDirectory(true) + inSupport, VSLocalPaths::appSupportDirectory(false) + inSupport};
}

void SettlewiseArea::settlewiseLockSelected(const QVariant &keys)
{
    runWithKeyList(*m_consoles, QStringLiteral("Locking selected preferences: %@"), keys, {"-lock"}, 10s);
}

void SettlewiseArea::settlewiseUnlockSelected(const QVariant &keys)
{
    runWithKeyList(*m_consoles, QStringLiteral("Unlocking selected preferences: %@..."), keys, {"-unlock"}, 10s);
}

void SettlewiseArea::settlewiseTrashSelected(const QVariant &keys)
{
    runWithKeyList(*m_consoles, QStringLiteral("Trashing selected preferences: %@"), keys,
                   {"-trash", "-allfiles"}, 15s);
}

void SettlewiseArea::settlewiseBackupSelected(const QVariant &request)
{
    VSLog::appendLog(QStringLiteral("Backing up selected preferences: %@"), request);
    // A request that is not a map becomes an empty one. All three values are then absent and the
    // tool is started with "-backup" alone.
    const QVariantMap fields = request.toMap();
    // An absent value ends the command line at its place.
    ToolArgumentList arguments{"-backup"};
    const QVariant name = fields.value(QStringLiteral("backupName"));
    const std::optional<QString> type = decimalText(fields.value(QStringLiteral("backupType")));
    const QVariant keys = fields.value(QStringLiteral("keys"));
    // The values are told apart by position, hence the nesting: name, type, keys. With name
    // "Monday", type 2 and a key list the tool gets "-backup", "Monday", "2" and the list. Without
    // a type the line ends after "Monday", since the keys would otherwise stand in the type's
    // place.
    if (name.typeId() == QMetaType::QString) {
        const Result<ToolArgument> checkedName = checkBackupName(name.toString());
        // A refused value stops the whole backup, unlike an absent one, which just shortens the
        // command line.
        if (!checkedName) {
            m_consoles->postErrorString(checkedName.errorText());
            return;
        }
        arguments << checkedName.value();
        if (type) {
            const Result<ToolArgument> checkedType = ToolArgument::checked(*type, ToolArguments::Kind::Value);
            if (!checkedType) {
                m_consoles->refuseArgument(QStringLiteral("argument"), checkedType.failure());
                return;
            }
            arguments << checkedType.value();
            // Keys that are no string are left out and the backup still runs, whereas
            // runWithKeyList gives up in that case.
            if (keys.typeId() == QMetaType::QString) {
                const Result<ToolArgument> checkedKeys = checkKeyList(keys.toString());
                if (!checkedKeys) {
                    m_consoles->postErrorString(checkedKeys.errorText());
                    return;
                }
                arguments << checkedKeys.value();
            }
        }
    }
    runSettlewise(arguments, 15s);
}

void SettlewiseArea::settlewiseBackup(const QVariant &name, const QVariant &type)
{
    VSLog::appendLog(QStringLiteral("Backing up preferences to %@ with type %i"), name, type);
    ToolArgumentList arguments{"-backup"};
    // Same positional rule as in settlewiseBackupSelected, without the keys: the type is looked at
    // only when there is a name, so it cannot slip into the name's place.
    if (name.typeId() == QMetaType::QString) {
        const Result<ToolArgument> checkedName = checkBackupName(name.toString());
        if (!checkedName) {
            m_consoles->postErrorString(checkedName.errorText());
            return;
        }
        arguments << checkedName.value();
        if (const std::optional<QString> decimal = decimalText(type)) {
            const Result<ToolArgument> checkedType = ToolArgument::checked(*decimal, ToolArguments::Kind::Value);
            if (!checkedType) {
                m_consoles->refuseArgument(QStringLiteral("argument"), checkedType.failure());
                return;
            }
            arguments << checkedType.value();
        }
    }
    runSettlewise(arguments, 15s);
}

void SettlewiseArea::settlewiseRestoreLocalBackup(const QVariant &path)
{
    VSLog::appendLog(QStringLiteral("Restoring local backup %@..."), path);
    ToolArgumentList arguments{"-restore"};
    // A path that is no string is left out and the tool is started with "-restore" alone; a string
    // outside the backup folders ends the request.
    if (path.typeId() == QMetaType::QString) {
        const Result<ToolArgument> checked = checkBackupPath(path.toString());
        if (!checked) {
            m_consoles->postErrorString(checked.errorText());
            return;
        }
        arguments << checked.value();
    }
    runSettlewise(arguments, 15s);
}

QVariant SettlewiseArea::settlewiseBackups()
{
    VSLog::appendLog(QStringLiteral("Listing Settlewise backups..."));
    const QString tool = settlewiseTool();
    if (tool.isEmpty())
        return {};
    // Run directly because runSettlewise does not hand back what the tool prints.
    const QByteArray output = ToolRun::data(tool, {"-list"}, 20s);
    if (output.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No data from Settlewise task"));
        return {};
    }
    // A missing tool, empty output and output that is no property list all give an invalid
    // QVariant, so only the log tells them apart. A list that parses is passed on without a look
    // at its shape.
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
    // A path is required here, unlike in settlewiseRestoreLocalBackup, as there would be nothing
    // to pack.
    if (path.typeId() != QMetaType::QString || path.toString().isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to determine backup path"));
        return {};
    }
    const QString backup = path.toString();
    // Comes before the look on disk, so a path outside the backup folders gets the same refusal
    // whether or not it exists. This refusal is posted to the consoles; the other failures in this
    // method are only logged.
    if (const Result<ToolArgument> checked = checkBackupPath(backup); !checked) {
        m_consoles->postErrorString(checked.errorText());
        return {};
    }
    if (!QFileInfo::exists(backup)) {
        VSLog::appendLog(QStringLiteral("Unable to locate file %@"), backup);
        return {};
    }
    VSLog::appendLog(QStringLiteral("Compressing file..."));
    StagingFolder staging;
    // The suffix is added to the full file name, so "Monday.swb2" is packed as "Monday.swb2.zip".
    const QString archive = staging.filePath(QFileInfo(backup).fileName() + QStringLiteral(".zip"));
    // The folder is tested first, so no archive is attempted when it could not be made.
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
    // The whole archive is read into memory, because the file is gone once this method returns.
    const QByteArray bytes = file.readAll();
    // No removal call follows: at the return the file object is destroyed first, being declared
    // last, and then the staging folder with the archive in it.
    VSLog::appendLog(QStringLiteral("Removing compressed file..."));
    return bytes;
}

void SettlewiseArea::settlewiseRestoreRemoteBackup(const QVariant &data)
{
    VSLog::appendLog(QStringLiteral("Restoring Settlewise remote backup..."));
    const QByteArray bytes = data.toByteArray();
    // The type test is needed besides the empty test, since a QVariant holding text also converts
    // to bytes.
    if (data.typeId() != QMetaType::QByteArray || bytes.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Error: no backup data found"));
        return;
    }
    StagingFolder staging;
    // A fresh name for both the archive and the unpacked backup; no name is taken from the
    // console.
    const QString name = VSLocalPaths::uuid();
    const QString archivePath = staging.filePath(name + QStringLiteral(".zip"));
    VSLog::appendLog(QStringLiteral("Creating compressed file %@..."), archivePath);
    // An empty return is taken as a failed write, so nothing is unpacked from it.
    if (staging.write(name + QStringLiteral(".zip"), bytes).isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to write backup data to disk"));
        return;
    }
    const QString backup = staging.filePath(name + QStringLiteral(".swb2"));
    VSLog::appendLog(QStringLiteral("Decompressing to %@..."), backup);
    const Result<void> unpacked = ZipArchive::extract(archivePath, backup);
    // Unpacking without an error is not enough: the backup must also exist at the path that goes
    // to the tool. The log adds the archive's error text only when unpacking itself failed.
    if (!unpacked || !QFileInfo::exists(backup)) {
        VSLog::appendLog(QStringLiteral("Unable to decompress backup"));
        if (!unpacked)
            VSLog::appendLog(QStringLiteral("%@"), unpacked.errorText());
        return;   // the staging folder goes with its archive
    }
    // The archive has served its purpose, so it does not take up disk space while the tool runs.
    QFile::remove(archivePath);
    VSLog::appendLog(QStringLiteral("Restoring local backup %@..."), backup);
    // checkBackupPath would not fit here, since it accepts the backup folders and this file lies
    // in the staging folder.
    const Result<ToolArgument> unpackedBackup = ToolArgument::path(backup);   // in the agent's own folder
    if (!unpackedBackup) {
        VSLog::appendLog(QStringLiteral("%@"), unpackedBackup.errorText());
        return;
    }
    // Waiting for the tool matters: the staging folder is removed when this method returns, so a
    // tool merely started could lose the backup while still reading it. The wait ends after 15 s
    // at most.
    runSettlewise({"-restore", unpackedBackup.value()}, 15s);
}
