#pragma once

#include <QString>
#include <QUrl>

/// The Help menu's pages on the maker's web site, relative to the site's address (the machine
/// setting "WebSiteURL", `MDWK_WEB_SITE_URL`), and the user manual among the program's resources.
namespace HelpLinks {

enum class Page { Home, SuggestFeature, ReportBug, MendwickHome, NetAdminHome };

/// The site's address, ending in "/".
QUrl siteAddress();
/// The page's address; the bug report carries the console's short version.
QUrl address(Page page, const QString &shortVersion);
/// "Mendwick Network Admin User Manual.pdf" in the program's Resources folder; empty when it is
/// not there.
QString userManualPath();

} // namespace HelpLinks
