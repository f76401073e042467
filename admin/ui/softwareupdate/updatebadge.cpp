/*
 * Adds up the per-host update counts and paints the sum on a toolbar icon. The work is chained in
 * follow(): each change signal sums the counts afresh, draws a new image from the result and sets
 * it on the action together with the number. No image or sum is cached here between draws.
 */
#include "updatebadge.h"

#include "admincore.h"
#include "consoleimages.h"
#include "wirevalue.h"

#include <QAction>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace UpdateBadge {

namespace {
constexpr int kIconSide = 128;
constexpr int kTextPixels = 46;
} // namespace

qint64 total(const QVariantMap &counts)
{
    qint64 sum = 0;
    for (const QVariant &count : counts) {
        const qint64 value = integerOf(count);
        // A negative count is skipped, not subtracted: 3, -1 and 2 give 5.
        if (value > 0)
            sum += value;
    }
    return sum;
}

Geometry geometry(const QSizeF &image, const QSizeF &text)
{
    const qreal s = std::max(text.width(), text.height()) + 10;
    Geometry g;
    // For a 30 x 55 text on a 128-wide image s is 65: the plate starts at x 63 and is 60 wide, and
    // the text starts at (78, 5).
    g.plate = QRectF(image.width() - s, 0, s - 5, s);
    g.text = QRectF(image.width() - s + (s - 5) / 2 - text.width() / 2, s / 2 - text.height() / 2, text.width(),
                    text.height());
    return g;
}

QImage addBadgeToImage(const QImage &image, int number)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(true);
    font.setPixelSize(kTextPixels);
    const QString text = QString::number(number);
    const QFontMetricsF metrics(font);
    const Geometry g = geometry(image.size(), QSizeF(metrics.horizontalAdvance(text), metrics.height()));

    QImage badged = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&badged);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(g.plate, ConsoleImages::image(QStringLiteral("Badge"), int(std::ceil(g.plate.height()))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(g.text, Qt::AlignCenter, text);
    return badged;
}

QImage softwareUpdateIcon(qint64 total)
{
    const QImage icon = ConsoleImages::image(QStringLiteral("Software_Update_Icon"), kIconSide);
    if (total <= 0)
        return icon;
    // Capped while still 64 bits wide, so the narrowing to int cannot overflow; 120000 shows as
    // 99999.
    return addBadgeToImage(icon, int(std::min<qint64>(total, 99999)));
}

void follow(QAction *item, AdminCore &core)
{
    const auto draw = [item, &core] {
        const qint64 sum = total(core.softwareUpdateCounts());
        item->setIcon(QIcon(QPixmap::fromImage(softwareUpdateIcon(sum))));
        item->setProperty("updateCount", sum);
    };
    draw();
    // With the item as context the connection ends when the item is destroyed, so the lambda never
    // runs on a dangling pointer.
    QObject::connect(&core, &AdminCore::softwareUpdateCountsChanged, item, draw);
}

} // namespace UpdateBadge
