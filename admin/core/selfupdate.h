#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ConsoleDefaults;
class WorkerThreads;

/// The console's update of itself: the check of its update feed (an RSS document whose first
/// item's enclosure offers a build with the "sparkle:" attributes), the self-update record for
/// the software update list, and the hand-over to the updater, which the console copies out of
/// its own bundle into the private temporary folder, starts with "-app" and "-url", and quits for.
///
/// The feed comes over https only (see SignedUpdate); the updater installs nothing whose
/// signature does not check. Thread-safe: several checks may run at once, each on its own data.
class SelfUpdate final
{
public:
    /// The host key under which the console keeps its own update count.
    static inline const QString kSelfHost = QStringLiteral("###self###");

    struct Environment
    {
        /// The information dictionary: "SUFeedURL", "CFBundleVersion", "CFBundleShortVersionString",
        /// "CFBundleIdentifier".
        QVariantMap info;
        /// The console's application bundle; empty when it does not run from one.
        QString bundlePath;
        std::shared_ptr<ConsoleDefaults> defaults;
        std::shared_ptr<WorkerThreads> workers;
        bool allowLoopbackHTTP = false;

        /// Marks the console's own update count (1) for the badge; any thread (the hook hands it
        /// to the main thread).
        std::function<void(int count)> setSelfUpdateCount;
        /// An alert sheet on the main window: message and informative text; any thread.
        std::function<void(const QString &message, const QString &informative)> alert;
        /// The search for agents, stopped before the updater is copied (and started again when
        /// the console stays); main thread.
        std::function<void()> stopBrowsing;
        std::function<void()> startBrowsing;
        /// Quits the console (on the main thread, not waited for).
        std::function<void()> quit;
    };

    explicit SelfUpdate(Environment environment);

    /// The bundle the running program lies in (".../Name.app" of ".../Name.app/Contents/MacOS/x");
    /// empty when it does not lie in one.
    static QString runningBundlePath();

    /// The record for a feed, or nothing (each reason logged): no item, no enclosure, no offered
    /// build, an offer not above `ownBuild`, malformed XML. Pure but for the log lines.
    std::optional<QVariantMap> recordFromFeed(const QByteArray &feed) const;

    /// Whether a check can be made; the failure says why not, to the administrator who asked
    /// for one: no feed set up, no application bundle to replace, no identifier or build of its
    /// own.
    Result<void> checkable() const;
    /// Downloads the feed and returns the record when it offers a newer build; stores the offer
    /// in "availableUpdateVersion" and marks the count. Blocks on the download: worker threads.
    std::optional<QVariantMap> checkForUpdatesToSelf() const;
    /// checkForUpdatesToSelf on a worker thread, the record dropped.
    void checkForUpdatesToSelfOnThread() const;

    /// Copies the updater to the temporary folder, starts it for `url` and quits the console;
    /// the failures are alerts and the console keeps running. Main thread (it blocks for the
    /// copy of a small bundle).
    void installSelfUpdate(const QString &url) const;

    /// "<bundle>/Contents/Resources/VSUpdater.app".
    QString updaterResource() const;
    /// "VSUpdater.app" in the private temporary folder.
    static QString updaterCopyPath();

private:
    qint64 ownBuild() const;

    const Environment m_environment;
};
