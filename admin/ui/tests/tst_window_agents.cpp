// The console's window against real agents in the test network: one workstation found by DNS-SD
// and one added on the manual-connection sheet appear in the outline, selecting one counts it in the status line and shows its
// information, an authorized call puts up the credentials sheet and the typed password reaches
// the agent (which checks it with PAM), and an agent that dies turns its row red (the manual one:
// a workstation found by DNS-SD leaves the list when its announcement goes).
#include "agentcalls.h"
#include "appcontroller.h"
#include "badgecelldelegate.h"
#include "ciskip.h"
#include "clientoutlinemodel.h"
#include "clientoutlineview.h"
#include "credentialssheet.h"
#include "fanoutjob.h"
#include "infopanel.h"
#include "jobrecord.h"
#include "mainwindow.h"
#include "manualconnectionsheet.h"
#include "temproot.h"
#include "testkeys.h"
#include "testusers.h"
#include "vslog.h"
#include "workstation.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The outline's row of the client whose agent listens on `port` (through the view's model).
QModelIndex rowOf(const ClientOutlineView &view, int port)
{
    QModelIndex found;
    const std::function<void(const QModelIndex &)> search = [&](const QModelIndex &parent) {
        for (int r = 0; r < view.model()->rowCount(parent) && !found.isValid(); ++r) {
            const QModelIndex index = view.model()->index(r, 0, parent);
            if (index.data(ClientOutlineModel::ClientRowRole).value<ClientRow>().port == port)
                found = index;
            search(index);
        }
    };
    search({});
    return found;
}

bool configured(const QModelIndex &index)
{
    const ClientRow row = index.data(ClientOutlineModel::ClientRowRole).value<ClientRow>();
    return row.isConnected && !row.isProcessing && !row.configuration.isEmpty();
}

TEST(ConsoleWindow, RealAgentsFoundSelectedAskedForCredentialsAndLost)
{
    REQUIRE_TEST_USERS(users);
    if (Workstation::dbusDaemon().isEmpty())
        MDWK_SKIP_OUTSIDE_CI("dbus-daemon is not installed: each workstation needs a session bus of its own");
    if (qEnvironmentVariableIsEmpty("MDWK_NETNS"))
        MDWK_SKIP_OUTSIDE_CI("no test network: run under scripts/services (its avahi-daemon finds the agents)");
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ConsoleWindowTest"));
    Workstation first(Workstation::dbusDaemon(), Workstation::Announce::Yes);
    Workstation second(Workstation::dbusDaemon(), Workstation::Announce::No);
    ASSERT_NE(first.port(), 0) << first.output().toStdString();
    ASSERT_NE(second.port(), 0) << second.output().toStdString();

    AppController::Options options;
    options.adminGate = false;
    options.firstRunSheet = false;
    options.updateCheck = false;
    options.crashCheckAndLog = false;
    options.core.info = {{QStringLiteral("VSMinMDWKVersion"), 0}};   // no suite on these workstations
    AppController controller(options);
    ASSERT_TRUE(controller.awakeFromNib());
    ClientOutlineView &outline = *controller.mainWindow()->serviceOutlineView();

    // The second is typed in on the sheet.
    controller.showManualConnectionDialog();
    ManualConnectionSheet &manual = *controller.manualConnectionSheet();
    manual.nameField()->setText(QStringLiteral("Edit Suite 2"));
    manual.addressField()->setText(QStringLiteral("127.0.0.1"));
    manual.portField()->setText(QString::number(second.port()));
    manual.connectButton()->click();
    EXPECT_FALSE(manual.isVisible());

    // Both appear, configured.
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        const QModelIndex a = rowOf(outline, first.port()), b = rowOf(outline, second.port());
        return a.isValid() && b.isValid() && configured(a) && configured(b);
    })) << first.output().toStdString();
    EXPECT_EQ(controller.statusLineText(), QStringLiteral("2 computers selected"));   // none selected: all

    // One selected: the status line counts it and the information panel shows it.
    const QModelIndex firstRow = rowOf(outline, first.port());
    const ClientRow client = firstRow.data(ClientOutlineModel::ClientRowRole).value<ClientRow>();
    outline.selectionModel()->setCurrentIndex(firstRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(controller.statusLineText(), QStringLiteral("1 computer selected"));
    bool populated = false;
    QObject::connect(&controller, &AppController::infoPopulated, [&] { populated = true; });
    controller.showInfo();
    // Asking one workstation is no run: no status progress, and Refresh stays as it was.
    EXPECT_FALSE(controller.core().isProcessing());
    EXPECT_FALSE(controller.core().statusProgress().running);
    EXPECT_EQ(controller.statusLineText(), QStringLiteral("1 computer selected"));
    EXPECT_EQ(controller.infoPanel()->nameText(), client.name);
    EXPECT_EQ(controller.infoPanel()->windowTitle(), QStringLiteral("Info for ") + client.name);
    // The workstation's key was pinned at its connection; the panel shows its fingerprint.
    EXPECT_EQ(controller.infoPanel()->keyText(), QStringLiteral("Key: ") + TestKeys::workstation()->fingerprint());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return populated; }));
    EXPECT_TRUE(controller.infoPanel()->infoText().startsWith(QStringLiteral("Client version: 1.2.3 (1234)\n")))
        << controller.infoPanel()->infoText().toStdString();
    EXPECT_FALSE(controller.infoPanel()->isSpinning());

    // An authorized call asks on the sheet; the typed administrator's password reaches the agent,
    // which checks it before it runs the operation.
    const JobRecord job(controller.core().agentCalls().start(
        AgentCall::authorized(AgentSelector::mdwkPasswordProtectSettings, QVariant(false)), {client}, &controller));
    CredentialsSheet &sheet = *controller.credentialsSheet();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return sheet.isVisible(); }));
    // The sheet names the workstation by its host; both agents here run on this one machine, so
    // that host is either client's.
    EXPECT_TRUE(sheet.hostLine() == client.name || sheet.hostLine() == QStringLiteral("Edit Suite 2"))
        << sheet.hostLine().toStdString();
    sheet.keychainBox()->setChecked(false);
    sheet.userNameField()->setText(users->admin);
    sheet.passwordField()->setText(users->adminPassword);
    sheet.okButton()->click();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return job.isFinished(); }));
    ASSERT_EQ(job.outcomes().size(), 1);
    EXPECT_EQ(job.outcomes().value(client.id).end, CallEnd::Replied) << job.outcomes().value(client.id).reason.toStdString();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(sheet.passwordField()->text().isEmpty());

    // The second agent dies without a word: its row turns red and says why.
    second.kill();
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        const QModelIndex row = rowOf(outline, second.port());
        return row.isValid() && row.data(Qt::ToolTipRole).toString() == QStringLiteral("Client is not connected");
    }));
    const QModelIndex lost = rowOf(outline, second.port());
    EXPECT_TRUE(outline.badgeDelegate()->rowLook(lost).hasError);
}

} // namespace
