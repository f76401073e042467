// desktop-icons FOLDER: the desktop's icons of the console and the control pane, drawn as the
// console draws its own window icon, written as PNG files in the freedesktop theme layout
// (FOLDER/hicolor/<size>x<size>/apps/<name>.png) for the installation.
#include "consoleimages.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktop-icons FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The console's own picture, and the Network Client tool's for the pane.
    const struct
    {
        const char *picture;
        const char *iconName;
    } icons[] = {
        {"Mendwick Network Admin", "com.vellastone.MDWKNetAdmin"},
        {"Mendwick_Net_Admin", "com.vellastone.MendwickNetworkClient"},
    };
    for (const auto &icon : icons) {
        for (const int size : {32, 48, 64, 128, 256}) {
            const QString apps = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
            const QImage image = ConsoleImages::image(QString::fromLatin1(icon.picture), size);
            if (image.isNull() || !QDir().mkpath(apps)
                || !image.save(apps + u'/' + QLatin1String(icon.iconName) + QStringLiteral(".png"), "PNG")) {
                std::fprintf(stderr, "desktop-icons: cannot write the %dx%d icon %s in %s\n", size, size, icon.iconName,
                             qPrintable(apps));
                return 1;
            }
        }
    }
    return 0;
}
