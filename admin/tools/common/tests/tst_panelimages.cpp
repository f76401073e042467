// The shared icon step: which cell of a panel's outline or table shows a workstation's computer
// icon, the image names models answer for it, the panels' table model that applies the step, and
// the widget's lookup that turns a workstation's image name into the icon the console has.
#include "fakepanelservices.h"
#include "panelimages.h"
#include "paneltablemodel.h"
#include "panelwidgets.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using PanelImages::View;

TEST(PanelImages, AWorkstationsImageNameStandsForItsHostOnly)
{
    const QString image = PanelImages::hostImage(QStringLiteral("edit-1.local."));
    EXPECT_EQ(PanelImages::hostOfImage(image), QStringLiteral("edit-1.local."));
    EXPECT_TRUE(PanelImages::hostImage(QString()).isEmpty());
    for (const char *other : {"TickIcon", "Computer", "host:", "", "hostname"})
        EXPECT_FALSE(PanelImages::hostOfImage(QLatin1String(other)).has_value()) << other;
}

struct StepCase
{
    const char *name;
    View view;
    const char *own;
    int column;
    const char *key;
    const char *host;
    const char *expected;   // "@" for the host's image
};

class IconStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(IconStep, ShowsTheWorkstationWhereTheCellHasNoImageOfItsOwn)
{
    const StepCase &c = GetParam();
    const QString expected = QLatin1String(c.expected) == QLatin1String("@") ? PanelImages::hostImage(QLatin1String(c.host))
                                                                              : QString::fromLatin1(c.expected);
    EXPECT_EQ(PanelImages::cellImage(c.view, QLatin1String(c.own), c.column, QLatin1String(c.key), QLatin1String(c.host)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, IconStep,
    ::testing::Values(StepCase{"outlineFirstColumn", View::Outline, "", 0, "name", "a.local.", "@"},
                      StepCase{"outlineHostnameColumn", View::Outline, "", 2, "hostname", "a.local.", "@"},
                      StepCase{"outlineOtherColumn", View::Outline, "", 1, "version", "a.local.", ""},
                      StepCase{"ownImageWins", View::Outline, "TickIcon", 0, "name", "a.local.", "TickIcon"},
                      StepCase{"ownImageInHostColumn", View::Table, "ErrorIcon", 1, "hostname", "a.local.", "ErrorIcon"},
                      StepCase{"rowOfNoWorkstation", View::Outline, "", 0, "name", "", ""},
                      StepCase{"tableHostnameColumn", View::Table, "", 1, "hostname", "a.local.", "@"},
                      // A table's first column keeps its own rule: a backup of an unknown kind shows nothing.
                      StepCase{"tableFirstColumn", View::Table, "", 0, "name", "a.local.", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PanelImages, ImageRolesAnswerTheNameAndTheLookupsPicture)
{
    const ImageLookup lookup = [](const QString &name) { return QVariant(QStringLiteral("picture of ") + name); };
    EXPECT_EQ(PanelImages::imageData(PanelRoles::ImageName, QStringLiteral("TickIcon"), lookup), QStringLiteral("TickIcon"));
    EXPECT_EQ(PanelImages::imageData(Qt::DecorationRole, QStringLiteral("TickIcon"), lookup), QStringLiteral("picture of TickIcon"));
    EXPECT_FALSE(PanelImages::imageData(Qt::DecorationRole, QStringLiteral("TickIcon"), {}).isValid());
    EXPECT_FALSE(PanelImages::imageData(Qt::DecorationRole, QString(), lookup).isValid());
    EXPECT_FALSE(PanelImages::imageData(PanelRoles::ImageName, QString(), lookup).isValid());
    EXPECT_FALSE(PanelImages::imageData(Qt::DisplayRole, QStringLiteral("TickIcon"), lookup).isValid());
}

// A panel's table: its own pictures where it has them, the workstation's icon in the "hostname"
// column, and the panels' roles.
TEST(PanelTableModel, ShowsOwnPicturesAndTheWorkstationsIcon)
{
    PanelTableModel model({{QStringLiteral("filename"), QStringLiteral("Log"), RowTableModel::Show::LastPathComponent, {}},
                           {QStringLiteral("hostname"), QStringLiteral("Computer"), RowTableModel::Show::FriendlyHost, {}},
                           {QStringLiteral("cause"), QStringLiteral("Cause"), RowTableModel::Show::Value, {}}},
                          View::Table,
                          [](const QVariantMap &, const QString &key) {
                              return key == QLatin1String("filename") ? QStringLiteral("crash") : QString();
                          });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({{{"filename", "/Logs/Motion_1.crash"}, {"hostname", "edit-1.local."}, {"cause", "A plug-in"}},
                   {{"filename", "/Logs/Motion_2.crash"}, {"cause", "Unknown"}}});
    const QString edit1 = PanelImages::hostImage(QStringLiteral("edit-1.local."));
    EXPECT_EQ(model.index(0, 0).data(PanelRoles::ImageName).toString(), QStringLiteral("crash"));
    EXPECT_EQ(model.index(0, 1).data(PanelRoles::ImageName).toString(), edit1);
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("edit-1"));
    EXPECT_EQ(model.index(0, 1).data(PanelRoles::HostName).toString(), QStringLiteral("edit-1.local."));
    EXPECT_EQ(model.index(0, 2).data(PanelRoles::SortValue).toString(), QStringLiteral("A plug-in"));
    EXPECT_FALSE(model.index(0, 2).data(PanelRoles::ImageName).isValid());
    EXPECT_FALSE(model.index(1, 1).data(PanelRoles::ImageName).isValid());   // no workstation, no icon
    // Pictures only once the widget gave the lookup.
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
    model.setImageLookup([](const QString &name) { return QVariant(name); });
    EXPECT_EQ(model.index(0, 1).data(Qt::DecorationRole).toString(), edit1);
}

QByteArray pngOf(QColor colour)
{
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return data;
}

// The widget's lookup: a workstation's image name gives the icon the console has for it now (16 x
// 16), nothing while it has none or for a workstation it does not know; other names the
// console's pictures.
TEST(PanelWidgetsImages, AWorkstationsIconIsTheOneTheConsoleHasNow)
{
    FakePanelServices services;
    const ImageLookup images = PanelWidgets::images(services);
    const QString a = PanelImages::hostImage(QStringLiteral("a.local."));
    const auto centre = [&](const QString &name) {
        const QIcon icon = images(name).value<QIcon>();
        return icon.isNull() ? QColor() : icon.pixmap(16, 16).toImage().pixelColor(8, 8);
    };
    EXPECT_FALSE(images(a).isValid());
    services.rows[0].icon = pngOf(Qt::red);
    const QIcon red = images(a).value<QIcon>();
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.availableSizes().value(0), QSize(16, 16));
    EXPECT_EQ(centre(a), QColor(Qt::red));
    services.rows[0].icon = pngOf(Qt::blue);   // a new icon arrived
    EXPECT_EQ(centre(a), QColor(Qt::blue));
    services.rows[1].icon = QByteArrayLiteral("not a picture");
    EXPECT_FALSE(images(PanelImages::hostImage(QStringLiteral("b.local."))).isValid());
    EXPECT_FALSE(images(PanelImages::hostImage(QStringLiteral("gone.local."))).isValid());
    EXPECT_FALSE(images(QStringLiteral("TickIcon")).value<QIcon>().isNull());
    EXPECT_FALSE(images(QStringLiteral("log")).value<QIcon>().isNull());
    EXPECT_FALSE(images(QStringLiteral("NoSuchPicture")).isValid());
}

} // namespace
