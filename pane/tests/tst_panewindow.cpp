// The window on the offscreen platform: each control reaches the controller as the option it
// shows, and the switch starts and stops the agent's job.
#include "panefixture.h"

#include "panewindow.h"
#include "vsswitch.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class PaneWindowTest : public PaneFixture
{
protected:
    template <typename Widget>
    Widget *control(PaneWindow &window, const char *name)
    {
        auto *widget = window.findChild<Widget *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static QVariant clientValue(const char *key)
    {
        return PropertyList::readDictionary(ClientPaths::preferencesPath()).valueOr({}).value(QLatin1String(key));
    }
};

TEST_F(PaneWindowTest, EachControlSavesTheOptionItShowsAndTheSwitchStopsTheJob)
{
    writeBundle(TempRoot::standInTool());
    ASSERT_TRUE(PropertyList::writeFile(ClientPaths::jobFilePath(), ClientPaths::jobDictionary(bundledAgent())).ok());
    // The agent here is a stand-in that never answers a status request: no request times out
    // while the test works (a time-out would count the agent as off and move the switch).
    PaneController::Timing timing;
    timing.statusInterval = std::chrono::hours(1);
    timing.statusTimeOut = std::chrono::hours(1);
    PaneWindow window(timing);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PaneController &pane = window.controller();

    auto *autoUpdate = control<QCheckBox>(window, "autoUpdateCheck");
    auto *updateDialogs = control<QCheckBox>(window, "preventUpdateDialogsCheck");
    auto *menuBar = control<QCheckBox>(window, "showMenuBarIconCheck");
    auto *maintenance = control<QCheckBox>(window, "enableMaintenanceCheck");
    auto *bonjour = control<QCheckBox>(window, "networkDisableBonjour");
    auto *portBox = control<QCheckBox>(window, "networkCustomPortCheck");
    auto *port = control<QLineEdit>(window, "networkCustomPortText");
    auto *masterSwitch = control<VSSwitch>(window, "masterSwitch");
    ASSERT_TRUE(autoUpdate && updateDialogs && menuBar && maintenance && bonjour && portBox && port && masterSwitch);
    ASSERT_TRUE(autoUpdate->isEnabled() && autoUpdate->isChecked()) << "the job is there: the options are on and enabled";
    EXPECT_TRUE(masterSwitch->isOn());
    EXPECT_FALSE(port->isEnabled());

    QTest::mouseClick(autoUpdate, Qt::LeftButton);
    EXPECT_EQ(clientValue("autoUpdateCheck"), QVariant(qint64(0)));
    QTest::mouseClick(updateDialogs, Qt::LeftButton);
    EXPECT_EQ(PropertyList::readDictionary(ClientPaths::globalPreferencesPath()).valueOr({}).value(QStringLiteral("SUCheckAtStartup")),
              QVariant(qint64(0)));
    QTest::mouseClick(maintenance, Qt::LeftButton);
    EXPECT_EQ(clientValue("enableMaintenanceRequests"), QVariant(qint64(0)));
    QTest::mouseClick(menuBar, Qt::LeftButton);
    EXPECT_EQ(clientValue("showMenuBarIcon"), QVariant(qint64(0)));
    EXPECT_FALSE(maintenance->isEnabled()) << "requests come from the menu-bar item";
    QTest::mouseClick(bonjour, Qt::LeftButton);
    EXPECT_EQ(clientValue("disableBonjour"), QVariant(qint64(1)));
    QTest::mouseClick(portBox, Qt::LeftButton);
    EXPECT_EQ(clientValue("customPortSet"), QVariant(qint64(1)));
    ASSERT_TRUE(port->isEnabled());
    port->setFocus();
    QTest::keyClicks(port, QStringLiteral("47x11"));
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_EQ(clientValue("customPort"), QVariant(qint64(4711))) << "the field takes digits only";
    EXPECT_EQ(pane.state().options.customPortText, QStringLiteral("4711"));

    // Once the pane has loaded, the switch turns the agent off: the job goes. Root holds the
    // rights; anyone else would be asked for them on a dialog.
    if (::geteuid() != 0)
        return;
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !pane.isLoading(); }));
    QTest::mouseClick(masterSwitch, Qt::LeftButton, {}, QPoint(5, masterSwitch->height() / 2));
    EXPECT_TRUE(pane.isProcessing());
    EXPECT_FALSE(masterSwitch->isEnabled());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !pane.isProcessing(); }));
    EXPECT_FALSE(QFileInfo::exists(ClientPaths::jobFilePath()));
    EXPECT_FALSE(masterSwitch->isOn());
    EXPECT_EQ(control<QLabel>(window, "statusLabel")->text(), QStringLiteral("Status: Not loaded"));
    EXPECT_FALSE(autoUpdate->isEnabled());
}

} // namespace
