#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

/// Facts about this workstation, read afresh on every call: the machine, the system, the
/// versions of Apple's applications, and the kernel extensions, frameworks and plug-ins
/// installed. Every fact has a stand-by value when it cannot be read; nothing is thrown.
///
/// Sources on Linux: the firmware's model and serial number (DMI), the kernel's release, the
/// distribution's version (os-release), the processor and memory facts of the kernel; bundles
/// and plug-ins in the folders of VSLocalPaths. There is no QuickTime: its version is the
/// stand-by value. Folder scans read one information file per entry and never loop through
/// links. Class operations only; thread-safe.
class VSSysInfo
{
public:
    /// The machine's model text, trimmed; "Unknown".
    static QString machineType();
    /// "Unknown" when unreadable (the kernel shows it to root only).
    static QString machineSerial();
    /// The kernel's release text; "Unknown".
    static QString OSXBuildNumber();
    /// Megabytes; 0.
    static quint32 physicalRAMSize();
    /// Whole MHz; 0.
    static quint32 processorClockSpeed();
    static bool isIntel();
    static quint32 processorCount();

    /// The operating system's version; 10, 5, 0 (and a line on the system console) when unknown.
    /// Each output only when not null.
    static void getSystemVersion(unsigned *major, unsigned *minor, unsigned *bugFix);
    /// The QuickTime version; 7, 0, 0 and a line on the system console when there is none.
    static void getQuickTimeVersion(unsigned *major, unsigned *minor, unsigned *bugFix);
    /// "%u.%u.%u" of the versions above.
    static QString OSXVersionString();
    static QString quickTimeVersionString();

    /// The "CFBundleShortVersionString" of the application with that identifier in the
    /// Applications folders (letter case of the identifier ignored); "" when none.
    static QString versionStringForBundleID(const QString &bundleIdentifier);
    static QString finalCutProVersionString();
    static QString motionVersionString();
    static QString colorVersionString();
    static QString dvdspVersionString();
    static QString soundtrackProVersionString();
    static QString compressorVersionString();
    static QString liveTypeVersionString();
    static QString cinemaToolsVersionString();
    static QString iTunesVersionString();

    /// Splits "1.2.3" into numbers: one to three parts, missing parts 0; no part or more than
    /// three parts give 0, 0, 0. Each output only when not null.
    static void getAppMajorVersion(unsigned *major, unsigned *minor, unsigned *bugFix, const QString &versionString);

    /// Every value a text: "Serial Number", "OS Build", "Hardware Model", "Logged in User",
    /// "Memory Size", "Intel Processor", "Number of CPUs", "CPU Speed", "OS X Version", the
    /// eight application versions and "QuickTime Version".
    static QVariantMap systemSpecs();
    /// "Kexts", "Frameworks", "Plugins" (without the disabled store) and the versions of the
    /// system, of QuickTime and of nine applications. Scans whole folders: seconds, not
    /// milliseconds, on a well-stocked machine.
    static QVariantMap systemProfile();

    /// The plug-in records of every plug-in folder in scan order, each followed by its copy in
    /// the disabled store when `includeDisabled`.
    static QVariantList plugins(bool includeDisabled);
    /// The plug-in records of one folder tree; `type` null for none. Records: "fullPath",
    /// "name", "version" (when known), "moddate" (when known), "type" (when given), "disabled",
    /// "accessType" (0 or 1) and "package" (booleans and numbers).
    static QVariantList pluginsAtPath(const QString &folder, const QString &type);

    /// Entry name -> {"name", "fullPath", "version"} of the bundles in the system Library's
    /// "Extensions" (".kext", ".bundle").
    static QVariantMap kexts();
    /// The same for ".framework" bundles of the local, then the system Library's "Frameworks";
    /// the system's record wins for a name in both.
    static QVariantMap frameworks();
};
