#include "logviewerwindow.h"

#include "logviewercontroller.h"
#include "panelwidgets.h"
#include "windowkeys.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

LogViewerWindow::LogViewerWindow(AgentCalls &calls, Clients clients, std::function<quint64()> preferred, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_clients(std::move(clients))
    , m_preferred(std::move(preferred))
{
    setObjectName(QStringLiteral("windowLog"));
    setWindowTitle(QStringLiteral("Logs"));
    resize(900, 560);
    m_controller = new LogViewerController(
        calls,
        [](const QVariantMap &row) {
            return PanelWidgets::icon(row.value(QStringLiteral("crashReport")).toInt() == 1 ? QStringLiteral("ErrorIcon")
                                                                                             : QStringLiteral("FCPProj-18"));
        },
        this);

    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("logSourcePopUp"));
    m_source->setMinimumContentsLength(24);
    m_listSpinner = PanelWidgets::spinner(this, QStringLiteral("logFilenameSpinner"));
    m_textSpinner = PanelWidgets::spinner(this, QStringLiteral("logTextSpinner"));

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("logTableView"));
    m_table->setModel(m_controller->model());
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->setTextElideMode(Qt::ElideMiddle);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("logTextView"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Computer:"), this));
    top->addWidget(m_source);
    top->addWidget(m_listSpinner);
    top->addStretch();
    top->addWidget(m_textSpinner);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_table);
    split->addWidget(m_text);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({330, 570});
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    WindowKeys::closeWithKeys(this);

    connect(m_source, &QComboBox::activated, this, &LogViewerWindow::sourceChosen);
    connect(m_controller, &LogViewerController::listingChanged, m_listSpinner, &QWidget::setVisible);
    connect(m_controller, &LogViewerController::readingChanged, m_textSpinner, &QWidget::setVisible);
    connect(m_controller, &LogViewerController::textChanged, m_text, &QPlainTextEdit::setPlainText);
    connect(m_controller, &LogViewerController::listChanged, this, [this](int row) {
        m_selecting = true;
        if (row >= 0)
            m_table->selectRow(row);
        else
            m_table->clearSelection();
        m_selecting = false;
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_selecting)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            m_controller->chooseRow(rows.first().row());
    });
}

LogViewerWindow::~LogViewerWindow() = default;

void LogViewerWindow::showLogs()
{
    fillPopUp();
    WindowKeys::showOnScreen(this);
    raise();
    activateWindow();
    sourceChosen();
}

void LogViewerWindow::closeEvent(QCloseEvent *event)
{
    m_controller->stop();
    QWidget::closeEvent(event);
}

void LogViewerWindow::fillPopUp()
{
    const quint64 current = m_source->currentIndex() >= 0 ? m_source->currentData().toULongLong() : 0;
    const quint64 wanted = current != 0 ? current : m_preferred ? m_preferred() : 0;
    const QSignalBlocker quiet(m_source);
    m_source->clear();
    for (const ClientRow &client : m_clients())
        m_source->addItem(PanelWidgets::icon(QStringLiteral("Computer")).value<QIcon>(), client.name, QVariant::fromValue(client.id));
    const int index = m_source->findData(QVariant::fromValue(wanted));
    m_source->setCurrentIndex(index >= 0 ? index : m_source->count() > 0 ? 0 : -1);
}

void LogViewerWindow::sourceChosen()
{
    if (m_source->currentIndex() < 0) {
        m_controller->chooseClient(std::nullopt);
        return;
    }
    const quint64 id = m_source->currentData().toULongLong();
    for (const ClientRow &client : m_clients()) {
        if (client.id == id) {
            m_controller->chooseClient(client);
            return;
        }
    }
    m_controller->chooseClient(std::nullopt);
}
