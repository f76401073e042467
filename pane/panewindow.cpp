/*
 * Builds the pane's widgets, connects them to a PaneController and redraws them from its state. A
 * user action goes from a widget's signal to a controller method; changes come back through
 * stateChanged, and applyState copies the state into the widgets. In the other direction the
 * controller reaches the window as a PaneUserInterface, for alerts and the administrator prompt.
 * The widgets have to exist before the controller starts to load, because applyState uses them
 * without checking for null.
 */
#include "panewindow.h"

#include "clientsettingtitles.h"

#include "adminpromptdialog.h"
#include "vsalert.h"
#include "vsswitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

/// A caption beside the switch, in raised (embossed) letters.
QLabel *switchCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    // With no blur and an offset of one pixel downwards, the shadow is a sharp, nearly white copy
    // below the letters, which makes them look raised. The label takes ownership of the effect.
    auto *raised = new QGraphicsDropShadowEffect(label);
    raised->setBlurRadius(0);
    raised->setOffset(0, 1);
    raised->setColor(QColor(255, 255, 255, 200));
    label->setGraphicsEffect(raised);
    return label;
}

} // namespace

PaneWindow::PaneWindow(PaneController::Timing timing, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(tr("Mendwick Network Client"));

    m_versionLabel = new QLabel(this);
    QFont versionFont = m_versionLabel->font();
    versionFont.setBold(true);
    versionFont.setPointSizeF(versionFont.pointSizeF() * 1.3);
    m_versionLabel->setFont(versionFont);

    m_masterOffLabel = switchCaption(tr("OFF"), this);
    m_masterSwitch = new VSSwitch(this);
    m_masterSwitch->setAccessibleName(tr("Network Client"));
    m_masterOnLabel = switchCaption(tr("ON"), this);
    auto *switchRow = new QHBoxLayout;
    switchRow->addStretch();
    switchRow->addWidget(m_masterOffLabel);
    switchRow->addSpacing(8);
    switchRow->addWidget(m_masterSwitch);
    switchRow->addSpacing(8);
    switchRow->addWidget(m_masterOnLabel);
    switchRow->addStretch();

    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The status can carry text that the agent posted, so it is shown literally; QLabel's
    // automatic format could take markup in it for rich text.
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    // Texts narrower than this leave the label's width alone, so the centred row does not shift
    // with each new status.
    m_statusLabel->setMinimumWidth(360);
    m_statusSpinner = new QProgressBar(this);
    // An empty range turns the progress bar into a busy indicator with no percentage.
    m_statusSpinner->setRange(0, 0);
    m_statusSpinner->setTextVisible(false);
    m_statusSpinner->setFixedSize(64, 12);
    // applyState hides and shows the spinner. Keeping its space while hidden stops the status text
    // from jumping sideways each time.
    QSizePolicy keepsItsPlace = m_statusSpinner->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    m_statusSpinner->setSizePolicy(keepsItsPlace);
    auto *statusRow = new QHBoxLayout;
    statusRow->addStretch();
    statusRow->addWidget(m_statusLabel);
    statusRow->addSpacing(6);
    statusRow->addWidget(m_statusSpinner);
    statusRow->addStretch();

    auto *options = new QGroupBox(tr("Options"), this);
    // The console's Network Client panel shows the same settings under the same titles.
    m_autoUpdateCheck = new QCheckBox(ClientSettingTitles::autoUpdateCheck(), options);
    // Despite the member's name, a tick here means that updateCheckAtStartup is true; the value is
    // not inverted on the way in or out.
    m_preventUpdateDialogsCheck = new QCheckBox(ClientSettingTitles::globalUpdateCheck(), options);
    m_showMenuBarIconCheck = new QCheckBox(ClientSettingTitles::showMenuBarIcon(), options);
    m_enableMaintenanceCheck = new QCheckBox(ClientSettingTitles::enableMaintenanceRequests(), options);
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(m_autoUpdateCheck);
    optionsLayout->addWidget(m_preventUpdateDialogsCheck);
    optionsLayout->addWidget(m_showMenuBarIconCheck);
    auto *maintenanceRow = new QHBoxLayout;
    // The indent places this box under the menu-bar box, which it depends on: the controller
    // enables it along with that one.
    maintenanceRow->addSpacing(22);
    maintenanceRow->addWidget(m_enableMaintenanceCheck);
    optionsLayout->addLayout(maintenanceRow);

    auto *network = new QGroupBox(tr("Network"), this);
    m_networkInterfacePopUp = new QComboBox(network);
    m_networkInterfacePopUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_networkCustomPortCheck = new QCheckBox(tr("Listen on port:"), network);
    m_networkCustomPortText = new QLineEdit(network);
    // The pattern limits the form, not the range: up to five digits, so 80 passes here as well as
    // 40000. It also accepts an empty text, which matters because QLineEdit emits editingFinished
    // only for acceptable input, and clearing the field must reach the controller.
    m_networkCustomPortText->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_networkCustomPortText));
    m_networkCustomPortText->setPlaceholderText(tr("1025-65535"));
    m_networkCustomPortText->setFixedWidth(90);
    m_networkDisableBonjour = new QCheckBox(tr("Do not announce this workstation on the network (DNS-SD)"), network);
    auto *networkLayout = new QGridLayout(network);
    networkLayout->addWidget(new QLabel(tr("Network interface:"), network), 0, 0);
    networkLayout->addWidget(m_networkInterfacePopUp, 0, 1, Qt::AlignLeft);
    networkLayout->addWidget(m_networkCustomPortCheck, 1, 0);
    networkLayout->addWidget(m_networkCustomPortText, 1, 1, Qt::AlignLeft);
    networkLayout->addWidget(m_networkDisableBonjour, 2, 0, 1, 2);
    // The second column takes the spare width, while the left alignment keeps the popup and the
    // port field at their own size.
    networkLayout->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->addWidget(m_versionLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addLayout(switchRow);
    layout->addSpacing(6);
    layout->addLayout(statusRow);
    layout->addSpacing(10);
    layout->addWidget(options);
    layout->addWidget(network);
    layout->addStretch();
    setMinimumWidth(560);

    // The controls carry the names the pane's logic knows them by.
    const std::pair<QWidget *, const char *> names[] = {
        {m_versionLabel, "versionLabel"}, {m_statusLabel, "statusLabel"}, {m_statusSpinner, "statusSpinner"},
        {m_masterOffLabel, "masterOffLabel"}, {m_masterSwitch, "masterSwitch"}, {m_masterOnLabel, "masterOnLabel"},
        {m_autoUpdateCheck, "autoUpdateCheck"}, {m_preventUpdateDialogsCheck, "preventUpdateDialogsCheck"},
        {m_showMenuBarIconCheck, "showMenuBarIconCheck"}, {m_enableMaintenanceCheck, "enableMaintenanceCheck"},
        {m_networkInterfacePopUp, "networkInterfacePopUp"}, {m_networkCustomPortCheck, "networkCustomPortCheck"},
        {m_networkCustomPortText, "networkCustomPortText"}, {m_networkDisableBonjour, "networkDisableBonjour"},
    };
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    m_controller = std::make_unique<PaneController>(this, timing);
    PaneController *const controller = m_controller.get();
    // Connected before load(), so that a change reported while loading is already drawn.
    connect(controller, &PaneController::stateChanged, this, &PaneWindow::applyState);
    connect(m_masterSwitch, &VSSwitch::switched, controller, &PaneController::switchReleased);
    // The boxes use clicked, which setChecked does not emit, so redrawing from the state never
    // comes back as a user action.
    connect(m_autoUpdateCheck, &QCheckBox::clicked, controller, &PaneController::setAutoUpdateCheck);
    connect(m_preventUpdateDialogsCheck, &QCheckBox::clicked, controller, &PaneController::setUpdateCheckAtStartup);
    connect(m_showMenuBarIconCheck, &QCheckBox::clicked, controller, &PaneController::setShowMenuBarIcon);
    connect(m_enableMaintenanceCheck, &QCheckBox::clicked, controller, &PaneController::setEnableMaintenanceRequests);
    connect(m_networkCustomPortCheck, &QCheckBox::clicked, controller, &PaneController::setCustomPortSet);
    // editingFinished also comes when the field merely loses the focus. Comparing with the state
    // keeps that from counting as a change: tabbing through a field that shows 40000 while the
    // state holds "40000" calls nothing. The controller is the connection's context, so the lambda
    // cannot run after it is gone.
    connect(m_networkCustomPortText, &QLineEdit::editingFinished, controller, [this, controller] {
        if (m_networkCustomPortText->text() != controller->state().options.customPortText)
            controller->setCustomPortText(m_networkCustomPortText->text());
    });
    connect(m_networkDisableBonjour, &QCheckBox::clicked, controller, &PaneController::setDisableBonjour);
    // activated reports only the user's choice, even when the same entry is picked again, and
    // passes its index.
    connect(m_networkInterfacePopUp, &QComboBox::activated, controller, &PaneController::selectInterface);
    controller->load();
}

PaneWindow::~PaneWindow() = default;

// Copies the whole state each time instead of tracking what changed, so it can run after any
// change and repeating it does no harm. Only the interface list is compared first.
void PaneWindow::applyState()
{
    const PaneState &state = m_controller->state();
    m_versionLabel->setText(state.versionText);
    m_statusLabel->setText(state.statusText);
    m_statusSpinner->setVisible(state.spinning);
    m_masterSwitch->setOn(state.switchOn, false);
    m_masterSwitch->setEnabled(state.switchEnabled);

    // The blocker lasts for one call and holds back the signals of the box while the program sets
    // it.
    auto showBox = [](QCheckBox *box, bool checked, bool enabled) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
        box->setEnabled(enabled);
    };
    showBox(m_autoUpdateCheck, state.options.autoUpdateCheck, state.autoUpdateCheckEnabled);
    showBox(m_preventUpdateDialogsCheck, state.options.updateCheckAtStartup, state.updateCheckAtStartupEnabled);
    showBox(m_showMenuBarIconCheck, state.options.showMenuBarIcon, state.showMenuBarIconEnabled);
    showBox(m_enableMaintenanceCheck, state.options.enableMaintenanceRequests, state.enableMaintenanceEnabled);
    // This box and the announcement box stay enabled in every state, unlike the four above, which
    // follow their own flags.
    showBox(m_networkCustomPortCheck, state.options.customPortSet, true);
    showBox(m_networkDisableBonjour, state.options.disableBonjour, true);
    m_networkCustomPortText->setEnabled(state.customPortFieldEnabled);
    // A field being edited keeps its text. If the user has typed "41" over "40000" when a new
    // status arrives, the digits stay, and editingFinished hands them over later.
    if (!m_networkCustomPortText->hasFocus())
        m_networkCustomPortText->setText(state.options.customPortText);

    // Covers the refill as well as the selection: clear, the first addItem and setCurrentIndex can
    // each change the current index.
    const QSignalBlocker quiet(m_networkInterfacePopUp);
    // Status changes also lead here, so the list is rebuilt only when its entries differ;
    // otherwise each one would empty a popup the user may have open.
    if (m_shownInterfaces != state.interfaces) {
        m_networkInterfacePopUp->clear();
        // Entries keep the order of state.interfaces, since selectedInterface and the index given
        // to selectInterface both count in that list.
        for (const InterfaceChoice &choice : state.interfaces)
            m_networkInterfacePopUp->addItem(choice.title, choice.macAddress);
        m_shownInterfaces = state.interfaces;
    }
    // Set even when the list is unchanged, because the selection can change alone, and a refill
    // leaves the first entry current.
    m_networkInterfacePopUp->setCurrentIndex(state.selectedInterface);
}

void PaneWindow::showAlert(const QString &messageText, const QString &informativeText)
{
    VSAlert::alertSheetWithMessageText(messageText, informativeText, this);
}

// An empty result means that the prompt was cancelled.
std::optional<VSAuthorization::Credentials> PaneWindow::askForAdministrator()
{
    return AdminPromptDialog::ask(this);
}
