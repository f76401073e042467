#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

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
