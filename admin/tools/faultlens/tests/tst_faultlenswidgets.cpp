// The crash-log panel's widgets where a fault can hide: the analysis view, which shows text from
// workstations and must load nothing nor open anything but a clicked web or mail link; and the
// viewer's choice between the crashed thread and the whole log. Offscreen.
#include "faultlenspanel.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

TEST(AnalysisView, LoadsNothingAndOpensOnlyWebAndMailLinks)
{
    AnalysisView view;
    view.setHtml(QStringLiteral("<p>x</p><img src=\"file:///etc/passwd\"><img src=\"https://example.com/a.png\">"
                                "<link rel=\"stylesheet\" href=\"file:///tmp/a.css\">"));
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
    EXPECT_FALSE(view.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("https://example.com/a.css"))).isValid());
    EXPECT_FALSE(view.openLinks());
    EXPECT_FALSE(view.openExternalLinks());

    const struct { const char *url; bool opened; } cases[] = {
        {"https://support.example.com/faultlens", true},
        {"http://example.com", true},
        {"mailto:help@example.com", true},
        {"file:///Applications/Calculator.app", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AnalysisView::opensLink(QUrl(QString::fromLatin1(c.url))), c.opened) << c.url;
}

TEST(CrashLogViewer, ShowsTheCrashedThreadOrTheWholeLogWithoutAskingAgain)
{
    CrashLogViewer viewer(nullptr);
    viewer.startFetch(QStringLiteral("Motion_1.crash"));
    const QString log = QStringLiteral("Process: Motion\nThread 0:\nidle\nThread 2 Crashed:\nframe a\nframe b\nThread 3:\nidle\n");
    viewer.showLog(log);
    EXPECT_EQ(viewer.text()->toPlainText(), QStringLiteral("frame a\nframe b\n"));
    viewer.viewType()->setCurrentIndex(1);
    EXPECT_EQ(viewer.text()->toPlainText(), log);
    viewer.showFailure();
    EXPECT_EQ(viewer.text()->toPlainText(), QStringLiteral("Unable to load log"));
    viewer.reject();
    EXPECT_TRUE(viewer.text()->toPlainText().isEmpty());
}

} // namespace
