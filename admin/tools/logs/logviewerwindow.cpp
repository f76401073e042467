/*
 * Builds the log window and connects its pop-up, file table and text view to a
 * LogViewerController. A choice in the pop-up goes through sourceChosen(), which finds the
 * workstation by its id and gives it to the controller; lists, texts and busy states come back as
 * signals. Selection runs both ways between table and controller, and m_selecting keeps the two
 * from answering each other. m_shown remembers the workstation across closing and opening, so
 * showLogs() can return to it.
 */
#include "logviewerwindow.h"

#include "clientmenumodel.h"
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

LogViewerWindow::LogViewerWindow(AgentCalls &calls, QAbstractItemModel *clientMenu, Clients clients, std::function<quint64()> preferred,
                                 QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_clients(std::move(clients))
    , m_preferred(std::move(preferred))
{
    setObjectName(QStringLiteral("windowLog"));
    setWindowTitle(QStringLiteral("Logs"));
    resize(900, 560);
    m_controller = new LogViewerController(
        calls,
        // Every file, a log or a crash report, with the picture of a log file.
        [](const QVariantMap &) { return PanelWidgets::icon(QStringLiteral("log")); },
        this);

    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("logSourcePopUp"));
    m_source->setMinimumContentsLength(24);
    m_source->setModel(clientMenu);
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
    // Shortened in the middle, so both the start of a name and its number and extension at the end
    // stay readable.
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
    // Extra width goes to the text when the window grows; the file list keeps its size.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({330, 570});
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    WindowKeys::closeWithKeys(this);

    // activated comes only from the user's own choice, not from setCurrentIndex(), so
    // chooseSource() can move the pop-up without starting a fetch.
    connect(m_source, &QComboBox::activated, this, &LogViewerWindow::sourceChosen);
    // The shown workstation left the console: its list goes, the pop-up's new choice is read.
    connect(clientMenu, &QAbstractItemModel::rowsRemoved, this, [this] {
        // The pop-up connected to the model earlier, in setModel(), so it has already moved to its
        // new entry when this runs. If the removed row was another workstation, the id still
        // matches and nothing is fetched again.
        if (m_shown != 0 && chosenId() != m_shown)
            sourceChosen();
    });
    connect(m_controller, &LogViewerController::listingChanged, m_listSpinner, &QWidget::setVisible);
    connect(m_controller, &LogViewerController::readingChanged, m_textSpinner, &QWidget::setVisible);
    connect(m_controller, &LogViewerController::textChanged, m_text, &QPlainTextEdit::setPlainText);
    connect(m_controller, &LogViewerController::listChanged, this, [this](int row) {
        // selectRow() makes the table report a changed selection. Without the flag that would call
        // chooseRow() for a row the controller is about to read itself, and the text would be
        // fetched twice.
        m_selecting = true;
        if (row >= 0)
            m_table->selectRow(row);
        else
            m_table->clearSelection();
        m_selecting = false;
    });
    // The selection model belongs to the model set above; setting another model on the table later
    // would replace it and lose this connection.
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
    // The pop-up is settled first and the fetch started last, so each opening reads the list
    // afresh, even for the same workstation.
    chooseSource();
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

quint64 LogViewerWindow::chosenId() const
{
    // 0 stands for no choice, as it does in m_shown; an entry that carries no id also gives 0.
    return m_source->currentIndex() >= 0 ? m_source->currentData(ClientMenuModel::IdRole).toULongLong() : 0;
}

void LogViewerWindow::chooseSource()
{
    // The workstation shown before while it is still there, else the first selected, else the
    // pop-up's own choice.
    const QSignalBlocker quiet(m_source);
    // findData() gives -1 when the workstation has left the menu, and that lets the next choice
    // take its turn.
    int index = m_shown != 0 ? m_source->findData(QVariant::fromValue(m_shown), ClientMenuModel::IdRole) : -1;
    if (index < 0 && m_preferred)
        index = m_source->findData(QVariant::fromValue(m_preferred()), ClientMenuModel::IdRole);
    if (index >= 0)
        m_source->setCurrentIndex(index);
    else if (m_source->currentIndex() < 0 && m_source->count() > 0)
        m_source->setCurrentIndex(0);
}

void LogViewerWindow::sourceChosen()
{
    m_shown = chosenId();
    if (m_shown != 0) {
        // The pop-up holds only ids, so the full row is looked up in the present list. An id no
        // longer found there is treated like no choice: m_shown returns to 0 and the controller
        // empties the view.
        for (const ClientRow &client : m_clients()) {
            if (client.id == m_shown) {
                m_controller->chooseClient(client);
                return;
            }
        }
    }
    m_shown = 0;
    m_controller->chooseClient(std::nullopt);
}
