/*
 * Holds the rules for the path settings: which ones exist, how workstation reports are folded into
 * them, and what a typed path turns into. baseList() creates the tree without any workstation,
 * then merge() is called once per workstation to append its paths. The common path from
 * foldedPath() is worked out on demand from those children, and the sync, error, lock and relative
 * path functions build on it. edit() stands apart from the tree and only returns a decision;
 * nothing here contacts a workstation.
 */
#include "wayfoldpaths.h"

#include <QDir>
#include <QFileInfo>

namespace Wayfold {
namespace {

// Has to equal the key given to the Qmaster setting in baseList(), or the check for spaces in
// edit() would not apply to it.
const QString kClusterStorage = QStringLiteral("qmasterClusterStorage");

// Lets /A and /A/ compare as the same folder.
QString withTrailingSlash(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

/// The parent folder of a path (its last component removed).
QString parentOf(const QString &path)
{
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". "/a" and "/" both give "/",
    // and a name without a slash gives an empty string.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

// The members are named at the call sites in baseList(), and C++ requires such initialisers to
// follow the order of declaration, so reordering the members breaks those calls.
struct Flags
{
    bool colorCoded = false;
    bool noMove = false;
    bool resetsToNil = false;
    const char *suffix = nullptr;
};

Setting setting(const char *key, const char *title, const char *defaultPath, QStringList files, Flags flags)
{
    Setting s;
    s.key = QString::fromLatin1(key);
    s.title = QString::fromLatin1(title);
    if (defaultPath)
        s.defaultPath = QString::fromLatin1(defaultPath);
    s.fileList = std::move(files);
    s.colorCoded = flags.colorCoded;
    s.noMove = flags.noMove;
    s.resetsToNil = flags.resetsToNil;
    // Without a suffix the title is used: "Recordings" keeps its own title, while "Default Project
    // Directory" is given "Projects".
    s.relativeSuffix = flags.suffix ? QString::fromLatin1(flags.suffix) : s.title;
    return s;
}

} // namespace

// No value means either that no workstation reported the setting or that the paths differ. The
// comparison is exact, so /A and /A/ count as different here, unlike in isSynced().
std::optional<QString> Setting::foldedPath() const
{
    if (children.isEmpty())
        return std::nullopt;
    const QString first = children.first().path;
    for (const HostPath &child : children) {
        if (child.path != first)
            return std::nullopt;
    }
    return first;
}

bool Setting::isSynced(bool showOutOfSync) const
{
    if (!syncPath)
        return true;
    // A missing common path counts as empty. A lock taken while the workstations differed stored
    // an empty path too, so such a setting still counts as synced while they differ.
    if (withTrailingSlash(*syncPath) == withTrailingSlash(foldedPath().value_or(QString())))
        return true;
    // With showOutOfSync off, a mismatch is reported as synced as well.
    return !showOutOfSync;
}

// Returns 1 when the folder does not exist, 2 when an entry of fileList is missing in it, and
// otherwise 0. A 0 also covers settings that are not checked at all: those without colorCoded or
// without a common path. The files are looked up on the machine running this code, not on the
// workstation.
int Setting::pathErrorCode() const
{
    const std::optional<QString> path = foldedPath();
    if (!colorCoded || !path)
        return 0;
    const QDir folder(*path);
    if (!QFileInfo::exists(*path))
        return 1;
    for (const QString &name : fileList) {
        if (!QFileInfo::exists(folder.filePath(name)))
            return 2;
    }
    return 0;
}

void Setting::setLocked(bool lock, QVariantMap *lockedPaths)
{
    locked = lock;
    // Without a map only the flag changes; syncPath keeps its old value.
    if (!lockedPaths)
        return;
    if (lock) {
        // If the workstations differ, the lock is stored with an empty path. The key's presence is
        // what makes it a lock, as baseList() tests contains() and not the value.
        const QString path = foldedPath().value_or(QString());
        lockedPaths->insert(key, path);
        syncPath = path;
    } else {
        lockedPaths->remove(key);
        syncPath.reset();
    }
}

std::optional<QString> Setting::resetValue() const
{
    // Takes precedence over a default path: "Encoding" has one, yet its reset value is kNotSet.
    if (resetsToNil)
        return kNotSet;
    return defaultPath;
}

// Changes the paths held in this tree and nothing else. If there is no reset value, they stay as
// they are.
void Setting::resetValues()
{
    if (readOnly)
        return;
    if (const std::optional<QString> value = resetValue()) {
        for (HostPath &child : children)
            child.path = *value;
    }
}

QString Group::title() const
{
    return readOnly ? QStringLiteral("%1 (read-only)").arg(name) : name;
}

void Group::resetValues()
{
    // Stops the whole group, even for a setting that is not marked read-only itself.
    if (readOnly)
        return;
    for (Setting &setting : children)
        setting.resetValues();
}

// Finds the one parent folder that the settings share: /P/Edited Media and /P/Recordings give /P.
// Settings without a common path are passed over, and a single differing parent clears the result.
// The stored value does not follow later changes to the children, so it has to be worked out again
// after them.
void Group::updateRelativePath()
{
    std::optional<QString> kept;
    for (const Setting &setting : std::as_const(children)) {
        const std::optional<QString> folded = setting.foldedPath();
        if (!folded)
            continue;
        const QString parent = parentOf(*folded);
        if (!kept) {
            kept = parent;
        } else if (*kept != parent) {
            relativePath.reset();
            return;
        }
    }
    // Still without a value if no setting had a common path.
    relativePath = kept;
}

// all_of() is true for an empty range, so a group without settings counts as locked.
bool Group::locked() const
{
    return std::all_of(children.cbegin(), children.cend(), [](const Setting &s) { return s.locked; });
}

// Group names and setting titles are more than labels: merge() matches reports against them, so
// changing one here cuts that setting off from what the workstations send. The keys tie the
// settings to lockedPaths. "Autosave Vault" occurs in two groups, which works because the group
// name is matched first.
QList<Group> baseList(const QVariantMap &lockedPaths)
{
    const QStringList motionContent{QStringLiteral("Templates.localized"), QStringLiteral("Library")};
    const QStringList dvdspStock{QStringLiteral("Styles"),
                                 QStringLiteral("Styles/Blocks Cover HD NTSC.dspstyle"),
                                 QStringLiteral("Styles/Blocks Detail HD NTSC.dspstyle"),
                                 QStringLiteral("Styles/Blocks Index HD NTSC.dspstyle"),
                                 QStringLiteral("Templates/Blocks Cover HD NTSC.dsptemplate"),
                                 QStringLiteral("Templates/Blocks Detail HD NTSC.dsptemplate"),
                                 QStringLiteral("Templates/Blocks Index HD NTSC.dsptemplate")};
    const char *const fcs = "/Library/Application Support/Final Cut Studio/Motion";
    const Flags cc{.colorCoded = true};
    const auto group = [](const char *name, QList<Setting> settings) {
        Group g;
        g.name = QString::fromLatin1(name);
        for (Setting &s : settings)
            s.parentTitle = g.name;
        g.children = std::move(settings);
        return g;
    };

    Group fcp = group("Final Cut Pro", {
        setting("fcpAutosave", "Autosave Vault", nullptr, {}, {.noMove = true}),
        setting("fcpScratch", "Scratch Disk", nullptr, {}, {.noMove = true}),
        setting("fcpCaptureScratch", "Capture Scratch", nullptr, {}, {.noMove = true}),
        setting("fcpAudioCaptureScratch", "Audio Capture Scratch", nullptr, {}, {.noMove = true}),
        setting("fcpRender", "Render Files", nullptr, {}, {.noMove = true}),
        setting("fcpAudioRender", "Audio Render Files", nullptr, {}, {.noMove = true}),
        setting("fcpWaveform", "Waveform Cache", nullptr, {}, {.noMove = true}),
        setting("fcpThumbnail", "Thumbnail Cache", nullptr, {}, {.noMove = true}),
    });
    // Each setting is marked as well as the group, because Setting::resetValues() sees only its
    // own flag.
    for (Setting &s : fcp.children)
        s.readOnly = true;
    fcp.readOnly = true;

    QList<Group> others{
        group("Motion", {
            setting("motionContent", "Library Content", fcs, motionContent, cc),
            setting("motionFCPContent", "Final Cut Pro Motion Content Location", fcs, motionContent, cc),
            setting("motionAutosave", "Autosave Vault", "~/Documents/Motion Documents",
                    {QStringLiteral("Autosave Vault"), QStringLiteral("Autosave Vault/*/*.motn")}, {}),
            setting("motionLiveFontCache", "LiveFont Cache", "/Library/Caches/LiveFonts", {}, {}),
            setting("motionOpticalFlowCache", "Optical Flow Retiming Cache", fcs, {}, {.noMove = true, .resetsToNil = true}),
        }),
        group("Soundtrack Pro", {
            setting("soundtrackEditedMedia", "Edited Media", "~/Documents/Soundtrack Pro Documents/Edited Media", {}, cc),
            setting("soundtrackRecordings", "Recordings", "~/Documents/Soundtrack Pro Documents/Recordings", {}, cc),
            setting("soundtrackTempFiles", "Temporary Files", "~/Documents/Soundtrack Pro Documents/Temporary Files", {}, {}),
        }),
        group("Color", {
            setting("colorProjects", "Default Project Directory", "~/Documents/Color Documents", {}, {.colorCoded = true, .suffix = "Projects"}),
            setting("colorMedia", "Default Media Directory", "~/Documents/Color Documents/Media", {}, {.colorCoded = true, .suffix = "Media"}),
            setting("colorRenders", "Default Render Directory", "~/Documents/Color Documents/Renders", {}, {.colorCoded = true, .suffix = "Renders"}),
        }),
        group("DVD Studio Pro", {
            setting("dvdspEncoding", "Encoding", "/Library/Caches/DVD Studio Pro Files", {}, {.resetsToNil = true, .suffix = "Encoding"}),
            setting("dvdspImageEncoding", "Image Encoding", "~/Library/Caches/DVD Studio Pro Files", {},
                    {.resetsToNil = true, .suffix = "Image Encoding"}),
            setting("dvdspMPEGParsing", "MPEG Parsing", "~/Library/Caches/DVD Studio Pro Files", {},
                    {.resetsToNil = true, .suffix = "MPEG Parsing"}),
            setting("dvdspCompiler", "Build / Format", "~/Library/Caches/DVD Studio Pro Files", {}, {.colorCoded = true, .suffix = "Compiler"}),
            setting("dvdspStockContent", "Stock Palette Content", "/Library/Application Support/Final Cut Studio/DVD Studio Pro", dvdspStock, cc),
            setting("dvdspCustomContent", "Custom Palette Content", "~/Library/Application Support/Final Cut Studio/DVD Studio Pro", {}, cc),
        }),
        group("LiveType", {
            setting("livetypeContent", "Content", "/Library/Application Support/LiveType",
                    {QStringLiteral("Effects"), QStringLiteral("Images"), QStringLiteral("LiveFonts"), QStringLiteral("Movies")}, cc),
        }),
        group("Qmaster", {
            setting("qmasterClusterStorage", "Cluster Storage", "/var/spool/qmaster", {}, {}),
        }),
    };
    // The read-only group is left out of this loop, so its settings get no syncPath and isSynced()
    // is true for them even when they are locked.
    for (Group &g : others) {
        for (Setting &s : g.children) {
            if (lockedPaths.contains(s.key))
                s.syncPath = lockedPaths.value(s.key).toString();
        }
        g.updateRelativePath();
    }
    // A lock is marked from the defaults alike for every setting.
    QList<Group> all{fcp};
    // The read-only group comes first, which makes it group 0 in the outline.
    all += others;
    for (Group &g : all) {
        for (Setting &s : g.children)
            s.locked = lockedPaths.contains(s.key);
    }
    return all;
}

// Expects application name -> setting title -> path and appends one child per match, so
// workstations appear in the order of the calls. Nothing checks for an earlier entry: merging the
// same workstation twice into one tree gives it two rows. Unknown names are dropped.
void merge(QList<Group> &tree, const QVariant &paths, const QString &hostName, const QString &name)
{
    if (paths.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap applications = paths.toMap();
    for (auto application = applications.cbegin(); application != applications.cend(); ++application) {
        if (application.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap settings = application.value().toMap();
        for (auto reported = settings.cbegin(); reported != settings.cend(); ++reported) {
            // A value that is not a string adds no row, so the workstation is simply absent under
            // that setting.
            if (reported.value().typeId() != QMetaType::QString)
                continue;
            // Groups are matched by their stored name: the read-only group's title is only how
            // it is shown.
            for (Group &group : tree) {
                if (group.name != application.key())
                    continue;
                for (Setting &setting : group.children) {
                    if (setting.title == reported.key())
                        setting.children.append({hostName, name, reported.value().toString()});
                }
            }
        }
    }
}

// The order of the steps matters. The slash is added before the comparison, so "Volumes/Media"
// typed over /Volumes/Media is ignored as unchanged. The check for spaces comes last, so
// confirming an existing path with a space raises no refusal. Without a current path there is
// nothing to compare, and the value goes on to that check.
Edit edit(const QString &typed, const QString &key, const std::optional<QString> &current)
{
    if (typed.isEmpty() || typed == kNotSet)
        return Ignore{};
    QString value = typed;
    // A path starting with ~ is left alone; a slash in front would turn it into a folder literally
    // named "~" under the root.
    if (!value.startsWith(u'/') && !value.startsWith(u'~'))
        value.prepend(u'/');
    if (current && value == *current)
        return Ignore{};
    if (key == kClusterStorage && value.contains(u' '))
        return Refuse{QStringLiteral("Unable to save Qmaster cluster storage path"),
                      QStringLiteral("The cluster storage path cannot contain spaces.")};
    return Send{value};
}

} // namespace Wayfold
