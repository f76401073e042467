/*
 * Builds the common widgets of the tool panels and turns image names into icons. The lookup from
 * images() sends workstation names to the console's client rows and other names to icon(), and
 * both paths cache what they make in static tables, which ties them to the main thread. frame()
 * puts the pieces together and wires the spinner to the panel's fetching controller.
 */
#include "panelwidgets.h"

#include "consoleimages.h"
#include "consolepanel.h"
#include "darkcapsulebutton.h"
#include "panelimages.h"
#include "panelservices.h"
#include "viewstatekeeper.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace PanelWidgets {

QProgressBar *spinner(QWidget *parent, const QString &objectName)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(80);
    bar->setMaximumHeight(12);
    bar->hide();
    return bar;
}

DarkCapsuleButton *button(const QString &title, QWidget *parent, const QString &objectName)
{
    auto *capsule = new DarkCapsuleButton(title, parent);
    capsule->setObjectName(objectName);
    capsule->setControlSize(DarkTheme::ControlSize::Small);
    return capsule;
}

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup into a title that happens to contain tags.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    // Relative to the inherited font: 10 points become 11.5.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

QLabel *explanation(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

namespace {

// Tries the name in turn as a console picture, a tool's small icon and a file kind; an invalid
// variant means none matched. "ErrorIcon.tif" is looked up as "ErrorIcon", and a name ending in
// "_Icon_Small" loses its last six characters, "_Small", to reach the full-size icon.
QVariant drawnIcon(const QString &imageName)
{
    QString name = imageName;
    if (name.endsWith(QLatin1String(".tif")))
        name.chop(4);
    if (name == QLatin1String("sync.png"))
        name = QStringLiteral("Refresh");
    if (ConsoleImages::has(name))
        return ConsoleImages::icon(name);
    // A tool's small icon is its tool list icon, drawn small.
    if (name.endsWith(QLatin1String("_Icon_Small")) && ConsoleImages::has(name.chopped(6)))
        return ConsoleImages::icon(name.chopped(6));
    // The desktop's icon for a kind of file, else a plain file's: a QuickTime movie, a log, a
    // crash report.
    static const QHash<QString, QString> fileKinds{{QStringLiteral("mov"), QStringLiteral("video/quicktime")},
                                                   {QStringLiteral("log"), QStringLiteral("text/x-log")},
                                                   {QStringLiteral("crash"), QStringLiteral("text/plain")}};
    const auto kind = fileKinds.constFind(name);
    if (kind == fileKinds.cend())
        return QVariant();
    // The icon name comes from the MIME database; the style's file icon stands in when the desktop
    // theme lacks it.
    const QString themed = QMimeDatabase().mimeTypeForName(*kind).iconName();
    return QIcon::fromTheme(themed, QApplication::style()->standardIcon(QStyle::SP_FileIcon));
}

} // namespace

QVariant icon(const QString &imageName)
{
    // Asked for every cell drawn: each picture is drawn once.
    static QHash<QString, QVariant> drawn;
    const auto found = drawn.constFind(imageName);
    if (found != drawn.cend())
        return *found;
    // A name that gives no icon is stored too, as an invalid variant, so it is not searched for
    // again at the next paint.
    return *drawn.insert(imageName, drawnIcon(imageName));
}

ImageLookup images(PanelServices &services)
{
    // Holds `services` by reference, not a copy, so the lookup must not be called after it is
    // gone.
    return [&services](const QString &name) -> QVariant {
        const std::optional<QString> host = PanelImages::hostOfImage(name);
        if (!host)
            return icon(name);
        // The row is looked up on each call, so a changed icon shows at the next paint; only the
        // conversion of its bytes is cached.
        const std::optional<ClientRow> client = services.rowForHost(*host);
        if (!client || client->icon.isEmpty())
            return QVariant();
        // An icon, so that each view draws it at its own icon size; made once per picture.
        static QHash<QByteArray, QIcon> made;
        // Keyed by the picture's bytes, so workstations with identical icons share one entry, and
        // the table is shared by every lookup that images() returns.
        auto found = made.constFind(client->icon);
        if (found == made.cend()) {
            // Bounds the table, since a changed picture leaves its old entry behind. It is emptied
            // whole, before the insert below, which gives `found` a fresh iterator.
            if (made.size() > 4096)
                made.clear();
            const QImage picture = ConsoleImages::clientIcon(client->icon);
            // Bytes that give no picture are kept as a null icon, so they are not decoded again on
            // each paint; the return below turns that into no decoration.
            found = made.insert(client->icon, picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
        }
        return found->isNull() ? QVariant() : QVariant(*found);
    };
}

QProgressBar *frame(ConsolePanel *panel, const QString &titleText, const QString &text, QWidget *body,
                    const QList<QWidget *> &leading, const QList<QWidget *> &trailing, const QString &spinnerName)
{
    QProgressBar *bar = spinner(panel, spinnerName);
    // A panel without a fetching controller at this moment gets a spinner that stays hidden,
    // because the connection is made only here.
    if (PanelFetching *fetching = panel->fetching())
        QObject::connect(fetching, &PanelFetching::spinnerChanged, bar, &QWidget::setVisible);
    auto *heading = new QHBoxLayout;
    heading->addWidget(title(titleText, panel));
    heading->addStretch();
    heading->addWidget(bar);
    auto *layout = new QVBoxLayout(panel);
    layout->addLayout(heading);
    if (!text.isEmpty())
        layout->addWidget(explanation(text, panel));
    // The stretch of 1 hands the spare height to the body; the heading, explanation and buttons
    // keep their own.
    if (body)
        layout->addWidget(body, 1);
    if (!leading.isEmpty() || !trailing.isEmpty()) {
        auto *buttons = new QHBoxLayout;
        for (QWidget *button : leading)
            buttons->addWidget(button);
        // The stretch between the two groups pushes them to opposite edges, also when one of them
        // is empty.
        buttons->addStretch();
        for (QWidget *button : trailing)
            buttons->addWidget(button);
        layout->addLayout(buttons);
    }
    // With no body to take the spare height, an empty stretch at the end keeps the other pieces at
    // the top.
    if (!body)
        layout->addStretch();
    // A refresh replaces the rows whole: what the user selected and unfolded stays where the
    // same items come back.
    for (QAbstractItemView *view : panel->findChildren<QAbstractItemView *>())
        ViewStateKeeper::keep(view);
    return bar;
}

} // namespace PanelWidgets
