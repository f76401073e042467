/*
 * Puts the plug-in outline, its buttons and its status line on screen and wires them to the
 * controller, which supplies the model. An edit goes from a cell into the model, comes back as a
 * change request and is handed to the controller; the buttons call the controller directly. While
 * a sync runs, the controller's signals also drive the progress sheet, whose Cancel leads back to
 * the controller. All of this is connected once, in the constructor, and the last statement
 * registers the panel.
 */
#include "extendrypanel.h"

#include "darkcapsulebutton.h"
#include "extendrycontroller.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelsorting.h"
#include "panelwidgets.h"
#include "progresssheet.h"
#include "vsoutlineview.h"

#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QStyledItemDelegate>

namespace {

/// The access column's pop-up: All Users or Current User.
class AccessDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        // Each entry's position equals its access value (0 or 1), which lets setEditorData()
        // select an entry by index.
        for (const int access : {0, 1})
            box->addItem(PanelWidgets::icon(ExtendryOutlineModel::accessImage(access)).value<QIcon>(),
                         ExtendryOutlineModel::accessTitle(access), access);
        // The choice counts at once, as a pop-up's does.
        connect(box, &QComboBox::activated, this, [this, box] {
            // The commit has to come before the close, which dismisses the editor holding the
            // choice. The activated signal comes from a user's pick alone, so the index set by
            // setEditorData() commits nothing. The casts are needed because this method is const
            // and the signals are not.
            Q_EMIT const_cast<AccessDelegate *>(this)->commitData(box);
            Q_EMIT const_cast<AccessDelegate *>(this)->closeEditor(box);
        });
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // A value other than 1, including one that is no number, opens the box on All Users.
        const int value = index.data(Qt::EditRole).toInt();
        box->setCurrentIndex(value == 1 ? 1 : 0);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // An unchanged choice stops here, since a write to the model would go out as a change to
        // the workstations.
        if (box->currentData().toInt() != index.data(Qt::EditRole).toInt())
            model->setData(index, box->currentData().toInt(), Qt::EditRole);
    }
};

} // namespace

ExtendryPanel::ExtendryPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewExtendry"));
    m_controller = new ExtendryController(context.services(), this);
    setFetching(m_controller);
    ExtendryOutlineModel *model = m_controller->model();
    model->setImageLookup(PanelWidgets::images(context.services()));

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(QStringLiteral("extendryOutlineView"));
    m_outline->setModel(model);
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    // With all triggers on, a single click is enough to open the access pop-up; the model's
    // flags() still decides which cells can be edited.
    m_outline->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The view does not take ownership of a delegate, so the outline is made its parent and
    // deletes it.
    m_outline->setItemDelegateForColumn(ExtendryOutlineModel::AccessColumn, new AccessDelegate(m_outline));
    QHeaderView *header = m_outline->header();
    // The last column would otherwise take the spare width, which is meant for the names. Modes
    // for single columns can be set only now that the model has given the header its sections.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ExtendryOutlineModel::NameColumn, QHeaderView::Stretch);
    for (int column : {ExtendryOutlineModel::VersionColumn, ExtendryOutlineModel::TypeColumn, ExtendryOutlineModel::DisabledColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ExtendryOutlineModel::AccessColumn, QHeaderView::Interactive);
    header->resizeSection(ExtendryOutlineModel::AccessColumn, 130);

    // The remembered order: fresh rows are put in it, and a header click re-sorts what is shown.
    QStringList columns;
    // The keys are listed in the order of the Column enum, so a key's position in the list is its
    // column number.
    for (int column = 0; column < ExtendryOutlineModel::ColumnCount; ++column)
        columns << ExtendryOutlineModel::columnKey(column);
    bindSortable<VSPluginItem>(header, context.defaults(), SortableView::extendryOutline, columns, *m_controller,
                               [](const VSPluginItem &row, const QString &key) { return row.valueForKey(key); });

    auto *sync = PanelWidgets::button(QStringLiteral("Sync Plug-ins"), this, QStringLiteral("extendrySyncButton"));
    auto *enableAll = PanelWidgets::button(QStringLiteral("Enable All"), this, QStringLiteral("extendryEnableAllButton"));
    auto *disableAll = PanelWidgets::button(QStringLiteral("Disable All"), this, QStringLiteral("extendryDisableAllButton"));
    sync->setToolTip(QStringLiteral("Install the newest version of each plug-in where it differs or is missing, and give every "
                                    "copy the enabled state and access type most computers have"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("extendryStatus"));

    PanelWidgets::frame(this, QStringLiteral("Plug-ins"),
                        QStringLiteral("The FxPlug, FxScript and Audio Unit plug-ins of the selected computers. A warning marks a "
                                       "plug-in whose version, state or access differs between computers; an error marks one that "
                                       "some computers lack."),
                        m_outline, {m_status}, {sync, enableAll, disableAll}, QStringLiteral("extendrySpinner"));

    connect(m_controller, &ExtendryController::statusChanged, m_status, &QLabel::setText);
    // The controller gets the request as the model made it: one copy, or a row with all its
    // copies.
    connect(model, &ExtendryOutlineModel::changeRequested, this, [this](const Extendry::PluginRequest &request) {
        m_outline->collapseAll();
        m_controller->change(request);
    });
    connect(sync, &QPushButton::clicked, m_controller, &ExtendryController::sync);
    // The administrator waits for a sync on the progress sheet: a step per row, Cancel stops it.
    ProgressSheet &progress = context.progressSheet();
    // The sheet is the context object of this connection, so the captured reference is not used
    // after the sheet is gone.
    connect(m_controller, &ExtendryController::syncStarted, &progress, [&progress](int rows) {
        progress.startProgress();
        progress.progressBarSetMaxValue(rows);
    });
    // The status also changes outside a sync, for the label above; only texts that come during one
    // may reach the sheet.
    connect(m_controller, &ExtendryController::statusChanged, &progress, [this, &progress](const QString &status) {
        if (m_controller->isSyncing() && !status.isEmpty())
            progress.updateProgressStatus(status);
    });
    connect(m_controller, &ExtendryController::syncStepped, &progress, &ProgressSheet::incrementProgress);
    connect(m_controller, &ExtendryController::syncEnded, &progress, &ProgressSheet::endProgress);
    // The sheet comes from the panel context rather than from this panel, so a Cancel stops the
    // controller only while its own sync is running.
    connect(&progress, &ProgressSheet::cancelled, m_controller, [this] {
        if (m_controller->isSyncing())
            m_controller->stopRun();
    });
    // The empty plug-in (std::monostate) addresses every plug-in of every selected workstation.
    // The value is the "Disabled" flag, hence 0 to enable here and 1 to disable below.
    connect(enableAll, &QPushButton::clicked, this,
            [this] { m_controller->change({Extendry::PluginRequest::Enable, std::monostate(), 0}); });
    connect(disableAll, &QPushButton::clicked, this,
            [this] { m_controller->change({Extendry::PluginRequest::Enable, std::monostate(), 1}); });
}

ExtendryPanel::~ExtendryPanel() = default;

MDWK_REGISTER_CONSOLE_PANEL("Extendry", ExtendryPanel);
