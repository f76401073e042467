/*
 * Lays out the preference tree and the backup table side by side and wires their buttons to the
 * controller. Lock, Unlock, Trash and Quick Trash go straight to it, while the two backup buttons
 * first pass through openBackupSheet, and Restore hands over the selected table row. Both views
 * show models that belong to the controller, so changes there reach the screen without code here.
 * The controller's restore signals drive the progress sheet of the context.
 */
#include "settlewisepanel.h"

#include "alerts.h"
#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "progresssheet.h"
#include "settlewisebackupsheet.h"
#include "settlewisecontroller.h"
#include "panelsorting.h"
#include "viewsorting.h"
#include "vslocalpaths.h"
#include "vsoutlineview.h"
#include "vstableview.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QVBoxLayout>

SettlewisePanel::SettlewisePanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewSettlewise"));
    // Made before the views, which take their models from it. As a child of the panel it is
    // deleted with it, and the models inside it go at the same time.
    m_controller = new SettlewiseController(context.services(), this);
    setFetching(m_controller);
    m_controller->setImageLookup(PanelWidgets::images(context.services()));

    m_tree = new VSOutlineView(this);
    m_tree->setObjectName(QStringLiteral("settlewisePrefOutlineView"));
    m_tree->setModel(m_controller->prefModel());
    m_tree->setUniformRowHeights(true);
    m_tree->setHeaderHidden(true);

    SettlewiseBackupModel *model = m_controller->model();
    m_backups = new VSTableView(this);
    m_backups->setObjectName(QStringLiteral("settlewiseBackupTableView"));
    m_backups->setModel(model);
    m_backups->setSelectionMode(QAbstractItemView::SingleSelection);
    m_backups->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_backups->setAlternatingRowColors(true);
    m_backups->verticalHeader()->hide();
    m_backups->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model->columnCount(); ++column)
        m_backups->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    // The remembered order: fresh rows are put in it, and a header click re-sorts what is shown.
    QStringList columns;
    // The identifiers serve twice: they name the sortable columns in header order, and the lambda
    // below looks them up as keys in the row's map. A column whose identifier is not a key there
    // would sort on empty values.
    for (const RowTableModel::Column &column : model->columns())
        columns << column.identifier;
    bindSortable<QVariantMap>(m_backups->horizontalHeader(), context.defaults(), SortableView::settlewiseBackupTable, columns,
                              *m_controller, [](const QVariantMap &row, const QString &key) { return row.value(key); });

    auto *lock = PanelWidgets::button(QStringLiteral("Lock"), this, QStringLiteral("settlewiseLockButton"));
    auto *unlock = PanelWidgets::button(QStringLiteral("Unlock"), this, QStringLiteral("settlewiseUnlockButton"));
    auto *trash = PanelWidgets::button(QStringLiteral("Trash"), this, QStringLiteral("settlewiseTrashButton"));
    auto *backup = PanelWidgets::button(QStringLiteral("Backup..."), this, QStringLiteral("settlewiseBackupButton"));
    auto *quickTrash = PanelWidgets::button(QStringLiteral("Quick Trash"), this, QStringLiteral("settlewiseQuickTrashButton"));
    auto *quickBackup = PanelWidgets::button(QStringLiteral("Quick Backup..."), this, QStringLiteral("settlewiseQuickBackupButton"));
    auto *restore = PanelWidgets::button(QStringLiteral("Restore"), this, QStringLiteral("settlewiseRestoreButton"));
    lock->setToolTip(QStringLiteral("Lock the checked preferences on the selected computers"));
    quickTrash->setToolTip(QStringLiteral("Move every preference file of the applications to the Trash on the selected computers"));
    restore->setToolTip(QStringLiteral("Restore the selected backup onto every selected computer"));

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("Preferences"), left));
    leftLayout->addWidget(m_tree, 1);
    auto *treeButtons = new QHBoxLayout;
    treeButtons->addWidget(lock);
    treeButtons->addWidget(unlock);
    treeButtons->addWidget(trash);
    treeButtons->addWidget(backup);
    treeButtons->addStretch();
    leftLayout->addLayout(treeButtons);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(new QLabel(QStringLiteral("Backups"), right));
    rightLayout->addWidget(m_backups, 1);
    auto *backupButtons = new QHBoxLayout;
    backupButtons->addWidget(restore);
    backupButtons->addStretch();
    backupButtons->addWidget(quickBackup);
    backupButtons->addWidget(quickTrash);
    rightLayout->addLayout(backupButtons);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(left);
    split->addWidget(right);
    // Spare width is shared in the proportion 2 to 3: of 500 extra pixels, about 200 go to the
    // tree and 300 to the backups.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setChildrenCollapsible(false);

    PanelWidgets::frame(this, QStringLiteral("Settlewise"),
                        QStringLiteral("Lock, unlock, trash or back up the checked application preferences on the selected "
                                       "computers, or restore one of their backups onto every selected computer."),
                        split, {}, {}, QStringLiteral("settlewiseSpinner"));

    connect(lock, &QPushButton::clicked, m_controller, &SettlewiseController::lock);
    connect(unlock, &QPushButton::clicked, m_controller, &SettlewiseController::unlock);
    connect(trash, &QPushButton::clicked, m_controller, &SettlewiseController::trash);
    connect(quickTrash, &QPushButton::clicked, m_controller, &SettlewiseController::quickTrash);
    // Lambdas, because clicked carries the button's checked state: connected directly,
    // openBackupSheet would take that bool as quick, and both buttons would ask for the same kind
    // of backup.
    connect(backup, &QPushButton::clicked, this, [this] { openBackupSheet(false); });
    connect(quickBackup, &QPushButton::clicked, this, [this] { openBackupSheet(true); });
    connect(restore, &QPushButton::clicked, this, &SettlewisePanel::restoreSelected);

    // The lambda below captures the context's sheet itself, not this local name, so it still works
    // after the constructor has returned, as long as the sheet exists.
    ProgressSheet &progress = context.progressSheet();
    connect(m_controller, &SettlewiseController::restoreStarted, this, [&progress](int total) {
        progress.startProgress();
        // The maximum is the number of target workstations, and the bar moves by one for each
        // ended step.
        progress.progressBarSetMaxValue(total);
    });
    connect(m_controller, &SettlewiseController::restoreStatus, &progress, &ProgressSheet::updateProgressStatus);
    connect(m_controller, &SettlewiseController::restoreStepped, &progress, &ProgressSheet::incrementProgress);
    // Also reached when the archive cannot be fetched, so the progress started above is ended on
    // that path too.
    connect(m_controller, &SettlewiseController::restoreEnded, &progress, &ProgressSheet::endProgress);
}

// Nothing is deleted by hand: the controller and the views go with their Qt parents, the backup
// sheet through the connection made in openBackupSheet.
SettlewisePanel::~SettlewisePanel() = default;

void SettlewisePanel::populate()
{
    // Builds a new tree each time, so check marks made earlier return to their starting values.
    m_controller->populatePrefs(QDir(VSLocalPaths::libraryDirectory(true)).filePath(QStringLiteral("Preferences")));
    // Has to follow populatePrefs, because the model reset there leaves the view's rows folded.
    m_tree->expandAll();
}

void SettlewisePanel::openBackupSheet(bool quick)
{
    // A value here is a refusal, with the message first and the informative text second; an empty
    // optional lets the sheet open.
    if (const auto refusal = m_controller->openingBackupSheet(quick)) {
        Alerts::Alert alert;
        alert.message = refusal->first;
        alert.informativeText = refusal->second;
        context().alerts().show(alert, this, [](int) {});
        return;
    }
    if (!m_sheet) {
        // The callback forwards to the controller and hands its refusal texts back to the sheet.
        // It captures this panel, although the sheet's parent is the window.
        m_sheet = new SettlewiseBackupSheet(
            context().alerts(),
            [this](const QString &name, int type, bool quickBackup) { return m_controller->backup(name, type, quickBackup); },
            context().window());
        // The window can outlive the panel, and the sheet would then keep a callback into a
        // destroyed object. Tying its deletion to the panel's end prevents that.
        connect(this, &QObject::destroyed, m_sheet, &QObject::deleteLater);
    }
    m_sheet->open(quick);
}

void SettlewisePanel::restoreSelected()
{
    const QModelIndexList selected = m_backups->selectionModel()->selectedRows();
    // Without this return, first() below would be called on an empty list.
    if (selected.isEmpty())
        return;
    // The view shows the model without a proxy, so its row number indexes rows() directly, also
    // after sorting.
    m_controller->restore(m_controller->model()->rows().at(selected.first().row()));
}

MDWK_REGISTER_CONSOLE_PANEL("Settlewise", SettlewisePanel);
