// Crash logs on the workstation: listing them with their causes, reading, analysing, submitting
// and trashing one, and the consolidation that gathers more of them with administrator rights.
#include "crashlogarea.h"

#include "agentidentity.h"
#include "confinedpath.h"
#include "distributednotifications.h"
#include "toollookup.h"
#include "toolrun.h"
#include "trash.h"
#include "vsauthorization.h"
#include "vsexception.h"
#include "vsfilemanager.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "wirevalue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString kFaultlens = QStringLiteral("com.vellastone.Faultlens");
const QString kConsolidateFinished = QStringLiteral("VSFaultlensConsolidateFinished");
const QString kUnknownCause = QStringLiteral("Unknown");
constexpr int kCauseBatch = 10;
constexpr int kConsolidatedBatch = 5;
constexpr auto kBatchCauseTimeout = 15s;
constexpr auto kSingleCauseTimeout = 8s;
constexpr auto kAnalysisTimeout = 15s;
constexpr auto kSubmitTimeout = 10s;

/// The crash logs of the applications the console's panel follows.
bool isLogOfInterest(const QString &fileName)
{
    static const QStringList prefixes{
        QStringLiteral("Final Cut Pro_"), QStringLiteral("Final Cut Express_"), QStringLiteral("Motion_"),
        QStringLiteral("Color_"), QStringLiteral("Soundtrack Pro_"), QStringLiteral("DVD Studio Pro_"),
        QStringLiteral("LiveType_"), QStringLiteral("Compressor_"), QStringLiteral("Batch Monitor_"),
        QStringLiteral("Cinema Tools_"),
    };
    for (const QString &prefix : prefixes) {
        if (fileName.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

/// The crash-analysis tool's executable, with the log line of the lookup.
QString faultlensTool()
{
    return ToolLookup::findTool(kFaultlens, QStringLiteral("Unable to locate Faultlens application"));
}

QDateTime creationDate(const QByteArray &path)
{
    struct statx info{};
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return {};
    const struct statx_timestamp &when = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return QDateTime::fromMSecsSinceEpoch(qint64(when.tv_sec) * 1000 + when.tv_nsec / 1000000);
}

/// An entry of the crash folder: its name as listed (ConfinedPath::escapedName, so that a name
/// that is not UTF-8 comes back from a console as the same bytes), the path of its own bytes and
/// its date, read through those bytes.
struct FolderEntry
{
    QString name;
    QByteArray native;
    QDateTime created;
};

/// The path of the file's own bytes for a listed path: its last component unescaped (as it is
/// when it is no escaped name). Nothing is checked.
QByteArray nativeOf(const QString &listed)
{
    const qsizetype slash = listed.lastIndexOf(u'/');
    const auto name = ConfinedPath::unescapedName(listed.mid(slash + 1));
    if (slash < 0 || !name)
        return QFile::encodeName(listed);
    return QFile::encodeName(listed.left(slash)) + '/' + *name;
}

/// What the analysing tool is given for crash logs: the log's own path when it is text, else a
/// private copy under its listed name (a tool's arguments are text; a name that is not UTF-8
/// would not reach it unchanged). The copies go with the object.
class ToolPaths
{
public:
    /// The path for the plain file `native` listed as `listed`; empty when it cannot be read.
    QString pathFor(const QByteArray &native, const QString &listed)
    {
        const QString text = QFile::decodeName(native);
        if (QFile::encodeName(text) == native)
            return text;
        if (!m_copies) {
            m_copies.emplace(QDir::tempPath() + QStringLiteral("/mdwk-crashlog-XXXXXX"));
            if (!m_copies->isValid())
                return {};
        }
        const std::optional<QByteArray> bytes = ConfinedPath::readSingleLinkFile(native);
        if (!bytes || !m_copies->isValid())
            return {};
        QFile copy(m_copies->filePath(listed.mid(listed.lastIndexOf(u'/') + 1)));
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) || copy.write(*bytes) != bytes->size())
            return {};
        return copy.fileName();
    }

private:
    std::optional<QTemporaryDir> m_copies;   // made at the first name that is not text
};

std::optional<QList<FolderEntry>> folderEntries(const QString &folder, QString *why)
{
    const QByteArray encoded = QFile::encodeName(folder);
    DIR *dir = ::opendir(encoded.constData());
    if (!dir) {
        *why = errno == ENOENT || errno == ENOTDIR ? QStringLiteral("The folder doesn't exist.")
                                                   : QStringLiteral("The folder could not be read.");
        return std::nullopt;
    }
    QList<std::pair<QByteArray, FolderEntry>> entries;
    while (const dirent *item = ::readdir(dir)) {
        const QByteArray raw(item->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QByteArray native = encoded + '/' + raw;
        entries.append({raw, FolderEntry{ConfinedPath::escapedName(raw), native, creationDate(native)}});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<FolderEntry> listed;
    for (auto &entry : entries)
        listed.append(std::move(entry.second));
    return listed;
}

QStringList namesOf(const QList<FolderEntry> &entries)
{
    QStringList names;
    for (const FolderEntry &entry : entries)
        names << entry.name;
    return names;
}

} // namespace

CrashLogArea::CrashLogArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights,
                           std::shared_ptr<AgentWorkers> workers, std::shared_ptr<TimeOutRule> timeOuts)
    : m_consoles(std::move(consoles)),
      m_rights(std::move(rights)),
      m_workers(std::move(workers)),
      m_timeOuts(std::move(timeOuts))
{
}

CrashLogArea::~CrashLogArea()
{
    if (m_consolidateObserver != 0)
        DistributedNotifications::removeObserver(m_consolidateObserver);
}

QString CrashLogArea::crashLogFolder()
{
    return VSLocalPaths::logDirectory(true) + QStringLiteral("/CrashReporter");
}

QStringList CrashLogArea::crashLogFolders()
{
    return {crashLogFolder()};
}

std::optional<QByteArray> CrashLogArea::nativeCrashLogPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return std::nullopt;
    // The name as listed: only the text escapedName() gives, one entry of the folder.
    const qsizetype slash = path.lastIndexOf(u'/');
    const std::optional<QByteArray> name = ConfinedPath::unescapedName(path.mid(slash + 1));
    if (!name)
        return std::nullopt;
    const QString parent = QFileInfo(path.left(slash)).canonicalFilePath();
    for (const QString &folder : crashLogFolders()) {
        const QString listed = QFileInfo(folder).canonicalFilePath();
        if (listed.isEmpty() || parent != listed)
            continue;
        // An entry of a listed folder itself (no link, symbolic or a second hard one: it could
        // lead anywhere), a plain file.
        const QByteArray native = QFile::encodeName(listed) + '/' + *name;
        if (ConfinedPath::isSingleLinkFile(native))
            return native;
    }
    return std::nullopt;
}

QString CrashLogArea::appNameFromCrashLogFilename(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    return underscore >= 0 ? name.left(underscore) : name;
}

namespace {
/// A refusal of a path outside the crash-log folders: logged and told to the consoles.
QString outsideCrashFolders(const QString &path)
{
    return formatTextOf(QStringLiteral("Refused: %@ is not a crash log of this workstation."), path);
}
} // namespace

QVariant CrashLogArea::fcsCrashLog(const QString &path)
{
    const std::optional<QByteArray> native = nativeCrashLogPath(path);
    struct stat info{};
    if (!native && ConfinedPath::unescapedName(path.mid(path.lastIndexOf(u'/') + 1))
        && ::lstat(nativeOf(path).constData(), &info) != 0) {
        m_consoles->postErrorString(formatTextOf(QStringLiteral("Unable to load crash log for file %@ - file doesn't exist"), path),
                        QVariant());
        return QVariant();
    }
    if (!native) {
        const QString refused = outsideCrashFolders(path);
        VSLog::appendLog(QStringLiteral("%@"), refused);
        m_consoles->postErrorString(refused, QVariant());
        return QVariant();
    }
    const std::optional<QByteArray> bytes = ConfinedPath::readSingleLinkFile(*native);
    if (!bytes)
        return QVariant();
    // A report with bytes that are not UTF-8 (a process or library name in another encoding) is
    // served with those bytes replaced, not withheld.
    return QString::fromUtf8(*bytes);
}

QVariant CrashLogArea::faultlensGetDefinition(const QVariant &pathValue)
{
    const QString path = textOf(pathValue);
    VSLog::appendLog(QStringLiteral("Getting Faultlens definition for file %@"), pathValue);
    if (path.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Crash log filename is invalid."));
        return QVariant();
    }
    const std::optional<QByteArray> native = nativeCrashLogPath(path);
    if (!native) {
        const QString refused = outsideCrashFolders(path);
        VSLog::appendLog(QStringLiteral("%@"), refused);
        m_consoles->postErrorString(refused, QVariant());
        return QVariant();
    }
    const QString faultlens = faultlensTool();
    if (faultlens.isEmpty()) {
        m_consoles->postErrorWithCode(1000, kFaultlens);
        return QVariant();
    }
    ToolPaths toolPaths;
    const QString toolPath = toolPaths.pathFor(*native, path);
    if (toolPath.isEmpty())
        return QVariant();
    const Result<ToolArgument> log = ToolArgument::path(toolPath);
    if (!log) {
        m_consoles->refuseArgument(QStringLiteral("argument"), log.failure());
        return QVariant();
    }
    return ToolRun::text(faultlens, {"-analyze", "-html", log.value()}, TextEncoding::UTF8, kAnalysisTimeout);
}

void CrashLogArea::faultlensSubmitCrashLog(const QVariant &pathValue, const QVariant &comment)
{
    const QString path = textOf(pathValue);
    if (path.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Crash log filename is invalid."));
        return;
    }
    const std::optional<QByteArray> native = nativeCrashLogPath(path);
    if (!native) {
        const QString refused = outsideCrashFolders(path);
        VSLog::appendLog(QStringLiteral("%@"), refused);
        m_consoles->postErrorString(refused, QVariant());
        return;
    }
    // The comment is the user's text: one argument, which may not read as an option of the tool
    // nor hold a line break.
    const Result<ToolArgument> note = ToolArgument::checkedOrEmpty(textOf(comment), ToolArguments::Kind::Value);
    if (!note) {
        m_consoles->refuseArgument(QStringLiteral("argument"), note.failure());
        return;
    }
    const QString faultlens = faultlensTool();
    if (faultlens.isEmpty()) {
        m_consoles->postErrorWithCode(1000, kFaultlens);
        return;
    }
    ToolPaths toolPaths;
    const QString toolPath = toolPaths.pathFor(*native, path);
    if (toolPath.isEmpty())
        return;
    const Result<ToolArgument> log = ToolArgument::path(toolPath);
    if (!log) {
        m_consoles->refuseArgument(QStringLiteral("argument"), log.failure());
        return;
    }
    ToolRun::run(faultlens, {"-submit", log.value(), note.value()}, kSubmitTimeout);
}

void CrashLogArea::faultlensRemoveLogFilename(const QString &path)
{
    m_timeOuts->run("-[AppController faultlensRemoveLogFilename:]", [&] {
        const std::optional<QByteArray> native = nativeCrashLogPath(path);
        if (!native) {
            const QString refused = outsideCrashFolders(path);
            VSLog::appendLog(QStringLiteral("%@"), refused);
            m_consoles->postErrorString(refused, QVariant());
            return;
        }
        const QString text = QFile::decodeName(*native);
        if (QFile::encodeName(text) == *native)
            VSFileManager::trashFile(text);
        else if (!Trash::moveToTrash(*native, path.mid(path.lastIndexOf(u'/') + 1)))   // under its listed name
            VSLog::appendLog(QStringLiteral("Unable to move %@ to the Trash."), path);
    }, TimeOutRule::OnTimeOut::LogOnly);
}

QVariantList CrashLogArea::crashLogObjectsForFiles(const QStringList &paths)
{
    QList<QByteArray> natives;
    QList<QDateTime> dates;
    for (const QString &path : paths) {
        natives << nativeOf(path);
        dates << creationDate(natives.last());
    }
    return crashLogObjects(paths, natives, dates);
}

QVariantList CrashLogArea::crashLogObjects(const QStringList &paths, const QList<QByteArray> &natives,
                                           const QList<QDateTime> &dates)
{
    const QString faultlens = faultlensTool();
    // Only plain files go to the tool; the others are listed with an unknown cause.
    ToolPaths toolPaths;
    ToolArgumentList analysable{"-cause"};
    QHash<QString, QString> listedOf;   // the tool's path -> the listed one
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (faultlens.isEmpty() || !ConfinedPath::isSingleLinkFile(natives.at(i)))
            continue;
        // A path that could not be one argument line (a line break in a name) stays unknown.
        const Result<ToolArgument> toolPath = ToolArgument::path(toolPaths.pathFor(natives.at(i), paths.at(i)));
        if (!toolPath)
            continue;
        analysable << toolPath.value();
        listedOf.insert(toolPath.value().text(), paths.at(i));
    }
    const QString output = faultlens.isEmpty() || analysable.size() == 1
        ? QString()
        : ToolRun::text(faultlens, analysable, TextEncoding::UTF8, kBatchCauseTimeout);
    // Each line names its log: "<path>\t<cause>". A log the tool says nothing of keeps "Unknown";
    // a line for a path not asked about is ignored.
    QHash<QString, QString> causes;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0)
            continue;
        const QString path = listedOf.value(line.left(tab));
        if (!path.isEmpty() && !causes.contains(path))
            causes.insert(path, line.mid(tab + 1).trimmed());
    }
    const QString host = AgentIdentity::hostName();
    QVariantList records;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const QString cause = causes.value(path);
        records << QVariantMap{{QStringLiteral("hostname"), host},
                               {QStringLiteral("filename"), path},
                               {QStringLiteral("date"), dates.value(i)},
                               {QStringLiteral("cause"), cause.isEmpty() ? kUnknownCause : cause},
                               {QStringLiteral("app"), appNameFromCrashLogFilename(path)}};
    }
    return records;
}

void CrashLogArea::crashLogsSinceDate(const QVariant &date, const RemoteProxyPtr &delegate)
{
    const QDateTime since = date.typeId() == QMetaType::QDateTime ? date.toDateTime() : QDateTime();
    VSLog::appendLog(QStringLiteral("Getting crash logs since date %@"), since.isValid() ? QVariant(since) : QVariant());
    if (delegate && !delegate->respondsToSelector("faultlensAddLogs:hostName:")) {
        const QString text = QStringLiteral("Delegate does not respond to selector.");
        VSLog::appendLog(text);
        m_consoles->postErrorString(text, QVariant());
        return;
    }
    const QString faultlens = faultlensTool();
    if (faultlens.isEmpty()) {
        m_consoles->postErrorWithCode(1000, kFaultlens);
        return;
    }
    const QString folder = crashLogFolder();
    QString why;
    const auto entries = folderEntries(folder, &why);
    if (!entries) {
        VSLog::appendLog(QStringLiteral("Error listing contents of crash folder. %@"), why);
        return;
    }

    const QString host = AgentIdentity::hostName();
    QStringList pending;
    QList<QByteArray> pendingNatives;
    QList<QDateTime> pendingDates;
    QVariantList outgoing;
    auto deliver = [&](bool whatever) {
        if (delegate && !outgoing.isEmpty() && (whatever || outgoing.size() >= kCauseBatch)) {
            delegate->send("faultlensAddLogs:hostName:", {outgoing, host});
            outgoing.clear();
        }
    };
    for (const FolderEntry &entry : *entries) {
        if (!isLogOfInterest(entry.name))
            continue;
        if (since.isValid() && entry.created <= since)
            continue;
        pending << folder + QLatin1Char('/') + entry.name;
        pendingNatives << entry.native;
        pendingDates << entry.created;
        if (pending.size() == kCauseBatch) {
            outgoing << crashLogObjects(pending, pendingNatives, pendingDates);
            pending.clear();
            pendingNatives.clear();
            pendingDates.clear();
        }
        deliver(false);
    }
    if (!pending.isEmpty())
        outgoing << crashLogObjects(pending, pendingNatives, pendingDates);
    deliver(true);
}

void CrashLogArea::consolidateCrashLogs(const QVariant &authInfo)
{
    VSLog::appendLog(QStringLiteral("Consolidating crash logs..."));
    // Only a check here: the gathering program is started with the rights checked again.
    const bool refused = authInfo.typeId() != QMetaType::QVariantMap
                         || !m_rights->adminSession(authInfo).ok();
    if (refused) {
        m_consoles->postErrorWithCode(1006, QString());
        return;
    }
    const QString bundle = ToolLookup::pathForAppWithBundleID(kFaultlens);
    if (bundle.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Cannot find the location of the Faultlens application"));
        return;
    }
    QString why;
    const QStringList snapshot = namesOf(folderEntries(crashLogFolder(), &why).value_or(QList<FolderEntry>()));
    bool observe = false;
    {
        std::scoped_lock lock(m_crashLogMutex);
        observe = m_consolidateObserver == 0;
        m_crashLogFilenames = snapshot;
    }
    if (observe) {
        // Outside the lock: observing waits for a round trip to the bus, and the end of a
        // consolidation takes the lock on the main thread. Of two that observe at once, the
        // first kept stays and the other is removed again.
        const auto observed = DistributedNotifications::observe(
            kConsolidateFinished, m_workers->observer(), [weak = weak_from_this()](const QString &, const QVariantMap &) {
                if (const auto self = weak.lock())
                    self->consolidateCrashLogsDidFinish();
            });
        bool kept = false;
        if (observed) {
            std::scoped_lock lock(m_crashLogMutex);
            if (m_consolidateObserver == 0) {
                m_consolidateObserver = observed.value();
                kept = true;
            }
        }
        if (observed && !kept)
            DistributedNotifications::removeObserver(observed.value());
    }
    VSLog::appendLog(QStringLiteral("Launching task..."));
    const Result<void> started = m_rights->launchAuthTask(bundle + QStringLiteral("/Contents/Helpers/LogConsolidator"), {}, authInfo);
    Q_UNUSED(started);   // a failure has been told to the consoles
}

void CrashLogArea::consolidateCrashLogsDidFinish()
{
    std::optional<QStringList> snapshot;
    quint64 observer = 0;
    {
        std::scoped_lock lock(m_crashLogMutex);
        observer = std::exchange(m_consolidateObserver, 0);
        snapshot.swap(m_crashLogFilenames);
    }
    if (observer != 0)
        DistributedNotifications::removeObserver(observer);
    if (!snapshot)
        return;   // not ours: no consolidation was waiting
    // One tool run per new log: off the thread that delivers the notifications.
    m_workers->startWorker(QStringLiteral("agent-crashlogs"), [this, self = shared_from_this(), before = *snapshot] {
        m_timeOuts->run("-[AppController consolidateCrashLogsDidFinish:]", [&] {
            const QString folder = crashLogFolder();
            QString why;
            QList<FolderEntry> added;
            const QSet<QString> known(before.begin(), before.end());
            for (const FolderEntry &entry : folderEntries(folder, &why).value_or(QList<FolderEntry>())) {
                if (!known.contains(entry.name))
                    added.append(entry);
            }
            if (added.isEmpty())
                return;
            const QString faultlens = faultlensTool();
            if (faultlens.isEmpty()) {
                m_consoles->postErrorWithCode(1000, kFaultlens);
                return;
            }
            const QString host = AgentIdentity::hostName();
            QVariantList records;
            ToolPaths toolPaths;
            for (const FolderEntry &entry : added) {
                const QString path = folder + QLatin1Char('/') + entry.name;
                const QDateTime &created = entry.created;
                const Result<ToolArgument> toolPath = ToolArgument::path(toolPaths.pathFor(entry.native, path));
                const QString cause = !toolPath
                    ? QString()
                    : ToolRun::text(faultlens, {"-cause", toolPath.value()}, TextEncoding::UTF8, kSingleCauseTimeout)
                          .trimmed();
                records << QVariantMap{{QStringLiteral("hostname"), host},
                                       {QStringLiteral("filename"), path},
                                       {QStringLiteral("date"), created},
                                       {QStringLiteral("cause"), cause.isEmpty() ? kUnknownCause : cause},
                                       {QStringLiteral("app"), appNameFromCrashLogFilename(path)}};
                if (records.size() == kConsolidatedBatch) {
                    m_consoles->performErrorCallbackSelector("faultlensAddLogs:hostName:", records, host);
                    records.clear();
                }
            }
            if (!records.isEmpty())
                m_consoles->performErrorCallbackSelector("faultlensAddLogs:hostName:", records, host);
        }, TimeOutRule::OnTimeOut::LogOnly);
    });
}
