#pragma once

#include <QUrl>

/// The navigation rule of the console's text and web views that show outside content (an
/// update's change list, a crash-log suggestion): the content the console loads itself is shown,
/// and a link the administrator clicks opens in the default browser instead of in the view.
/// Only web and mail addresses leave the console that way; a clicked link of any other kind
/// (a local file, an application's own scheme) is ignored, since the content is not ours.
namespace WebLinks {

enum class Decision {
    Load,            // the view shows it
    OpenInBrowser,   // the view stays; the address goes to the default browser
    Ignore,          // nothing happens
};

Decision decide(bool clickedLink, const QUrl &url);

} // namespace WebLinks
