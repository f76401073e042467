/*
 * Decides by click and scheme: to leave the console, a clicked web link needs a host, a mail link
 * an address, and both a valid URL.
 */
#include "weblinks.h"

WebLinks::Decision WebLinks::decide(bool clickedLink, const QUrl &url)
{
    if (!clickedLink)
        return Decision::Load;
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty();
    return url.isValid() && (web || mail) ? Decision::OpenInBrowser : Decision::Ignore;
}
