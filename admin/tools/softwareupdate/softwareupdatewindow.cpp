/*
 * Builds the update window and ties it to a controller that does the listing and installing, so
 * little but wiring and presentation happens here. showSoftwareUpdate() reports the window visible
 * and starts a listing, whose result comes back through listed(). A click on Install goes to the
 * controller, and its signals then drive the progress sheet, the alerts and the closing.
 * followInstallButton() works the button out anew from model and controller at each of these
 * turns. Both ways of closing report the window hidden before they clear the list.
 */
#include "softwareupdatewindow.h"

#include "alerts.h"
#include "changelistview.h"
#include "panelwidgets.h"
#include "progresssheet.h"
#include "softwareupdatecontroller.h"
#include "softwareupdatehost.h"
#include "softwareupdatemodel.h"
#include "windowkeys.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

/// Draws the check box of an update that cannot be ticked now (manual-only, automatic type)
/// disabled.
class UpdateCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Cells without a check state keep their normal look. This changes the painting only:
        // whether a click ticks the box is decided by the model's flags.
        if (index.data(Qt::CheckStateRole).isValid() && !(index.flags() & Qt::ItemIsUserCheckable))
            option->state &= ~QStyle::State_Enabled;
    }
};

} // namespace

SoftwareUpdateWindow::SoftwareUpdateWindow(PanelServices &services, SoftwareUpdateHost &host, Alerts &alerts, ProgressSheet &progress,
                                           std::function<QString(const QString &)> friendlyName, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_host(host)
    , m_alerts(alerts)
    , m_progress(progress)
    , m_friendlyName(std::move(friendlyName))
{
    setObjectName(QStringLiteral("windowSoftwareUpdate"));
    setWindowTitle(QStringLiteral("Software Update"));
    resize(640, 520);
    // Made before the outline, which shows the controller's model; the connections below need
    // both.
    m_controller = new SoftwareUpdateController(services, host, this);
    SoftwareUpdateModel *model = m_controller->model();
    model->setImageLookup(PanelWidgets::images(services));

    m_outline = new QTreeView(this);
    m_outline->setObjectName(QStringLiteral("softwareUpdateOutlineView"));
    m_outline->setModel(model);
    // The delegate serves this column alone because the check boxes are in it.
    m_outline->setItemDelegateForColumn(SoftwareUpdateModel::HostnameColumn, new UpdateCellDelegate(m_outline));
    m_outline->setAlternatingRowColors(true);
    // The workstations' rows are as high as their computer icons, the updates' as their boxes.
    m_outline->setUniformRowHeights(false);
    m_outline->setIconSize(QSize(16, 16));
    // Otherwise the size column, being last, would take the spare width that is meant for the
    // names.
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(SoftwareUpdateModel::HostnameColumn, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(SoftwareUpdateModel::SizeColumn, QHeaderView::ResizeToContents);
    m_changeList = new ChangeListView(this);
    m_changeList->setObjectName(QStringLiteral("softwareUpdateWebView"));
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_outline);
    split->addWidget(m_changeList);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    m_spinner = PanelWidgets::spinner(this, QStringLiteral("softwareUpdateSpinner"));
    m_automatic = new QRadioButton(QStringLiteral("Automatic"), this);
    m_manual = new QRadioButton(QStringLiteral("Manual"), this);
    auto *type = new QButtonGroup(this);
    type->setObjectName(QStringLiteral("softwareUpdateInstallTypeMatrix"));
    // The ids are what the idClicked handler below receives: 0 for automatic, 1 for manual.
    type->addButton(m_automatic, 0);
    type->addButton(m_manual, 1);
    // Matches the model, which also starts as automatic. idClicked is sent for the user's clicks
    // only, so a change made in code like this one does not reach setManual().
    m_automatic->setChecked(true);
    m_install = new QPushButton(QStringLiteral("Install"), this);
    m_install->setObjectName(QStringLiteral("softwareUpdateInstallBtn"));
    m_install->setDefault(true);

    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Updates available for the selected computers"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Installation Type:"), this));
    controls->addWidget(m_automatic);
    controls->addWidget(m_manual);
    controls->addStretch();
    controls->addWidget(m_install);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(split, 1);
    layout->addLayout(controls);

    connect(type, &QButtonGroup::idClicked, this, [model](int id) { model->setManual(id == 1); });
    connect(model, &SoftwareUpdateModel::selectionChanged, this, &SoftwareUpdateWindow::followInstallButton);
    // The selection model exists only since setModel() above. Giving the outline another model
    // later would bring a new selection model, and this connection would not follow it.
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SoftwareUpdateWindow::showChangeList);
    // A selection model that is reset sends no selectionChanged, so without this the change list
    // of an update that is gone would stay on show.
    connect(model, &QAbstractItemModel::modelReset, this, &SoftwareUpdateWindow::showChangeList);
    connect(m_changeList, &ChangeListView::linkOpened, this, [this](const QUrl &url) { m_host.openURL(url); });
    // An installation can begin without progressStarted, as the console's own update does, so the
    // button is worked out here too and not only in the handlers below.
    connect(m_install, &QPushButton::clicked, this, [this] {
        m_controller->install();
        followInstallButton();
    });
    connect(m_controller, &SoftwareUpdateController::listingChanged, m_spinner, &QWidget::setVisible);
    connect(m_controller, &SoftwareUpdateController::listed, this, &SoftwareUpdateWindow::listed);
    connect(m_controller, &SoftwareUpdateController::progressStarted, this, [this](int maximum) {
        m_progress.startProgressForWindow(this);
        m_progress.progressBarSetMaxValue(maximum);
        followInstallButton();
    });
    connect(m_controller, &SoftwareUpdateController::progressStatus, this,
            [this](const QString &text) { m_progress.updateProgressStatus(text); });
    connect(m_controller, &SoftwareUpdateController::progressStep, this, [this] { m_progress.incrementProgress(); });
    // The sheet ends first, whatever the outcome, so that it never stays up behind an alert. A
    // cancelled or fully successful run says nothing more; any other is described with the
    // workstations' friendly names.
    connect(m_controller, &SoftwareUpdateController::installationFinished, this, [this](const AgentRunOutcome &outcome) {
        m_progress.endProgress();
        followInstallButton();
        if (outcome.cancelled || outcome.succeeded())
            return;
        m_alerts.show({QStringLiteral("Some updates were not installed."), outcome.describe(m_friendlyName), {}, {}, {}},
                      this, {});
    });
    // The controller's own request to close skips the refetch, unlike a close by the user or after
    // the "No updates found" alert.
    connect(m_controller, &SoftwareUpdateController::closeWindow, this, [this] { closeWindow(false); });
    connect(m_controller, &SoftwareUpdateController::manualInstallationFailed, this, [this](const AgentRunOutcome &outcome) {
        followInstallButton();
        m_alerts.show({QStringLiteral("Some manual updates were not started."), outcome.describe(m_friendlyName), {}, {}, {}},
                      this, {});
    });
    connect(m_controller, &SoftwareUpdateController::manualInstallationStarted, this, [this] {
        followInstallButton();
        m_alerts.show({QStringLiteral("Manual updates started"),
                       QStringLiteral("The updates you chose to install have been launched on the target computers. "
                                      "Please go to these machines and start the installation manually."),
                       {}, {}, {}},
                      this, [this](int) { hide(); });
    });
    // No signal has come yet, so the button gets its first state here.
    followInstallButton();
    WindowKeys::closeWithKeys(this);
}

SoftwareUpdateWindow::~SoftwareUpdateWindow() = default;

void SoftwareUpdateWindow::showSoftwareUpdate()
{
    WindowKeys::showOnScreen(this);
    raise();
    activateWindow();
    // Must come before list(): a listing that ends while the window counts as hidden is not
    // published, and listed() would not be called.
    m_controller->setWindowVisible(true);
    m_controller->list();
}

void SoftwareUpdateWindow::showChangeList()
{
    // The selected row's update (a workstation's row stands for its update); none selected: none.
    const QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    // selectedRows() returns only rows selected across all columns, which the tree's default row
    // selection gives, as does the Rows flag in listed().
    const VSSoftwareUpdateItem *item = selected.isEmpty() ? nullptr : m_controller->model()->itemAt(selected.first());
    // Rich text without a base address: nothing of it is fetched.
    m_changeList->setHtml(item ? SoftwareUpdateList::changeListForUpdate(*item) : QString());
}

void SoftwareUpdateWindow::followInstallButton()
{
    // Both conditions are needed: ticks stay in the model during a run, and isInstalling() keeps a
    // second run from being started with the button.
    m_install->setEnabled(m_controller->model()->installEnabled() && !m_controller->isInstalling());
}

void SoftwareUpdateWindow::listed(bool empty)
{
    if (!empty) {
        const QModelIndex first = m_controller->model()->index(0, 0);
        // A listing that is not empty has a row 0. ClearAndSelect with Rows leaves exactly that
        // row selected, in both columns.
        m_outline->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Called directly because selectionChanged stays silent when the row was already selected.
        showChangeList();
        return;
    }
    // An empty result is told only to a user who still has the window open.
    if (!isVisible())
        return;
    m_alerts.show({QStringLiteral("No updates found"), QStringLiteral("Your software is up-to-date."), {}, {}, {}}, this,
                  [this](int) { closeWindow(true); });
}

void SoftwareUpdateWindow::closeWindow(bool refetch)
{
    // While this is set, closeEvent() skips its own clearing and refetch, so a close event
    // arriving during these steps does not repeat them.
    m_closing = true;
    m_controller->setWindowVisible(false);
    m_controller->clear();
    if (refetch)
        m_host.refetchConfigurations();
    hide();
    m_closing = false;
}

void SoftwareUpdateWindow::closeEvent(QCloseEvent *event)
{
    // The user's way of closing: the same steps as closeWindow(true), with the hiding left to the
    // base class. An installation under way goes on and still reports its outcome.
    if (!m_closing) {
        m_controller->setWindowVisible(false);
        m_controller->clear();
        m_host.refetchConfigurations();
    }
    QWidget::closeEvent(event);
}
