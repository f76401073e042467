/*
 * Lists clients beside advice on their connections. populate() calls the stored callback for a
 * fresh snapshot and puts it in the model; the table sees that model through a proxy that adds
 * pictures without changing row numbers. The text pane follows the selection: selectRow() changes
 * it, the selection signal runs selectionChanged(), and that turns the selected row into advice.
 * Both public entry points populate first, because the row they then look up is an index into the
 * new snapshot.
 */
#include "troubleshooterwindow.h"

#include "consoleimages.h"
#include "windowkeys.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImage>
#include <QPixmap>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

/// The table's pictures: the client's own icon beside its name, the tick or error mark beside
/// its state.
class TroubleshooterImages final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Reading other roles through the same index enters this method again, but those calls leave
    // at the first test, so the recursion ends after one step.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DecorationRole)
            return QIdentityProxyModel::data(index, role);
        if (index.column() == TroubleshooterModel::StatusColumn)
            return ConsoleImages::icon(index.data(TroubleshooterModel::IconNameRole).toString());
        // Columns other than the status column get the client's own picture. Bytes that do not
        // decode give a null image, and the empty QVariant then leaves the cell without a
        // decoration.
        const QImage image = QImage::fromData(index.data(TroubleshooterModel::IconDataRole).toByteArray());
        return image.isNull() ? QVariant() : QVariant(QPixmap::fromImage(image));
    }
};

} // namespace

TroubleshooterWindow::TroubleshooterWindow(Clients clients, QWidget *parent)
    : QWidget(parent, Qt::Window), m_clients(std::move(clients))
{
    setObjectName(QStringLiteral("windowTroubleshooter"));
    setWindowTitle(QStringLiteral("Connection Troubleshooter"));
    resize(820, 480);

    m_model = new TroubleshooterModel(this);
    m_proxy = new TroubleshooterImages(this);
    m_proxy->setSourceModel(m_model);

    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("troubleshooterTableView"));
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setIconSize(QSize(16, 16));
    m_table->horizontalHeader()->setSectionResizeMode(TroubleshooterModel::HostnameColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(TroubleshooterModel::StatusColumn, QHeaderView::ResizeToContents);
    // This has to follow setModel(), which gives the view a new selection model; a connection made
    // earlier would be to an object the table no longer uses.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TroubleshooterWindow::selectionChanged);

    m_text = new QTextBrowser;
    m_text->setObjectName(QStringLiteral("troubleshooterTextView"));
    m_text->setOpenLinks(false);

    // The table and the text pane were created without a parent; addWidget() hands them to the
    // splitter, which belongs to this window.
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_text);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setChildrenCollapsible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    WindowKeys::closeWithKeys(this);
}

void TroubleshooterWindow::populate()
{
    // Calling an empty std::function would throw, so a missing callback counts as a list without
    // clients. In that case there is no row to select, and the advice text has to be set directly.
    m_model->setRows(m_clients ? m_clients() : QList<TroubleshooterRow>());
    if (m_model->rowCount() == 0)
        showText(ConnectionTroubleshooter::adviceWithoutClients());
    else
        selectRow(0);
}

void TroubleshooterWindow::showConnectionTroubleshooter()
{
    populate();
    const int troubled = ConnectionTroubleshooter::troubledRow(m_model->rows());
    // populate() has already selected row 0, so only a later row needs a move: a result of 3
    // selects the fourth client, while 0 or a negative result leaves the first one selected.
    if (troubled > 0)
        selectRow(troubled);
    bringToFront();
}

void TroubleshooterWindow::troubleshootConnection(const QString &hostName)
{
    populate();
    bringToFront();
    // A negative result means the name is not in the snapshot; the selection made by populate()
    // then stands.
    const int row = ConnectionTroubleshooter::rowForHostName(m_model->rows(), hostName);
    if (row >= 0)
        selectRow(row);
}

void TroubleshooterWindow::bringToFront()
{
    WindowKeys::showOnScreen(this);
    raise();
    activateWindow();
}

void TroubleshooterWindow::selectRow(int row)
{
    // ClearAndSelect with Rows replaces the old selection by the whole row, which is what
    // selectedRows() needs to report it. The index must come from the proxy, since that is the
    // table's model.
    m_table->selectionModel()->setCurrentIndex(m_proxy->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(m_proxy->index(row, 0));
}

void TroubleshooterWindow::selectionChanged()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        showText(QString());
        return;
    }
    // The selected index belongs to the proxy, yet its row can index the source rows directly
    // because an identity proxy keeps the order. A proxy that sorts or filters would need
    // mapToSource() here.
    showText(ConnectionTroubleshooter::adviceFor(m_model->rows().at(rows.first().row())));
}

void TroubleshooterWindow::showText(const QString &text)
{
    // Set as plain text, so that characters such as "<" in the advice are shown and not read as
    // markup.
    m_text->setPlainText(text);
}
