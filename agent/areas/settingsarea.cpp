// Client settings (the agent's own behaviour) and suite settings (what the maker's tools share):
// read from and written to the property-list files where each setting lives. 0 is off, 1 on; the
// consoles send -1 for a setting they leave mixed.
#include "settingsarea.h"

#include "clientpaths.h"
#include "clientpreferences.h"
#include "errorcodes.h"
#include "propertylist.h"
#include "vsauthorization.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "wirevalue.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Reads and writes on/off switches that are spread over several property-list files, and presents
// them to callers as maps from key to number. The client settings go through m_preferences for the
// agent's own keys and to a shared global file for the update check; the suite settings use that
// same global file and the update helper's. Password protection has no single place: it is stored
// once per tool, summed up into one value for reading, and written to all the tools' files after
// the credentials are accepted. Direct changes to these files hold m_settingsFileMutex from
// reading to writing, while plain reads take no lock.
const QString kAutoUpdateCheck = ClientPreference::autoUpdateCheck;
const QString kShowMenuBarIcon = ClientPreference::showMenuBarIcon;
const QString kEnableMaintenanceRequests = ClientPreference::enableMaintenanceRequests;
const QString kGlobalUpdateCheck = QStringLiteral("globalUpdateCheck");
const QString kBetaUpdateCheck = QStringLiteral("betaUpdateCheck");
const QString kPasswordProtect = QStringLiteral("passwordProtect");
// The name inside the global file. Callers meet the same value under two other names:
// "globalUpdateCheck" in the client settings and kAutoUpdateCheck in the suite settings. In the
// client settings kAutoUpdateCheck is a separate value, held in the agent's preferences.
const QString kCheckAtStartup = QStringLiteral("SUCheckAtStartup");
const QString kShowBetaUpdates = QStringLiteral("showBetaUpdates");
const QString kRequireAdminPassword = QStringLiteral("requireAdminPassword");
constexpr qint64 kMixed = -1;
using namespace AgentErrors;

/// The tools whose preference files carry "requireAdminPassword", in order.
const QStringList &passwordProtectedTools()
{
    // Each name goes unchanged into a file name by toolPreferencesPath, so its spelling must match
    // the file. The length of the list also decides when mendwickSettings reports protection as
    // fully on.
    static const QStringList tools{
        QStringLiteral("Stashbroom"), QStringLiteral("Encodemend"), QStringLiteral("Framesleuth"),
        QStringLiteral("Faultlens"),  QStringLiteral("Tidyhand"),   QStringLiteral("Purgewright"),
        QStringLiteral("Reelrescue"), QStringLiteral("Wayfold"),    QStringLiteral("Extendry"),
        QStringLiteral("settlewise"), QStringLiteral("Scenemend"),  QStringLiteral("Moviemend"),
        QStringLiteral("Swiftcure"),  QStringLiteral("Rigwarden"),  QStringLiteral("Chorewheel"),
        QStringLiteral("Nodewright"),
    };
    return tools;
}

QString toolPreferencesPath(const QString &tool)
{
    return formatTextOf(QStringLiteral("%@/com.vellastone.%@.plist"), VSLocalPaths::prefsDirectory(false), tool);
}

/// `key` of the file, or `fallback` when the file or the key is missing.
QVariant valueInFile(const QString &path, const QString &key, qint64 fallback)
{
    // A file that cannot be read counts like a missing one. A value that is found is returned as
    // stored, without a check that it is a number.
    const auto stored = PropertyList::readDictionary(path);
    const QVariant value = stored ? stored->value(key) : QVariant();
    return value.isValid() ? value : QVariant(fallback);
}

} // namespace

SettingsArea::SettingsArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights,
                           std::shared_ptr<AgentPreferences> preferences, MenuBar menuBar)
    : m_consoles(std::move(consoles)),
      m_rights(std::move(rights)),
      m_preferences(std::move(preferences)),
      m_menuBar(std::move(menuBar))
{
}

bool SettingsArea::setValueInSettingsFile(const QString &path, const QString &key, const QVariant &value)
{
    // Held over reading, changing and writing. Otherwise two threads setting different keys in one
    // file could both start from the old content, and the later write would drop the earlier
    // change.
    std::scoped_lock lock(m_settingsFileMutex);
    QVariantMap settings;
    // A missing file is no error: the map starts empty and the write creates the file with this
    // one key.
    if (QFileInfo::exists(path)) {
        auto stored = PropertyList::readDictionary(path);
        if (!stored) {
            // Writing a fresh file over one we cannot read would lose what it holds.
            VSLog::appendLog(QStringLiteral("Unable to change %@ in %@ - %@"), key, path, stored.errorText());
            return false;
        }
        settings = stored.value();
    }
    settings.insert(key, value);
    const Result<void> written = PropertyList::writeFile(path, settings);
    if (!written) {
        VSLog::appendLog(QStringLiteral("Unable to change %@ in %@ - %@"), key, path, written.errorText());
        return false;
    }
    return true;
}

QVariantMap SettingsArea::networkClientSettings()
{
    VSLog::appendLog(QStringLiteral("Getting network client prefs..."));
    QVariantMap settings;
    for (const QString &key : {kAutoUpdateCheck, kShowMenuBarIcon, kEnableMaintenanceRequests}) {
        // A preference that was never set is reported as on, while a stored 0 stays 0.
        const QVariant value = m_preferences->objectForPreferenceDictionaryKey(key);
        settings.insert(key, value.isValid() ? value : QVariant(qint64(1)));
    }
    settings.insert(kGlobalUpdateCheck, valueInFile(ClientPaths::globalPreferencesPath(), kCheckAtStartup, 1));
    return settings;
}

void SettingsArea::setNetworkClientSettings(const QVariantMap &settings)
{
    VSLog::appendLog(QStringLiteral("Setting network client prefs..."));
    QStringList failed;   // settings whose write failed: the consoles are told, not left to guess
    // Only the agent's own settings: a console cannot write other keys of the preferences.
    for (const QString &key : {kAutoUpdateCheck, kShowMenuBarIcon, kEnableMaintenanceRequests}) {
        if (!settings.contains(key))
            continue;
        // A value that is no number is logged and passed over, so the remaining keys are still
        // handled and it is not listed among the failed ones.
        const auto number = wholeNumberOf(settings.value(key));
        if (!number) {
            VSLog::appendLog(QStringLiteral("Ignoring network client setting %@ - not a number"), key);
            continue;
        }
        // The test for -1 comes first, so a mixed setting is neither written nor counted as
        // failed.
        if (*number != kMixed && !m_preferences->setObject(*number, key))
            failed << key;
    }

    // The stored value decides, not the request, which may lack the key, hold -1 or have failed to
    // be written. An unset preference shows the item. Hiding also needs a 0 in this request: with
    // 0 stored and the key absent, nothing is done. With 1 stored and a 0 that could not be
    // written, the item is shown.
    const auto stored = wholeNumberOf(m_preferences->objectForPreferenceDictionaryKey(kShowMenuBarIcon));
    if (!stored || *stored != 0)
        m_menuBar.show();
    else if (wholeNumberOf(settings.value(kShowMenuBarIcon)) == 0)
        m_menuBar.hide();

    const auto global = wholeNumberOf(settings.value(kGlobalUpdateCheck));
    // The write is the last test in the chain, so it runs only for a present number other than -1,
    // and the key is added to the failures only when that write fails.
    if (settings.contains(kGlobalUpdateCheck) && global && *global != kMixed
        && !setValueInSettingsFile(ClientPaths::globalPreferencesPath(), kCheckAtStartup, *global))
        failed << kGlobalUpdateCheck;
    // One message names all failed settings, so a request with several failures does not post
    // several errors.
    if (!failed.isEmpty())
        m_consoles->postErrorString(formatTextOf(QStringLiteral("Unable to change the settings %@ - see the log"), failed.join(QStringLiteral(", "))));
}

QVariantMap SettingsArea::mendwickSettings()
{
    int on = 0;
    const QStringList &tools = passwordProtectedTools();
    for (const QString &tool : tools) {
        const auto stored = PropertyList::readDictionary(toolPreferencesPath(tool));
        // A tool whose file or key is missing counts as off.
        if (stored && wholeNumberOf(stored->value(kRequireAdminPassword)) == 1)
            ++on;
    }
    // All 16 tools on gives 1 and none gives 0; anything between, such as 5 of 16, gives -1 for
    // mixed.
    const qint64 protect = on == tools.size() ? 1 : on == 0 ? 0 : kMixed;
    return {{kPasswordProtect, protect},
            {kAutoUpdateCheck, valueInFile(ClientPaths::globalPreferencesPath(), kCheckAtStartup, 1)},
            {kBetaUpdateCheck, valueInFile(ClientPaths::updateHelperPreferencesPath(), kShowBetaUpdates, 0)}};
}

void SettingsArea::setMendwickSettings(const QVariantMap &settings)
{
    // Maps the callers' key to a file and the key inside it. Keys without a row here are ignored,
    // among them the password switch, which needs credentials and has its own method.
    const QList<std::pair<QString, std::pair<QString, QString>>> targets{
        {kAutoUpdateCheck, {ClientPaths::globalPreferencesPath(), kCheckAtStartup}},
        {kBetaUpdateCheck, {ClientPaths::updateHelperPreferencesPath(), kShowBetaUpdates}},
    };
    for (const auto &[key, target] : targets) {
        if (!settings.contains(key))
            continue;
        auto number = wholeNumberOf(settings.value(key));
        if (!number) {
            VSLog::appendLog(QStringLiteral("Ignoring suite setting %@ - not a number"), key);
            continue;
        }
        // A box left mixed is written as on.
        setValueInSettingsFile(target.first, target.second, *number == kMixed ? 1 : *number);
    }
}

void SettingsArea::mdwkPasswordProtect(const QVariant &authInfo, const QVariantMap &settings)
{
    // Anything but a map is turned down before administrator rights are asked for.
    if (authInfo.typeId() != QMetaType::QVariantMap) {
        m_consoles->postErrorWithCode(kUnauthorized, QString());
        return;
    }
    auto rights = m_rights->adminSession(authInfo);
    if (!rights) {
        m_consoles->postErrorWithCode(rights.failure().code, QString());
        return;
    }
    // The session is kept until the end of the method because the moves in the last loop need it.
    AdminSession session = std::move(rights).value();
    const auto value = wholeNumberOf(settings.value(QStringLiteral("obj1")));
    if (!value) {
        VSLog::appendLog(QStringLiteral("Unable to set password protection - no value"));
        return;
    }

    // Files the agent's user may not write are staged in a private folder and moved as root
    // afterwards, outside the lock: the root helper's moves never hold the other settings.
    std::optional<QTemporaryDir> staging;
    QList<std::pair<QString, QString>> moves;   // staged file, its place
    for (const QString &tool : passwordProtectedTools()) {
        const QString path = toolPreferencesPath(tool);
        // Taken anew for each tool, so other settings can be written between two files.
        std::scoped_lock files(m_settingsFileMutex);
        auto stored = PropertyList::readDictionary(path);
        QVariantMap preferences = stored ? stored.value() : QVariantMap();
        preferences.insert(kRequireAdminPassword, *value);
        // The direct write is tried first; staging is for the files where it fails.
        if (PropertyList::writeFile(path, preferences))
            continue;
        // Made at the first failed write, so no folder appears when all files are writable. It is
        // declared outside the loop because its destructor deletes the folder, and the staged
        // files must still be there for the moves.
        if (!staging)
            staging.emplace(VSLocalPaths::tempDirectory() + QStringLiteral("/passwordprotect-XXXXXX"));
        // Without a folder this tool is given up, but the loop goes on, since later files may
        // still be writable directly.
        if (!staging->isValid()) {
            VSLog::appendLog(QStringLiteral("Unable to write %@ - no private folder to stage it in"), path);
            continue;
        }
        // Staged files keep their target's name, which differs from tool to tool, so none
        // overwrites another.
        const QString staged = staging->filePath(QFileInfo(path).fileName());
        if (PropertyList::writeFile(staged, preferences))
            moves.append({staged, path});
        else
            VSLog::appendLog(QStringLiteral("Unable to write %@"), path);
    }
    for (const auto &[staged, path] : std::as_const(moves)) {
        // A failed move is logged and the remaining files are still moved.
        if (!session.moveFile(staged, path))
            VSLog::appendLog(QStringLiteral("Unable to write %@"), path);
    }
}
