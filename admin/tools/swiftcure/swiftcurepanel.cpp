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
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewSwiftcure"));
    m_controller = new SwiftcureController(m_services, this);
    m_skipAdmin = new QCheckBox(QStringLiteral("Run without administrator rights"), this);
    m_skipAdmin->setObjectName(QStringLiteral("swiftcureSkipAdminCheck"));
    auto *run = PanelWidgets::button(QStringLiteral("Run Swiftcure"), this, QStringLiteral("swiftcureButton"));

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_skipAdmin);
    controls->addStretch();
    controls->addWidget(run);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PanelWidgets::title(QStringLiteral("Swiftcure"), this));
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("Runs Swiftcure's quick fix on the selected computers. With administrator rights each "
                       "computer asks for an administrator's name and password in turn. Problems that the fix "
                       "reports appear in the error log."),
        this));
    layout->addLayout(controls);
    layout->addStretch();

    connect(run, &QPushButton::clicked, this, [this] { m_controller->run(m_skipAdmin->isChecked()); });
    connect(m_controller, &SwiftcureController::runningChanged, run, [run](bool running) { run->setEnabled(!running); });
}

SwiftcurePanel::~SwiftcurePanel() = default;

MDWK_REGISTER_CONSOLE_PANEL("Swiftcure", SwiftcurePanel);
