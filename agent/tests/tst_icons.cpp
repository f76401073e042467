// The computer icon a console asks for, and the one scaling routine: TIFF data at the asked size,
// stretched rather than letter-boxed, with sizes from the wire checked and clamped.
#include "agentfixture.h"

#include <QBuffer>
#include <QImage>

#include <future>

#include <gtest/gtest.h>

namespace {

QImage tiff(const QVariant &data)
{
    return QImage::fromData(data.toByteArray(), "TIFF");
}

TEST(ScaleImageData, StretchesTheWholePictureToTheTarget)
{
    // Left half red, right half blue.
    QImage source(10, 10, QImage::Format_ARGB32);
    source.fill(Qt::red);
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x)
            source.setPixelColor(x, y, Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));

    const QImage wide = tiff(ImageData::scaleImageData(png, 40, 10));
    ASSERT_EQ(wide.size(), QSize(40, 10));
    EXPECT_EQ(wide.pixelColor(2, 5), QColor(Qt::red));     // a letter-box would leave this empty
    EXPECT_EQ(wide.pixelColor(37, 5), QColor(Qt::blue));

    EXPECT_TRUE(ImageData::scaleImageData("not an image", 16, 16).isEmpty());
}

class ComputerIcon : public AgentFixture
{
};

TEST_F(ComputerIcon, IsDrawnAtTheAskedSizeWithinLimits)
{
    start();
    const RemoteProxyPtr agent = connectConsole().agent();

    // No resources in this agent's bundle: the small icon is there all the same.
    EXPECT_EQ(tiff(agent->call("computerIcon")).size(), QSize(16, 16));

    const struct
    {
        QVariant size;
        QSize expected;   // empty: no answer
    } cases[] = {
        {QVariantMap{{QStringLiteral("width"), 48.0}, {QStringLiteral("height"), 48.0}}, QSize(48, 48)},
        {QVariantList{32.0, 16.0}, QSize(32, 16)},
        {QStringLiteral("{64, 32}"), QSize(64, 32)},
        {QVariantList{1e9, 20.0}, QSize(1024, 20)},
        {QVariantList{0.0, -5.0}, QSize(1, 1)},
        {QVariantList{std::nan(""), 16.0}, QSize()},
        {QStringLiteral("large"), QSize()},
        {QVariant(), QSize()},
    };
    for (const auto &c : cases) {
        const QVariant answer = agent->call("computerIcon:", {c.size});
        if (c.expected.isEmpty())
            EXPECT_FALSE(answer.isValid()) << PropertyList::toOldStyleText(c.size).toStdString();
        else
            EXPECT_EQ(tiff(answer).size(), c.expected) << PropertyList::toOldStyleText(c.size).toStdString();
    }
}

} // namespace

namespace {

/// A drawing of the computer icon that takes as long as the test says: it tells when it began
/// and waits until it is let go.
struct HeldPainter
{
    std::promise<void> began;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

} // namespace

// The main thread's menu-bar pictures never wait for a serving thread that draws the computer
// icon, and the cache keeps what each made; a clear meanwhile drops the part drawn before it.
TEST(IconCache, TheMenuBarPicturesNeverWaitForTheComputerIcon)
{
    HeldPainter painter;
    int menuBarsMade = 0;
    IconArea icons(IconArea::Painters{
        [&] {
            ++menuBarsMade;
            return QMap<QString, TrayPixmap>{{QStringLiteral("normal"), TrayPixmap{}}};
        },
        [&](double, double) {
            painter.began.set_value();
            painter.released.wait_for(std::chrono::seconds(60));   // the drawing, held by the test
            return QByteArray("computer");
        },
    });
    std::future<QByteArray> computer = std::async(std::launch::async, [&] { return icons.computerIcon(); });
    painter.began.get_future().wait();

    std::future<int> menuBar = std::async(std::launch::async, [&] {
        icons.cachedImage(QStringLiteral("normal"));
        icons.cachedImage(QStringLiteral("highlight"));   // from the cache
        return menuBarsMade;
    });
    const bool answered = menuBar.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    painter.release.set_value();
    EXPECT_TRUE(answered) << "the menu-bar pictures waited for the computer icon";
    EXPECT_EQ(menuBar.get(), 1);
    EXPECT_EQ(computer.get(), QByteArray("computer"));
    const IconArea::Icons cached = icons.iconDict();
    EXPECT_EQ(cached.smallServiceIcon, QByteArray("computer"));
    EXPECT_EQ(cached.menuBar.keys(), QStringList{QStringLiteral("normal")});

    // A clear while the icon is drawn: the drawing answers its caller but is not kept.
    IconArea cleared(IconArea::Painters{[] { return QMap<QString, TrayPixmap>(); },
                                        [&cleared](double, double) {
                                            cleared.clearIconCache();
                                            return QByteArray("before the clear");
                                        }});
    EXPECT_EQ(cleared.computerIcon(), QByteArray("before the clear"));
    EXPECT_TRUE(cleared.iconDict().isEmpty());
}
