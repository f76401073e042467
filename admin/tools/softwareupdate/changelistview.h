#pragma once

#include <QTextBrowser>

/// The change list of an update: HTML from the maker's feed, shown as rich text that runs no
/// script and loads nothing (no image, no style sheet, from anywhere); a click on a link hands
/// the address to `openLink` (the desktop's browser) and the view stays as it is.
class ChangeListView final : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ChangeListView(QWidget *parent = nullptr);

    QVariant loadResource(int type, const QUrl &name) override;

Q_SIGNALS:
    /// A link of the change list was clicked (web addresses only).
    void linkOpened(const QUrl &url);
};
