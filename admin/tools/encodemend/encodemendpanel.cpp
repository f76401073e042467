#include "encodemendpanel.h"

#include "darkcapsulebutton.h"
#include "encodemendcontroller.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTextEdit>
#include <QVBoxLayout>

EncodemendPanel::EncodemendPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewEncodemend"));
    m_controller = new EncodemendController(m_services, this);
    m_report = new QTextEdit(this);
    m_report->setObjectName(QStringLiteral("encodemendTextView"));
    m_report->setReadOnly(true);
    m_report->setPlaceholderText(QStringLiteral("The findings of each computer appear here."));
    m_trashPreferences = new QCheckBox(QStringLiteral("Also trash Compressor's preferences"), this);
    m_trashPreferences->setObjectName(QStringLiteral("encodemendTrashPrefsCheck"));
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("encodemendSpinner"));
    auto *repair = PanelWidgets::button(QStringLiteral("Repair"), this, QStringLiteral("encodemendRepairButton"));

    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Encodemend"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_trashPreferences);
    controls->addStretch();
    controls->addWidget(repair);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("Repairs Compressor on the selected computers. Each computer asks for an administrator's "
                       "name and password; its findings appear below as they arrive."),
        this));
    layout->addLayout(controls);
    layout->addWidget(m_report, 1);

    connect(repair, &QPushButton::clicked, this, [this] { m_controller->repair(m_trashPreferences->isChecked()); });
    connect(m_controller, &EncodemendController::reportChanged, this, &EncodemendPanel::showReport);
    connect(m_controller, &EncodemendController::awaitingResultsChanged, m_spinner, &QWidget::setVisible);
}

EncodemendPanel::~EncodemendPanel() = default;

void EncodemendPanel::showReport()
{
    m_report->clear();
    QTextCursor cursor(m_report->document());
    for (const EncodemendReport::Piece &piece : m_controller->report().pieces()) {
        QTextCharFormat format;
        switch (piece.style) {
        case EncodemendReport::Piece::Title:
            format.setFontWeight(QFont::Bold);
            break;
        case EncodemendReport::Piece::HostHeading:
            format.setFontWeight(QFont::Bold);
            format.setFontPointSize(12);
            format.setFontUnderline(true);
            break;
        case EncodemendReport::Piece::Plain:
            break;
        }
        cursor.insertText(piece.text, format);
    }
}

MDWK_REGISTER_CONSOLE_PANEL("Encodemend", EncodemendPanel);
