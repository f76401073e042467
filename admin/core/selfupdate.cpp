/*
 * Compares the running bundle's build with the one offered by a feed's first item and, on request,
 * hands over to a separate updater program. A check tests its preconditions, downloads the feed,
 * turns it into a record and only then stores the offer and sets the count, so a check that stops
 * early changes neither. Installing is a separate entry: it takes just a URL and does not look at
 * what an earlier check found. Settings and collaborators come from the environment given at
 * construction, where the hooks, defaults and workers may each be missing.
 */
#include "selfupdate.h"

#include "consoledefaults.h"
#include "filecopy.h"
#include "signedupdate.h"
#include "updatefeed.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "wirevalue.h"
#include "workerthreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// 1,048,576 bytes, passed to the download as the upper limit for a feed.
constexpr qint64 kFeedMaxBytes = 1 << 20;
const QString kUpdaterName = QStringLiteral("VSUpdater.app");

} // namespace

// The environment is const from here on, so the methods can read it from several threads without a
// lock.
SelfUpdate::SelfUpdate(Environment environment) : m_environment(std::move(environment)) {}

// Works on the path text from the inside out: for "/Apps/X.app/Contents/MacOS/x" the executable
// folder ends in "MacOS", its parent in "Contents", and the parent of that, "/Apps/X.app", is the
// result. The two folder names must match exactly, while ".app" may be in any case.
QString SelfUpdate::runningBundlePath()
{
    const QDir executableFolder(QCoreApplication::applicationDirPath());
    const QString contents = QFileInfo(executableFolder.path()).path();
    if (QFileInfo(executableFolder.path()).fileName() != QLatin1String("MacOS")
        || QFileInfo(contents).fileName() != QLatin1String("Contents"))
        return {};
    const QString bundle = QFileInfo(contents).path();
    return bundle.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) ? bundle : QString();
}

qint64 SelfUpdate::ownBuild() const
{
    return integerOf(m_environment.info.value(QStringLiteral("CFBundleVersion")));
}

// Builds the record in two passes, first over the enclosure's attributes, then over the item's
// child elements. Attributes are taken in whatever order they come, so the record may already hold
// a URL when the version turns out to be too old; the early return then drops it all.
std::optional<QVariantMap> SelfUpdate::recordFromFeed(const QByteArray &feed) const
{
    const Result<std::optional<UpdateFeed::Item>> parsed = UpdateFeed::firstItem(feed);
    if (!parsed) {
        VSLog::appendLog(QStringLiteral("%@"), parsed.errorText());
        return std::nullopt;
    }
    VSLog::appendLog(QStringLiteral("Querying feed..."));
    // Two layers to tell apart: the result fails when the feed cannot be parsed, while a parsed
    // feed without items succeeds with an empty optional.
    if (!parsed.value()) {
        VSLog::appendLog(QStringLiteral("No items found."));
        return std::nullopt;
    }
    const UpdateFeed::Item &item = *parsed.value();
    VSLog::appendLog(QStringLiteral("Querying enclosures..."));
    if (!item.enclosure) {
        VSLog::appendLog(QStringLiteral("No enclosures found."));
        return std::nullopt;
    }

    VSLog::appendLog(QStringLiteral("Querying attributes..."));
    QVariantMap record;
    const qint64 build = ownBuild();
    for (const auto &[name, value] : *item.enclosure) {
        if (name == QLatin1String("sparkle:version")) {
            const qint64 offered = integerOf(value);
            VSLog::appendLog(QStringLiteral("Found version %i"), offered);
            // An equal build is no update: with own build 120, an offer of 120 ends here, while
            // 121 goes on and yields newVersion 121 and oldVersion 120.
            if (build >= offered) {
                VSLog::appendLog(QStringLiteral("Software is up to date."));
                return std::nullopt;
            }
            VSLog::appendLog(QStringLiteral("Update available."));
            record.insert(QStringLiteral("newVersion"), offered);
            record.insert(QStringLiteral("oldVersion"), build);
            // The key is left out, not stored empty, when the information dictionary has no
            // version text.
            const QVariant ownText = m_environment.info.value(QStringLiteral("CFBundleShortVersionString"));
            if (ownText.isValid())
                record.insert(QStringLiteral("oldVersionString"), ownText.toString());
        } else if (name == QLatin1String("sparkle:shortVersionString")) {
            VSLog::appendLog(QStringLiteral("Loading new version..."));
            record.insert(QStringLiteral("newVersionString"), value);
        } else if (name == QLatin1String("url")) {
            VSLog::appendLog(QStringLiteral("Loading URL..."));
            record.insert(QStringLiteral("url"), value);
        } else if (name == QLatin1String("size")) {
            VSLog::appendLog(QStringLiteral("Loading size..."));
            record.insert(QStringLiteral("size"), value);
        }
    }
    // An offer that names no build cannot be compared with this one: it is never installed.
    if (!record.contains(QStringLiteral("newVersion"))) {
        VSLog::appendLog(QStringLiteral("No version found."));
        return std::nullopt;
    }

    VSLog::appendLog(QStringLiteral("Getting more info for item..."));
    // Inserting replaces, so if an element name occurs twice, the later text wins.
    for (const auto &[name, text] : item.children) {
        if (name == QLatin1String("title"))
            record.insert(QStringLiteral("title"), text);
        else if (name == QLatin1String("link"))
            record.insert(QStringLiteral("pageurl"), text);
        else if (name == QLatin1String("description"))
            record.insert(QStringLiteral("changelist"), text);
    }
    // These values describe the running console and are not read from the feed.
    record.insert(QStringLiteral("bundleid"), m_environment.info.value(QStringLiteral("CFBundleIdentifier")).toString());
    record.insert(QStringLiteral("path"), m_environment.bundlePath);
    record.insert(QStringLiteral("selected"), 1);
    record.insert(QStringLiteral("type"), QStringLiteral("admin"));
    return record;
}

// The tests run in order and the first that fails gives the message, so a missing feed is reported
// before a missing bundle.
Result<void> SelfUpdate::checkable() const
{
    if (m_environment.info.value(QStringLiteral("SUFeedURL")).toString().isEmpty())
        return Failure{QStringLiteral("No update feed is set up on this computer (the machine setting \"ConsoleUpdateFeedURL\"), "
                                      "so no newer version was looked for.")};
    if (m_environment.bundlePath.isEmpty())
        return Failure{QStringLiteral("This console does not run from its application bundle, so it cannot be updated.")};
    // A build of 0 or less counts as none. Without this test a console with build 0 would take an
    // offer of 1 as newer.
    if (m_environment.info.value(QStringLiteral("CFBundleIdentifier")).toString().isEmpty() || ownBuild() <= 0)
        return Failure{QStringLiteral("This console's information file names no bundle identifier or build to compare.")};
    return {};
}

std::optional<QVariantMap> SelfUpdate::checkForUpdatesToSelf() const
{
    VSLog::appendLog(QStringLiteral("Checking for updates to self..."));
    const QString feedAddress = m_environment.info.value(QStringLiteral("SUFeedURL")).toString();
    // The reason is dropped here; a caller that wants to show it calls checkable() itself.
    if (!checkable())
        return std::nullopt;

    VSLog::appendLog(QStringLiteral("Connecting to feed..."));
    SignedUpdate::DownloadOptions options;
    options.maxBytes = kFeedMaxBytes;
    options.allowLoopbackHTTP = m_environment.allowLoopbackHTTP;
    const Result<QByteArray> feed = SignedUpdate::download(QUrl(feedAddress), options);
    if (!feed) {
        VSLog::appendLog(QStringLiteral("%@"), feed.errorText());
        return std::nullopt;
    }
    std::optional<QVariantMap> record = recordFromFeed(feed.value());
    if (!record)
        return std::nullopt;

    // Reached only with a newer build in hand. Just the build number is stored, not the whole
    // record.
    if (m_environment.defaults) {
        m_environment.defaults->setObject(record->value(QStringLiteral("newVersion")), QStringLiteral("availableUpdateVersion"));
        m_environment.defaults->synchronize();
    }
    if (m_environment.setSelfUpdateCount)
        m_environment.setSelfUpdateCount(1);
    VSLog::appendLog(QStringLiteral("Returning data..."));
    return record;
}

// With the record dropped, the outcome of this check is visible only through the stored defaults,
// the count hook and the log.
void SelfUpdate::checkForUpdatesToSelfOnThread() const
{
    if (!m_environment.workers)
        return;
    // A copy of what the check needs: the thread may outlive this object.
    m_environment.workers->start(QStringLiteral("vs-self-update"), [self = std::make_shared<SelfUpdate>(m_environment)] {
        (void)self->checkForUpdatesToSelf();
    });
}

QString SelfUpdate::updaterResource() const
{
    return m_environment.bundlePath.isEmpty()
               ? QString()
               : m_environment.bundlePath + QStringLiteral("/Contents/Resources/") + kUpdaterName;
}

QString SelfUpdate::updaterCopyPath()
{
    return VSLocalPaths::tempDirectory() + u'/' + kUpdaterName;
}

// Each failure ends in an alert and leaves the console running; quitting is the very last step,
// after the updater was started.
void SelfUpdate::installSelfUpdate(const QString &url) const
{
    const auto alert = [this](const QString &message, const QString &informative) {
        VSLog::appendLog(QStringLiteral("%@ - %@"), message, informative);
        if (m_environment.alert)
            m_environment.alert(message, informative);
    };
    const QString resource = updaterResource();
    // Tested before browsing is stopped, so this exit has nothing to start again.
    if (resource.isEmpty() || !QFileInfo(resource).isDir()) {
        alert(QStringLiteral("Unable to find software updater"), QStringLiteral("Please reinstall this application."));
        return;
    }
    if (m_environment.stopBrowsing)
        m_environment.stopBrowsing();

    // Only what was copied just now is run, from the user's private temporary folder.
    const QString destination = updaterCopyPath();
    // An earlier copy is removed first so that none of its files can mix with the new one. Each
    // later step runs only while `copied` still holds success, so the alert shows the first error.
    Result<void> copied = FileCopy::itemExists(destination) ? FileCopy::removeItem(destination) : Result<void>();
    if (copied)
        copied = FileCopy::copyItem(resource, destination);
    const QString program = destination + QStringLiteral("/Contents/MacOS/VSUpdater");
    if (copied && !VSTask::isExecutableTool(program))
        copied = Failure{QStringLiteral("%1 is not executable").arg(program), EACCES};
    if (!copied) {
        // A copy that failed is not run, whatever of it is there.
        if (FileCopy::itemExists(destination))
            (void)FileCopy::removeItem(destination);
        alert(QStringLiteral("Could not copy software updater application"), copied.errorText());
        if (m_environment.startBrowsing)
            m_environment.startBrowsing();
        return;
    }
    // The URL travels as an argument of its own, and the bundle path tells the updater which
    // application to work on.
    VSTask::runTaskAndReturn(program, {QStringLiteral("-app"), m_environment.bundlePath, QStringLiteral("-url"), url});
    if (m_environment.quit)
        m_environment.quit();
}
