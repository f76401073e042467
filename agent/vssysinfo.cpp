/*
 * Gathers facts about the machine, the versions of known applications and the installed kernel
 * extensions, frameworks and plug-ins, and packs them into dictionaries. Single values come from
 * SystemFacts and the workspace, with fallbacks in place of unreadable ones, so the dictionaries
 * keep the same keys. The bundle and plug-in lists come from folder scans that append to a
 * container owned by the caller. Nothing is cached here: each call asks and scans again.
 */
#include "vssysinfo.h"

#include "confinedpath.h"
#include "pluginfolders.h"
#include "propertylist.h"
#include "systemconsole.h"
#include "systemfacts.h"
#include "vsfilemanager.h"
#include "vslocalpaths.h"
#include "workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kUnknown = QStringLiteral("Unknown");

/// An entry name without its extension (a leading dot is no extension).
QString baseName(const QString &entry)
{
    const QString extension = VSFileManager::pathExtension(entry);
    // The extra 1 is the dot: "Blur.bundle" has 11 characters and its extension 6, which leaves
    // the first 4, "Blur".
    return extension.isEmpty() ? entry : entry.left(entry.size() - extension.size() - 1);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/// {"name", "fullPath", "version"} of the bundle, or nothing without "CFBundleVersion".
QVariantMap bundleRecord(const QString &entry, const QString &path, const QString &infoPath)
{
    const auto info = PropertyList::readDictionary(infoPath);
    if (!info.ok())
        return {};
    const QVariant version = info.value().value(QStringLiteral("CFBundleVersion"));
    // A version stored as a number, or none at all, gives an empty record, which makes scanBundles
    // leave the bundle out.
    if (version.typeId() != QMetaType::QString)
        return {};
    return {{QStringLiteral("name"), entry}, {QStringLiteral("fullPath"), path}, {QStringLiteral("version"), version}};
}

// Looks at the folder's direct entries only. Records are keyed by the entry's name, so one found
// in a later scan into the same map replaces an earlier one of that name.
void scanBundles(const QString &folder, const QStringList &extensions, const QString &infoInBundle, QVariantMap &into)
{
    for (const QString &entry : entriesOf(folder)) {
        // `extensions` must be given in lower case, since the entry's extension is lowered before
        // the comparison.
        if (!extensions.contains(VSFileManager::pathExtension(entry).toLower()))
            continue;
        const QString path = folder + u'/' + entry;
        const QVariantMap record = bundleRecord(entry, path, path + infoInBundle);
        if (!record.isEmpty())
            into.insert(entry, record);
    }
}

// Walks the folder and its plain sub-folders. `type`, `disabled` and `access` are fixed by the
// caller for the whole tree and copied into each record, while `visited` keeps a link to a parent
// folder from recursing without end.
void scanPlugins(const QString &folder, const QString &type, bool disabled, int access, QSet<QString> &visited,
                 QVariantList &into)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;   // missing, or reached again through a link
    visited.insert(canonical);

    static const QStringList pluginExtensions{QStringLiteral("txt"), QStringLiteral("fcfcc"), QStringLiteral("bundle"),
                                              QStringLiteral("fxplug"), QStringLiteral("component")};
    for (const QString &entry : entriesOf(folder)) {
        const QString path = folder + u'/' + entry;
        const QFileInfo item(path);
        const QString extension = VSFileManager::pathExtension(entry);
        // Only folders without an extension are groups to descend into; "Blur.bundle" is a
        // plug-in, and its inner files are not listed.
        if (item.isDir() && extension.isEmpty() && !VSFileManager::isPackageAtPath(path)) {
            scanPlugins(path, type, disabled, access, visited, into);
            continue;
        }
        // Linux files carry no type codes: the extension alone makes a plug-in.
        if (!pluginExtensions.contains(extension.toLower()))
            continue;

        QVariantMap record{{QStringLiteral("fullPath"), path}};
        const QString infoPath = path + QStringLiteral("/Contents/Info.plist");
        // Tells a bundle by its information file being present, not by whether it can be parsed: a
        // damaged one still counts as a package but gives no name or version.
        const bool package = QFileInfo(infoPath).isFile();
        QString name;
        if (package) {
            if (const auto info = PropertyList::readDictionary(infoPath); info.ok()) {
                const QVariantMap bundle = info.value();
                name = bundle.value(QStringLiteral("CFBundleName")).toString();
                // The short version is preferred and "CFBundleVersion" stands in for it. When
                // neither is a string the record has no "version" key, so readers must allow for
                // that.
                QVariant version = bundle.value(QStringLiteral("CFBundleShortVersionString"));
                if (version.typeId() != QMetaType::QString)
                    version = bundle.value(QStringLiteral("CFBundleVersion"));
                if (version.typeId() == QMetaType::QString)
                    record.insert(QStringLiteral("version"), version);
            }
        }
        // Single files and bundles without a usable "CFBundleName" go by their file name, without
        // the extension.
        record.insert(QStringLiteral("name"), name.isEmpty() ? baseName(entry) : name);
        if (const QDateTime modified = item.lastModified(); modified.isValid())
            record.insert(QStringLiteral("moddate"), modified.toUTC());
        // Tests for null, not for empty: a null type leaves the key out, an empty but non-null one
        // is recorded.
        if (!type.isNull())
            record.insert(QStringLiteral("type"), type);
        record.insert(QStringLiteral("disabled"), disabled);
        record.insert(QStringLiteral("accessType"), access);
        record.insert(QStringLiteral("package"), package);
        into.append(record);
    }
}

QStringList applicationRoots()
{
    return {VSLocalPaths::applicationDirectory(false), VSLocalPaths::applicationDirectory(true)};
}

QString versionText(unsigned major, unsigned minor, unsigned bugFix)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(bugFix);
}

} // namespace

QString VSSysInfo::machineType()
{
    const QString model = SystemFacts::machineModel().trimmed();
    return model.isEmpty() ? kUnknown : model;
}

QString VSSysInfo::machineSerial()
{
    const QString serial = SystemFacts::machineSerial().trimmed();
    return serial.isEmpty() ? kUnknown : serial;
}

QString VSSysInfo::OSXBuildNumber()
{
    const QString build = SystemFacts::kernelRelease().trimmed();
    return build.isEmpty() ? kUnknown : build;
}

quint32 VSSysInfo::physicalRAMSize()
{
    // From bytes to whole mebibytes, rounded down: 17179869184 bytes give 16384. The narrowing to
    // 32 bits comes after the division, as a byte count of 4 GiB or more would not fit.
    return quint32(SystemFacts::physicalMemory() / (1024 * 1024));
}

quint32 VSSysInfo::processorClockSpeed()
{
    // A negative speed becomes 0; converted directly, -1 would turn into 4294967295.
    return quint32(qMax(0, SystemFacts::processorSpeedMHz()));
}

bool VSSysInfo::isIntel()
{
    return SystemFacts::isX86();
}

quint32 VSSysInfo::processorCount()
{
    return quint32(qMax(0, SystemFacts::processorCount()));
}

void VSSysInfo::getSystemVersion(unsigned *major, unsigned *minor, unsigned *bugFix)
{
    // Answers a full triple in every case. "12.3" gives 12, 3, 0, because missing parts count 0;
    // an empty text, a part that is no number or more than three parts give 10, 5, 0. Each pointer
    // may be null when the caller does not want that part.
    unsigned parts[3] = {10, 5, 0};
    const QStringList numbers = SystemFacts::osVersion().split(u'.');
    bool readable = !numbers.isEmpty() && numbers.size() <= 3;
    for (int i = 0; readable && i < 3; ++i) {
        if (i >= numbers.size()) {
            parts[i] = 0;
            continue;
        }
        // A part that is no number clears `readable`, which also ends the loop.
        parts[i] = numbers.at(i).toUInt(&readable);
    }
    if (!readable) {
        writeToSystemConsole(QStringLiteral("Unable to obtain system version: %1").arg(-1));
        // The defaults are set again because the loop may have overwritten some: "12.x" leaves 12
        // in the first part before the second one fails.
        parts[0] = 10;
        parts[1] = 5;
        parts[2] = 0;
    }
    if (major)
        *major = parts[0];
    if (minor)
        *minor = parts[1];
    if (bugFix)
        *bugFix = parts[2];
}

void VSSysInfo::getQuickTimeVersion(unsigned *major, unsigned *minor, unsigned *bugFix)
{
    // There is nothing to look up: each call writes this line and answers 7.0.0, so building
    // either dictionary below writes it once too.
    writeToSystemConsole(QStringLiteral("Unable to obtain QuickTime version: %1").arg(-1));
    if (major)
        *major = 7;
    if (minor)
        *minor = 0;
    if (bugFix)
        *bugFix = 0;
}

QString VSSysInfo::OSXVersionString()
{
    unsigned major = 0, minor = 0, bugFix = 0;
    getSystemVersion(&major, &minor, &bugFix);
    return versionText(major, minor, bugFix);
}

QString VSSysInfo::quickTimeVersionString()
{
    unsigned major = 0, minor = 0, bugFix = 0;
    getQuickTimeVersion(&major, &minor, &bugFix);
    return versionText(major, minor, bugFix);
}

QString VSSysInfo::versionStringForBundleID(const QString &bundleIdentifier)
{
    // An application that is not found gives an empty text, not kUnknown, so its key stays in the
    // dictionaries with an empty value.
    const auto bundle = Workspace::applicationWithIdentifier(bundleIdentifier, applicationRoots());
    return bundle ? bundle->shortVersion : QString(QLatin1String(""));
}

QString VSSysInfo::finalCutProVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.FinalCutPro")); }
QString VSSysInfo::motionVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.motion")); }
QString VSSysInfo::colorVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.color")); }
QString VSSysInfo::dvdspVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.dvdstudiopro")); }
QString VSSysInfo::soundtrackProVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.soundtrackpro")); }
QString VSSysInfo::compressorVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.compressor.Compressor")); }
QString VSSysInfo::liveTypeVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.livetype")); }
QString VSSysInfo::cinemaToolsVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.cinematools")); }
QString VSSysInfo::iTunesVersionString() { return versionStringForBundleID(QStringLiteral("com.apple.itunes")); }

void VSSysInfo::getAppMajorVersion(unsigned *major, unsigned *minor, unsigned *bugFix, const QString &versionString)
{
    unsigned parts[3] = {0, 0, 0};
    const QStringList numbers = versionString.split(u'.');
    if (!versionString.isEmpty() && numbers.size() <= 3) {
        for (int i = 0; i < numbers.size(); ++i)
            parts[i] = numbers.at(i).toUInt();   // an unreadable part counts 0
    }
    if (major)
        *major = parts[0];
    if (minor)
        *minor = parts[1];
    if (bugFix)
        *bugFix = parts[2];
}

namespace {
/// The application versions both dictionaries carry.
void insertApplicationVersions(QVariantMap &into)
{
    into.insert(QStringLiteral("Final Cut Pro Version"), VSSysInfo::finalCutProVersionString());
    into.insert(QStringLiteral("Motion Version"), VSSysInfo::motionVersionString());
    into.insert(QStringLiteral("Color Version"), VSSysInfo::colorVersionString());
    into.insert(QStringLiteral("DVD Studio Pro Version"), VSSysInfo::dvdspVersionString());
    into.insert(QStringLiteral("Soundtrack Pro Version"), VSSysInfo::soundtrackProVersionString());
    into.insert(QStringLiteral("Compressor Version"), VSSysInfo::compressorVersionString());
    into.insert(QStringLiteral("LiveType Version"), VSSysInfo::liveTypeVersionString());
    into.insert(QStringLiteral("Cinema Tools Version"), VSSysInfo::cinemaToolsVersionString());
    into.insert(QStringLiteral("OS X Version"), VSSysInfo::OSXVersionString());
    into.insert(QStringLiteral("QuickTime Version"), VSSysInfo::quickTimeVersionString());
}
} // namespace

QVariantMap VSSysInfo::systemSpecs()
{
    // Sizes and speeds are stored as finished texts, not numbers: 16384 MB becomes "16.00 GB" and
    // 2400 MHz becomes "2.40 GHz".
    QVariantMap specs{
        {QStringLiteral("Serial Number"), machineSerial()},
        {QStringLiteral("OS Build"), OSXBuildNumber()},
        {QStringLiteral("Hardware Model"), machineType()},
        {QStringLiteral("Logged in User"), SystemFacts::userName()},
        {QStringLiteral("Memory Size"), QString::asprintf("%0.2f GB", double(physicalRAMSize()) / 1024.0)},
        {QStringLiteral("Intel Processor"), isIntel() ? QStringLiteral("Yes") : QStringLiteral("No")},
        {QStringLiteral("Number of CPUs"), QString::asprintf("%d", int(processorCount()))},
        {QStringLiteral("CPU Speed"), QString::asprintf("%0.2f GHz", double(processorClockSpeed()) / 1000.0)},
    };
    insertApplicationVersions(specs);
    return specs;
}

QVariantMap VSSysInfo::systemProfile()
{
    // Lists enabled plug-ins only; for the disabled ones a caller has to ask plugins(true). The
    // iTunes version is added here because the shared helper, and so systemSpecs, does not carry
    // it.
    QVariantMap profile{
        {QStringLiteral("Kexts"), kexts()},
        {QStringLiteral("Frameworks"), frameworks()},
        {QStringLiteral("Plugins"), plugins(false)},
        {QStringLiteral("iTunes Version"), iTunesVersionString()},
    };
    insertApplicationVersions(profile);
    return profile;
}

QVariantList VSSysInfo::plugins(bool includeDisabled)
{
    QVariantList all;
    // Each folder's disabled counterpart directly follows it, so the list is in folder order and
    // not sorted across folders.
    for (const PluginFolders::Folder &folder : PluginFolders::folders()) {
        all += pluginsAtPath(folder.path, folder.type);
        if (includeDisabled)
            all += pluginsAtPath(PluginFolders::inDisabledStore(folder.path), folder.type);
    }
    return all;
}

QVariantList VSSysInfo::pluginsAtPath(const QString &folder, const QString &type)
{
    const QString store = PluginFolders::disabledStorePath();
    const bool disabled = ConfinedPath::hasFolderPrefix(folder, store);
    // Cuts the store's path off, so that the access type follows the place a disabled plug-in
    // belongs to. With a store at "/store", "/store/Library/A" becomes "/Library/A" and is
    // compared with the library folder like an enabled one.
    const QString enabledLocation = disabled ? folder.mid(store.size()) : folder;
    const int access = ConfinedPath::hasFolderPrefix(enabledLocation, VSLocalPaths::libraryDirectory(false))
        ? PluginFolders::AllUsers
        : PluginFolders::CurrentUser;
    // The set lives for this one call: links inside a folder are caught, but a folder reached
    // through two separate calls is listed by both.
    QSet<QString> visited;
    QVariantList records;
    scanPlugins(folder, type, disabled, access, visited, records);
    return records;
}

QVariantMap VSSysInfo::kexts()
{
    QVariantMap found;
    scanBundles(VSLocalPaths::systemLibraryDirectory() + QStringLiteral("/Extensions"),
                {QStringLiteral("kext"), QStringLiteral("bundle")}, QStringLiteral("/Contents/Info.plist"), found);
    return found;
}

QVariantMap VSSysInfo::frameworks()
{
    QVariantMap found;
    // The order matters for names present in both libraries: the system library is scanned last
    // and its record replaces the first.
    for (const QString &library : {VSLocalPaths::libraryDirectory(false), VSLocalPaths::systemLibraryDirectory()})
        scanBundles(library + QStringLiteral("/Frameworks"), {QStringLiteral("framework")},
                    QStringLiteral("/Versions/Current/Resources/Info.plist"), found);
    return found;
}
