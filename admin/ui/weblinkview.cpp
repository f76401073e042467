/*
 * The text view's own link handling is switched off and clicked links go through the shared link
 * decision instead; a link that passes but cannot be opened leaves just a log warning.
 */
#include "weblinkview.h"

#include "weblinks.h"
#include "workspace.h"

#include <QLoggingCategory>
#include <QTextBrowser>

void openClickedLinksInBrowser(QTextBrowser *view)
{
    view->setOpenLinks(false);   // a click never navigates the view itself
    view->setOpenExternalLinks(false);
    QObject::connect(view, &QTextBrowser::anchorClicked, view, [](const QUrl &url) {
        if (WebLinks::decide(true, url) != WebLinks::Decision::OpenInBrowser)
            return;
        if (const Result<void> opened = Workspace::openURL(url); !opened)
            qWarning().noquote() << "cannot open" << url.toDisplayString() << "-" << opened.errorText();
    });
}
