// The computer icon a console asks for, and the one scaling routine: TIFF data at the asked size,
// stretched rather than letter-boxed, with sizes from the wire checked and clamped.
#include "agentfixture.h"

#include <QBuffer>
#include <QImage>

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
