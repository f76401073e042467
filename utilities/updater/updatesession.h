#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class UpdaterView;

/// The updater's work: quit the application, download its signed update archive, check the
/// signature, unpack the archive with every entry checked, and swap the new bundle in for the old
/// one (see BundleSwap). Nothing downloaded is unpacked before its signature checks against the
/// public key of the machine settings; without a key nothing is downloaded at all.
///
/// run() is the whole sequence and blocks: call it on a worker thread. The question whether to
/// cancel may come from any thread: holdBeforeSwap() when it opens (the update then waits before
/// its swap until it is answered), cancel() for "Yes", resume() for "No". A cancel is honoured
/// until the swap begins; a swap that has begun is finished, or rolled back on failure, whole.
class UpdateSession final
{
public:
    struct Arguments
    {
        QString appPath;   // the bundle to replace ("-app")
        QString url;       // the update archive ("-url")
    };

    struct Options
    {
        /// The pause at the start, while the application that started the updater quits.
        std::chrono::milliseconds startPause = std::chrono::seconds(3);
        /// How long the application has to end after it was asked to quit.
        std::chrono::milliseconds quitWait = std::chrono::seconds(10);
        QByteArray publicKey;
        bool allowLoopbackHTTP = false;
        qint64 maxArchiveBytes = qint64(2) << 30;
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
        /// The file system test behind the choice of the target (tests replace it).
        bool (*isReadOnlyFolder)(const QString &folder) = nullptr;
        /// Called on the worker where the swap would begin, before it looks for an open question
        /// (tests hold the update there).
        std::function<void()> beforeSwap;
    };

    enum class Outcome { Installed, Failed, Cancelled };

    /// The options "-app" and "-url" of the command line, each followed by its value; nothing when
    /// either is missing or empty. Other arguments are ignored.
    static std::optional<Arguments> argumentsFrom(const QStringList &arguments);
    /// Sizes in words: "512.000000 B", "1.50 KB", "1.0 MB", "1.00 GB" (steps of 1024).
    static QString formatFileSize(double bytes);
    /// "Name" for ".../Name.app".
    static QString bundleName(const QString &appPath);
    /// The download folder: "Vellastone Update Temp" in the private temporary folder.
    static QString downloadFolder();
    /// The options with the key and the http rule of the machine settings.
    static Options optionsFromSettings();
    /// "touch -c" of `path` (at most 2 s): the installed bundle gets the time of its installation.
    static void touchFile(const QString &path);

    UpdateSession(Arguments arguments, UpdaterView &view, Options options);

    Outcome run();
    /// The question whether to cancel is open: until cancel() or resume(), the update goes on
    /// but does not begin its swap. False once the swap has begun (nothing is held then).
    bool holdBeforeSwap();
    /// Ends the update before its swap, and lets go of a hold. False once the swap has begun
    /// (the request is then ignored).
    bool cancel();
    /// Lets go of a hold: the update goes on.
    void resume();

private:
    bool cancelled() const { return m_cancelled.load(); }
    bool fail(const QString &title, const QString &message);
    void quitApplication();
    /// The download and the installation; each logs an exception under its own name and fails.
    bool download(const QString &imagePath);
    bool downloadFile(const QString &imagePath);
    bool install(const QString &imagePath);
    bool installApplication(const QString &imagePath);
    QString target() const;
    void removeTemporaryFiles(const QString &imagePath);

    const Arguments m_arguments;
    UpdaterView &m_view;   // not owned; outlives the session
    const Options m_options;
    const QString m_name;
    QByteArray m_signature;
    std::mutex m_cancelMutex;   // orders the question and its answer against the start of the swap
    std::condition_variable m_answered;
    std::atomic<bool> m_cancelled{false};
    bool m_swapping = false;    // guarded by m_cancelMutex
    bool m_held = false;        // the question is open; guarded by m_cancelMutex
};
