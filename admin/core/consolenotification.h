#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class VSService;

/// One notification of the console's own notification centre: a name from the list below, a
/// user info of property-list values, and the client it concerns where the user info's
/// "service" key names one (a client object cannot travel in a property list).
struct ConsoleNotification
{
    QString name;
    QVariantMap userInfo;
    std::shared_ptr<VSService> service;
};
Q_DECLARE_METATYPE(ConsoleNotification)

/// The console's internal notification names, exactly as the system uses them.
namespace ConsoleNotificationName {
inline const QString serviceRefresh = QStringLiteral("vsMDWKServiceRefresh");
inline const QString errorLabelRefresh = QStringLiteral("vsMDWKErrorLabelRefresh");
inline const QString postLocalError = QStringLiteral("vsMDWKPostLocalError");
inline const QString progressIncrement = QStringLiteral("vsMDWKProgressIncrement");
inline const QString taskFinished = QStringLiteral("vsMDWKTaskFinished");
inline const QString tableBadgeClicked = QStringLiteral("VSTableBadgeClicked");
inline const QString serviceInvalidated = QStringLiteral("VSMDWKServiceInvalidated");
inline const QString serviceConnectFailed = QStringLiteral("vsMDWKServiceConnectFailed");
inline const QString adminOutdated = QStringLiteral("vsMDWKAdminOutdated");
} // namespace ConsoleNotificationName

class MainThreadChannel;

/// The console's notification centre: notifications posted from any thread reach the one sink
/// (the console core) on the main thread, in order, through the console's main-thread channel.
/// Once the channel is closed nothing is delivered. Made with std::make_shared; thread-safe.
class ConsoleNotificationCenter final : public std::enable_shared_from_this<ConsoleNotificationCenter>
{
public:
    explicit ConsoleNotificationCenter(std::shared_ptr<MainThreadChannel> channel);

    /// Where posted notifications go: called on the main thread. Main thread only, before the
    /// first post that should reach it.
    void setSink(std::function<void(const ConsoleNotification &)> sink);
    /// Posts a notification on the main thread; `wait` waits until it has been handled. False
    /// when the channel is closed.
    bool post(ConsoleNotification notification, bool wait = false);
    const std::shared_ptr<MainThreadChannel> &channel() const { return m_channel; }

private:
    const std::shared_ptr<MainThreadChannel> m_channel;
    std::shared_ptr<std::function<void(const ConsoleNotification &)>> m_sink;   // main thread only
};
