/*
 * Runs the updater's window on the main thread and the blocking update sequence on one worker
 * thread. applicationDidFinishLaunching() starts the worker, which reports through the UpdaterView
 * methods; status, progress and button changes travel as closures over m_mainThread, so widgets
 * change on the main thread. Cancel goes the other way: the main thread holds the session, asks,
 * then cancels or resumes it. When run() returns, the worker posts endProgram(), which leaves the
 * event loop. applicationWillTerminate() then joins the worker before it opens the application
 * again.
 */
#include "vsupdaterappdelegate.h"

#include "adminrightsprompt.h"
#include "mainthreadchannel.h"
#include "vsalert.h"
#include "vsauthorization.h"
#include "vslog.h"
#include "workspace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Takes the first occurrence of the option. With {"-app", "/A.app"} the index is 0 and 1 < 2, so
// the result is "/A.app"; with {"-app"} alone 1 < 1 fails and the result is empty, as it is for an
// absent option.
QString argumentAfter(const QStringList &arguments, const QString &option)
{
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

/// The window: closing it is the Cancel button.
class UpdaterWindow final : public QWidget
{
public:
    std::function<void()> closeRequested;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The event is refused so that the window stays until endProgram() hides it; the question
        // may still be answered with No.
        event->ignore();
        if (closeRequested)
            closeRequested();
    }
};

} // namespace

// m_appPath is read apart from m_arguments, which is empty when either option is missing: with
// "-app" but no "-url" the title and the reopening at the end still have their path.
VSUpdaterAppDelegate::VSUpdaterAppDelegate(const QStringList &arguments, UpdateSession::Options options, QObject *parent)
    : QObject(parent), m_appPath(argumentAfter(arguments, QStringLiteral("-app"))),
      m_arguments(UpdateSession::argumentsFrom(arguments)), m_options(std::move(options)),
      m_mainThread(MainThreadChannel::create(this))
{
    buildWindow();
}

VSUpdaterAppDelegate::~VSUpdaterAppDelegate()
{
    // Also lets go of an open hold, without which the join below could wait forever. If the swap
    // has begun the request is ignored and the join lasts until the swap is finished or rolled
    // back.
    if (m_session)
        m_session->cancel();
    // The worker's last hand-overs are dropped; it may be waiting for none of them.
    m_mainThread->close();
    if (m_worker.joinable())
        m_worker.join();
}

void VSUpdaterAppDelegate::buildWindow()
{
    auto window = std::make_unique<UpdaterWindow>();
    window->closeRequested = [this] { cancel(); };
    m_window = std::move(window);
    m_window->setWindowTitle(m_appPath.isEmpty() ? QStringLiteral("Software Update")
                                                 : QStringLiteral("Updating %1").arg(UpdateSession::bundleName(m_appPath)));
    m_statusLabel = new QLabel(QStringLiteral("Preparing update..."));
    m_downloadDataText = new QLabel;
    m_downloadDataText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_downloadDataText->hide();
    m_progressBar = new QProgressBar;
    // A range of 0 to 0 makes Qt show a busy indicator, used until a total size is known.
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    connect(m_cancelButton, &QPushButton::clicked, this, &VSUpdaterAppDelegate::cancel);

    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_statusLabel, 1);
    statusRow->addWidget(m_downloadDataText);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->addLayout(statusRow);
    layout->addWidget(m_progressBar);
    layout->addLayout(buttonRow);
    m_window->setMinimumWidth(420);
}

// Needs the window from buildWindow(), and runs before the worker starts so that the prompt is in
// place when the swap needs it.
void VSUpdaterAppDelegate::installCredentialPrompt()
{
    // Replacing an application in a folder this user may not change needs an administrator.
    VSAuthorization::sharedController(true).setCredentialPrompt(adminRightsPrompt(
        m_window.get(), QStringLiteral("Type an administrator's name and password to replace %1.").arg(m_appPath)));
}

void VSUpdaterAppDelegate::applicationDidFinishLaunching()
{
    if (!m_arguments) {
        VSAlert::alertSheetWithMessageText(QStringLiteral("Error"), QStringLiteral("Invalid arguments."), nullptr);
        m_mainThread->post([this] { endProgram(); });   // once the loop runs
        return;
    }
    installCredentialPrompt();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Created before the thread, whose closure uses m_session without a check.
    m_session = std::make_unique<UpdateSession>(*m_arguments, *this, m_options);
    m_worker = std::thread([this] {
        const UpdateSession::Outcome outcome = m_session->run();
        VSLog::appendLog(outcome == UpdateSession::Outcome::Installed ? QStringLiteral("Update installed.")
                         : outcome == UpdateSession::Outcome::Cancelled ? QStringLiteral("Update cancelled.")
                                                                        : QStringLiteral("Update not installed."));
        m_mainThread->post([this] { endProgram(); });
    });
}

// Runs on the main thread through m_mainThread. The exit code is 0 whether the update was
// installed, failed or was cancelled.
void VSUpdaterAppDelegate::endProgram()
{
    // exit, not quit: quitting would first ask the window to close, which is Cancel.
    m_window->hide();
    QCoreApplication::exit(0);
}

void VSUpdaterAppDelegate::applicationWillTerminate()
{
    // The bundle must not be opened while the worker may still be replacing it. With invalid
    // arguments no worker was started and there is nothing to join.
    if (m_worker.joinable())
        m_worker.join();
    if (m_appPath.isEmpty())
        return;
    if (const Result<void> opened = Workspace::openFile(m_appPath); !opened)
        VSLog::appendLog(QStringLiteral("Unable to open %@ - %@"), m_appPath, opened.errorText());
    QThread::msleep(500);
}

void VSUpdaterAppDelegate::cancel()
{
    // Closing the window also leads here, so the button's state is checked: a disabled button
    // blocks both ways.
    if (!m_session || !m_cancelButton->isEnabled())
        return;
    // While the question is open the update goes on but does not replace anything. Once its
    // swap has begun there is nothing to ask: the swap ends whole, and the program with it.
    if (!m_session->holdBeforeSwap())
        return;
    const int answer = VSAlert::alertSheetWithMessageText(QStringLiteral("Are you sure you wish to cancel?"),
                                                          QStringLiteral("Yes"), QStringLiteral("No"), QString(),
                                                          QStringLiteral("This update will not be installed."),
                                                          m_window.get(), true);
    // Only 1, the "Yes" button, cancels. Any other answer must release the hold, or the worker
    // would stay stopped before its swap.
    if (answer != 1) {
        m_session->resume();
        return;
    }
    if (!m_session->cancel())
        return;
    // The sequence stops at its next step and the program ends with it (the old application in
    // place), without a further question.
    m_cancelButton->setEnabled(false);
    m_statusLabel->setText(QStringLiteral("Cancelling..."));
}

void VSUpdaterAppDelegate::setStatus(const QString &text)
{
    // The text is captured by value because the closure may run after the caller has returned.
    m_mainThread->runOrPost([this, text] { m_statusLabel->setText(text); });
}

void VSUpdaterAppDelegate::setProgress(qint64 received, qint64 total)
{
    m_mainThread->runOrPost([this, received, total] {
        // A negative total means the size is unknown: the bar turns busy and the size text stays
        // as it was.
        if (total < 0) {
            m_progressBar->setRange(0, 0);
            return;
        }
        // The bar counts in kilobytes so that archives beyond 2 GB fit its integer range.
        m_progressBar->setRange(0, int(total / 1024));
        // For 1536 of 1048576 bytes the range is 0 to 1024, the value 1 and the text "1.50 KB /
        // 1.0 MB". A total under 1024 bytes gives the range 0 to 0, so the bar stays busy.
        m_progressBar->setValue(int(received / 1024));
        m_downloadDataText->setText(QStringLiteral("%1 / %2").arg(UpdateSession::formatFileSize(double(received)),
                                                                   UpdateSession::formatFileSize(double(total))));
        m_downloadDataText->show();
    });
}

void VSUpdaterAppDelegate::setIndeterminate()
{
    m_mainThread->runOrPost([this] {
        m_progressBar->setRange(0, 0);
        // The sizes belong to the download and would be out of date in a step without a measure.
        m_downloadDataText->hide();
    });
}

void VSUpdaterAppDelegate::setCancelEnabled(bool enabled)
{
    // Disabling the button also stops the window's close request, since cancel() checks it.
    m_mainThread->runOrPost([this, enabled] { m_cancelButton->setEnabled(enabled); });
}

void VSUpdaterAppDelegate::showAlert(const QString &title, const QString &message)
{
    VSAlert::alertSheetWithMessageText(title, message, m_window.get());
}
