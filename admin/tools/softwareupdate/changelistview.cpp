/*
 * Renders HTML without navigating or loading: loadResource answers every request with an empty
 * variant, and a click on a web link leaves only as linkOpened.
 */
#include "changelistview.h"

ChangeListView::ChangeListView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            Q_EMIT linkOpened(url);
    });
}

QVariant ChangeListView::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type)
    Q_UNUSED(name)
    return {};
}
