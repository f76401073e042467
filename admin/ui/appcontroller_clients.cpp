// The client outline: its rows' look, the selection, keys, the status marks and the commands on
// the selected client, and the information panel.
#include "appcontroller.h"

#include "autorefresh.h"

#include "agentcalls.h"
#include "badgecelldelegate.h"
#include "clientoutlinemodel.h"
#include "clientoutlineproxy.h"
#include "clientoutlineview.h"
#include "clientrowmarks.h"
#include "consoleimages.h"
#include "fanoutjob.h"
#include "infopanel.h"
#include "infotext.h"
#include "mainthreadchannel.h"
#include "mainwindow.h"
#include "servicemenu.h"
#include "serviceicons.h"
#include "vslocalpaths.h"
#include "vstask.h"
#include "workspace.h"
#include "vslog.h"
#include "vsservicegroup.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QToolButton>

namespace {

// Works on indexes of the source model and of the proxy alike, since it goes through a role. An
// index without a ClientRow, such as one whose role returns nothing, gives the state of a
// default-constructed row.
ClientRowMarks::State stateOf(const QModelIndex &index)
{
    return ClientRowMarks::stateOf(index.data(ClientOutlineModel::ClientRowRole).value<ClientRow>());
}

ClientOutlineModel::Kind kindOf(const QModelIndex &index)
{
    return ClientOutlineModel::Kind(index.data(ClientOutlineModel::KindRole).toInt());
}

// The images are loaded on the first call and kept until the program ends, so the returned
// reference stays valid. The spinner has no picture here: the delegate is told of it by a flag of
// its own and gets the empty image.
const QImage &markImage(ClientRowMarks::Mark mark)
{
    static const QImage spanner = ConsoleImages::image(QStringLiteral("spanner-16"), 14);
    static const QImage error = ConsoleImages::image(QStringLiteral("ErrorIcon"), 14);
    static const QImage none;
    switch (mark) {
    case ClientRowMarks::Mark::Spanner:
        return spanner;
    case ClientRowMarks::Mark::Error:
        return error;
    case ClientRowMarks::Mark::Spinner:
    case ClientRowMarks::Mark::None:
        break;
    }
    return none;
}

} // namespace

// Needs the core, the window and the actions to exist already: the model reads the core, the view
// belongs to the window, and the context menu takes its entries from the action table. Data runs
// from the outline model through the proxy to the view; names edited and rows dropped come back
// through the proxy's hooks, and expansion through the view's signals.
void AppController::buildOutline()
{
    m_outlineModel = new ClientOutlineModel(*m_core, this);
    ClientOutlineProxy::Hooks hooks;
    hooks.kind = [](const QModelIndex &index) {
        switch (kindOf(index)) {
        case ClientOutlineModel::Kind::Title:
            return ClientOutlineProxy::RowKind::Heading;
        case ClientOutlineModel::Kind::Group:
            return ClientOutlineProxy::RowKind::Group;
        case ClientOutlineModel::Kind::Client:
            return ClientOutlineProxy::RowKind::Client;
        }
        return ClientOutlineProxy::RowKind::Other;
    };
    hooks.hostName = [](const QModelIndex &index) { return index.data(ClientOutlineModel::HostNameRole).toString(); };
    hooks.groupName = [](const QModelIndex &index) { return index.data(ClientOutlineModel::GroupNameRole).toString(); };
    hooks.toolTip = [](const QModelIndex &index) { return ClientRowMarks::toolTip(stateOf(index)); };
    hooks.renameGroup = [this](const QString &group, const QString &name) {
        // The group is looked up by its name at the moment of the edit. A group that has gone
        // meanwhile and a name the core turns down both end in false, with the selection left
        // alone.
        const auto found = groupNamed(group);
        if (!found || !m_core->renameGroup(found, name))
            return false;
        // The list is sorted anew, as after a drop, and no row stays selected (once the editor
        // has closed, which would select the row again).
        postTo(this, [this] { m_window->serviceOutlineView()->selectionModel()->clearSelection(); });
        return true;
    };
    hooks.moveClients = [this](const QStringList &hostNames, const QString &group) {
        // Onto the heading: out of every group. A host name no client has any more is skipped.
        const auto target = group.isEmpty() ? nullptr : groupNamed(group);
        // A null target alone would be ambiguous, because it also stands for the heading. If the
        // group "Lab" vanished during the drag, going on would take the dropped clients out of
        // their present groups instead of doing nothing.
        if (!group.isEmpty() && !target)
            return;
        // Clients are found again by host name on each pass, so a move that changes the order of
        // the rows cannot mislead the rest of the loop, as stored indexes could.
        for (const QString &host : hostNames) {
            if (const ServicePtr service = m_core->serviceWithHostName(host))
                m_core->moveService(service, target);
        }
        m_window->serviceOutlineView()->clearSelection();
    };
    m_outlineProxy = new ClientOutlineProxy(std::move(hooks), this);
    m_outlineProxy->setSourceModel(m_outlineModel);

    ClientOutlineView *view = m_window->serviceOutlineView();
    // The delegate knows nothing of clients or groups: this function turns a row's roles into a
    // plain look. It holds no state between calls, so a changed row gets its new look as soon as
    // it is asked for again.
    view->setBadgeDelegate(new BadgeCellDelegate([](const QModelIndex &index) {
        BadgeCellDelegate::RowLook look;
        look.title = index.data(Qt::DisplayRole).toString();
        switch (kindOf(index)) {
        case ClientOutlineModel::Kind::Title:
            look.heading = true;
            break;
        case ClientOutlineModel::Kind::Group: {
            look.group = true;
            QList<ClientRowMarks::State> members;
            // The index comes from the view, so these are the proxy's child rows. The badge is
            // worked out from the members' states each time rather than stored; with a count of 0
            // the group shows no badge at all.
            for (int row = 0; row < index.model()->rowCount(index); ++row)
                members << stateOf(index.model()->index(row, 0, index));
            const int count = ClientRowMarks::groupBadgeCount(members);
            look.hasBadge = count > 0;
            look.badgeCount = quint32(count);
            break;
        }
        case ClientOutlineModel::Kind::Client: {
            const ClientRowMarks::State state = stateOf(index);
            const ClientRowMarks::Look marks = ClientRowMarks::look(state);
            look.icon = ConsoleImages::clientIcon(index.data(ClientOutlineModel::IconRole).toByteArray());
            look.hasError = marks.errorLook;
            look.spinner = marks.mark == ClientRowMarks::Mark::Spinner;
            // Exactly one of the two displays is used: for the Spinner mark the flag above is set
            // and this image is null; for Spanner or Error the flag is false and the image is the
            // mark; for None both are empty.
            look.image2 = markImage(marks.mark);
            look.disabled = !index.data(ClientOutlineModel::EnabledRole).toBool();
            break;
        }
        }
        return look;
    }));
    view->setHeadingTest([](const QModelIndex &index) { return kindOf(index) == ClientOutlineModel::Kind::Title; });
    // Headings cannot be selected, which is why the code that reads the selection deals only with
    // clients and groups.
    view->setSelectableTest([](const QModelIndex &index) { return kindOf(index) != ClientOutlineModel::Kind::Title; });
    view->setKeyHandler([this](QKeyEvent *event) { return outlineKeyDown(event); });
    // Must come before any use of selectionModel() below: setting a model gives the view a new
    // selection model, and a connection made to the earlier one would never fire for this list.
    view->setModel(m_outlineProxy);
    // Done while the expanded and collapsed signals are still unconnected, so this does not write
    // to the model's record of expanded groups.
    view->expandAll();

    // The entries are the controller's shared actions, not copies. What updateClientActions()
    // enables or disables therefore holds for this menu too, without any work when it opens.
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("serviceContextMenu"));
    menu->addAction(action(QStringLiteral("showInfo")));
    menu->addAction(action(QStringLiteral("menuRefreshClientInfo")));
    menu->addAction(action(QStringLiteral("menuReconnect")));
    menu->addSeparator();
    menu->addAction(action(QStringLiteral("menuRestartClient")));
    menu->addAction(action(QStringLiteral("menuStopClient")));
    menu->addAction(action(QStringLiteral("menuDisconnect")));
    menu->addSeparator();
    menu->addAction(action(QStringLiteral("cancelMaintenance")));
    view->setContextMenu(menu);

    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AppController::outlineSelectionChanged);
    connect(view, &ClientOutlineView::badgeClicked, this, &AppController::serviceOutlineBadgeClicked);
    // The index only decides whether the row is a client; the command itself then works from the
    // first selected row. A double click on a group is left to the view.
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (kindOf(index) == ClientOutlineModel::Kind::Client)
            serviceDoubleClick();
    });
    // New rows (groups, clients) and the saved expansion: every group the model says is
    // expanded shows so, and the heading always.
    const auto expandSaved = [this, view] {
        view->expand(m_outlineProxy->mapFromSource(m_outlineModel->titleIndex()));
        for (const QString &group : m_outlineModel->expandedGroups())
            view->expand(m_outlineProxy->mapFromSource(m_outlineModel->indexOfGroup(group)));
    };
    // Listens to the proxy, not to the source model: when the proxy reports the rows,
    // mapFromSource() can already find them.
    connect(m_outlineProxy, &QAbstractItemModel::rowsInserted, this, expandSaved);
    connect(m_outlineProxy, &QAbstractItemModel::modelReset, this, expandSaved);
    expandSaved();
    // The view speaks in proxy indexes and the model in its own, so each index is mapped before it
    // is recorded. When expandSaved opens a group later, this writes back the value the model
    // already had.
    connect(view, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { m_outlineModel->setExpanded(m_outlineProxy->mapToSource(index), true); });
    connect(view, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { m_outlineModel->setExpanded(m_outlineProxy->mapToSource(index), false); });
}

// Both commands go through the window's buttons, so keyboard and mouse share one path. A disabled
// button ignores click(), but the key still counts as handled and does not reach the view. Other
// keys return false.
bool AppController::outlineKeyDown(QKeyEvent *event)
{
    const int key = keyCharacter(*event);
    if (key == 8 || key == 127 || key == 0xF728 || key == 0xF73E) {
        m_window->removeButton()->click();
        return true;
    }
    // On macOS, Qt reports the Command key as ControlModifier, so this is Command-N there and
    // Ctrl-N elsewhere.
    if (key == 'n' && (event->modifiers() & Qt::ControlModifier)) {
        m_window->addButton()->click();
        return true;
    }
    return false;
}

QList<ClientRow> AppController::selectedClientRows() const
{
    QList<ClientRow> rows;
    ClientOutlineView *view = m_window->serviceOutlineView();
    QModelIndexList selected = view->selectionModel()->selectedRows();
    // The selection model makes no promise about order, so the rows are sorted by where they stand
    // in the view. If the row at height 40 was clicked before the one at height 20, the result
    // still starts with the one at 20.
    std::sort(selected.begin(), selected.end(), [view](const QModelIndex &a, const QModelIndex &b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    for (const QModelIndex &index : std::as_const(selected)) {
        if (kindOf(index) == ClientOutlineModel::Kind::Client)
            rows << index.data(ClientOutlineModel::ClientRowRole).value<ClientRow>();
    }
    return rows;
}

std::optional<ClientRow> AppController::firstSelectedClient() const
{
    ClientOutlineView *view = m_window->serviceOutlineView();
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return std::nullopt;
    // Only the topmost row counts. With a group at height 20 and a client at height 40 both
    // selected, the result is empty, and the commands that ask for the first client do nothing.
    const QModelIndex first = *std::min_element(selected.begin(), selected.end(), [view](const QModelIndex &a, const QModelIndex &b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    if (kindOf(first) != ClientOutlineModel::Kind::Client)
        return std::nullopt;
    return first.data(ClientOutlineModel::ClientRowRole).value<ClientRow>();
}

// A ClientRow is a copy taken earlier, and its client may have left the console since. Callers
// therefore test the result before using it.
ServicePtr AppController::serviceFor(const ClientRow &row) const
{
    return m_core->serviceWithId(row.id);
}

void AppController::outlineSelectionChanged()
{
    // The core's selection: the selected rows in row order, groups standing for their members.
    QList<AdminCore::OutlineItem> items;
    ClientOutlineView *view = m_window->serviceOutlineView();
    QModelIndexList selected = view->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(), [view](const QModelIndex &a, const QModelIndex &b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    for (const QModelIndex &index : std::as_const(selected)) {
        if (kindOf(index) == ClientOutlineModel::Kind::Client) {
            // A row whose client or group can no longer be found is left out. A group and one of
            // its own members may both be selected; both are then passed on, as duplicates are not
            // filtered here.
            if (ServicePtr service = serviceFor(index.data(ClientOutlineModel::ClientRowRole).value<ClientRow>()))
                items << service;
        } else if (kindOf(index) == ClientOutlineModel::Kind::Group) {
            if (const auto group = groupNamed(index.data(ClientOutlineModel::GroupNameRole).toString()))
                items << group;
        }
    }
    // Set before the refresh is told of the change, so a fetch started for the new selection finds
    // it in the core.
    m_core->setOutlineSelection(items);
    updateSelectedComputerStatus();
    // The shown panel fetches again for the new selection, once the clicks have settled.
    m_autoRefresh->selectionChanged();
    updateClientActions();
}

void AppController::updateClientActions()
{
    // The Info item acts only on a client; the cancel item follows the client's request and keeps
    // its state for a group or no selection.
    const std::optional<ClientRow> client = firstSelectedClient();
    action(QStringLiteral("showInfo"))->setEnabled(client.has_value());
    if (client)
        action(QStringLiteral("cancelMaintenance"))->setEnabled(client->needsMaintenance);
    // These four need nothing but a client in the first selected row, whatever its state; the
    // commands behind them check again for themselves.
    for (const char *name : {"menuRefreshClientInfo", "menuReconnect", "menuRestartClient", "menuStopClient"})
        action(QString::fromLatin1(name))->setEnabled(client.has_value());
    // Disconnect drops a client found on the network until it is announced again; a client added
    // by address is removed with the remove button instead.
    action(QStringLiteral("menuDisconnect"))->setEnabled(client && !client->isManual);
}

// ---- commands on the selected client ------------------------------------------------------------------

void AppController::executeOn(const ClientRow &row, const AgentSelector::Values<0> &operation)
{
    m_core->agentCalls().startOne(AgentCall::execute(operation), row, this);
}

void AppController::menuRestartClient()
{
    if (const auto client = firstSelectedClient())
        executeOn(*client, AgentSelector::relaunch);
}

// Sends the agent the disconnect operation. This differs from menuDisconnect(), which makes no
// call to the agent and only takes the client's network service out of the core.
void AppController::menuStopClient()
{
    if (const auto client = firstSelectedClient())
        executeOn(*client, AgentSelector::disconnect);
}

void AppController::menuDisconnect()
{
    const auto client = firstSelectedClient();
    // Tested again although the menu item is disabled for such clients, because the command is
    // public and can be called without the item.
    if (!client || client->isManual)
        return;
    const ServicePtr service = serviceFor(*client);
    // The entry is removed under its announced name, not its host name. A client that has gone, or
    // one without a network service, leaves nothing to remove.
    if (const auto netService = service ? service->state().netService : std::nullopt)
        m_core->removeNetService(netService->name);
}

void AppController::menuReconnect()
{
    const auto client = firstSelectedClient();
    if (const ServicePtr service = client ? serviceFor(*client) : nullptr)
        m_core->reconnect(service);
}

void AppController::menuRefreshClientInfo()
{
    const auto client = firstSelectedClient();
    const ServicePtr service = client ? serviceFor(*client) : nullptr;
    if (!service)
        return;
    // The fetch waits for the agent: on a worker that holds the client, never on this thread.
    inBackground(QStringLiteral("refresh-config"), [service] { service->fetchInitialConfiguration(true); });
}

void AppController::cancelMaintenance()
{
    const auto client = firstSelectedClient();
    // The cancel item keeps its last state while a group or nothing is selected, so its being
    // enabled proves nothing. The request is checked here on the current row before anything is
    // logged or sent.
    if (!client || !client->needsMaintenance)
        return;
    VSLog::appendLog(QStringLiteral("Canceling maintenance request..."));
    executeOn(*client, AgentSelector::cancelMaintenanceRequest);
}

void AppController::serviceDoubleClick()
{
    const auto client = firstSelectedClient();
    if (!client)
        return;
    const ClientRowMarks::State state = ClientRowMarks::stateOf(*client);
    // A client that cannot show its information gets what a click on its status mark would do:
    // cancel the maintenance request, ask for the troubleshooter, or nothing.
    if (ClientRowMarks::opensInfoOnDoubleClick(state))
        showInfo();
    else
        serviceOutlineBadgeClicked();
}

// The signal's row is not used: the action is that of the first selected client. It is chosen from
// the row's present state, the same state the mark is drawn from.
void AppController::serviceOutlineBadgeClicked()
{
    const auto client = firstSelectedClient();
    if (!client)
        return;
    const ClientRowMarks::State state = ClientRowMarks::stateOf(*client);
    switch (ClientRowMarks::badgeAction(state)) {
    case ClientRowMarks::BadgeAction::CancelMaintenance:
        cancelMaintenance();
        break;
    case ClientRowMarks::BadgeAction::Troubleshoot:
        Q_EMIT troubleshootConnection();
        break;
    case ClientRowMarks::BadgeAction::None:
        break;
    }
}

// ---- the information panel ------------------------------------------------------------------------------

void AppController::showInfo()
{
    const auto client = firstSelectedClient();
    if (!client)
        return;
    // Without an IP address the whole text is empty; otherwise the panel would show a bare port
    // such as ":4000".
    const QString address = client->ipAddress.isEmpty() ? QString() : QStringLiteral("%1:%2").arg(client->ipAddress).arg(client->port);
    // The pinned key's fingerprint: a look-up in the console's own pins, no call.
    const ServicePtr service = serviceFor(*client);
    m_infoPanel->showForClient(client->name, address, service ? service->keyFingerprint() : QString(), client->icon);
    m_infoClient = client->id;
    // Both answers below carry this number. If client A was shown as request 4 and B then as
    // request 5, a late answer for A still carries 4, differs from the member and cannot overwrite
    // B's panel.
    const quint64 request = ++m_infoRequest;

    // The facts and the large icon come from the agent; the answers fill the panel here,
    // unless another client's information was asked for meanwhile.
    FanOutJob *facts = m_core->agentCalls().startOne(AgentCall::fetch(AgentSelector::systemSpecs), *client, this);
    // Copied now, so the text is built from the configuration the client had when the panel was
    // opened, even if its row changes before the answer comes.
    const QVariantMap configuration = client->configuration;
    connect(facts, &FanOutJob::partEnded, this, [this, request, configuration](const CallOutcome &outcome) {
        if (request != m_infoRequest)
            return;
        // A failed call passes an empty value on, so the panel still gets a text made from the
        // configuration, and infoPopulated() is emitted in that case too.
        m_infoPanel->setInfoText(clientInfoText(configuration, outcome.replied() ? outcome.reply : QVariant()));
        Q_EMIT infoPopulated();
    });

    const QString host = client->hostName;
    // The host name is the cache key. A client without one is neither looked up nor stored, as all
    // such clients would otherwise share one icon.
    const QByteArray cached = host.isEmpty() ? QByteArray() : ServiceIcons::lookup(ServiceIcons::Cache::Large, host);
    if (!cached.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Getting cached large icon for service %@..."), client->name);
        m_infoPanel->setLargeIcon(cached);
        return;
    }
    VSLog::appendLog(QStringLiteral("Getting remote large icon for service %@..."), client->name);
    FanOutJob *icon = m_core->agentCalls().startOne(
        AgentCall::fetch(AgentSelector::computerIconOfSize, QVariantMap{{QStringLiteral("width"), 48}, {QStringLiteral("height"), 48}}),
        *client, this);
    connect(icon, &FanOutJob::partEnded, this, [this, request, host](const CallOutcome &outcome) {
        // Anything but a byte array in a successful reply is treated like a failed call: the data
        // is empty, does not decode as an image, and the panel keeps the icon it has.
        const QByteArray data = outcome.replied() && outcome.reply.typeId() == QMetaType::QByteArray ? outcome.reply.toByteArray() : QByteArray();
        // Only data that is an image is kept.
        if (QImage::fromData(data).isNull())
            return;
        // Stored before the request number is compared, so an icon that comes too late for the
        // panel is still there the next time this client is shown.
        if (!host.isEmpty())
            ServiceIcons::store(ServiceIcons::Cache::Large, host, data);
        if (request == m_infoRequest)
            m_infoPanel->setLargeIcon(data);
    });
}

// ---- the client menu ----------------------------------------------------------------------------------

QMenu *AppController::serviceMenu()
{
    return m_serviceMenu->menu();
}

QAbstractItemModel *AppController::serviceMenuModel()
{
    return m_serviceMenu->model();
}

void AppController::setSelectorForServiceMenu(std::function<void(quint64 clientId)> action)
{
    m_serviceMenu->setSelector(std::move(action));
}

// Hands over the full set of clients rather than a single change, so it can run after any change
// of the list without knowing what happened.
void AppController::reconcileServiceMenu()
{
    QList<ClientRow> rows;
    for (const ServicePtr &service : m_core->allServices())
        rows << service->row();
    m_serviceMenu->model()->setClients(rows);
}

void AppController::serviceRemoved(const ServicePtr &service)
{
    m_serviceMenu->model()->removeClient(service->id());
    // m_infoClient keeps its value after the panel is closed, so the id alone does not show that
    // the panel is open. Without the visibility test, a client viewed earlier would still match.
    if (m_infoClient == service->id() && m_infoPanel->isVisible()) {
        m_infoPanel->hide();
        ++m_infoRequest;   // answers still on their way for it are dropped
    }
}

// ---- an agent's own crash log ------------------------------------------------------------------------------

namespace {
// The maker's bug-report application: among the console's resources, else installed.
QString bugReporterExecutable()
{
    const QString inResources = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/Bug Reporter.app");
    QString bundle = QFileInfo(inResources).isDir() ? inResources : QString();
    if (bundle.isEmpty()) {
        const QStringList roots{VSLocalPaths::applicationDirectory(false), VSLocalPaths::applicationDirectory(true)};
        if (const auto found = Workspace::applicationWithIdentifier(QStringLiteral("com.vellastone.BugReporter"), roots))
            bundle = found->path;
    }
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/Bug Reporter");
    // The empty bundle is tested first, because the path built above would then start at the root
    // of the disk. A bundle without a runnable program counts as none.
    return bundle.isEmpty() || !QFileInfo(executable).isExecutable() ? QString() : executable;
}
} // namespace

// The path names a file on the agent's computer, so the text is fetched by a call and saved
// locally before the reporter starts. Every step that fails ends the work quietly, without a
// message to the user.
void AppController::displayCrashDialogForClient(const ServicePtr &service, const QString &logPath)
{
    if (!service || logPath.isEmpty())
        return;
    const ClientRow client = service->row();
    FanOutJob *job = m_core->agentCalls().startOne(AgentCall::fetch(AgentSelector::logWithFilename, logPath), client, this);
    // The name is copied into the lambda because the answer comes after this function has returned
    // and its local row is gone.
    connect(job, &FanOutJob::partEnded, this, [name = client.name](const CallOutcome &outcome) {
        const QString text = outcome.replied() && outcome.reply.typeId() == QMetaType::QString ? outcome.reply.toString() : QString();
        if (text.isEmpty())
            return;
        const QString path = VSLocalPaths::tempFile();
        QSaveFile file(path);
        // QSaveFile puts the file in place only on commit(), so the reporter is never started on a
        // half-written log. A failed open, write or commit stops here.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            return;
        const QString reporter = bugReporterExecutable();
        if (reporter.isEmpty())
            return;
        VSTask::runTaskAndReturn(reporter, {QStringLiteral("-remotename"), name, QStringLiteral("-log"), path});
    });
}
