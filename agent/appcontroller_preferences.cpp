// The agent's preferences file, the client bundle's information file, the versions, and the
// configuration dictionary every console asks for.
#include "appcontroller.h"

#include "clientpaths.h"
#include "propertylist.h"
#include "systemfacts.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "wirevalue.h"

namespace {
// Reads and writes the settings and version facts that consoles ask for. Preferences and
// information files are read again on each request, while the update count and crash log path are
// kept in memory under m_stateMutex. initialConfiguration() gathers the versions and the
// maintenance flag; fetchInitialConfiguration() adds host names and the in-memory values, then
// sends the whole to the console that asked. Writes to the preferences file go through
// setObject(), which holds m_preferenceMutex.
const QString kSuiteGroup = QStringLiteral("com.vellastone.mendwick");
const QString kUnknown = QStringLiteral("Unknown");

/// A version as text: written as text or as a number in the information files.
QString versionTextOf(const QVariant &value)
{
    // A value that cannot be put as text becomes an empty string, which the version methods treat
    // as missing.
    return argumentOf(value).value_or(QString());
}
} // namespace

void AppController::addConfigurationOperations()
{
    addOperation("initialConfiguration", [this](const QVariantList &) { return QVariant(initialConfiguration()); });
    addOperation("fetchInitialConfiguration:", [this](const QVariantList &a) {
        // An argument that is not a proxy converts to a null pointer, which
        // fetchInitialConfiguration() checks before sending.
        fetchInitialConfiguration(a.at(0).value<RemoteProxyPtr>());
        return QVariant();
    });
}

// Stores one key and leaves the others in place. An invalid or null value or an empty key is
// ignored, so this method cannot be used to remove a setting.
void AppController::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid() || value.isNull() || key.isEmpty())
        return;
    std::scoped_lock lock(m_preferenceMutex);
    // The pane rewrites this file too; both do it under the file's lock, so neither loses the
    // other's keys. A binary file (the crash stamps' fractions of seconds) stays binary.
    const Result<void> written = PropertyList::updateDictionary(ClientPaths::preferencesPath(), [&](QVariantMap &preferences) {
        preferences.insert(key, value);
        return true;
    });
    Q_UNUSED(written);   // the outcome of the write is not the caller's concern
}

// An unreadable file and a missing key look the same to the caller: both give an invalid QVariant.
QVariant AppController::objectForPreferenceDictionaryKey(const QString &key) const
{
    const auto stored = PropertyList::readDictionary(ClientPaths::preferencesPath());
    return stored ? stored->value(key) : QVariant();
}

QVariant AppController::objectForInfoDictionaryKey(const QString &key)
{
    const QString bundle = bundlePath();
    if (bundle.isEmpty())
        return QVariant();
    // No slash is added here, so bundlePath() has to end in one. The application paths in
    // mdwkVersion() are joined with a slash instead.
    const auto info = PropertyList::readDictionary(bundle + QStringLiteral("Contents/Info.plist"));
    return info ? info->value(key) : QVariant();
}

QString AppController::clientVersion()
{
    const QString version = versionTextOf(objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")));
    return version.isEmpty() ? kUnknown : version;
}

QString AppController::clientVersionString()
{
    const QString version = versionTextOf(objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")));
    return version.isEmpty() ? kUnknown : version;
}

// Takes the versions from the first application whose update file names the suite's group and
// holds both values. One that has the group but lacks either value is passed over and the search
// goes on. The values keep the type they have in the file.
std::optional<QVariantMap> AppController::mdwkVersion()
{
    // The application list is filled on demand, so the first call can take longer than later ones.
    if (!m_vsAppsPopulated)
        populateVSApps();
    for (const QString &bundle : vsAppArray()) {
        const auto updates = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/VSUpdates.plist"));
        if (!updates || updates->value(QStringLiteral("VSGroupID")).toString() != kSuiteGroup)
            continue;
        const QVariant version = updates->value(QStringLiteral("VSGroupVersion"));
        const QVariant versionString = updates->value(QStringLiteral("VSGroupVersionString"));
        if (version.isValid() && versionString.isValid())
            return QVariantMap{{QStringLiteral("version"), version}, {QStringLiteral("versionString"), versionString}};
    }
    return std::nullopt;
}

QVariantMap AppController::initialConfiguration()
{
    QVariantMap configuration;
    // Without a suite version both keys are left out, so a reader must not count on them.
    if (const auto suite = mdwkVersion()) {
        configuration.insert(QStringLiteral("mdwkVersion"), suite->value(QStringLiteral("version")));
        configuration.insert(QStringLiteral("mdwkVersionString"), suite->value(QStringLiteral("versionString")));
    }
    const QVariant minAdmin = objectForInfoDictionaryKey(QStringLiteral("VSMinAdminVersion"));
    // The default is the text "0", not a number; a value from the file is passed on in its own
    // type.
    configuration.insert(QStringLiteral("minAdminVersion"), minAdmin.isValid() ? minAdmin : QVariant(QStringLiteral("0")));
    configuration.insert(QStringLiteral("maintenanceRequested"), bool(m_maintenanceRequested));
    configuration.insert(QStringLiteral("versionString"), clientVersionString());
    configuration.insert(QStringLiteral("version"), clientVersion());
    return configuration;
}

void AppController::fetchInitialConfiguration(const RemoteProxyPtr &service)
{
    QVariantMap configuration = initialConfiguration();
    configuration.insert(QStringLiteral("preferredHostName"), hostName());
    configuration.insert(QStringLiteral("hostNames"), SystemFacts::hostNames());
    {
        // The count and its time are read under one lock, so they belong together. The lock ends
        // with this block, before the send, so a slow console does not hold up other users of this
        // state.
        std::scoped_lock lock(m_stateMutex);
        // Both must be valid, or neither is sent.
        if (m_availableUpdateCount.isValid() && m_availableUpdateCountLastUpdate.isValid()) {
            configuration.insert(QStringLiteral("availableUpdateCount"), m_availableUpdateCount);
            configuration.insert(QStringLiteral("availableUpdateCountLastUpdate"), m_availableUpdateCountLastUpdate);
        }
        // Only the first console that asks after a crash learns of it.
        if (!m_lastCrashLogPath.isEmpty()) {
            configuration.insert(QStringLiteral("selfCrashLog"), m_lastCrashLogPath);
            m_lastCrashLogPath.clear();
        }
    }
    if (!service)
        return;
    try {
        service->send("processConfiguration:", {configuration});
    } catch (const std::exception &) {
        // The console has gone; it asks again when it connects again.
    }
}

// Gives nothing when the bytes are not a property list. The root is returned whatever its type, so
// a caller that needs a dictionary has to check for one.
std::optional<QVariant> AppController::dictionaryFromData(const QByteArray &data)
{
    const Result<QVariant> parsed = PropertyList::fromBytes(data);
    if (!parsed) {
        VSLog::appendLog(QStringLiteral("Could not convert data to dictionary"));
        return std::nullopt;
    }
    return parsed.value();
}

void AppController::recordVersion()
{
    // The bundle's information file is asked, not the preferences file the value is written to.
    const QString lastRun = versionTextOf(objectForInfoDictionaryKey(QStringLiteral("lastRunVersion")));
    const QString version = clientVersion();
    // An unchanged version writes nothing and leaves the update count alone.
    if (lastRun == version)
        return;
    setObject(version, QStringLiteral("lastRunVersion"));
    softwareUpdateAvailableUpdateCount(true);
}

// This getter and the next each take the lock on their own, so a new count may be stored between
// the two calls. Code that needs a matching pair must read both under one lock.
QVariant AppController::availableUpdateCount() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_availableUpdateCount;
}

QDateTime AppController::availableUpdateCountLastUpdate() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_availableUpdateCountLastUpdate;
}

// Replaces both values in one step. If either is invalid, fetchInitialConfiguration() leaves the
// pair out.
void AppController::setAvailableUpdateCount(const QVariant &count, const QDateTime &when)
{
    std::scoped_lock lock(m_stateMutex);
    m_availableUpdateCount = count;
    m_availableUpdateCountLastUpdate = when;
}
