// Plug-ins: the list, transfer, installation, updates, enabling, access changes and the
// administrator-rights test. Paths from a console may only name plug-ins in the plug-in
// folders or the disabled store; archives from another workstation are unpacked in a private
// folder with the archive layer's checks and looked at before anything is replaced.
#include "extendryarea.h"

#include "confinedpath.h"
#include "filecopy.h"
#include "pluginfolders.h"
#include "stagingfolder.h"
#include "toollookup.h"
#include "toolrun.h"
#include "trash.h"
#include "vsauthorization.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vssysinfo.h"
#include "wirevalue.h"
#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kExtendryID = QStringLiteral("com.vellastone.Extendry");
/// A folder of resource forks that archives made on other systems may carry beside the item.
const QString kResourceForkFolder = QStringLiteral("__MACOSX");
/// Operations with administrator rights are started, not waited for: how long to look for their
/// effect.
constexpr auto kRightsEffectWait = 5s;

/// The text of `value` when it is a non-empty text.
std::optional<QString> nonEmptyTextOf(const QVariant &value)
{
    const QString text = textOf(value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool itemExists(const QString &path)
{
    return FileCopy::itemExists(path);
}

/// Waits for an operation started with administrator rights to show.
bool waitFor(const std::function<bool()> &condition)
{
    return VSAuthorization::waitForEffect(kRightsEffectWait, condition);
}

/// ["/", "a", "b"] for "/a/b".
QStringList pathComponents(const QString &path)
{
    QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (path.startsWith(u'/'))
        components.prepend(QStringLiteral("/"));
    return components;
}

/// The extendry tool's executable, logged; empty (logged) when missing.
QString extendryTool()
{
    return ToolLookup::findTool(kExtendryID, QStringLiteral("Cannot find the location of the Extendry application"));
}

bool isWritable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

/// Writes the plug-in archive `bytes` into `staging`, unpacks it there for `destination` and
/// returns the unpacked plug-in, which must be the archive's one item and be named `name`; empty,
/// logged (`writeFailure` when the archive cannot be written), otherwise.
QString unpackPlugin(const StagingFolder &staging, const QByteArray &bytes, const QString &name,
                     const QString &destination, const QString &writeFailure)
{
    const QString archive = staging.filePath(name + QStringLiteral(".zip"));
    VSLog::appendLog(QStringLiteral("Writing data to compressed file %@..."), archive);
    if (staging.write(name + QStringLiteral(".zip"), bytes).isEmpty()) {
        VSLog::appendLog(writeFailure);
        return {};
    }
    VSLog::appendLog(QStringLiteral("Decompressing to %@..."), destination);
    const QString unpacked = staging.filePath(QStringLiteral("unpacked"));
    if (const Result<void> done = ZipArchive::extract(archive, unpacked); !done) {
        VSLog::appendLog(QStringLiteral("Unable to decompress plugin"));
        VSLog::appendLog(QStringLiteral("%@"), done.errorText());
        return {};
    }
    QStringList entries = QDir(unpacked).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeAll(kResourceForkFolder);
    if (entries != QStringList{name}) {
        VSLog::appendLog(QStringLiteral("Unable to decompress plugin"));
        VSLog::appendLog(QStringLiteral("The archive does not hold the plug-in %@ alone: %@"), name, entries);
        return {};
    }
    return unpacked + u'/' + name;
}

/// Puts the unpacked plug-in `staged` at `path`: a copy already there goes to the user's Trash
/// first (with the administrator rights of `session`, when given, where the user cannot), and
/// comes back when the new copy cannot take its place. True when the new copy is in place.
bool putInPlace(const QString &staged, const QString &path, AdminSession *session)
{
    std::optional<Trash::Slot> trashed;
    if (itemExists(path)) {
        VSLog::appendLog(QStringLiteral("Trashing old plugin %@..."), path);
        const Result<Trash::Slot> slot = Trash::reserve(path);
        bool moved = false;
        if (slot) {
            moved = FileCopy::moveItem(path, slot->path).ok();
            if (!moved) {
                VSLog::appendLog(QStringLiteral("Unable to trash old file %@. Authorizing..."), path);
                if (session && session->moveWithoutLinks(path, slot->path))
                    moved = waitFor([&] { return !itemExists(path); });
            }
        }
        if (!moved) {
            if (slot)
                Trash::release(*slot);
            VSLog::appendLog(QStringLiteral("Unable to trash old file %@."), path);
            return false;
        }
        trashed = *slot;
    }

    bool placed = FileCopy::moveItem(staged, path).ok();
    if (!placed && session && session->moveWithoutLinks(staged, path))
        placed = waitFor([&] { return itemExists(path) && !itemExists(staged); });
    if (placed)
        return true;
    VSLog::appendLog(QStringLiteral("Unable to auth move plugin"));
    if (trashed) {
        bool back = FileCopy::moveItem(trashed->path, path).ok();
        if (!back && session && session->moveWithoutLinks(trashed->path, path))
            back = waitFor([&] { return itemExists(path); });
        if (back)
            Trash::release(*trashed);
        else
            VSLog::appendLog(QStringLiteral("Unable to put back old plugin %@ from %@"), path, trashed->path);
    }
    return false;
}

/// Whether a plug-in path from a console may be acted on, else the refusal (logged).
Result<void> checkPluginPath(const QString &path)
{
    if (PluginFolders::isConfined(path))
        return {};
    const QString refusal = formatTextOf(QStringLiteral("Refused plug-in path %@: it lies outside the plug-in folders"), path);
    VSLog::appendLog(QStringLiteral("%@"), refusal);
    return Failure{refusal};
}

} // namespace

ExtendryArea::ExtendryArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights)
    : m_consoles(std::move(consoles)),
      m_rights(std::move(rights))
{
}

QVariantList ExtendryArea::extendryPluginList()
{
    VSLog::appendLog(QStringLiteral("Getting Extendry plugin list..."));
    return VSSysInfo::plugins(true);
}

QVariant ExtendryArea::extendryPluginData(const QVariant &record)
{
    const QVariantMap fields = record.toMap();
    const QVariant fullPath = fields.value(QStringLiteral("fullPath"));
    VSLog::appendLog(QStringLiteral("Getting plugin data from plugin %@..."), fullPath);
    const std::optional<QString> given = nonEmptyTextOf(fullPath);
    if (!given) {
        VSLog::appendLog(QStringLiteral("Unable to determine plugin path"));
        return {};
    }
    const QString path = VSLocalPaths::expandTildeInPath(*given);
    if (const Result<void> checked = checkPluginPath(path); !checked) {
        m_consoles->postErrorString(checked.errorText());
        return {};
    }
    if (!itemExists(path)) {
        VSLog::appendLog(QStringLiteral("Unable to locate file %@"), path);
        return {};
    }
    VSLog::appendLog(QStringLiteral("Compressing file..."));
    StagingFolder staging;
    const QString archive = staging.filePath(QFileInfo(path).fileName() + QStringLiteral(".zip"));
    // A folder keeps its own name in the archive, whatever the record says, so that it unpacks
    // under that name.
    const bool keepParent = fields.value(QStringLiteral("package")).toBool() || QFileInfo(path).isDir();
    if (!staging.isValid() || !ZipArchive::create(path, archive, keepParent)) {
        VSLog::appendLog(QStringLiteral("Unable to compress plugin %@"), path);
        return {};
    }
    VSLog::appendLog(QStringLiteral("Loading data..."));
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        VSLog::appendLog(QStringLiteral("Unable to load data from file %@"), archive);
        return {};
    }
    return file.readAll();
}

void ExtendryArea::extendryInstallPlugin(const QVariant &request, const QVariant &data)
{
    VSLog::appendLog(QStringLiteral("Installing plugin %@"), request);
    const QByteArray bytes = data.toByteArray();
    if (data.typeId() != QMetaType::QByteArray || bytes.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Error: no plugin data found"));
        return;
    }
    const QVariantMap fields = request.toMap();
    const QVariant type = fields.value(QStringLiteral("type"));
    const QString folder = PluginFolders::folder(type.toString(), PluginFolders::CurrentUser);
    if (type.typeId() != QMetaType::QString || folder.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unknown plugin type %@"), type);
        return;
    }
    const std::optional<QString> filename = nonEmptyTextOf(fields.value(QStringLiteral("filename")));
    const QString name = filename ? QFileInfo(*filename).fileName() : QString();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        VSLog::appendLog(QStringLiteral("Unable to determine destination filename"));
        return;
    }
    if (!QFileInfo(folder).isDir()) {
        VSLog::appendLog(QStringLiteral("Creating folder %@"), folder);
        if (!QDir().mkpath(folder)) {
            VSLog::appendLog(QStringLiteral("Unable to create directory %@"), folder);
            return;
        }
    }
    const QString destination = folder + u'/' + name;
    StagingFolder staging;
    const QString unpacked = unpackPlugin(staging, bytes, name, destination, QStringLiteral("Unable to write plugin data to disk"));
    if (unpacked.isEmpty())
        return;
    if (!putInPlace(unpacked, destination, nullptr))
        VSLog::appendLog(QStringLiteral("Unable to decompress plugin"));
}

void ExtendryArea::extendryUpdatePlugin(const QVariant &authInfo, const QVariant &settings)
{
    const QVariantMap fields = settings.toMap();
    const QVariant record = fields.value(QStringLiteral("obj1"));
    const QVariant data = fields.value(QStringLiteral("obj2"));
    VSLog::appendLog(QStringLiteral("Updating plugin %@"), record);
    const QByteArray bytes = data.toByteArray();
    if (data.typeId() != QMetaType::QByteArray || bytes.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Error: no plugin data found"));
        return;
    }
    const std::optional<QString> fullPath = nonEmptyTextOf(record.toMap().value(QStringLiteral("fullPath")));
    if (!fullPath) {
        VSLog::appendLog(QStringLiteral("Unable to determine destination filename"));
        return;
    }
    const QString path = QDir::cleanPath(VSLocalPaths::expandTildeInPath(*fullPath));
    if (const Result<void> checked = checkPluginPath(path); !checked) {
        m_consoles->postErrorString(checked.errorText());
        return;
    }

    // The rights are this request's own, and end with it.
    std::optional<AdminSession> session;
    if (authInfo.typeId() == QMetaType::QVariantMap) {
        auto rights = m_rights->adminSession(authInfo);
        if (!rights) {
            m_consoles->postErrorWithCode(1006, QString());
            return;
        }
        session.emplace(std::move(rights).value());
    }

    const QString name = QFileInfo(path).fileName();
    StagingFolder staging;
    const QString unpacked = unpackPlugin(staging, bytes, name, path, QStringLiteral("Unable to write plugin data to disk."));
    if (unpacked.isEmpty())
        return;
    putInPlace(unpacked, path, session ? &*session : nullptr);
}

void ExtendryArea::extendryEnablePlugin(const QVariant &authInfo, const QVariant &settings)
{
    const QVariantMap fields = settings.toMap();
    const std::optional<QString> given = nonEmptyTextOf(fields.value(QStringLiteral("obj1")));
    const QString path = given ? VSLocalPaths::expandTildeInPath(*given) : QString();
    const qint64 state = fields.value(QStringLiteral("obj2")).toLongLong();
    VSLog::appendLog(state == 1 ? QStringLiteral("Disabling Extendry plugin %@...") : QStringLiteral("Enabling Extendry plugin %@..."),
                     path);
    runToolOnPlugin(authInfo, {state == 1 ? ToolArgument("-disable") : ToolArgument("-enable")}, path);
}

void ExtendryArea::extendryChangeAccess(const QVariant &authInfo, const QVariant &settings)
{
    const QVariantMap fields = settings.toMap();
    const std::optional<QString> given = nonEmptyTextOf(fields.value(QStringLiteral("obj1")));
    const QString path = given ? VSLocalPaths::expandTildeInPath(*given) : QString();
    const qint64 access = fields.value(QStringLiteral("obj2")).toLongLong();
    VSLog::appendLog(access == 0 ? QStringLiteral("Changing access type of Extendry plugin %@ to All Users...")
                                 : QStringLiteral("Changing access type of Extendry plugin %@ to Current User..."),
                     path);
    const Result<ToolArgument> type = ToolArgument::number(access);
    if (!type) {
        m_consoles->refuseArgument(QStringLiteral("argument"), type.failure());
        return;
    }
    runToolOnPlugin(authInfo, {"-setaccess", type.value()}, path);
}

// Refuses a plug-in path outside the plug-in folders; otherwise runs the tool with `arguments`
// and the path, with the console's administrator rights when it sent them. The path is checked
// here and again by whoever starts the tool (as root, with rights), immediately before it starts:
// a folder swapped for a link while the request waits for the credentials leads nowhere.
void ExtendryArea::runToolOnPlugin(const QVariant &authInfo, ToolArgumentList arguments, const QString &path)
{
    if (!path.isEmpty()) {
        const Result<ToolArgument> plugin = ToolArgument::inside(path, PluginFolders::confinedFolders());
        if (!plugin) {
            const QString refusal =
                formatTextOf(QStringLiteral("Refused plug-in path %@: it lies outside the plug-in folders"), path);
            VSLog::appendLog(QStringLiteral("%@"), refusal);
            m_consoles->postErrorString(refusal);
            return;
        }
        arguments << plugin.value();
    }
    const QString tool = extendryTool();
    if (tool.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Launching task..."));
    if (authInfo.typeId() == QMetaType::QVariantMap) {
        const Result<void> launched = m_rights->launchAuthTask(tool, arguments, authInfo);
        Q_UNUSED(launched);   // a failure has been told to the consoles
    } else {
        ToolRun::terminationCode(tool, arguments, 20s);
    }
}

bool ExtendryArea::needsAdminAccessOfPaths(const QVariant &paths)
{
    QStringList given;
    for (const QVariant &path : paths.toList()) {
        if (path.typeId() == QMetaType::QString)
            given << path.toString();
    }
    return needsAdminAccess(given);
}

bool ExtendryArea::needsAdminAccess(const QStringList &paths)
{
    for (const QString &given : paths) {
        if (given.isEmpty() || !QFileInfo::exists(given))
            continue;
        const QString path = QDir::cleanPath(given);
        const QString folder = QFileInfo(path).path();
        if (!FileCopy::userMayRemove(path) || !isWritable(path) || !FileCopy::userMayRemove(folder) || !isWritable(folder))
            return true;
    }
    return false;
}

int ExtendryArea::accessModeForPluginPath(const QString &path)
{
    return ConfinedPath::hasFolderPrefix(path, VSLocalPaths::libraryDirectory(true)) ? PluginFolders::CurrentUser
                                                                                     : PluginFolders::AllUsers;
}

QStringList ExtendryArea::stripComponents(const QStringList &components, const QStringList &path)
{
    if (components.isEmpty())
        return path;
    QStringList copy = path;
    if (components.size() == 1) {
        copy.removeAll(components.first());
        return copy;
    }
    const qsizetype first = copy.indexOf(components.first());
    const qsizetype last = copy.indexOf(components.last());
    if (first < 0 || last < 0)
        return copy;
    if (last < first)
        return {};   // no run to take out: nothing is left that could be trusted
    copy.remove(first, last - first + 1);
    return copy;
}

QString ExtendryArea::subdirForPluginPath(const QString &given)
{
    QString path = PluginFolders::enabledLocation(given);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    if (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    QString typeFolder;
    for (const PluginFolders::Folder &folder : PluginFolders::folders()) {
        if (ConfinedPath::hasFolderPrefix(path, folder.path)) {
            typeFolder = folder.path;
            break;
        }
    }
    if (typeFolder.isEmpty())
        return {};   // in no plug-in folder: no sub-folder to keep
    QStringList components = pathComponents(path);
    components.removeLast();
    const QStringList rest = stripComponents(pathComponents(typeFolder), components);
    const QString joined = rest.join(u'/');
    return joined == QLatin1String("/") ? QString() : joined;
}

bool ExtendryArea::extendryNeedsAdminAccess(const QVariant &records, const QVariant &request)
{
    const QVariantList plugins = records.toList();
    const QVariantMap destination = request.toMap();

    QStringList ownPaths;
    for (const QVariant &plugin : plugins) {
        if (const auto fullPath = nonEmptyTextOf(plugin.toMap().value(QStringLiteral("fullPath"))))
            ownPaths << VSLocalPaths::expandTildeInPath(*fullPath);
    }
    if (needsAdminAccess(ownPaths))
        return true;

    for (const QVariant &plugin : plugins) {
        const QVariantMap record = plugin.toMap();
        const QString path = VSLocalPaths::expandTildeInPath(record.value(QStringLiteral("fullPath")).toString());
        const QString subdir = subdirForPluginPath(path);
        // A disabled plug-in belongs to the domain of its enabled place, not to the store's.
        const int access = destination.contains(QStringLiteral("destAccess"))
            ? destination.value(QStringLiteral("destAccess")).toInt()
            : accessModeForPluginPath(PluginFolders::enabledLocation(path));
        QString target = PluginFolders::folder(record.value(QStringLiteral("type")).toString(), access);
        if (target.isEmpty())
            continue;
        if (!subdir.isEmpty())
            target += u'/' + subdir;
        const bool disabled = destination.contains(QStringLiteral("destDisabled"))
            ? destination.value(QStringLiteral("destDisabled")).toBool()
            : record.value(QStringLiteral("disabled")).toBool();
        if (disabled)
            target = PluginFolders::inDisabledStore(target);

        // The nearest folder that exists, at most one directly under the root.
        QString asked = QDir::cleanPath(target);
        while (!QFileInfo::exists(asked)) {
            const QString parent = QFileInfo(asked).path();
            if (parent == QLatin1String("/") || parent == asked) {
                asked.clear();
                break;
            }
            asked = parent;
        }
        if (!asked.isEmpty() && asked != QLatin1String("/") && needsAdminAccess({asked}))
            return true;
    }
    return false;
}
