#include "mendwickpanel.h"

#include "applicationlistview.h"
#include "mendwickcontroller.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
void showState(QCheckBox *box, int state)
{
    const QSignalBlocker quiet(box);
    box->setTristate(state == -1);
    box->setCheckState(state == -1 ? Qt::PartiallyChecked : state == 1 ? Qt::Checked : Qt::Unchecked);
}
} // namespace

MendwickPanel::MendwickPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewMendwick"));
    m_controller = new MendwickController(m_services, context.alerts(), this);
    m_list = new ApplicationListView(*m_controller->applications(), QStringLiteral("mdwk"), this);
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("mdwkSpinner"));

    m_passwordProtect = new QCheckBox(QStringLiteral("Require an administrator password"), this);
    m_passwordProtect->setObjectName(QStringLiteral("mdwkSettingsPasswordProtect"));
    m_autoUpdateCheck = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
    m_autoUpdateCheck->setObjectName(QStringLiteral("mdwkSettingsAutoUpdateCheck"));
    m_betaUpdateCheck = new QCheckBox(QStringLiteral("Include beta updates"), this);
    m_betaUpdateCheck->setObjectName(QStringLiteral("mdwkSettingsBetaUpdateCheck"));
    for (QCheckBox *box : {m_passwordProtect, m_autoUpdateCheck, m_betaUpdateCheck})
        showState(box, -1);

    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Mendwick Tools"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *settings = new QHBoxLayout;
    settings->addWidget(m_passwordProtect);
    settings->addWidget(m_autoUpdateCheck);
    settings->addWidget(m_betaUpdateCheck);
    settings->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("The Mendwick tools on the selected computers: installed, running and their versions. The buttons "
                       "act on the selected tools on every selected computer; the settings apply to all tools."),
        this));
    layout->addWidget(m_list, 1);
    layout->addLayout(settings);

    connect(m_controller, &MendwickController::busyChanged, m_spinner, &QWidget::setVisible);
    connect(m_controller, &MendwickController::refreshed, this, &ConsolePanel::refreshed);
    connect(m_controller, &MendwickController::boxesChanged, this, [this](const MendwickTools::Boxes &boxes) {
        showState(m_passwordProtect, boxes.passwordProtect);
        showState(m_autoUpdateCheck, boxes.autoUpdateCheck);
        showState(m_betaUpdateCheck, boxes.betaUpdateCheck);
    });
    // The controller decides the new state (a mixed box turns on) and shows it.
    connect(m_passwordProtect, &QCheckBox::clicked, this,
            [this] { m_controller->changeSetting(MendwickController::Setting::PasswordProtect); });
    connect(m_autoUpdateCheck, &QCheckBox::clicked, this,
            [this] { m_controller->changeSetting(MendwickController::Setting::AutoUpdateCheck); });
    connect(m_betaUpdateCheck, &QCheckBox::clicked, this,
            [this] { m_controller->changeSetting(MendwickController::Setting::BetaUpdateCheck); });
}

MendwickPanel::~MendwickPanel() = default;

void MendwickPanel::populate()
{
    m_controller->populate();
}

void MendwickPanel::refresh()
{
    m_controller->refresh();
}

void MendwickPanel::clearData()
{
    m_controller->clear();
}

bool MendwickPanel::isBusy() const
{
    return m_controller->isBusy();
}

MDWK_REGISTER_CONSOLE_PANEL("Mendwick", MendwickPanel);
