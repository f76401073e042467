// The system information of a workstation, gathered from fixture trees in a temporary machine:
// bundles of kernel extensions and frameworks, plug-in folders with the disabled store, and
// application bundles for the versions.
#include "pluginfolders.h"
#include "propertylist.h"
#include "systemfacts.h"
#include "temproot.h"
#include "vslocalpaths.h"
#include "vssysinfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

// A failed write is a fatal failure, but ASSERT_TRUE in a void helper returns from the helper
// alone: the calling test runs on and will fail again later on the missing file.
void writePlist(const QString &path, const QVariantMap &dictionary)
{
    ASSERT_TRUE(PropertyList::writeFile(path, dictionary).ok()) << path.toStdString();
}

void writeText(const QString &path, const QByteArray &contents)
{
    // QFile::open creates a file but not the folders above it, so they are made first. The
    // contents are flushed when the QFile goes out of scope, before the test asks anything about
    // the tree.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

/// An application bundle the workspace finds by its identifier.
void writeApplication(const QString &bundle, const QString &identifier, const QString &version)
{
    writePlist(bundle + QStringLiteral("/Contents/Info.plist"),
               {{QStringLiteral("CFBundleIdentifier"), identifier},
                {QStringLiteral("CFBundleExecutable"), QFileInfo(bundle).completeBaseName()},
                {QStringLiteral("CFBundleShortVersionString"), version}});
}

// QVariantMap::keys() comes back in ascending order, so the expected key lists, written below in
// an order that suits the reader, pass through here before they are compared.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The tests compare these maps as a whole: a record with a further key, or with a version of
// another type, would not be equal.
QVariantMap record(const QString &name, const QString &path, const QString &version)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("fullPath"), path}, {QStringLiteral("version"), version}};
}

// Both halves lay out bundles that must appear and bundles that must not, then compare the
// complete map, so that an unwanted entry fails the test as surely as a missing one.
TEST(VSSysInfoBundles, KernelExtensionsAndFrameworksWithVersionsTheSystemsFrameworkWinning)
{
    // The temporary root has to exist before the first folder is asked for, because the paths
    // below are computed from the roots in force at that moment.
    TempRoot root;
    const QString extensions = VSLocalPaths::systemLibraryDirectory() + QStringLiteral("/Extensions");
    writePlist(extensions + QStringLiteral("/Audio.kext/Contents/Info.plist"), {{QStringLiteral("CFBundleVersion"), QStringLiteral("1.4")}});
    // The suffix is in capitals and is not kext: a bundle counts as an extension too, the letter
    // case of the suffix does not matter, and the key keeps the name as it is on disk.
    writePlist(extensions + QStringLiteral("/Driver.BUNDLE/Contents/Info.plist"), {{QStringLiteral("CFBundleVersion"), QStringLiteral("2")}});
    // This bundle has an information file without a version, and the next one has no information
    // file at all. Neither may appear in the result.
    writePlist(extensions + QStringLiteral("/Unversioned.kext/Contents/Info.plist"), {{QStringLiteral("CFBundleName"), QStringLiteral("U")}});
    QDir().mkpath(extensions + QStringLiteral("/NoInfo.kext/Contents"));
    // The name contains .kext but does not end in it, so a search for the text anywhere in the
    // name would wrongly pick it up.
    writeText(extensions + QStringLiteral("/notes.kext.txt"), "not a bundle");

    EXPECT_EQ(VSSysInfo::kexts(),
              (QVariantMap{{QStringLiteral("Audio.kext"), record(QStringLiteral("Audio.kext"), extensions + QStringLiteral("/Audio.kext"), QStringLiteral("1.4"))},
                           {QStringLiteral("Driver.BUNDLE"), record(QStringLiteral("Driver.BUNDLE"), extensions + QStringLiteral("/Driver.BUNDLE"), QStringLiteral("2"))}}));

    const QString local = VSLocalPaths::libraryDirectory(false) + QStringLiteral("/Frameworks");
    const QString system = VSLocalPaths::systemLibraryDirectory() + QStringLiteral("/Frameworks");
    const QString info = QStringLiteral("/Versions/Current/Resources/Info.plist");
    // Shared.framework exists in both libraries, and since the result is keyed by name only one
    // copy can stay. The version texts "local" and "system" tell which one it was.
    writePlist(local + QStringLiteral("/Shared.framework") + info, {{QStringLiteral("CFBundleVersion"), QStringLiteral("local")}});
    writePlist(local + QStringLiteral("/LocalOnly.framework") + info, {{QStringLiteral("CFBundleVersion"), QStringLiteral("3")}});
    writePlist(system + QStringLiteral("/Shared.framework") + info, {{QStringLiteral("CFBundleVersion"), QStringLiteral("system")}});
    writePlist(system + QStringLiteral("/SystemOnly.framework") + info, {{QStringLiteral("CFBundleVersion"), QStringLiteral("9")}});
    // The information file of a framework lies in its current version, not in Contents.
    writePlist(system + QStringLiteral("/Flat.framework/Contents/Info.plist"), {{QStringLiteral("CFBundleVersion"), QStringLiteral("1")}});

    EXPECT_EQ(VSSysInfo::frameworks(),
              (QVariantMap{
                  {QStringLiteral("Shared.framework"), record(QStringLiteral("Shared.framework"), system + QStringLiteral("/Shared.framework"), QStringLiteral("system"))},
                  {QStringLiteral("LocalOnly.framework"), record(QStringLiteral("LocalOnly.framework"), local + QStringLiteral("/LocalOnly.framework"), QStringLiteral("3"))},
                  {QStringLiteral("SystemOnly.framework"), record(QStringLiteral("SystemOnly.framework"), system + QStringLiteral("/SystemOnly.framework"), QStringLiteral("9"))}}));
}

// The fixture mixes plug-ins that must be listed with files and folders that must be passed over.
// The result is a list, so the order of the scan is checked along with the records.
TEST(VSSysInfoPlugins, ScansEachFolderThenItsDisabledCopyThroughPlainSubfoldersOnly)
{
    TempRoot root;
    // The second argument is the access: 0 for the folder of all users, 1 for the user's own. The
    // same numbers come back as accessType in the records.
    const QString fxPlugAll = PluginFolders::folder(QStringLiteral("FxPlug"), 0);
    const QString fxPlugUser = PluginFolders::folder(QStringLiteral("FxPlug"), 1);
    const QString fxScriptUser = PluginFolders::folder(QStringLiteral("FxScript"), 1);
    const QString audioUser = PluginFolders::folder(QStringLiteral("Audio Unit"), 1);
    const QString disabledFolder = PluginFolders::inDisabledStore(fxPlugUser);

    // Every key is present here, which settles the precedence: the short version "2.1" wins over
    // "210", and the bundle's name "Effect Pro" wins over the file name "Effect".
    writePlist(fxPlugAll + QStringLiteral("/Effect.fxplug/Contents/Info.plist"),
               {{QStringLiteral("CFBundleName"), QStringLiteral("Effect Pro")},
                {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                {QStringLiteral("CFBundleVersion"), QStringLiteral("210")}});
    // Two plain folders deep, and with neither a name nor a short version: the record falls back
    // to the file's base name "Nested" and to CFBundleVersion, "7".
    writePlist(fxPlugAll + QStringLiteral("/Vendor/Deep/Nested.fxplug/Contents/Info.plist"),
               {{QStringLiteral("CFBundleVersion"), QStringLiteral("7")}});
    // Vendor and Deep are entered, but Old.plugins has a suffix in its name and is not:
    // Hidden.fxplug must stay out of the list.
    writePlist(fxPlugAll + QStringLiteral("/Old.plugins/Hidden.fxplug/Contents/Info.plist"),
               {{QStringLiteral("CFBundleVersion"), QStringLiteral("1")}});
    writeText(fxPlugAll + QStringLiteral("/readme.pdf"), "not a plug-in");
    // A link back up the tree is followed once at most: the scan ends, and lists nothing twice.
    ASSERT_TRUE(QFile::link(fxPlugAll, fxPlugAll + QStringLiteral("/Vendor/Loop")));
    // A plug-in may also be a single file. It has no information file, so its record has package
    // false, its name from the file name, and no version.
    writeText(fxScriptUser + QStringLiteral("/Notes.txt"), "text plug-in");
    writePlist(disabledFolder + QStringLiteral("/Gone.fxplug/Contents/Info.plist"),
               {{QStringLiteral("CFBundleVersion"), QStringLiteral("4")}});
    writePlist(audioUser + QStringLiteral("/Synth.component/Contents/Info.plist"),
               {{QStringLiteral("CFBundleName"), QStringLiteral("Synth")}});

    // A null version stands for a record without a version, which the loop below turns into an
    // invalid QVariant, the value a map gives for an absent key.
    struct Expected { QString path; QString name; QString version; QString type; bool disabled; int access; bool package; };
    // The rows stand in scan order: type by type, within a type all users before the current user,
    // and after each folder its copy in the disabled store. Gone.fxplug therefore follows the
    // FxPlug folders and precedes FxScript.
    const QList<Expected> expected{
        {fxPlugAll + QStringLiteral("/Effect.fxplug"), QStringLiteral("Effect Pro"), QStringLiteral("2.1"), QStringLiteral("FxPlug"), false, 0, true},
        {fxPlugAll + QStringLiteral("/Vendor/Deep/Nested.fxplug"), QStringLiteral("Nested"), QStringLiteral("7"), QStringLiteral("FxPlug"), false, 0, true},
        {disabledFolder + QStringLiteral("/Gone.fxplug"), QStringLiteral("Gone"), QStringLiteral("4"), QStringLiteral("FxPlug"), true, 1, true},
        {fxScriptUser + QStringLiteral("/Notes.txt"), QStringLiteral("Notes"), QString(), QStringLiteral("FxScript"), false, 1, false},
        {audioUser + QStringLiteral("/Synth.component"), QStringLiteral("Synth"), QString(), QStringLiteral("Audio Unit"), false, 1, true},
    };
    const QVariantList all = VSSysInfo::plugins(true);
    // This must be an ASSERT: the loop runs over what was found and indexes the expected list with
    // the same number, so differing sizes could read past its end.
    ASSERT_EQ(all.size(), expected.size()) << ::testing::PrintToString(QVariant(all));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QVariantMap found = all.at(i).toMap();
        const Expected &want = expected.at(i);
        SCOPED_TRACE(want.path.toStdString());
        EXPECT_EQ(found.value(QStringLiteral("fullPath")), want.path);
        EXPECT_EQ(found.value(QStringLiteral("name")), want.name);
        EXPECT_EQ(found.value(QStringLiteral("version")), want.version.isNull() ? QVariant() : QVariant(want.version));
        EXPECT_EQ(found.value(QStringLiteral("type")), want.type);
        EXPECT_EQ(found.value(QStringLiteral("disabled")), want.disabled);
        EXPECT_EQ(found.value(QStringLiteral("accessType")), want.access);
        EXPECT_EQ(found.value(QStringLiteral("package")), want.package);
        // The date belongs to the bundle folder itself, not to the Info.plist inside it.
        EXPECT_EQ(found.value(QStringLiteral("moddate")).toDateTime(), QFileInfo(want.path).lastModified().toUTC());
    }

    QVariantList enabledOnly = all;
    // Row 2 is Gone.fxplug, the one disabled plug-in. The index has to follow when rows are added
    // before it.
    enabledOnly.removeAt(2);
    EXPECT_EQ(VSSysInfo::plugins(false), enabledOnly);
    // A folder scanned without a type gives records without one.
    const QVariantList untyped = VSSysInfo::pluginsAtPath(fxScriptUser, QString());
    ASSERT_EQ(untyped.size(), 1);
    EXPECT_FALSE(untyped.at(0).toMap().contains(QStringLiteral("type")));
}

TEST(VSSysInfoDictionaries, CarryEveryKeyWithTheApplicationsVersionsOrEmptyTexts)
{
    TempRoot root;
    writeApplication(VSLocalPaths::applicationDirectory(false) + QStringLiteral("/Motion.app"), QStringLiteral("com.apple.motion"),
                     QStringLiteral("5.0.2"));
    // The identifier is matched without regard to letter case.
    writeApplication(VSLocalPaths::applicationDirectory(true) + QStringLiteral("/Utilities/iTunes.app"), QStringLiteral("com.apple.iTunes"),
                     QStringLiteral("9.2"));
    // One enabled and one disabled plug-in, so that a profile that took in the disabled store
    // would hold two records instead of one.
    writePlist(PluginFolders::folder(QStringLiteral("FxPlug"), 1) + QStringLiteral("/Glow.fxplug/Contents/Info.plist"),
               {{QStringLiteral("CFBundleVersion"), QStringLiteral("1")}});
    writePlist(PluginFolders::inDisabledStore(PluginFolders::folder(QStringLiteral("FxPlug"), 1)) + QStringLiteral("/Off.fxplug/Contents/Info.plist"),
               {{QStringLiteral("CFBundleVersion"), QStringLiteral("1")}});

    const QStringList applicationKeys{QStringLiteral("Final Cut Pro Version"), QStringLiteral("Motion Version"),
                                      QStringLiteral("Color Version"), QStringLiteral("DVD Studio Pro Version"),
                                      QStringLiteral("Soundtrack Pro Version"), QStringLiteral("Compressor Version"),
                                      QStringLiteral("LiveType Version"), QStringLiteral("Cinema Tools Version")};
    const QVariantMap specs = VSSysInfo::systemSpecs();
    // The complete key set is compared, ten facts and eight applications, so a key must be there
    // even when its application is not installed.
    EXPECT_EQ(QStringList(specs.keys()),
              sorted((QStringList{QStringLiteral("Serial Number"), QStringLiteral("OS Build"), QStringLiteral("Hardware Model"),
                                       QStringLiteral("Logged in User"), QStringLiteral("Memory Size"), QStringLiteral("Intel Processor"),
                                       QStringLiteral("Number of CPUs"), QStringLiteral("CPU Speed"), QStringLiteral("OS X Version"),
                                       QStringLiteral("QuickTime Version")}
                           + applicationKeys)));
    for (auto entry = specs.cbegin(); entry != specs.cend(); ++entry)
        EXPECT_EQ(entry.value().typeId(), QMetaType::QString) << entry.key().toStdString();
    EXPECT_EQ(specs.value(QStringLiteral("Motion Version")), QStringLiteral("5.0.2"));
    // The first two keys, Final Cut Pro and Motion, are skipped; from Color on no application was
    // written. An absent application gives an empty text, not a missing value, so the order of
    // applicationKeys matters here.
    for (const QString &missing : applicationKeys.mid(2))
        EXPECT_EQ(specs.value(missing), QString(QLatin1String(""))) << missing.toStdString();
    EXPECT_EQ(specs.value(QStringLiteral("Logged in User")), SystemFacts::userName());
    EXPECT_EQ(specs.value(QStringLiteral("Intel Processor")), SystemFacts::isX86() ? QStringLiteral("Yes") : QStringLiteral("No"));
    // Compared with the kernel's own answers, not with what the agent reads them through.
    EXPECT_EQ(specs.value(QStringLiteral("Number of CPUs")), QString::number(::sysconf(_SC_NPROCESSORS_ONLN)));
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(specs.value(QStringLiteral("OS Build")), QString::fromUtf8(names.release));
    // Size and speed depend on the machine that runs the test, so only their form is checked:
    // digits, two decimals and the unit. "16.00 GB" matches, "16 GB" does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d GB$")).match(specs.value(QStringLiteral("Memory Size")).toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d GHz$")).match(specs.value(QStringLiteral("CPU Speed")).toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(specs.value(QStringLiteral("OS X Version")).toString()).hasMatch());
    // There is no QuickTime here: its stand-by version.
    EXPECT_EQ(specs.value(QStringLiteral("QuickTime Version")), QStringLiteral("7.0.0"));
    // These two differ from machine to machine, so it is enough that they are not empty.
    for (const char *key : {"Serial Number", "Hardware Model"})
        EXPECT_FALSE(specs.value(QLatin1String(key)).toString().isEmpty()) << key;

    // The profile shares the application versions with the specs, but adds iTunes and the three
    // collections and leaves out the hardware facts.
    const QVariantMap profile = VSSysInfo::systemProfile();
    EXPECT_EQ(QStringList(profile.keys()),
              sorted((QStringList{QStringLiteral("Kexts"), QStringLiteral("Frameworks"), QStringLiteral("Plugins"),
                                       QStringLiteral("iTunes Version"), QStringLiteral("OS X Version"),
                                       QStringLiteral("QuickTime Version")}
                           + applicationKeys)));
    EXPECT_EQ(profile.value(QStringLiteral("iTunes Version")), QStringLiteral("9.2"));
    EXPECT_EQ(profile.value(QStringLiteral("Motion Version")), QStringLiteral("5.0.2"));
    // The profile leaves the disabled store out.
    EXPECT_EQ(profile.value(QStringLiteral("Plugins")), VSSysInfo::plugins(false));
    // Without this count, the comparison above would also hold for two empty lists.
    EXPECT_EQ(VSSysInfo::plugins(false).size(), 1);
}

TEST(VSSysInfoVersions, SplitsVersionTextsOfOneToThreeParts)
{
    // Absent parts count as 0, so "4.1" gives 4, 1, 0. A part that is no number becomes 0 while
    // its neighbours stay, so "2.x.1" gives 2, 0, 1. Four parts are refused as a whole and give
    // three zeros.
    const struct { const char *text; unsigned major, minor, bugFix; } cases[] = {
        {"10.5.8", 10, 5, 8}, {"4.1", 4, 1, 0}, {"7", 7, 0, 0}, {"", 0, 0, 0},
        {"1.2.3.4", 0, 0, 0}, {"2.x.1", 2, 0, 1},
    };
    for (const auto &c : cases) {
        // Starting from 99 shows that the call really writes each 0: a part left untouched would
        // still read 99.
        unsigned major = 99, minor = 99, bugFix = 99;
        VSSysInfo::getAppMajorVersion(&major, &minor, &bugFix, QString::fromLatin1(c.text));
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(bugFix, c.bugFix) << c.text;
    }
    // A caller may pass null for the parts it does not want; the middle one must still come from
    // its own place, 6 of "3.6.1".
    unsigned onlyMinor = 99;
    VSSysInfo::getAppMajorVersion(nullptr, &onlyMinor, nullptr, QStringLiteral("3.6.1"));
    EXPECT_EQ(onlyMinor, 6u);
}

} // namespace
