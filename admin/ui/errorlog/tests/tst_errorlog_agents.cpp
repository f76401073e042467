// The error log window in the console's window against the real error queue: an error that a
// real agent reports shows up under its workstation's friendly name, the status bar's error
// button follows the count, and Clear empties both. The troubleshooter opens by itself on the
// first failed connection, showing the client in trouble whatever the outline has selected;
// asked from the outline, it shows the client of the first selected row, and the list's first
// row when that is a group.
#include "appcontroller.h"
#include "ciskip.h"
#include "clientoutlinemodel.h"
#include "clientoutlineview.h"
#include "errorlogwindow.h"
#include "errorqueuemodel.h"
#include "localhttpserver.h"
#include "mainwindow.h"
#include "probeprocess.h"
#include "temproot.h"
#include "troubleshooterwindow.h"
#include "vsservicegroup.h"
#include "vslog.h"
#include "vstableview.h"
#include "workstation.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

AppController::Options consoleOptions()
{
    AppController::Options options;
    options.adminGate = false;
    options.firstRunSheet = false;
    options.updateCheck = false;
    options.crashCheckAndLog = false;
    options.core.info = {{QStringLiteral("VSMinMDWKVersion"), 0}};   // no suite on this workstation
    // The workstation is typed in: the console looks for a kind of service no one announces, so
    // that what other programs announce in the test network never joins its list.
    options.core.serviceType = QStringLiteral("_mdwk-errorlogtest._tcp.");
    return options;
}

/// A real workstation and the console's window, with the workstation typed in and configured.
class WithAgent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Workstation::dbusDaemon().isEmpty())
            MDWK_SKIP_OUTSIDE_CI("dbus-daemon is not installed: the workstation needs a session bus of its own");
        VSLog::createNewLog(QStringLiteral("ErrorLogAgentTest"));
        station = std::make_unique<Workstation>(Workstation::dbusDaemon(), Workstation::Announce::No);
        ASSERT_NE(station->port(), 0) << station->output().toStdString();
        controller = std::make_unique<AppController>(consoleOptions());
        ASSERT_TRUE(controller->awakeFromNib());
        client = controller->core().addManualConnection(QStringLiteral("Edit Suite"), QStringLiteral("127.0.0.1"),
                                                        station->port());
        ASSERT_TRUE(TempRoot::waitUntil([&] { return client->connection().connected && !client->row().configuration.isEmpty(); }))
            << station->output().toStdString();
    }

    TempRoot root;
    std::unique_ptr<Workstation> station;
    std::unique_ptr<AppController> controller;
    ServicePtr client;
};

using ErrorLogWithAgent = WithAgent;
using TroubleshooterWithAgent = WithAgent;

TEST_F(ErrorLogWithAgent, AnAgentsErrorShowsCountsAndClears)
{
    AppController &controller = *this->controller;
    const Workstation &station = *this->station;

    auto *window = controller.mainWindow()->findChild<ErrorLogWindow *>(QStringLiteral("windowErrorLog"));
    ASSERT_TRUE(window);
    QPushButton *errorButton = controller.mainWindow()->statusErrorBtn();
    EXPECT_FALSE(errorButton->isVisible());
    errorButton->click();   // hidden buttons still click: it is the window's hook that counts
    EXPECT_TRUE(window->isVisible());

    // One of the maker's tools reports a failure on the workstation; its agent tells the console.
    ProbeProcess tool(QStringLiteral(POST_NOTIFICATION),
                      {QStringLiteral("VSMDWKTaskError"), QStringLiteral("errorString"), QStringLiteral("Render queue stalled")},
                      {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), station.busAddress()}});
    EXPECT_EQ(tool.waitForExit(), 0);
    QAbstractItemModel *table = window->errorTableView()->model();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return table->rowCount() == 1; })) << station.output().toStdString();
    const QString host = table->index(0, ErrorQueueModel::HostnameColumn).data(ErrorQueueModel::HostNameRole).toString();
    EXPECT_EQ(host, client->state().hostName);
    EXPECT_EQ(table->index(0, ErrorQueueModel::HostnameColumn).data().toString(), AdminCore::friendlyServiceName(host));
    EXPECT_FALSE(table->index(0, ErrorQueueModel::HostnameColumn).data().toString().endsWith(QStringLiteral(".local.")));
    EXPECT_EQ(table->index(0, ErrorQueueModel::DescriptionColumn).data().toString(), QStringLiteral("Render queue stalled"));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return errorButton->isVisible(); }));
    EXPECT_EQ(errorButton->text(), QStringLiteral("1 error"));
    EXPECT_TRUE(window->uploadButton()->isEnabled());

    // A second, different failure: the count follows.
    ProbeProcess second(QStringLiteral(POST_NOTIFICATION),
                        {QStringLiteral("VSMDWKTaskError"), QStringLiteral("errorString"), QStringLiteral("Scratch disk full")},
                        {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), station.busAddress()}});
    EXPECT_EQ(second.waitForExit(), 0);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return table->rowCount() == 2; }));
    EXPECT_TRUE(TempRoot::waitUntil([&] { return errorButton->text() == QStringLiteral("2 errors"); }));

    window->clearButton()->click();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(controller.core().errors()->errorQueue().isEmpty());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !errorButton->isVisible(); }));
    EXPECT_FALSE(window->uploadButton()->isEnabled());
}

TEST_F(TroubleshooterWithAgent, TheFirstFailedConnectionShowsTheClientInTrouble)
{
    AppController &controller = *this->controller;
    const ServicePtr healthy = client;

    // The healthy client is the outline's selection.
    ClientOutlineView &outline = *controller.mainWindow()->serviceOutlineView();
    const QModelIndex row = controller.outlineModel()->indexOfClient(healthy->id());
    ASSERT_TRUE(row.isValid());
    outline.selectionModel()->setCurrentIndex(static_cast<QAbstractProxyModel *>(outline.model())->mapFromSource(row),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(controller.selectedClientRows().size(), 1);

    auto *window = controller.mainWindow()->findChild<TroubleshooterWindow *>(QStringLiteral("windowTroubleshooter"));
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    controller.core().addManualConnection(QStringLiteral("Offline Suite"), QStringLiteral("127.0.0.1"),
                                          LocalHttpServer::closedPort());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return window->isVisible(); }));
    const QModelIndexList selected = window->troubleshooterTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data().toString(), QStringLiteral("Offline Suite"));
    EXPECT_EQ(selected.first().siblingAtColumn(1).data().toString(), QStringLiteral("Not connected"));
    EXPECT_TRUE(window->troubleshooterTextView()->toPlainText().startsWith(
        QStringLiteral("The service was discovered but Network Admin was unable to connect.")));
}

TEST_F(TroubleshooterWithAgent, AskedFromTheOutlineItOpensOnTheFirstSelectedRow)
{
    AppController &controller = *this->controller;
    auto *window = controller.mainWindow()->findChild<TroubleshooterWindow *>(QStringLiteral("windowTroubleshooter"));
    ASSERT_TRUE(window);
    const ServicePtr offline = controller.core().addManualConnection(QStringLiteral("Offline Suite"), QStringLiteral("127.0.0.1"),
                                                                     LocalHttpServer::closedPort());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return window->isVisible(); }));   // its failure opened it
    window->close();
    // The offline workstation in a group of its own: "Edit Suite", then "Group" with it.
    const std::shared_ptr<VSServiceGroup> group = controller.core().addServiceGroup();
    controller.core().moveService(offline, group);
    ClientOutlineView &outline = *controller.mainWindow()->serviceOutlineView();
    const auto *proxy = static_cast<QAbstractProxyModel *>(outline.model());
    const QModelIndex groupRow = proxy->mapFromSource(controller.outlineModel()->indexOfGroup(group->state().name));
    const QModelIndex offlineRow = proxy->mapFromSource(controller.outlineModel()->indexOfClient(offline->id()));
    const QModelIndex healthyRow = proxy->mapFromSource(controller.outlineModel()->indexOfClient(client->id()));
    ASSERT_TRUE(groupRow.isValid() && offlineRow.isValid() && healthyRow.isValid());
    outline.expand(groupRow);

    const auto shownFor = [&](const QList<QModelIndex> &rows) {
        outline.selectionModel()->clearSelection();
        for (const QModelIndex &row : rows)
            outline.selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Q_EMIT controller.troubleshootConnection();
        EXPECT_TRUE(window->isVisible());
        const QModelIndexList selected = window->troubleshooterTableView()->selectionModel()->selectedRows();
        return selected.size() == 1 ? selected.first().data().toString() : QString();
    };
    // The list's rows follow the client list: "Edit Suite" first.
    const QString first = window->troubleshooterTableView()->model()->index(0, 0).data().toString();
    ASSERT_EQ(first, QStringLiteral("Edit Suite"));
    EXPECT_EQ(shownFor({offlineRow}), QStringLiteral("Offline Suite"));
    EXPECT_EQ(shownFor({groupRow, offlineRow}), first);   // a group first: the list's first row
    EXPECT_EQ(shownFor({offlineRow, healthyRow}), QStringLiteral("Edit Suite"));   // the first row in the outline
}

} // namespace
