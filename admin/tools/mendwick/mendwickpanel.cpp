/*
 * Builds the panel's widgets and ties three check boxes to the controller in a loop. A click calls
 * changeSetting(), the controller works out the new state, and boxesChanged() brings it back to be
 * drawn by showState(). Fetched settings arrive through the same signal, so the boxes have one
 * source of truth, the controller's Boxes.
 */
#include "mendwickpanel.h"

#include "applicationlistview.h"
#include "mendwickcontroller.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
void showState(QCheckBox *box, int state)
{
    // Drawing a state must look like no user action: without the blocker, listeners to the box's
    // toggle and state signals would hear of every fetch.
    const QSignalBlocker quiet(box);
    // The third state is allowed only while the box is mixed. With 0 or 1 shown, a user's click
    // can then move it only between on and off.
    box->setTristate(state == -1);
    box->setCheckState(state == -1 ? Qt::PartiallyChecked : state == 1 ? Qt::Checked : Qt::Unchecked);
}
} // namespace

MendwickPanel::MendwickPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewMendwick"));
    m_controller = new MendwickController(context.services(), context.alerts(), this);
    setFetching(m_controller);
    m_list = new ApplicationListView(*m_controller->applications(), QStringLiteral("mdwk"), this);

    m_passwordProtect = new QCheckBox(QStringLiteral("Require an administrator password"), this);
    // The tests find the boxes by these object names.
    m_passwordProtect->setObjectName(QStringLiteral("mdwkSettingsPasswordProtect"));
    m_autoUpdateCheck = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
    m_autoUpdateCheck->setObjectName(QStringLiteral("mdwkSettingsAutoUpdateCheck"));
    m_betaUpdateCheck = new QCheckBox(QStringLiteral("Include beta updates"), this);
    m_betaUpdateCheck->setObjectName(QStringLiteral("mdwkSettingsBetaUpdateCheck"));
    // Matches the -1 defaults of the controller's Boxes, which are not announced by a signal until
    // something is fetched or clicked.
    for (QCheckBox *box : {m_passwordProtect, m_autoUpdateCheck, m_betaUpdateCheck})
        showState(box, -1);

    // The settings under the list, on a line of their own: beside the buttons they would widen
    // the panel past the window.
    auto *body = new QWidget(this);
    auto *settings = new QHBoxLayout;
    settings->addWidget(m_passwordProtect);
    settings->addWidget(m_autoUpdateCheck);
    settings->addWidget(m_betaUpdateCheck);
    settings->addStretch();
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The list has the only stretch factor and so takes the spare height; the settings line keeps
    // its own.
    bodyLayout->addWidget(m_list, 1);
    bodyLayout->addLayout(settings);
    PanelWidgets::frame(this, QStringLiteral("Mendwick Tools"),
                        QStringLiteral("The Mendwick tools on the selected computers: installed, running and their versions. "
                                       "The buttons act on the selected tools on every selected computer; the settings "
                                       "apply to all tools."),
                        body, {}, m_list->buttons(), QStringLiteral("mdwkSpinner"));

    // All three boxes are redrawn on each change, including the one just clicked: Qt has already
    // moved that box itself by then, and the controller's state overrides it.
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

MDWK_REGISTER_CONSOLE_PANEL("Mendwick", MendwickPanel);
