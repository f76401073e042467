/*
 * Shows the controller's report as formatted text and starts repairs from a button. A click passes
 * the checkbox's state to the controller; each reportChanged then makes the panel write the whole
 * text again from the report's pieces, and busyChanged shows or hides the spinner. The panel keeps
 * no findings of its own, so the report remains the one source of what is displayed.
 */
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
{
    setObjectName(QStringLiteral("viewEncodemend"));
    m_controller = new EncodemendController(context.services(), this);
    m_report = new QTextEdit(this);
    m_report->setObjectName(QStringLiteral("encodemendTextView"));
    m_report->setReadOnly(true);
    m_report->setPlaceholderText(QStringLiteral("The findings of each computer appear here."));
    m_trashPreferences = new QCheckBox(QStringLiteral("Also trash Compressor's preferences"), this);
    m_trashPreferences->setObjectName(QStringLiteral("encodemendTrashPrefsCheck"));
    auto *repair = PanelWidgets::button(QStringLiteral("Repair"), this, QStringLiteral("encodemendRepairButton"));

    QProgressBar *spinner = PanelWidgets::frame(
        this, QStringLiteral("Encodemend"),
        QStringLiteral("Repairs Compressor on the selected computers. Each computer asks for an administrator's "
                       "name and password; its findings appear as they arrive."),
        m_report, {m_trashPreferences}, {repair}, QStringLiteral("encodemendSpinner"));

    // The checkbox is read at the moment of the click, so changing it later does not affect a
    // repair already started.
    connect(repair, &QPushButton::clicked, this, [this] { m_controller->repair(m_trashPreferences->isChecked()); });
    connect(m_controller, &EncodemendController::reportChanged, this, &EncodemendPanel::showReport);
    connect(m_controller, &EncodemendController::busyChanged, spinner, &QWidget::setVisible);
}

EncodemendPanel::~EncodemendPanel() = default;

void EncodemendPanel::showReport()
{
    // The text is rebuilt from nothing each time, so pieces that changed or went away need no
    // tracking.
    m_report->clear();
    // A cursor on the document can insert although the widget is read-only, and it moves along
    // behind each piece it inserts.
    QTextCursor cursor(m_report->document());
    for (const EncodemendReport::Piece &piece : m_controller->report().pieces()) {
        // A new format for each piece keeps the bold or underline of a heading from running on
        // into the plain text after it.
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
        // Nothing is added between pieces, so line breaks have to be part of their text.
        cursor.insertText(piece.text, format);
    }
}

MDWK_REGISTER_CONSOLE_PANEL("Encodemend", EncodemendPanel);
