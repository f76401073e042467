// A picture of the control pane as its user sees it, for scripts/shots: the real window on a
// real X server (Xvfb, the xcb platform) in the workstation the script prepared (its home, local
// root, session bus and, for the pane that is on, its running agent and installed job). The
// picture is taken once the pane has loaded and the agent's status (or "Not loaded") shows.
//   pane-shots <picture.png>
// Prints the picture's path; exits 1 when it could not be taken as asked (what was missing is
// printed).
#include "panewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

bool waitFor(const std::function<bool()> &condition, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendwick Network Client"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: pane-shots <picture.png>\n");
        return 2;
    }
    const QString path = arguments.at(1);
    PaneWindow window;
    window.show();
    const PaneController &pane = window.controller();
    const bool settled = waitFor([&] {
        const QString status = pane.state().statusText;
        return !pane.isLoading() && !status.isEmpty() && status != QStringLiteral("Status: Connected");
    }, 30);
    waitFor([] { return false; }, 1);   // the last paint
    if (!settled)
        std::fprintf(stderr, "pane-shots: the pane did not settle: %s\n", qPrintable(pane.state().statusText));

    const QRect area = window.frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "pane-shots: could not write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return settled ? 0 : 1;
}
