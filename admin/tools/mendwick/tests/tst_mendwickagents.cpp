// The maker's tools panel against the agent program, driven as its user clicks it: a tool that
// one workstation reports expands to that one; the list keeps the selected tool and its unfolded
// row over a refresh (the panel's own timer), so the buttons pressed afterwards launch, quit and
// force quit it on both workstations; and each of the three settings goes to both and is read
// back.
#include "darkcapsulebutton.h"
#include "mendwickcontroller.h"
#include "mendwickpanel.h"
#include "panelagentsfixture.h"
#include "processes.h"
#include "vslog.h"
#include "vsoutlineview.h"

#include <QCheckBox>

using namespace std::chrono_literals;

namespace {

class MendwickAgents : public PanelAgentsFixture
{
protected:
    void TearDown() override
    {
        for (const auto &bundle : tools)
            Processes::forceQuit(Processes::findByPath(bundle->executablePath(), ::geteuid()));
    }

    /// How many workstations run their Tidyhand.
    int running() const
    {
        int count = 0;
        for (const auto &bundle : tools)
            count += Processes::findByPath(bundle->executablePath(), ::geteuid()).isEmpty() ? 0 : 1;
        return count;
    }

    /// What the console logged and the agents said, for a failure's message.
    std::string agentsOutput() const
    {
        VSLog::finishWriting();
        std::string said = "--- the console's log:\n" + TempRoot::readFile(VSLog::currentLogPath()).toStdString();
        for (const auto &station : stations)
            said += "\n--- an agent's output:\n" + station->output().toStdString() + station->logs().toStdString();
        return said;
    }

    /// Tidyhand's line in the list.
    static QModelIndex tidyhand(const QAbstractItemModel &model)
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data().toString() == QStringLiteral("Tidyhand"))
                return model.index(row, 0);
        }
        return {};
    }
};

TEST_F(MendwickAgents, TheSelectedToolIsLaunchedQuitAndForceQuitAfterARefreshAndTheSettingsReachEveryWorkstation)
{
    REQUIRE_TEST_USERS(users);
    start(2, [this](const QString &folder, int) {
        // Launched, it stays until it is told to quit.
        tool(folder, QStringLiteral("com.vellastone.Tidyhand"), QStringLiteral("Tidyhand"))
            .answerAnything(StandInBundle::Response().waiting(120));
    });
    administrator(*users);
    MendwickPanel panel(context(), nullptr);
    auto *controller = panel.findChild<MendwickController *>();
    auto *outline = panel.findChild<VSOutlineView *>(QStringLiteral("mdwkOutlineView"));
    ASSERT_TRUE(controller && outline);
    const auto press = [&panel](const char *name) {
        auto *button = panel.findChild<DarkCapsuleButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        button->click();
    };

    // One workstation selected: each tool it reports expands to its one line.
    select({0});
    refreshed(*controller);
    ASSERT_TRUE(tidyhand(*outline->model()).isValid());
    EXPECT_EQ(outline->model()->rowCount(tidyhand(*outline->model())), 1);
    EXPECT_EQ(outline->model()->index(0, 0, tidyhand(*outline->model())).data().toString(), QStringLiteral("edit-1"));

    // Both: the user picks Tidyhand and unfolds it, the timer refreshes, the choice stays.
    select({});
    refreshed(*controller);
    outline->expand(tidyhand(*outline->model()));
    outline->selectionModel()->select(tidyhand(*outline->model()), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    refreshed(*controller);
    const QModelIndex kept = tidyhand(*outline->model());
    EXPECT_TRUE(outline->selectionModel()->isRowSelected(kept.row(), kept.parent()));
    EXPECT_TRUE(outline->isExpanded(kept));
    EXPECT_EQ(outline->model()->rowCount(kept), 2);

    press("mdwkLaunchButton");
    ASSERT_TRUE(TempRoot::waitUntil([&] { return running() == 2; }));
    refreshed(*controller);
    press("mdwkQuitButton");
    ASSERT_TRUE(TempRoot::waitUntil([&] { return running() == 0; }));
    refreshed(*controller);
    press("mdwkLaunchButton");
    ASSERT_TRUE(TempRoot::waitUntil([&] { return running() == 2; }));
    refreshed(*controller);
    context().recordedAlerts.answerWith(Alerts::DefaultButton);
    press("mdwkForceQuitButton");
    ASSERT_TRUE(TempRoot::waitUntil([&] { return running() == 0; }));
    ASSERT_EQ(context().recordedAlerts.shown().size(), 1);
    EXPECT_EQ(context().recordedAlerts.shown().first().message, QStringLiteral("Are you sure you wish to force quit this application?"));

    // Each box clicked turns over on both workstations, as the next refresh reads them back.
    const struct
    {
        const char *box;
        int MendwickTools::Boxes::*state;
    } settings[] = {
        {"mdwkSettingsPasswordProtect", &MendwickTools::Boxes::passwordProtect},
        {"mdwkSettingsAutoUpdateCheck", &MendwickTools::Boxes::autoUpdateCheck},
        {"mdwkSettingsBetaUpdateCheck", &MendwickTools::Boxes::betaUpdateCheck},
    };
    for (const auto &setting : settings) {
        SCOPED_TRACE(setting.box);
        auto *box = panel.findChild<QCheckBox *>(QString::fromLatin1(setting.box));
        ASSERT_TRUE(box);
        const int before = controller->boxes().*setting.state;
        ASSERT_NE(before, -1) << "both workstations start alike";
        // The buttons above each start a refresh a moment later, which may still be under way and
        // read the boxes back as they were: the click's own read-back is the one that shows the
        // new value.
        const int wanted = before == 1 ? 0 : 1;
        bool readBack = false;
        const auto connection = QObject::connect(controller, &MendwickController::refreshed, [&] {
            readBack = readBack || controller->boxes().*setting.state == wanted;
        });
        box->click();
        EXPECT_TRUE(TempRoot::waitUntil([&] { return readBack; }, kPatience))
            << "read back: " << controller->boxes().*setting.state << agentsOutput();
        QObject::disconnect(connection);
    }
    EXPECT_EQ(prompt->sheets.size(), 2);   // the password setting asked for both workstations' credentials
}

} // namespace
