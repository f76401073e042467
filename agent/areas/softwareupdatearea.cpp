// Software updates of the maker's tools through the update helper: the daily count of available
// updates, the list for the consoles' update window, installing an update with administrator
// rights, installing (or renewing) the helper itself from the maker's feed, and opening a manual
// download page.
//
// The helper is downloaded code that later runs as root: it comes over https only, and its archive
// must carry a valid Ed25519 signature under the public key of the machine settings before
// anything of it is unpacked. The old helper stays in place until the new one has been verified.
#include "softwareupdatearea.h"

#include "agentidentity.h"
#include "clientpreferences.h"
#include "errorcodes.h"
#include "machinesettings.h"
#include "propertylist.h"
#include "signedupdate.h"
#include "toolarguments.h"
#include "toollookup.h"
#include "tooloutput.h"
#include "toolrun.h"
#include "vsauthorization.h"
#include "vsexception.h"
#include "vsfilemanager.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "wirevalue.h"
#include "workspace.h"
#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

const QString kHelperID = QStringLiteral("com.vellastone.SoftwareUpdate");
const QString kHelperName = QStringLiteral("Vellastone Software Update");
constexpr char kSuiteGroup[] = "com.vellastone.mendwick";
// Kept in lower case because listVellastoneSoftwareUpdates() lowers each bundle id before
// comparing it with this one; a capital letter here would never match.
const QString kOwnIdentifier = QStringLiteral("com.vellastone.mdwknetclient");
const QString kNotFoundLine = QStringLiteral("Cannot find the location of the Vellastone Software Update application");
// The newest build that still gets replaced: a CFBundleVersion of 1269 or one that yields no whole
// number leads to a renewal, while 1270 is kept.
constexpr qint64 kHelperVersionFloor = 1269;
using namespace AgentErrors;
constexpr double kInstallCompletion = 360;
// One minute longer than kListingAge, so that with a timer scale of 1 a listing made just before
// arming is out of date when the timer fires: 86460 > 86400 lists again.
constexpr double kCountTimerSeconds = 86460;
constexpr qint64 kListingAge = 86400;   // seconds
constexpr auto kListTimeout = 30s;
constexpr qint64 kFeedMaxBytes = 1 << 20;
// 268435456 bytes (256 MiB). The archive is held in memory as one QByteArray until
// installSoftwareUpdater() writes it out, so raising this limit also raises the memory an update
// may take.
constexpr qint64 kArchiveMaxBytes = qint64(256) << 20;
constexpr auto kTransferTimeout = 60s;

// Trimming makes a setting of blanks only the same as a missing one, which lets callers test both
// with isEmpty().
QString setting(const char *key, const char *environmentName)
{
    return MachineSettings::value(QString::fromLatin1(key), environmentName, QString()).trimmed();
}

SignedUpdate::DownloadOptions downloadOptions(qint64 maxBytes)
{
    SignedUpdate::DownloadOptions options;
    options.maxBytes = maxBytes;
    options.transferTimeout = kTransferTimeout;
    // Test installations only: plain http to this machine.
    options.allowLoopbackHTTP =
        setting("SoftwareUpdateAllowLoopbackHTTP", "MDWK_SOFTWARE_UPDATE_ALLOW_LOOPBACK_HTTP") == QLatin1String("1");
    return options;
}

} // namespace

SoftwareUpdateArea::SoftwareUpdateArea(std::shared_ptr<ConsoleReports> consoles,
                                       std::shared_ptr<AdministratorRights> rights,
                                       std::shared_ptr<AgentPreferences> preferences, std::shared_ptr<AgentState> state,
                                       std::shared_ptr<AgentWorkers> workers, std::shared_ptr<TimeOutRule> timeOuts)
    : m_consoles(std::move(consoles)),
      m_rights(std::move(rights)),
      m_preferences(std::move(preferences)),
      m_state(std::move(state)),
      m_workers(std::move(workers)),
      m_timeOuts(std::move(timeOuts))
{
}

// The default place, used when no helper was found. A renewal passes the folder of the helper it
// found instead, so that one is replaced where it stands.
QString SoftwareUpdateArea::softwareUpdaterFolder()
{
    return VSLocalPaths::applicationDirectory(false) + QStringLiteral("/Vellastone");
}

// The listing's own result is not used here: listVellastoneSoftwareUpdates() stores the count in
// m_state, and the return value is read back from there. A listing that fails therefore yields the
// previous count, or an invalid value when there was none.
QVariant SoftwareUpdateArea::softwareUpdateAvailableUpdateCount(bool force)
{
    return m_timeOuts->guarded("-[AppController softwareUpdateAvailableUpdateCount:]", [&]() -> QVariant {
        m_state->setProcessingCancelled(false);
        // Only the number 0 switches counting off; a text "0" or anything else leaves it on.
        const QVariant check = m_preferences->objectForPreferenceDictionaryKey(ClientPreference::autoUpdateCheck);
        const bool off = check.typeId() == QMetaType::Bool ? !check.toBool()
                                                           : check.typeId() != QMetaType::QString && wholeNumberOf(check) == 0;
        // Leaves before the timer is armed again, so with counting off a timer that fires ends the
        // daily chain; a later call made with counting on starts it anew.
        if (off)
            return qint64(0);

        const AgentState::UpdateCount stored = m_state->availableUpdateCount();
        // The age test is strict: a listing 86400 seconds old is still served, one of 86401
        // seconds is renewed.
        if (force || !stored.count.isValid() || !stored.lastUpdate.isValid()
            || stored.lastUpdate.secsTo(QDateTime::currentDateTimeUtc()) > kListingAge)
            listVellastoneSoftwareUpdates();

        restartSoftwareUpdateTimer();
        m_consoles->performErrorCallbackSelector("updateConfig:", AgentIdentity::hostName());
        return m_state->availableUpdateCount().count;
    }, qint64(0));
}

// Arms the next daily count. Scheduled calls are not cancelled; each carries the generation it was
// armed with and does nothing once a newer one exists. After restarts 4 and 5, the call of 4 finds
// 5 stored and returns, so several counts in one day still leave a single live timer. The area
// must be owned by a shared_ptr, since otherwise weak_from_this() is empty and the timer has no
// effect.
void SoftwareUpdateArea::restartSoftwareUpdateTimer()
{
    const double seconds = kCountTimerSeconds * m_workers->timerScale();
    const quint64 generation = m_countTimer.withLock([](CountTimer &timer) {
        // Stored without the timer scale, which affects only the real delay;
        // softwareUpdateTimerInterval() reports this value.
        timer.interval = kCountTimerSeconds;
        return ++timer.generation;   // an earlier timer no longer counts
    });
    // The timer runs on the main thread's event loop, which outlives every restart of the service.
    m_workers->mainThread().schedule(std::chrono::milliseconds(qint64(seconds * 1000)),
                                     [weak = weak_from_this(), generation] {
        // The weak pointer keeps a pending timer from holding the area alive for a day. Once
        // locked, the strong pointer passes to the worker, so the area outlives the count it runs.
        const auto self = weak.lock();
        if (!self)
            return;
        if (generation != self->m_countTimer.snapshot().generation)
            return;
        // The count may list for a while; the main thread must not wait for it.
        self->m_workers->startWorker(QStringLiteral("agent-update-count"),
                                     [self] { self->softwareUpdateAvailableUpdateCount(false); });
    });
}

// Set by the first restart and not cleared when the timer fires or counting is switched off, so a
// value here does not prove that a count is pending.
std::optional<double> SoftwareUpdateArea::softwareUpdateTimerInterval() const
{
    return m_countTimer.snapshot().interval;
}

void SoftwareUpdateArea::fetchSoftwareUpdateAvailableUpdateCount()
{
    const QVariant count = softwareUpdateAvailableUpdateCount(false);
    m_consoles->performErrorCallbackSelector("setSoftwareUpdateCount:hostname:", count, AgentIdentity::hostName());
}

// Finds or installs the helper, runs it, and stores the number of updates it reports. A return
// before the run's output is parsed leaves the stored count and its time untouched, so the next
// count tries again.
std::optional<QVariantMap> SoftwareUpdateArea::listVellastoneSoftwareUpdates()
{
    VSLog::appendLog(QStringLiteral("Getting Vellastone software updates..."));
    QString executable = ToolLookup::exePathForAppWithBundleID(kHelperID);
    if (!executable.isEmpty() && QFileInfo::exists(executable)) {
        // Cuts the executable's path down to its bundle: for
        // "/Tools/Helper.app/Contents/MacOS/Helper" the index is 13, left(17) gives
        // "/Tools/Helper.app", and the renewal goes to "/Tools". A path without ".app", or a
        // bundle without a readable Info.plist, is used without a version check.
        const qsizetype app = executable.indexOf(QLatin1String(".app"));
        if (app >= 0) {
            const QString application = executable.left(app + 4);
            const auto info = PropertyList::readDictionary(application + QStringLiteral("/Contents/Info.plist"));
            if (info) {
                const auto version = wholeNumberOf(info->value(QStringLiteral("CFBundleVersion")));
                if (!version || *version <= kHelperVersionFloor)
                    executable = downloadAndInstallSoftwareUpdater(QFileInfo(application).path());
            }
        }
    } else {
        executable = downloadAndInstallSoftwareUpdater(QString());
        if (executable.isEmpty()) {
            VSLog::appendLog(kNotFoundLine);
            return std::nullopt;
        }
    }
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kHelperID);
    VSLog::appendLog(QStringLiteral("Launching task..."));
    // A failed renewal leaves the path empty. Nothing is started then, and the call ends below as
    // one without data.
    const QByteArray data = executable.isEmpty()
                                ? QByteArray()
                                : ToolRun::data(executable, {"-list", "-forceIDs", kSuiteGroup}, kListTimeout);
    if (data.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No data from Software Update task"));
        return std::nullopt;
    }

    const auto parsed = ToolOutput::dictionaryFromData(data);
    std::optional<QVariantMap> result;
    if (parsed && parsed->typeId() == QMetaType::QVariantMap) {
        result = parsed->toMap();
        // The loop walks its own copy of the list, so replacing the result inside it leaves the
        // entry valid. With three updates of which one is the agent's, the result shrinks to that
        // entry and the count stored below is 1.
        for (const QVariant &entry : result->value(QStringLiteral("updates")).toList()) {
            if (textOf(entry.toMap().value(QStringLiteral("bundleid"))).toLower() == kOwnIdentifier) {
                // The agent's own update is offered alone.
                result = QVariantMap{{QStringLiteral("updates"), QVariantList{entry}}};
                break;
            }
        }
    }
    // Output that is no dictionary counts as 0 and, unlike empty output, is stored with a fresh
    // time.
    const qint64 count = result ? result->value(QStringLiteral("updates")).toList().size() : 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both places get the same count and time: m_state serves
    // softwareUpdateAvailableUpdateCount(), the preferences receive a copy under their own keys.
    m_state->setAvailableUpdateCount(count, now);
    m_preferences->setObject(count, QStringLiteral("availableUpdateCount"));
    m_preferences->setObject(now, QStringLiteral("availableUpdateCountLastUpdate"));
    return result;
}

// Works in a fixed order: feed, archive address, archive, signature, installation. Each step that
// fails logs its reason and returns an empty path, and until installSoftwareUpdater() is reached
// nothing on disk has been changed here.
QString SoftwareUpdateArea::downloadAndInstallSoftwareUpdater(const QString &folder)
{
    return m_timeOuts->guarded("-[AppController downloadAndInstallSoftwareUpdater:]", [&]() -> QString {
        VSLog::appendLog(QStringLiteral("Downloading and installing Vellastone software updater..."));
        const QString destination = folder.isEmpty() ? softwareUpdaterFolder() : folder;

        const QUrl feedURL(setting("SoftwareUpdateFeedURL", "MDWK_SOFTWARE_UPDATE_FEED_URL"));
        if (feedURL.isEmpty()) {
            VSLog::appendLog(QStringLiteral("Unable to install software updater - no feed address is set"));
            return QString();
        }
        const Result<QByteArray> feedData = SignedUpdate::download(feedURL, downloadOptions(kFeedMaxBytes));
        if (!feedData) {
            VSLog::appendLog(QStringLiteral("Unable to read the software updater feed %@ - %@"), feedURL.toDisplayString(),
                             feedData.errorText());
            return QString();
        }
        // A feed that cannot be parsed becomes an empty map and so ends below as one that gives no
        // archive.
        const Result<QVariant> feed = PropertyList::fromBytes(feedData.value());
        const QVariantMap feedEntries = feed ? feed.value().toMap() : QVariantMap();
        const QUrl archiveURL(textOf(feedEntries.value(QStringLiteral("alternateURL"))));
        if (archiveURL.isEmpty()) {
            VSLog::appendLog(QStringLiteral("Unable to install software updater - the feed gives no archive"));
            return QString();
        }
        const Result<QByteArray> archive = SignedUpdate::download(archiveURL, downloadOptions(kArchiveMaxBytes));
        if (!archive || archive.value().isEmpty()) {
            VSLog::appendLog(QStringLiteral("Unable to download the software updater %@ - %@"),
                             archiveURL.toDisplayString(), archive ? QStringLiteral("empty") : archive.errorText());
            return QString();
        }

        // Nothing downloaded is unpacked before its signature is checked.
        const QByteArray publicKey =
            SignedUpdate::publicKeyFromText(setting("SoftwareUpdatePublicKey", "MDWK_SOFTWARE_UPDATE_PUBLIC_KEY"));
        // The feed supplies only the signature; the key to check it comes from the machine
        // settings. Taking both from the feed would let the feed vouch for itself.
        const QByteArray signature = SignedUpdate::signatureFromBytes(
            textOf(feedEntries.value(QStringLiteral("alternateURLSignature"))).toLatin1());
        if (!SignedUpdate::verifySignature(archive.value(), signature, publicKey)) {
            VSLog::appendLog(QStringLiteral("Unable to install software updater - the archive's signature is not valid"));
            return QString();
        }
        return installSoftwareUpdater(archive.value(), destination);
    }, QString());
}

// Expects an archive whose signature has been checked, as downloadAndInstallSoftwareUpdater() does
// before calling. Unpacks it into a staging folder, checks the bundle there, then swaps it in by
// renames and returns the path of the executable inside.
QString SoftwareUpdateArea::installSoftwareUpdater(const QByteArray &archive, const QString &folder)
{
    // Held to the end, because two installations could otherwise move the same bundle aside at
    // once. Downloads happen before the lock, so a second caller may still download and then
    // replace what the first installed.
    std::scoped_lock lock(m_updaterInstallMutex);
    const QString application = folder + QLatin1Char('/') + kHelperName + QStringLiteral(".app");
    const QString executableInside = QStringLiteral("/Contents/MacOS/") + kHelperName;
    if (!QDir().mkpath(folder)) {
        VSLog::appendLog(QStringLiteral("Unable to install software updater - cannot create %@"), folder);
        return QString();
    }
    // Unpacked and checked beside its place (so that the final move is one rename), in a folder
    // only this user can reach.
    QTemporaryDir staging(folder + QStringLiteral("/.") + kHelperName + QStringLiteral("-XXXXXX"));
    // The staging folder is removed when this object goes out of scope, on every return below.
    // That clears the unpacked files and, after a successful swap, the old helper moved into it.
    if (!staging.isValid()) {
        VSLog::appendLog(QStringLiteral("Unable to install software updater - cannot stage it in %@"), folder);
        return QString();
    }
    const QString archivePath = staging.filePath(kHelperName + QStringLiteral(".zip"));
    QSaveFile archiveFile(archivePath);
    // The file appears under its name only with commit(), so a short write cannot leave a
    // truncated archive for the extraction.
    if (!archiveFile.open(QIODevice::WriteOnly) || archiveFile.write(archive) != archive.size() || !archiveFile.commit()) {
        VSLog::appendLog(QStringLiteral("Unable to install software updater - cannot write the archive"));
        return QString();
    }
    const QString unpacked = staging.filePath(QStringLiteral("unpacked"));
    const Result<void> extracted = ZipArchive::extract(archivePath, unpacked);
    // Removed whether or not the extraction worked, since the archive is not needed again.
    QFile::remove(archivePath);
    const QString candidate = unpacked + QLatin1Char('/') + kHelperName + QStringLiteral(".app");
    if (!extracted) {
        VSLog::appendLog(QStringLiteral("Unable to install software updater - error code %i"), extracted.failure().code);
        return QString();
    }
    const auto info = PropertyList::readDictionary(candidate + QStringLiteral("/Contents/Info.plist"));
    // A valid signature does not show that the archive holds this helper, so its identifier and
    // its executable are checked while the old one is still in place.
    if (!info || textOf(info->value(QStringLiteral("CFBundleIdentifier"))) != kHelperID
        || !VSTask::isExecutableTool(candidate + executableInside)) {
        VSLog::appendLog(QStringLiteral("Unable to install software updater - the archive holds no %@"), kHelperID);
        return QString();
    }

    // The old helper goes only now, and comes back when the new one cannot take its place.
    const QString previous = staging.filePath(QStringLiteral("previous.app"));
    // exists() follows links and is false for a dangling one; isSymLink() catches that case, so
    // the link too is moved out of the way of the rename below.
    const bool hadPrevious = QFileInfo::exists(application) || QFileInfo(application).isSymLink();
    if (hadPrevious && !QDir().rename(application, previous)) {
        VSLog::appendLog(QStringLiteral("Unable to install software updater - cannot move %@ aside"), application);
        return QString();
    }
    if (!QDir().rename(candidate, application)) {
        if (hadPrevious)
            QDir().rename(previous, application);
        VSLog::appendLog(QStringLiteral("Unable to install software updater - cannot move it to %@"), application);
        return QString();
    }
    VSFileManager::notifyFileSystemChanged(application);
    return application + executableInside;
}

// Checks run from cheap to costly: the two settings, their form as arguments, the administrator
// rights, then the helper's location. The run is launched only when all have passed.
void SoftwareUpdateArea::installVellastoneSoftwareUpdate(const QVariant &authInfo, const QVariant &settingsValue)
{
    const QVariantMap settings = settingsValue.toMap();
    const QString type = textOf(settings.value(QStringLiteral("obj1")));
    const QString target = textOf(settings.value(QStringLiteral("obj2")));
    VSLog::appendLog(QStringLiteral("Installing update for %@"), settings.value(QStringLiteral("obj2")));
    if (type.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Error: no type data found"));
        return;
    }
    if (target.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Error: no bundle ID specified"));
        return;
    }
    // Both reach a tool run as root: the type is the helper's identifier of a kind of update, the
    // target a bundle id, or for "sparkle" the absolute path of the application.
    const Result<ToolArgument> typeArgument = ToolArgument::checked(type, ToolArguments::Kind::Identifier);
    // Starts as a failure and is replaced in every branch, also when only the type is bad. The
    // single test below thus covers both, and past it typeArgument is known to hold a value.
    Result<ToolArgument> targetArgument = Failure{QString()};
    if (!typeArgument)
        targetArgument = Failure{QStringLiteral("update type %1").arg(typeArgument.errorText())};
    else if (type != QLatin1String("sparkle")) {
        targetArgument = ToolArgument::checked(target, ToolArguments::Kind::Identifier);
        if (!targetArgument)
            targetArgument = Failure{QStringLiteral("update target %1").arg(targetArgument.errorText())};
    } else if (target.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        targetArgument = Failure{QStringLiteral("update target is not an absolute path")};
    } else {
        targetArgument = ToolArgument::path(target);
        if (!targetArgument)
            targetArgument = Failure{QStringLiteral("update target %1").arg(targetArgument.errorText())};
    }
    if (!targetArgument) {
        m_consoles->refuseArgument(QStringLiteral("argument"), targetArgument.failure());
        return;
    }
    if (authInfo.typeId() != QMetaType::QVariantMap) {
        m_consoles->postErrorWithCode(kUnauthorized, QString());
        return;
    }
    {
        // A check first: launchAuthTask takes the rights again for the run, so these (and the
        // clear password they hold) end with the check.
        const Result<AdminSession> rights = m_rights->adminSession(authInfo);
        if (!rights) {
            m_consoles->postErrorWithCode(rights.failure().code, QString());
            return;
        }
    }
    const QString executable = ToolLookup::findTool(kHelperID, kNotFoundLine);
    if (executable.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Launching task..."));
    // Armed before the launch, so that the end of a quick run finds it in place, and after the
    // checks, so that their early returns leave no timeout behind.
    m_consoles->shouldPostFinishedTaskWithTimeout(kInstallCompletion);
    // A run refused or not started ends now (the consoles have been told why), not by its timer.
    if (!m_rights->launchAuthTask(executable, {"-install", typeArgument.value(), targetArgument.value()}, authInfo))
        m_consoles->postFinishedTask();
}


// Without a configured prefix every address is refused. Once the finished task is armed, each path
// through the method must end in postFinishedTask().
void SoftwareUpdateArea::softwareUpdateManualInstall(const QVariant &address)
{
    const QString text = address.typeId() == QMetaType::QUrl ? address.toUrl().toString() : textOf(address);
    const QString configured = setting("SoftwareUpdateManualDownloadPrefix", "MDWK_SOFTWARE_UPDATE_MANUAL_PREFIX");
    QString prefix = configured.isEmpty()
                         ? QString()
                         : QUrl(configured, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments).toString();
    // The closing slash makes the prefix end at a folder boundary: a prefix ending in "/dl" would
    // also match "/dl-old/x", but "/dl/" matches only what lies below it.
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // Compared in the form the browser will use, so that "/../" cannot climb out of the prefix.
    const QUrl url = QUrl(text, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
    const QString normalized = url.toString();
    // The prefix is compared from the start of the whole address, so scheme and host must agree as
    // well; with an https prefix an http address is refused.
    const bool allowed = !prefix.isEmpty() && url.isValid()
                         && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
                         && normalized.startsWith(prefix);
    // The console waits for the end of the request: a refusal or a failure is told as an error
    // first, and "taskFinished" follows either way.
    m_consoles->armFinishedTask();
    if (!allowed) {
        const QString refusal = QStringLiteral("Unable to initiate manual download - invalid URL.");
        VSLog::appendLog(refusal);
        m_consoles->postErrorString(refusal, QVariant());
        m_consoles->postFinishedTask();
        return;
    }
    VSLog::appendLog(QStringLiteral("Beginning manual download of %@..."), text);
    const Result<void> opened = Workspace::openURL(url);
    // No return here: a failed opening posts its error and then goes on to the common end below.
    if (!opened) {
        VSLog::appendLog(QStringLiteral("Unable to open %@ - %@"), text, opened.errorText());
        m_consoles->postErrorString(QStringLiteral("Unable to open %1 - %2").arg(text, opened.errorText()), QVariant());
    }
    m_consoles->postFinishedTask();
}
