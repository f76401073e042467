#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

class UpdaterView;

/// The updater's work: quit the application, download its signed update archive, check the
/// signature, unpack the archive with every entry checked, and swap the new bundle in for the old
/// one (see BundleSwap). Nothing downloaded is unpacked before its signature checks against the
/// public key of the machine settings; without a key nothing is downloaded at all.
///
/// run() is the whole sequence and blocks: call it on a worker thread. cancel() may come from any
/// thread; it is honoured until the swap begins.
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

    UpdateSession(Arguments arguments, UpdaterView &view, Options options);

    Outcome run();
    /// False once the swap has begun (the request is then ignored).
    bool cancel();

private:
    bool cancelled() const { return m_cancelled.load(); }
    bool fail(const QString &title, const QString &message);
    void quitApplication();
    bool download(const QString &imagePath);
    bool install(const QString &imagePath);
    QString target() const;
    void removeTemporaryFiles(const QString &imagePath);

    const Arguments m_arguments;
    UpdaterView &m_view;   // not owned; outlives the session
    const Options m_options;
    const QString m_name;
    QByteArray m_signature;
    std::mutex m_cancelMutex;   // orders cancel() against the start of the swap
    std::atomic<bool> m_cancelled{false};
    bool m_swapping = false;    // guarded by m_cancelMutex
};
