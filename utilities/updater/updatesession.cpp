/*
 * Replaces an installed application with the copy in a signed archive. run() quits the
 * application, downloads the signature and then the archive, checks one against the other,
 * unpacks, compares the two bundles and only then swaps them and cleans up. The download leaves
 * m_signature behind for the installation, so it has to come first. Both steps run under a guard
 * that turns an exception into a logged failure. Another thread may cancel or hold the update:
 * m_held, m_cancelled and m_swapping are shared under m_cancelMutex, and once m_swapping is set a
 * cancel is refused.
 */
#include "updatesession.h"

#include "bundleswap.h"
#include "filecopy.h"
#include "processes.h"
#include "signedupdate.h"
#include "systemtools.h"
#include "textformat.h"
#include "updaterview.h"
#include "vsexception.h"
#include "vsfilemanager.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "workspace.h"
#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <stdexcept>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kSignatureMaxBytes = 4096;
const QString kSignatureSuffix = QStringLiteral(".sig");
const QString kDownloadFolderName = QStringLiteral("Vellastone Update Temp");
constexpr Seconds kTouchTimeout{2.0};

// A failed query, for example for a folder that does not exist, counts as not read-only, so
// target() then keeps the given path.
bool isReadOnlyFileSystem(const QString &folder)
{
    struct statvfs facts{};
    return ::statvfs(QFile::encodeName(folder).constData(), &facts) == 0 && (facts.f_flag & ST_RDONLY);
}

/// The archive's file name: the address's last path component, when it is a usable one.
QString imageFileName(const QUrl &url)
{
    // The name is joined to the download folder, so one that is empty, is ".." or holds a slash
    // must not get through. A path of /a/B.zip gives B.zip, and /a/ gives update.zip.
    const QString name = url.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/')
        || name.contains(QChar(0)))
        return QStringLiteral("update.zip");
    return name;
}

// Extends the path and not the whole address, so a query stays at the end: /B.zip?v=2 becomes
// /B.zip.sig?v=2.
QUrl signatureAddress(const QUrl &archive)
{
    QUrl address = archive;
    address.setPath(archive.path() + kSignatureSuffix);
    return address;
}

/// The first application of the unpacked archive's top level that is not an uninstaller.
QString applicationIn(const QString &folder)
{
    // Sorted by name, so the choice does not hang on the order of the file system. Dirs also lists
    // links to folders, which is why links are sorted out below: one could lead out of the
    // unpacked archive.
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)
            && !entry.contains(QLatin1String("Uninstall"), Qt::CaseInsensitive)
            && !QFileInfo(folder + u'/' + entry).isSymLink())
            return folder + u'/' + entry;
    }
    return {};
}

/// Runs one step of the sequence: an exception it throws is logged under the step's `method`
/// and the step counts as failed.
bool guarded(const char *method, const std::function<bool()> &step)
{
    // The catch-all is needed because a thrown value need not be a std::exception; without it such
    // a value would leave run(). Unlike fail(), this shows no alert.
    try {
        return step();
    } catch (const std::exception &e) {
        VSException::logException(e, method);
        return false;
    } catch (...) {
        VSException::logException(std::runtime_error("unknown exception"), method);
        return false;
    }
}

} // namespace

std::optional<UpdateSession::Arguments> UpdateSession::argumentsFrom(const QStringList &arguments)
{
    Arguments found;
    // The limit leaves out the last word, since an option there has no value: -app /A/B.app -url
    // gives no url and so no result.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-app"))
            found.appPath = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("-url"))
            found.url = arguments.at(++i);
    }
    if (found.appPath.isEmpty() || found.url.isEmpty())
        return std::nullopt;
    return found;
}

QString UpdateSession::formatFileSize(double bytes)
{
    constexpr double kilo = 1024;
    if (bytes < kilo)
        return QString::asprintf("%f B", std::floor(bytes));
    if (bytes < kilo * kilo)
        return QString::asprintf("%.2f KB", bytes / kilo);
    if (bytes < kilo * kilo * kilo)
        return QString::asprintf("%.1f MB", bytes / kilo / kilo);
    return QString::asprintf("%.2f GB", bytes / kilo / kilo / kilo);
}

QString UpdateSession::bundleName(const QString &appPath)
{
    // cleanPath() drops a trailing slash, after which fileName() would be empty: /A/B.app/ gives
    // B.app and then B.
    QString name = QFileInfo(QDir::cleanPath(appPath)).fileName();
    if (name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QString UpdateSession::downloadFolder()
{
    return VSLocalPaths::tempDirectory() + u'/' + kDownloadFolderName;
}

UpdateSession::Options UpdateSession::optionsFromSettings()
{
    const SignedUpdate::Settings settings = SignedUpdate::consoleUpdateSettings();
    Options options;
    options.publicKey = settings.publicKey;
    options.allowLoopbackHTTP = settings.allowLoopbackHTTP;
    return options;
}

// m_name is made from m_arguments and not from the moved-from parameter, so m_arguments has to be
// declared before m_name in the class. The view is kept by reference and must outlive the session.
UpdateSession::UpdateSession(Arguments arguments, UpdaterView &view, Options options)
    : m_arguments(std::move(arguments)), m_view(view), m_options(std::move(options)),
      m_name(bundleName(m_arguments.appPath))
{
}

// After true, the caller has to answer with cancel() or resume(), because run() waits for it
// without a time limit. False means that the swap has begun and it is too late to ask.
bool UpdateSession::holdBeforeSwap()
{
    std::scoped_lock lock(m_cancelMutex);
    if (m_swapping)
        return false;
    m_held = true;
    return true;
}

bool UpdateSession::cancel()
{
    std::scoped_lock lock(m_cancelMutex);
    m_held = false;
    // The waiting thread cannot look at the flags until this lock is released, so it sees
    // m_cancelled set below as well, and does not take the end of the hold for a "No".
    m_answered.notify_all();
    if (m_swapping)
        return false;
    m_cancelled = true;
    return true;
}

void UpdateSession::resume()
{
    std::scoped_lock lock(m_cancelMutex);
    m_held = false;
    m_answered.notify_all();
}

bool UpdateSession::fail(const QString &title, const QString &message)
{
    m_view.showAlert(title, message);
    return false;
}

// download() and install() give false both for a failure and for a cancel, so cancelled() is asked
// to tell them apart. Once the swap has begun cancel() no longer sets the flag, so a failure there
// counts as Failed.
UpdateSession::Outcome UpdateSession::run()
{
    // No key, no update: nothing is downloaded that could not be checked.
    if (m_options.publicKey.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to install %@ - no key to check its signature is set up"), m_name);
        fail(formatTextOf(QStringLiteral("Unable to install %@"), m_name),
             QStringLiteral("No key to check updates with is set up on this computer. Please install this update manually."));
        return Outcome::Failed;
    }
    const auto pauseEnd = std::chrono::steady_clock::now() + m_options.startPause;
    while (std::chrono::steady_clock::now() < pauseEnd && !cancelled())
        QThread::msleep(50);
    if (cancelled())
        return Outcome::Cancelled;
    quitApplication();

    const QString folder = downloadFolder();
    // mkpath() also succeeds for a folder that is already there, so the rights are set each time:
    // just the owner may read, write and enter.
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        fail(QStringLiteral("Unable to initiate download."), QStringLiteral("Please install this update manually."));
        return Outcome::Failed;
    }
    m_view.setStatus(formatTextOf(QStringLiteral("Downloading %@..."), m_name));
    const QString imagePath = folder + u'/' + imageFileName(QUrl(m_arguments.url));
    if (!download(imagePath))
        return cancelled() ? Outcome::Cancelled : Outcome::Failed;
    if (cancelled())
        return Outcome::Cancelled;
    if (!install(imagePath))
        return cancelled() ? Outcome::Cancelled : Outcome::Failed;
    return Outcome::Installed;
}

// Does what it can and reports nothing: when the bundle cannot be read or the process is still
// there after quitWait, the update goes on. Only processes of the current user are looked for.
void UpdateSession::quitApplication()
{
    const auto bundle = Workspace::bundleAt(m_arguments.appPath);
    if (!bundle || bundle->executablePath.isEmpty())
        return;
    const uint me = ::getuid();
    const QList<RunningProcess> running = Processes::findByPath(bundle->executablePath, me);
    if (running.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Quitting %@..."), m_name);
    Processes::quit(running);
    const auto end = std::chrono::steady_clock::now() + m_options.quitWait;
    while (!cancelled() && !Processes::findByPath(bundle->executablePath, me).isEmpty()
           && std::chrono::steady_clock::now() < end)
        QThread::msleep(50);
}

bool UpdateSession::download(const QString &imagePath)
{
    return guarded("-[VSUpdaterAppDelegate downloadFile:]", [&] { return downloadFile(imagePath); });
}

bool UpdateSession::downloadFile(const QString &imagePath)
{
    const QUrl url(m_arguments.url);
    VSLog::appendLog(QStringLiteral("Creating download request for URL %@..."), m_arguments.url);
    if (!SignedUpdate::isAllowedAddress(url, m_options.allowLoopbackHTTP)) {
        VSLog::appendLog(QStringLiteral("Unable to initiate download."));
        return fail(QStringLiteral("Unable to initiate download."), QStringLiteral("Please install this update manually."));
    }
    // QSaveFile writes to a temporary file and puts it at imagePath with commit(), so a broken
    // download does not leave half an archive there.
    QSaveFile image(imagePath);
    if (!image.open(QIODevice::WriteOnly)) {
        VSLog::appendLog(QStringLiteral("Unable to initiate download."));
        return fail(QStringLiteral("Unable to initiate download."), QStringLiteral("Please install this update manually."));
    }
    VSLog::appendLog(QStringLiteral("Downloader initialized successfully..."));

    SignedUpdate::DownloadOptions options;
    options.allowLoopbackHTTP = m_options.allowLoopbackHTTP;
    options.transferTimeout = m_options.transferTimeout;
    options.cancelled = [this] { return cancelled(); };
    options.maxBytes = kSignatureMaxBytes;
    // The small signature is fetched first, so an update without one fails before the archive is
    // loaded. Its value is kept in m_signature for installApplication(), which checks it.
    const Result<QByteArray> signature = SignedUpdate::download(signatureAddress(url), options);
    if (signature)
        m_signature = SignedUpdate::signatureFromBytes(signature.value());

    Result<void> done = signature ? Result<void>() : Result<void>(signature.failure());
    if (done) {
        options.maxBytes = m_options.maxArchiveBytes;
        // Has a guard of its own, so an exception in the view costs one progress report and not
        // the download.
        options.progress = [this](qint64 received, qint64 total) {
            guarded("-[VSUpdaterAppDelegate download:didReceiveDataOfLength:]", [&] {
                m_view.setProgress(received, total);
                return true;
            });
        };
        done = SignedUpdate::download(url, options, [&](const QByteArray &piece) {
            return image.write(piece) == piece.size();
        });
    }
    if (done && !image.commit())
        done = Failure{image.errorString(), SignedUpdate::kWriteFailed};
    if (!done) {
        image.cancelWriting();   // the partial file goes
        if (cancelled())
            return false;
        VSLog::appendLog(QStringLiteral("Download failed - %@"), done.errorText());
        return fail(QStringLiteral("Download failed."), done.errorText());
    }
    VSLog::appendLog(QStringLiteral("Download finished."));
    m_view.setStatus(QStringLiteral("Finishing download..."));
    return true;
}

// The question is asked of the folder that holds the bundle, because the swap changes the entries
// there. For /V/X.app on a read-only /V the result is X.app in the applications folder.
QString UpdateSession::target() const
{
    const QString appPath = QDir::cleanPath(m_arguments.appPath);
    const auto readOnly = m_options.isReadOnlyFolder ? m_options.isReadOnlyFolder : isReadOnlyFileSystem;
    if (readOnly(QFileInfo(appPath).path()))
        return VSLocalPaths::applicationDirectory(false) + u'/' + QFileInfo(appPath).fileName();
    return appPath;
}

bool UpdateSession::install(const QString &imagePath)
{
    return guarded("-[VSUpdaterAppDelegate installApplication:updateURL:]", [&] { return installApplication(imagePath); });
}

bool UpdateSession::installApplication(const QString &imagePath)
{
    const QString title = formatTextOf(QStringLiteral("Unable to install %@"), m_name);
    VSLog::appendLog(QStringLiteral("Installing Sparkle app %@..."), m_name);
    m_view.setStatus(formatTextOf(QStringLiteral("Installing %@..."), m_name));
    m_view.setIndeterminate();

    if (!QFileInfo::exists(imagePath))
        return fail(title, formatTextOf(QStringLiteral("%@ cannot be found."), imagePath));
    VSLog::appendLog(QStringLiteral("Checking the signature of %@..."), imagePath);
    // Comes before the unpacking, so ZipArchive does not get to read an archive whose signature
    // does not match. m_signature comes from downloadFile(), which has to run first.
    if (const Result<void> valid = SignedUpdate::verifyFile(imagePath, m_signature, m_options.publicKey); !valid) {
        VSLog::appendLog(QStringLiteral("The update's signature is not valid - %@"), valid.errorText());
        return fail(title, QStringLiteral("The update's signature is not valid. Please install this update manually."));
    }
    // A second time, because the console may have been opened again during the download.
    quitApplication();

    VSLog::appendLog(QStringLiteral("Unpacking the update..."));
    QTemporaryDir unpacked(QFileInfo(imagePath).path() + QStringLiteral("/unpacked-XXXXXX"));
    if (!unpacked.isValid())
        return fail(title, QStringLiteral("Cannot unpack the update archive."));
    if (const Result<void> extracted = ZipArchive::extract(imagePath, unpacked.path()); !extracted) {
        VSLog::appendLog(QStringLiteral("Unable to unpack %@ - %@"), imagePath, extracted.errorText());
        return fail(title, QStringLiteral("Cannot unpack the update archive."));
    }
    VSLog::appendLog(QStringLiteral("Searching for app in the update..."));
    const QString newApplication = applicationIn(unpacked.path());
    if (newApplication.isEmpty())
        return fail(title, QStringLiteral("Cannot find the application in the update archive."));
    const auto newBundle = Workspace::bundleAt(newApplication);
    const auto oldBundle = Workspace::bundleAt(m_arguments.appPath);
    // An empty identifier is ruled out first, as two bundles without one would otherwise count as
    // the same application.
    const bool sameApplication = newBundle && !newBundle->identifier.isEmpty()
                                 && oldBundle && oldBundle->identifier == newBundle->identifier;
    if (!sameApplication || newBundle->executablePath.isEmpty() || !QFileInfo(newBundle->executablePath).isExecutable())
        return fail(title, formatTextOf(QStringLiteral("The update does not hold a valid copy of %@."), m_name));

    const QString targetPath = target();
    if (m_options.beforeSwap)
        m_options.beforeSwap();
    {
        // A question whether to cancel that is open now is answered before anything is replaced.
        std::unique_lock lock(m_cancelMutex);
        // The flags are tested and m_swapping is set under one lock. So a cancel() from another
        // thread either comes before and stops the update here, or comes after and returns false;
        // it cannot be accepted and then ignored.
        m_answered.wait(lock, [this] { return !m_held || m_cancelled; });
        if (m_cancelled)
            return false;
        m_swapping = true;
    }
    m_view.setCancelEnabled(false);
    VSLog::appendLog(QStringLiteral("Copying new app from the update..."));
    QDir().mkpath(QFileInfo(targetPath).path());
    const bool asUser = BundleSwap::userMayReplace(targetPath);
    const auto operations = asUser ? BundleSwap::asUser() : BundleSwap::withAdministratorRights();
    if (const Result<void> replaced = BundleSwap::replace(newApplication, targetPath, *operations); !replaced) {
        VSLog::appendLog(QStringLiteral("Unable to replace %@ - %@"), targetPath, replaced.errorText());
        return fail(title, formatTextOf(QStringLiteral("Please check you have the necessary permissions to write to %@."),
                                        targetPath));
    }
    touchFile(targetPath);
    VSFileManager::notifyFileSystemChanged(targetPath);
    // Removed by hand and not left to the destructor: removeTemporaryFiles() deletes the download
    // folder only when it is empty, and the unpacked copy lies in it.
    unpacked.remove();
    removeTemporaryFiles(imagePath);
    return true;
}

void UpdateSession::touchFile(const QString &path)
{
    // The bundle takes the time of its installation (its contents keep theirs from the archive);
    // "-c": nothing is made where nothing is.
    VSTask::runTask(SystemTools::path(QStringLiteral("touch")), {QStringLiteral("-c"), path}, kTouchTimeout);
}

void UpdateSession::removeTemporaryFiles(const QString &imagePath)
{
    VSLog::appendLog(QStringLiteral("Removing temp files..."));
    QFile::remove(imagePath);
    VSLog::appendLog(QStringLiteral("Removing temp folder..."));
    const QString folder = QFileInfo(imagePath).path();
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A .DS_Store, which Finder makes, does not count as content. Anything else keeps the folder.
    left.removeAll(QStringLiteral(".DS_Store"));
    if (left.isEmpty()) {
        if (const Result<void> removed = FileCopy::removeItem(folder); !removed)
            VSLog::appendLog(QStringLiteral("Unable to remove %@ - %@"), folder, removed.errorText());
    }
}
