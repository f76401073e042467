// updater-shots <folder>: pictures of the updater's window for scripts/shots, as the X server
// shows it (a window manager draws its frame): while an update downloads, and while it installs
// (Cancel no longer offered).
#include "vsupdaterappdelegate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

void settle()
{
    QElapsedTimer timer;
    timer.start();
    // Keeps handling events for at least 700 ms, so the window can be mapped, framed and repainted
    // before it is grabbed; the short sleep keeps the loop from spinning.
    while (timer.elapsed() < 700) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool picture(QWidget *window, const QDir &folder, const QString &name)
{
    settle();
    // The frame belongs to the window manager, not to the widget, so the area is cut out of the
    // whole screen (window 0) instead of rendering the widget.
    const QRect area = window->frameGeometry();
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "updater-shots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: updater-shots <output-folder>\n");
        return 64;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(QStringLiteral("."));

    // applicationDidFinishLaunching is not called here; the calls below set each state by hand.
    VSUpdaterAppDelegate updater({QStringLiteral("-app"), QStringLiteral("/Applications/Mendwick Network Admin.app"),
                                  QStringLiteral("-url"), QStringLiteral("https://updates.example/MendwickAdmin-121.zip")},
                                 UpdateSession::Options());
    QWidget *window = updater.window();
    window->move(40, 40);
    window->show();
    updater.setStatus(QStringLiteral("Downloading Mendwick Network Admin..."));
    // 7 MiB of 17.5 MiB, which is 40 percent.
    updater.setProgress(7340032, 18350080);
    bool written = picture(window, folder, QStringLiteral("updater-downloading"));
    updater.setStatus(QStringLiteral("Installing Mendwick Network Admin..."));
    updater.setIndeterminate();
    updater.setCancelEnabled(false);
    // picture() stands first so that the second image is taken even when the first could not be
    // written.
    written = picture(window, folder, QStringLiteral("updater-installing")) && written;
    return written ? 0 : 1;
}
