/*
 * Shows the core's error queue in a read-only table and lets the user sort, clear or send it. Rows
 * run from the queue through ErrorQueueModel and ErrorTableProxy to the table, whose delegates set
 * the row heights and paint the update button. Sorting and clearing change the queue in the core
 * first; refreshTable() then makes the model read it again and sets the buttons. Sending goes
 * through m_upload: a successful start puts the sheet up, and its finished signal takes the sheet
 * down and may bring an alert.
 */
#include "errorlogwindow.h"

#include "admincore.h"
#include "errorqueue.h"
#include "errorqueuemodel.h"
#include "errortablerules.h"
#include "rowtablemodel.h"
#include "sortableheader.h"
#include "uploadsheet.h"
#include "viewsorting.h"
#include "vstableview.h"
#include "widgetalerts.h"
#include "windowkeys.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The "Check for Updates" button of a row: at least 95 points wide, left in its cell.
QRect actionButtonRect(const QStyleOptionViewItem &option, const QString &title)
{
    // A title 60 wide gives max(95, 80) = 95, one 90 wide gives 110; a narrow cell then limits the
    // width to its own less 4. Painting and the click test both use this rectangle, so the button
    // reacts exactly where it is drawn.
    const int width = std::max(95, option.fontMetrics.horizontalAdvance(title) + 20);
    const int height = std::min(option.rect.height() - 2, option.fontMetrics.height() + 8);
    return QRect(option.rect.left() + 2, option.rect.top() + (option.rect.height() - height) / 2,
                 std::min(width, option.rect.width() - 4), height);
}

/// The height of the error table's rows: the standard height, or what a long description
/// needs in the width its column has now. The table asks again whenever a column's width changes
/// (its rows resize to their contents).
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    RowHeightDelegate(int standardHeight, QObject *parent) : QStyledItemDelegate(parent), m_standard(standardHeight) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize natural = QStyledItemDelegate::sizeHint(option, index);
        // A row is as tall as the tallest hint among its cells. The other columns answer with the
        // standard height, so only the description can make a row grow.
        if (index.column() != ErrorQueueModel::DescriptionColumn)
            return {natural.width(), m_standard};
        const QString description = index.data().toString();
        // Up to 69 characters the text is not measured: the rule gets a width of 0 and its answer
        // is returned below as it is.
        const double textWidth = description.size() > 69 ? QFontMetricsF(option.font).horizontalAdvance(description) : 0;
        // The table hands over the column's width when it wraps text.
        const int byRule = errorRowHeight(description, textWidth, option.rect.width(), QFontInfo(option.font).pixelSize(),
                                          m_standard);
        if (description.size() <= 69 || option.rect.width() <= 0)
            return {natural.width(), byRule};
        // The estimate counts characters, not the words a line breaks at: never less than the
        // wrapped text needs, so the description is never cut.
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        // The space Qt's common style leaves on each side of an item's text; without it the text
        // would be measured wider than it is drawn and could wrap into one line too few.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
        // The height of 1 << 20 is in effect no limit, so the result is what the wrapped text
        // needs. The max keeps the width positive in a column narrower than its margins.
        const QRect wrapped = QFontMetrics(option.font).boundingRect(
            QRect(0, 0, std::max(1, option.rect.width() - 2 * margin), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, description);
        // With a rule height of 34, wrapped text of 45 and a margin of 3, the row becomes max(34,
        // 51) = 51.
        return {natural.width(), std::max(byRule, wrapped.height() + 2 * margin)};
    }

private:
    const int m_standard;
};

/// Draws the "Check for Updates" button in the action cells of rows an update cures, and
/// reports a click inside it.
class ActionButtonDelegate final : public RowHeightDelegate
{
public:
    ActionButtonDelegate(int standardHeight, std::function<void()> clicked, QObject *parent)
        : RowHeightDelegate(standardHeight, parent), m_clicked(std::move(clicked))
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.data(ErrorQueueModel::ActionTypeRole).toInt() != 1) {
            QStyledItemDelegate::paint(painter, option, QModelIndex());   // an empty cell
            return;
        }
        QStyleOptionButton button;
        button.rect = actionButtonRect(option, ErrorQueueModel::kCheckForUpdates);
        button.text = ErrorQueueModel::kCheckForUpdates;
        // The button is only a picture in the cell and not a widget, so it has a fixed look and no
        // pressed state.
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.fontMetrics = option.fontMetrics;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }

    // Views offer mouse events to the delegate even with the edit triggers off, so the button
    // works in this read-only table. Returning true marks the event as handled; other events are
    // left to the view.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        Q_UNUSED(model)
        if (event->type() != QEvent::MouseButtonRelease || index.data(ErrorQueueModel::ActionTypeRole).toInt() != 1)
            return false;
        // The cast relies on the test above, which lets only mouse button releases through.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton
            || !actionButtonRect(option, ErrorQueueModel::kCheckForUpdates).contains(mouse->position().toPoint()))
            return false;
        m_clicked();
        return true;
    }

private:
    std::function<void()> m_clicked;
};

} // namespace

/// What the error table adds to the queue's model: the client's icon beside its name, and the
/// full text of a cell as its tip (the description's rows grow to show it whole; its tip serves a
/// window made narrower than the text needs).
class ErrorTableProxy final : public QIdentityProxyModel
{
public:
    ErrorTableProxy(AdminCore &core, QObject *parent) : QIdentityProxyModel(parent), m_core(core)
    {
        // The cache is keyed by the icon's bytes, so a changed icon gets a new entry and the old
        // one is never shown for it. Emptying it at a reset keeps entries no longer used from
        // piling up.
        connect(this, &QAbstractItemModel::modelReset, this, [this] { m_icons.clear(); });
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ToolTipRole) {
            if (index.column() == ErrorQueueModel::ActionColumn)
                return {};
            // Asks the base class and so gets the raw date, not the medium text made below; the
            // tip can then use the long format.
            const QVariant shown = QIdentityProxyModel::data(index, Qt::DisplayRole);
            return shown.typeId() == QMetaType::QDateTime ? QVariant(QLocale().toString(shown.toDateTime(), QLocale::LongFormat))
                                                          : shown;
        }
        // The date becomes text only here, for display. Sorting is done in the queue and does not
        // see this text.
        if (role == Qt::DisplayRole && index.column() == ErrorQueueModel::DateColumn)
            return RowTableModel::mediumDateTime(QIdentityProxyModel::data(index, role).toDateTime());
        if (role == Qt::DecorationRole && index.column() == ErrorQueueModel::HostnameColumn)
            return iconFor(index.data(ErrorQueueModel::HostNameRole).toString());
        return QIdentityProxyModel::data(index, role);
    }

private:
    // Gives an empty value, and so no icon, when no service has that host name, when its icon data
    // is empty or when the data cannot be decoded.
    QVariant iconFor(const QString &hostname) const
    {
        const ServicePtr service = m_core.serviceWithHostName(hostname);
        if (!service)
            return {};
        const QByteArray data = service->row().icon;
        if (data.isEmpty())
            return {};
        auto cached = m_icons.constFind(data);
        if (cached == m_icons.cend()) {
            const QImage image = QImage::fromData(data);
            // A failed decoding is kept as a null pixmap, so the same bad data is not decoded
            // again at each repaint.
            cached = m_icons.insert(data, image.isNull() ? QPixmap() : QPixmap::fromImage(image));
        }
        return cached->isNull() ? QVariant() : QVariant(*cached);
    }

    AdminCore &m_core;
    mutable QHash<QByteArray, QPixmap> m_icons;   // decoded icons by their data
};

// The model and m_upload work on the same queue, and both m_core and the proxy hold references, so
// the core must outlive the window.
ErrorLogWindow::ErrorLogWindow(AdminCore &core, QWidget *parent)
    : QWidget(parent, Qt::Window), m_core(core), m_upload(core.errors())
{
    setObjectName(QStringLiteral("windowErrorLog"));
    setWindowTitle(QStringLiteral("Error Log"));
    resize(760, 360);

    m_model = new ErrorQueueModel(core.errors(), this);
    m_proxy = new ErrorTableProxy(core, this);
    m_proxy->setSourceModel(m_model);

    m_table = new VSTableView(this);
    m_table->setObjectName(QStringLiteral("errorTableView"));
    m_table->setModel(m_proxy);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);   // read-only; a selection means nothing
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setWordWrap(true);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);   // rows are exactly as tall as their rule says
    QFont small = m_table->font();
    // One point smaller than the table's font but at least 7: 13 becomes 12. A font set in pixels
    // reports -1 and so gets 7.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    m_table->setFont(small);
    // Read once and given to both delegates, so that a row's cells agree on the standard height.
    const int standard = m_table->verticalHeader()->defaultSectionSize();
    // Makes the table take its row heights from the delegates' size hints; with a fixed mode long
    // descriptions would be cut.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setItemDelegate(new RowHeightDelegate(standard, m_table));
    // This delegate takes precedence over the general one in its column. A view does not own its
    // delegates, so both get the table as parent.
    m_table->setItemDelegateForColumn(
        ErrorQueueModel::ActionColumn, new ActionButtonDelegate(standard, [this] { Q_EMIT softwareUpdateRequested(); }, m_table));
    QHeaderView *header = m_table->horizontalHeader();
    // The description takes what the others leave: of 760 points they use 150 + 140 + 130 = 420,
    // which leaves it somewhat under 340.
    header->setSectionResizeMode(ErrorQueueModel::DescriptionColumn, QHeaderView::Stretch);
    m_table->setColumnWidth(ErrorQueueModel::DateColumn, 150);
    m_table->setColumnWidth(ErrorQueueModel::HostnameColumn, 140);
    m_table->setColumnWidth(ErrorQueueModel::ActionColumn, 130);


    QStringList columns;
    for (int column = 0; column < ErrorQueueModel::ColumnCount; ++column)
        columns << ErrorQueueModel::columnIdentifier(column);
    // A new order sorts the core's queue itself, not a copy in the view, and the table is then
    // read again to show it.
    m_sorting = new SortableHeader(header, core.defaults(), SortableView::errorLogTable, columns,
                                   [this](const SortOrder &order) {
                                       m_core.errors()->sortErrorQueue(order);
                                       refreshTable();
                                   });

    m_clear = new QPushButton(QStringLiteral("Clear Log"), this);
    m_send = new QPushButton(QStringLiteral("Send to Vellastone..."), this);
    connect(m_clear, &QPushButton::clicked, this, &ErrorLogWindow::clearErrorLog);
    connect(m_send, &QPushButton::clicked, this, &ErrorLogWindow::uploadErrorLog);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_clear);
    buttons->addStretch();
    buttons->addWidget(m_send);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    m_sheet = new UploadSheet(this);
    // Cancel only asks the upload to stop. The sheet is taken down in uploadEnded(), when the
    // upload reports that it has finished.
    connect(m_sheet, &UploadSheet::cancelRequested, &m_upload, &ErrorLogUpload::cancel);
    connect(&m_upload, &ErrorLogUpload::finished, this, &ErrorLogWindow::uploadEnded);
    connect(&core, &AdminCore::notificationPosted, this, &ErrorLogWindow::notificationPosted);

    // Comes after the buttons are made, because the sort callback runs refreshTable(), which uses
    // both of them.
    m_sorting->apply();
    WindowKeys::closeWithKeys(this);
}

ErrorLogWindow::~ErrorLogWindow() = default;

// Makes the window's own alerts on first need, if none have been set. After setAlerts(nullptr) the
// next call makes a new object in place of any earlier one.
Alerts &ErrorLogWindow::alerts()
{
    if (!m_alerts) {
        m_ownAlerts = std::make_unique<WidgetAlerts>(this);
        m_alerts = m_ownAlerts.get();
    }
    return *m_alerts;
}

void ErrorLogWindow::setAlerts(Alerts *alerts)
{
    // Only the pointer is kept, so the caller must keep the object alive for as long as the window
    // may use it.
    m_alerts = alerts;
}

void ErrorLogWindow::showErrorLog()
{
    WindowKeys::showOnScreen(this);
    // Showing alone does not bring forward a window that is already open behind others.
    raise();
    activateWindow();
}

void ErrorLogWindow::clearErrorLog()
{
    // The queue is emptied first, since the error button and the table are both brought up to date
    // from it.
    m_core.errors()->clearErrorQueue();
    m_core.errors()->refreshErrorButton();
    refreshTable();
}

void ErrorLogWindow::uploadErrorLog()
{
    if (m_upload.isRunning() || m_core.errors()->errorQueue().isEmpty())
        return;
    const Result<QUrl> address = ErrorLogUpload::uploadAddress(m_core.defaults());
    // An address that cannot be worked out becomes an empty QUrl, and start() decides what to do
    // with it. Only Started opens the sheet, so no other answer leaves one standing.
    switch (m_upload.start(address.valueOr(QUrl()),
                           m_core.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")))) {
    case ErrorLogUpload::Start::Started:
        m_sheet->start();
        break;
    case ErrorLogUpload::Start::NoConnection: {
        const ErrorLogUpload::Alert alert = ErrorLogUpload::noConnectionAlert();
        alerts().show({alert.message, alert.information, {}, {}, {}}, this, [](int) {});
        break;
    }
    // The test at the top already turns these cases away without a word, and they stay silent here
    // too.
    case ErrorLogUpload::Start::NothingToSend:
    case ErrorLogUpload::Start::AlreadyRunning:
        break;
    }
}

void ErrorLogWindow::uploadEnded(ErrorLogUpload::Outcome outcome)
{
    // The sheet goes before an alert may come up, so the two never stand over the window together.
    // An outcome for which alertFor() gives nothing ends quietly.
    m_sheet->end();
    refreshTable();
    if (const std::optional<ErrorLogUpload::Alert> alert = ErrorLogUpload::alertFor(outcome))
        alerts().show({alert->message, alert->information, {}, {}, {}}, this, [](int) {});
}

void ErrorLogWindow::notificationPosted(const ConsoleNotification &notification)
{
    // The core has sorted the queue by then.
    if (notification.name == ConsoleNotificationName::errorLabelRefresh)
        refreshTable();
}

void ErrorLogWindow::refreshTable()
{
    // The model must be read again first, as both buttons go by its row count. Send also waits for
    // a running upload to end, while Clear depends on the rows alone.
    m_model->refresh();
    m_send->setEnabled(m_model->rowCount() > 0 && !m_upload.isRunning());
    m_clear->setEnabled(m_model->rowCount() > 0);
}

