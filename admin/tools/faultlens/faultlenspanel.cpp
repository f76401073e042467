/*
 * Builds the crash-log panel around a controller and turns clicks into controller calls, while
 * results come back as signals. Selecting a row asks for its analysis, which is shown in a browser
 * that loads no resources and opens only web and mail links; viewing a row fetches its text into a
 * separate window, created on first use and then kept. The controller and the table header share
 * one sort order, so records that arrive later fall into place. A model reset would lose the
 * selection, so the panel remembers the selected record across it and finds it again by value.
 */
#include "faultlenspanel.h"

#include "alerts.h"
#include "consolecaches.h"
#include "consoleinfo.h"
#include "crashlogs.h"
#include "darkcapsulebutton.h"
#include "faultlenscontroller.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "plistvalues.h"
#include "sortableheader.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

AnalysisView::AnalysisView(QWidget *parent)
    : QTextBrowser(parent)
{
    // With both kinds of link opening off, a click doesn't make the browser navigate away from the
    // analysis; it only emits anchorClicked, where opensLink() decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (opensLink(url))
            QDesktopServices::openUrl(url);
    });
}

// QTextBrowser asks here for images, style sheets and pages its HTML refers to. The empty answer
// means a page is limited to what its own text holds.
QVariant AnalysisView::loadResource(int, const QUrl &)
{
    return QVariant();   // nothing from outside, nor from the console's files
}

bool AnalysisView::opensLink(const QUrl &url)
{
    // An allow list: a file link, a scheme registered by some application, or a relative link,
    // whose scheme is empty, is ignored when clicked.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

CrashLogViewer::CrashLogViewer(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("windowFaultlensLogView"));
    setModal(false);
    resize(760, 560);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("faultlensLogViewText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_viewType = new QComboBox(this);
    m_viewType->setObjectName(QStringLiteral("faultlensLogViewPopUp"));
    // The order matters to fill(), which takes index 0 as the crashed thread and anything else as
    // the whole log. The items are added before the signal is connected below, so filling the
    // pop-up doesn't call fill() during construction.
    m_viewType->addItems({QStringLiteral("Crashed Thread"), QStringLiteral("Whole Log")});
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("faultlensLogViewSpinner"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Show:"), this));
    top->addWidget(m_viewType);
    top->addStretch();
    top->addWidget(m_spinner);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_text, 1);
    connect(m_viewType, &QComboBox::currentIndexChanged, this, &CrashLogViewer::fill);
}

// One window serves each fetch in turn: it is emptied and retitled, and raised in case it was
// already open behind the console.
void CrashLogViewer::startFetch(const QString &title)
{
    setWindowTitle(title);
    m_text->clear();
    m_spinner->show();
    show();
    raise();
}

void CrashLogViewer::showLog(const QString &text)
{
    m_spinner->hide();
    // The log is kept whole, up to the controller's limit, so that switching the pop-up only cuts
    // it anew and needs no second fetch.
    m_log = text;
    fill();
}

void CrashLogViewer::showFailure()
{
    m_spinner->hide();
    m_text->setPlainText(QStringLiteral("Unable to load log"));
}

// Runs on a new log and on each change of the pop-up, always from m_log. The crashed thread is
// worked out each time and not stored.
void CrashLogViewer::fill()
{
    m_text->setPlainText(m_viewType->currentIndex() == 0 ? Faultlens::crashedThreadText(m_log) : m_log);
}

// Closing the window, Escape and reject() all end here, so this is the one place that lets go of
// the text. The window itself is only hidden and serves the next fetch; without the clearing, a
// log of several megabytes would stay in memory meanwhile.
void CrashLogViewer::done(int result)
{
    m_text->clear();
    m_log.clear();
    Q_EMIT closed();
    QDialog::done(result);
}

namespace {

/// The submit sheet: a comment for the crash-analysis service.
class SubmitSheet final : public QDialog
{
public:
    explicit SubmitSheet(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("windowFaultlensSubmitLog"));
        setWindowTitle(QStringLiteral("Send Log to Vellastone"));
        comment = new QPlainTextEdit(this);
        comment->setObjectName(QStringLiteral("faultlensSubmitLogTextView"));
        auto *buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QDialogButtonBox::Cancel);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Describe what you were doing when the application crashed:"), this));
        layout->addWidget(comment, 1);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        resize(460, 260);
    }
    // Open to the panel, which reads the text when the sheet is accepted.
    QPlainTextEdit *comment = nullptr;
};

} // namespace

FaultlensPanel::FaultlensPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewFaultlens"));
    // The build number goes in as text and is what the cache must carry: after an update of the
    // console, the records of the former build are not used. The controller is a child of the
    // panel and ends with it.
    m_controller = new FaultlensController(context.services(), ConsoleCaches::cacheDirectory(),
                                           textOfValue(ConsoleInfo::objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"))), this);
    setFetching(m_controller);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("faultlensLogTableView"));
    m_controller->logs()->setImageLookup(PanelWidgets::images(context.services()));
    m_table->setModel(m_controller->logs());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The last column takes whatever width is left, so it gets no size below.
    header->setStretchLastSection(true);
    header->resizeSection(CrashLogTableModel::FileColumn, 230);
    header->resizeSection(CrashLogTableModel::HostColumn, 100);
    header->resizeSection(CrashLogTableModel::DateColumn, 150);
    header->resizeSection(CrashLogTableModel::AppColumn, 100);

    // Keys are listed in column order, so the header can turn a clicked section into the record
    // field to sort by: section n sorts by the n-th key.
    QStringList columns;
    for (int column = 0; column < CrashLogTableModel::ColumnCount; ++column)
        columns << CrashLogTableModel::columnKey(column);
    CrashLogTableModel *logs = m_controller->logs();
    // A click on the header sorts the model's own rows; there is no proxy in between. That keeps a
    // view row equal to an index in rows(), which selectedRecord() counts on.
    m_sorting = new SortableHeader(header, context.defaults(), SortableView::faultlensLogTable, columns,
                                   [logs](const SortOrder &order) {
                                       QList<QVariantMap> rows = logs->rows();
                                       RowSorting::sort(rows, order, [](const QVariantMap &row, const QString &key) { return row.value(key); });
                                       logs->setRows(rows);
                                   });
    // The order is read from the header at each call and not captured, so records published after
    // a click on another column are sorted by that column. It uses the same field lookup as the
    // header's own sort; if the two differed, rows would jump when new records arrive.
    m_controller->setRowOrder([this](QList<QVariantMap> &rows) {
        RowSorting::sort(rows, m_sorting->order(), [](const QVariantMap &row, const QString &key) { return row.value(key); });
    });
    m_sorting->apply();

    m_analysis = new AnalysisView(this);
    m_analysis->setObjectName(QStringLiteral("faultlensSuggestionView"));
    m_analysis->setText(FaultlensController::selectHint());
    m_analysisSpinner = PanelWidgets::spinner(this, QStringLiteral("faultlensDefinitionSpinner"));

    m_periods = new QComboBox(this);
    m_periods->setObjectName(QStringLiteral("faultlensStatsFilter"));
    // The titles come in the order of Period, so the pop-up's index can be passed on as it is.
    // They are added before the connection further down, and the first entry matches the
    // controller's initial period 0, so nothing is computed here.
    m_periods->addItems(Faultlens::periodTitles());
    m_stats = new QTableView(this);
    m_stats->setObjectName(QStringLiteral("faultlensStatsTableView"));
    m_stats->setModel(m_controller->statistics());
    m_stats->verticalHeader()->hide();
    m_stats->horizontalHeader()->hide();
    // The title column is as wide as its longest title and the value column gets the rest, which
    // is why no horizontal scroll bar is needed.
    m_stats->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_stats->horizontalHeader()->setStretchLastSection(true);
    m_stats->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stats->setWordWrap(false);
    m_stats->setSelectionMode(QAbstractItemView::NoSelection);

    auto *remove = PanelWidgets::button(QStringLiteral("Remove"), this, QStringLiteral("faultlensRemoveButton"));
    auto *consolidate = PanelWidgets::button(QStringLiteral("Consolidate"), this, QStringLiteral("faultlensConsolidateButton"));
    auto *submit = PanelWidgets::button(QStringLiteral("Send Log..."), this, QStringLiteral("faultlensSubmitButton"));
    auto *view = PanelWidgets::button(QStringLiteral("View Log"), this, QStringLiteral("faultlensViewButton"));
    consolidate->setToolTip(QStringLiteral("Gather the system's crash logs on the selected computers (administrator rights)"));

    auto *analysisBox = new QWidget(this);
    auto *analysisLayout = new QVBoxLayout(analysisBox);
    analysisLayout->setContentsMargins(0, 0, 0, 0);
    auto *analysisHeading = new QHBoxLayout;
    analysisHeading->addWidget(new QLabel(QStringLiteral("Analysis"), analysisBox));
    analysisHeading->addStretch();
    analysisHeading->addWidget(m_analysisSpinner);
    analysisLayout->addLayout(analysisHeading);
    analysisLayout->addWidget(m_analysis, 1);

    auto *statsBox = new QWidget(this);
    auto *statsLayout = new QVBoxLayout(statsBox);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    auto *statsHeading = new QHBoxLayout;
    statsHeading->addWidget(new QLabel(QStringLiteral("Statistics"), statsBox));
    statsHeading->addStretch();
    statsHeading->addWidget(m_periods);
    statsLayout->addLayout(statsHeading);
    statsLayout->addWidget(m_stats, 1);

    auto *lower = new QSplitter(Qt::Horizontal, this);
    lower->addWidget(analysisBox);
    lower->addWidget(statsBox);
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 2);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    PanelWidgets::frame(this, QStringLiteral("Crash Logs"),
                        QStringLiteral("The crash logs of the editing applications on the selected computers, with the cause "
                                       "Faultlens found. Double-click a log to read it."),
                        split, {view, submit}, {consolidate, remove}, QStringLiteral("faultlensSpinner"));

    connect(m_controller, &FaultlensController::analysisSpinnerChanged, m_analysisSpinner, &QWidget::setVisible);
    connect(m_controller, &FaultlensController::suggestionChanged, m_analysis, &QTextBrowser::setHtml);
    // A removal is answered long after the click, so its failure is told in an alert that names
    // the log and the workstation.
    connect(m_controller, &FaultlensController::removalFailed, this, [this](const QString &message) {
        Alerts::Alert alert;
        alert.message = QStringLiteral("The log was not removed");
        alert.informativeText = message;
        // `this->` is required: inside the constructor the parameter `context` hides the member
        // function of the same name, and the lambda doesn't capture the parameter.
        this->context().alerts().show(alert, this, [](int) {});
    });
    connect(m_periods, &QComboBox::currentIndexChanged, m_controller, &FaultlensController::setStatisticsPeriod);
    // An emptied selection also comes through here: selectedRecord() then gives nothing, and the
    // controller goes back to its hint.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_controller->analyse(selectedRecord()); });
    // A new list or order keeps the selected log selected (and its analysis shown).
    connect(m_controller->logs(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_keptSelection = selectedRecord(); });
    // The view attached itself to the model in setModel(), so its own reset has run by now and the
    // selection is gone, without a selectionChanged signal. The handler therefore has to act in
    // both cases: selecting a row triggers the analysis through the connection above, and finding
    // none calls analyse() directly.
    connect(m_controller->logs(), &QAbstractItemModel::modelReset, this, [this] {
        const auto kept = std::exchange(m_keptSelection, std::nullopt);
        // The record is matched by all its fields, not by position: a log selected in row 2 that
        // the new order puts in row 5 gives 5. A record that was removed, or had a field changed,
        // gives -1 and the selection ends.
        const qsizetype row = kept ? m_controller->logs()->rows().indexOf(*kept) : -1;
        if (row >= 0)
            m_table->selectRow(int(row));
        else
            m_controller->analyse(std::nullopt);
    });
    connect(m_table, &QTableView::doubleClicked, this, &FaultlensPanel::viewSelectedLog);
    connect(view, &QPushButton::clicked, this, &FaultlensPanel::viewSelectedLog);
    connect(remove, &QPushButton::clicked, this, &FaultlensPanel::removeSelected);
    connect(submit, &QPushButton::clicked, this, &FaultlensPanel::submitSelected);
    connect(consolidate, &QPushButton::clicked, m_controller, &FaultlensController::consolidate);
}

FaultlensPanel::~FaultlensPanel() = default;

std::optional<QVariantMap> FaultlensPanel::selectedRecord() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // Checked first, since first() on an empty list is not allowed. With single selection there is
    // at most one row; the record is returned as a copy, so it stays valid after the list changes.
    if (rows.isEmpty())
        return std::nullopt;
    return m_controller->logs()->rows().value(rows.first().row());
}

CrashLogViewer *FaultlensPanel::viewer()
{
    if (!m_viewer) {
        // The parent is the console's window and not the panel, so the viewer would outlive the
        // panel; the connection to destroyed() below removes it along with the panel. The signals
        // are connected once, on creation, so reopening doesn't show a log twice.
        m_viewer = new CrashLogViewer(context().window());
        connect(m_controller, &FaultlensController::logFetchStarted, m_viewer, &CrashLogViewer::startFetch);
        connect(m_controller, &FaultlensController::logFetched, m_viewer, &CrashLogViewer::showLog);
        connect(m_controller, &FaultlensController::logFetchFailed, m_viewer, &CrashLogViewer::showFailure);
        connect(this, &QObject::destroyed, m_viewer, &QObject::deleteLater);
    }
    return m_viewer;
}

void FaultlensPanel::viewSelectedLog()
{
    const auto record = selectedRecord();
    if (!record)
        return;
    // Must come before fetchLog(), which emits logFetchStarted at once: a viewer created
    // afterwards would miss the signal that opens it.
    viewer();
    m_controller->fetchLog(*record);
}

void FaultlensPanel::removeSelected()
{
    const auto record = selectedRecord();
    if (!record)
        return;
    Alerts::Alert alert;
    alert.message = QStringLiteral("Are you sure you wish to remove this log?");
    alert.informativeText = QStringLiteral("This will also remove the log on the client system.");
    alert.defaultButton = QStringLiteral("Remove");
    alert.alternateButton = QStringLiteral("Cancel");
    // The record is captured when the question is put. New records may arrive or the selection may
    // move while the alert is up, and the answer still concerns the log that was asked about. An
    // answer other than the default button changes nothing.
    context().alerts().show(alert, this, [this, record](int answer) {
        if (answer == Alerts::DefaultButton)
            m_controller->removeLog(*record);
    });
}

void FaultlensPanel::submitSelected()
{
    const auto record = selectedRecord();
    if (!record)
        return;
    auto *sheet = new SubmitSheet(context().window());
    // The sheet disposes of itself after either button. Qt defers that deletion to the event loop,
    // so the comment can still be read while accepted() is being handled.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // As with the removal, the record is the one selected when the sheet opened. Cancel has no
    // handler, so nothing is sent.
    connect(sheet, &QDialog::accepted, this, [this, sheet, record] { m_controller->submit(*record, sheet->comment->toPlainText()); });
    // open() returns at once and blocks only the parent window, so agents' records go on arriving
    // while the comment is typed.
    sheet->open();
}

MDWK_REGISTER_CONSOLE_PANEL("Faultlens", FaultlensPanel);

