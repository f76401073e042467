#include "extendrypanel.h"

#include "admincore.h"
#include "appcontroller.h"
#include "darkcapsulebutton.h"
#include "extendrycontroller.h"
#include "mainwindow.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "shotregistry.h"
#include "sortableheader.h"
#include "vsoutlineview.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

/// The access column's pop-up: All Users or Current User.
class AccessDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        box->addItem(ExtendryOutlineModel::accessTitle(0), 0);
        box->addItem(ExtendryOutlineModel::accessTitle(1), 1);
        // The choice counts at once, as a pop-up's does.
        connect(box, &QComboBox::activated, this, [this, box] {
            Q_EMIT const_cast<AccessDelegate *>(this)->commitData(box);
            Q_EMIT const_cast<AccessDelegate *>(this)->closeEditor(box);
        });
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        const int value = index.data(Qt::EditRole).toInt();
        box->setCurrentIndex(value == 1 ? 1 : 0);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        if (box->currentData().toInt() != index.data(Qt::EditRole).toInt())
            model->setData(index, box->currentData().toInt(), Qt::EditRole);
    }
};

} // namespace

ExtendryPanel::ExtendryPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewExtendry"));
    m_controller = new ExtendryController(m_services, this);
    ExtendryOutlineModel *model = m_controller->model();
    model->setImageLookup(&PanelWidgets::icon);

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(QStringLiteral("extendryOutlineView"));
    m_outline->setModel(model);
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    m_outline->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_outline->setItemDelegateForColumn(ExtendryOutlineModel::AccessColumn, new AccessDelegate(m_outline));
    QHeaderView *header = m_outline->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ExtendryOutlineModel::NameColumn, QHeaderView::Stretch);
    for (int column : {ExtendryOutlineModel::VersionColumn, ExtendryOutlineModel::TypeColumn, ExtendryOutlineModel::DisabledColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ExtendryOutlineModel::AccessColumn, QHeaderView::Interactive);
    header->resizeSection(ExtendryOutlineModel::AccessColumn, 130);
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("extendrySpinner"));

    QStringList columns;
    for (int column = 0; column < ExtendryOutlineModel::ColumnCount; ++column)
        columns << ExtendryOutlineModel::columnKey(column);
    const auto sortRows = [](QList<VSPluginItem> &rows, const SortOrder &order) {
        RowSorting::sort(rows, order, [](const VSPluginItem &row, const QString &key) { return row.valueForKey(key); });
    };
    m_sorting = new SortableHeader(header, context.core().defaults(), SortableView::extendryOutline, columns,
                                   [model, sortRows](const SortOrder &order) {
                                       QList<VSPluginItem> rows = model->rows();
                                       sortRows(rows, order);
                                       model->setRows(rows);
                                   });
    m_controller->setRowOrder([this, sortRows](QList<VSPluginItem> &rows) { sortRows(rows, m_sorting->order()); });
    m_sorting->apply();

    auto *sync = PanelWidgets::button(QStringLiteral("Sync Plug-ins"), this, QStringLiteral("extendrySyncButton"));
    auto *enableAll = PanelWidgets::button(QStringLiteral("Enable All"), this, QStringLiteral("extendryEnableAllButton"));
    auto *disableAll = PanelWidgets::button(QStringLiteral("Disable All"), this, QStringLiteral("extendryDisableAllButton"));
    sync->setToolTip(QStringLiteral("Install the newest version of each plug-in where it differs or is missing, and give every "
                                    "copy the enabled state and access type most computers have"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("extendryStatus"));

    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Plug-ins"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(sync);
    buttons->addWidget(enableAll);
    buttons->addWidget(disableAll);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("The FxPlug, FxScript and Audio Unit plug-ins of the selected computers. A warning marks a plug-in whose "
                       "version, state or access differs between computers; an error marks one that some computers lack."),
        this));
    layout->addWidget(m_outline, 1);
    layout->addLayout(buttons);

    connect(m_controller, &ExtendryController::spinnerChanged, m_spinner, &QWidget::setVisible);
    connect(m_controller, &ExtendryController::statusChanged, m_status, &QLabel::setText);
    connect(m_controller, &ExtendryController::refreshed, this, &ConsolePanel::refreshed);
    connect(model, &ExtendryOutlineModel::changeRequested, this, [this](const Extendry::PluginRequest &request) {
        m_outline->collapseAll();
        m_controller->change(request);
    });
    connect(sync, &QPushButton::clicked, m_controller, &ExtendryController::sync);
    connect(enableAll, &QPushButton::clicked, this,
            [this] { m_controller->change({Extendry::PluginRequest::Enable, std::monostate(), 0}); });
    connect(disableAll, &QPushButton::clicked, this,
            [this] { m_controller->change({Extendry::PluginRequest::Enable, std::monostate(), 1}); });
}

ExtendryPanel::~ExtendryPanel() = default;

void ExtendryPanel::refresh()
{
    m_controller->refresh();
}

void ExtendryPanel::clearData()
{
    m_controller->clear();
}

bool ExtendryPanel::isBusy() const
{
    return m_controller->isRefreshing() || m_controller->isChanging();
}

MDWK_REGISTER_CONSOLE_PANEL("Extendry", ExtendryPanel);

namespace {
// Every workstation selected, and the outline unfolded where the plug-ins differ.
const bool unfoldedShot = ShotRegistry::add({
    QStringLiteral("extendry-unfolded"),
    [](AppController &controller) -> QList<QWidget *> {
        controller.selectTool(QStringLiteral("Extendry"));
        auto *panel = qobject_cast<ExtendryPanel *>(controller.panel(QStringLiteral("Extendry")));
        if (!panel)
            return {controller.window()};
        panel->refresh();
        const QDeadlineTimer deadline(60000);
        while (panel->isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        panel->outline()->expandAll();
        return {controller.window()};
    },
    [](AppController &) {},
});
} // namespace
