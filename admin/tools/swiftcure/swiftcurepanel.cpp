/*
 * Builds the check box and the button and ties them to a controller that the panel owns as its
 * QObject child. A click reads the box at that moment and hands its state to run(); busyChanged
 * then disables the button until the job has finished, so the panel itself keeps no state of a
 * run.
 */
#include "swiftcurepanel.h"

#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "swiftcurecontroller.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SwiftcurePanel::SwiftcurePanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewSwiftcure"));
    m_controller = new SwiftcureController(context.services(), this);
    m_skipAdmin = new QCheckBox(QStringLiteral("Run without administrator rights"), this);
    m_skipAdmin->setObjectName(QStringLiteral("swiftcureSkipAdminCheck"));
    auto *run = PanelWidgets::button(QStringLiteral("Run Swiftcure"), this, QStringLiteral("swiftcureButton"));

    PanelWidgets::frame(this, QStringLiteral("Swiftcure"),
                        QStringLiteral("Runs Swiftcure's quick fix on the selected computers. With administrator rights each "
                                       "computer asks for an administrator's name and password in turn. Problems that the fix "
                                       "reports appear in the error log."),
                        nullptr, {m_skipAdmin}, {run}, QStringLiteral("swiftcureSpinner"));

    connect(run, &QPushButton::clicked, this, [this] { m_controller->run(m_skipAdmin->isChecked()); });
    // The button is the connection's context object, so the captured pointer is not used after the
    // button is gone.
    connect(m_controller, &SwiftcureController::busyChanged, run, [run](bool running) { run->setEnabled(!running); });
}

SwiftcurePanel::~SwiftcurePanel() = default;

MDWK_REGISTER_CONSOLE_PANEL("Swiftcure", SwiftcurePanel);
