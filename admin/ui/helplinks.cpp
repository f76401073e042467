/*
 * Builds web addresses for the help pages from a configurable base, and finds the manual on disk.
 * address() resolves a relative page name against siteAddress().
 */
#include "helplinks.h"

#include "machinesettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrlQuery>

namespace HelpLinks {

QUrl siteAddress()
{
    QString site = MachineSettings::value(QStringLiteral("WebSiteURL"), "MDWK_WEB_SITE_URL",
                                          QStringLiteral("https://www.vellastone.com/"));
    // Resolving a relative name replaces whatever follows the last slash: against a base path
    // "/docs", "mendwick.htm" would give "/mendwick.htm", but against "/docs/" it gives
    // "/docs/mendwick.htm".
    if (!site.endsWith(u'/'))
        site += u'/';
    return QUrl(site);
}

QUrl address(Page page, const QString &shortVersion)
{
    const QUrl site = siteAddress();
    QUrl relative;
    switch (page) {
    case Page::Home:
        return site;
    case Page::SuggestFeature:
        relative = QUrl(QStringLiteral("software_featurerequest.htm?app=mdwk_netadmin"));
        break;
    case Page::ReportBug: {
        relative = QUrl(QStringLiteral("software_bugreport.htm"));
        // Encoding matters for characters like "+", which a server may read as a space: "1.2+3" is
        // sent as "1.2%2B3".
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("app"), QStringLiteral("mdwk_netadmin"));
        // The version is ours, but it still travels encoded.
        query.addQueryItem(QStringLiteral("version"), QString::fromLatin1(QUrl::toPercentEncoding(shortVersion)));
        relative.setQuery(query);
        break;
    }
    case Page::MendwickHome:
        relative = QUrl(QStringLiteral("mendwick.htm"));
        break;
    case Page::NetAdminHome:
        relative = QUrl(QStringLiteral("mdwk_netadmin.htm"));
        break;
    }
    return site.resolved(relative);
}

QString userManualPath()
{
    // Built from the executable's folder, so the working directory has no influence.
    const QString path = QCoreApplication::applicationDirPath()
                         + QStringLiteral("/../Resources/Mendwick Network Admin User Manual.pdf");
    return QFileInfo::exists(path) ? QFileInfo(path).absoluteFilePath() : QString();
}

} // namespace HelpLinks
