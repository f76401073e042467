// The difference finder against three real agents: one marked not working, two working; the
// comparison names the application version and the plug-in that set the failing one apart, with
// only one of them selected in the client list.
#include "difffindercontroller.h"
#include "panelagentsfixture.h"
#include "propertylist.h"

using namespace std::chrono_literals;

namespace {

class DiffFinderAgents : public PanelAgentsFixture
{
};

TEST_F(DiffFinderAgents, TheFailingWorkstationsDifferencesAreListed)
{
    start(3, [this](const QString &folder, int index) {
        const char *const versions[] = {"6.0.1", "6.0.2", "6.0.5"};
        tools.emplace_back(std::make_unique<StandInBundle>(folder + QStringLiteral("/local/Applications"), QStringLiteral("com.apple.FinalCutPro"),
                                                           QStringLiteral("Final Cut Pro")))
            ->setInfo(QStringLiteral("CFBundleShortVersionString"), QString::fromLatin1(versions[index]));
        if (index == 0) {
            EXPECT_TRUE(PropertyList::writeFile(folder + QStringLiteral("/local/Library/Plug-Ins/FxPlug/Odd.fxplug/Contents/Info.plist"),
                                                QVariantMap{{QStringLiteral("CFBundleShortVersionString"), "1.0"}})
                            .ok());
        }
        return QMap<QString, QString>();
    });

    // One of the three selected: the groups still offer every workstation of the client list.
    select({0});
    DiffFinderController controller(services);
    controller.populate();
    QList<DiffFinder::Category> categories = controller.categories()->categories();
    ASSERT_EQ(categories.at(DiffFinder::Unassigned).children.size(), 3);
    categories = DiffFinder::moveComputers(categories, {hostOf(0)}, DiffFinder::NotWorking);
    categories = DiffFinder::moveComputers(categories, {hostOf(1), hostOf(2)}, DiffFinder::Working);
    controller.categories()->setCategories(categories);
    controller.calculate();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isCalculating(); }));

    const QList<DiffFinder::DiffRow> rows = controller.results()->rows();
    EXPECT_TRUE(rows.contains(DiffFinder::DiffRow{QStringLiteral("Final Cut Pro Version"), QStringLiteral("6.0.1"), QStringLiteral("6.0.2 - 6.0.5")}));
    EXPECT_TRUE(rows.contains(DiffFinder::DiffRow{QStringLiteral("Unique plugin: Odd"), QString(), QString()}));
    // What the three share (the system's versions) is not listed.
    for (const DiffFinder::DiffRow &row : rows)
        EXPECT_NE(row.description, QStringLiteral("OS X Version"));
}

} // namespace
