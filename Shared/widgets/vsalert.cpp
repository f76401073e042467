/*
 * Shows a message box with up to three buttons and turns the click into a code, from whatever
 * thread the call comes. The static forms end in the ten-parameter one, which sets up an alert
 * object and its box on the main thread through MainThreadChannel. A click reaches sheetEnded(),
 * or a timer answers before it; both store m_returnCode first and then set m_alertEnded, which
 * wakes waitForTheEnd(). A blocking call then takes the box down, reads the code and disposes of
 * the object if it made it; a non-blocking alert without a caller's object deletes itself in
 * sheetEnded().
 */
#include "vsalert.h"

#include "mainthreadchannel.h"
#include "systemconsole.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Needs a living application object, since instance() is dereferenced; the alert forms test for a
// QApplication before they get here.
QThread *mainThread()
{
    return QCoreApplication::instance()->thread();
}

bool onMainThread()
{
    return QThread::currentThread() == mainThread();
}

// Alert objects live on the main thread; one made elsewhere is deleted there.
void dispose(VSAlert *alert)
{
    if (onMainThread())
        delete alert;
    else
        alert->deleteLater();
}

} // namespace

VSAlert::VSAlert() = default;

VSAlert::~VSAlert()
{
    // The QPointer turns null when the parent window has already deleted the box as its child, so
    // the box is not deleted twice.
    delete m_alert.data();
}

int VSAlert::alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                       const QString &alternateButton, const QString &otherButton,
                                       const QString &informativeText, QWidget *parentWindow, QObject *delegate,
                                       EndOperation didEnd, bool block, VSAlert *alertObject)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        writeToSystemConsole(QStringLiteral("Alert error: no user interface"));
        return -1;
    }
    const std::shared_ptr<MainThreadChannel> channel = MainThreadChannel::forApplication();

    QVariantMap sheet;
    // A null string leaves its key out and an empty one is stored. alertSheetWithDictionary()
    // reads both back as empty text, so either way the alternate or other button is left out and
    // the default one reads OK.
    auto add = [&sheet](const char *key, const QString &value) {
        if (!value.isNull())
            sheet.insert(QString::fromLatin1(key), value);
    };
    add("messageText", messageText);
    add("defaultButtonTitle", defaultButton);
    add("alternateButtonTitle", alternateButton);
    add("otherButtonTitle", otherButton);
    add("informativeText", informativeText);
    // Set up and shown on the main thread, where alert objects live; the caller waits meanwhile.
    VSAlert *alert = alertObject;
    const bool shown = channel->postAndWait([&] {
        if (!alert)
            alert = new VSAlert;   // ours: goes when the sheet ends, or below
        alert->m_parentWindow = parentWindow;
        // sheetEnded() calls the end operation only while m_delegate is set, so without a delegate
        // the alert itself fills the place.
        alert->m_delegate = delegate ? delegate : alert;
        alert->m_didEnd = std::move(didEnd);
        alert->m_alertEnded = false;
        alert->m_deleteWhenEnded = !block && !alertObject;
        alert->alertSheetWithDictionary(sheet);
    });
    if (!shown || !block)
        return -1;
    alert->waitForTheEnd();
    // A timed answer leaves the box on the screen until this call. It goes through the channel
    // because the waiting caller may be on another thread, and widgets belong to the main one.
    channel->postAndWait([alert] { alert->takeDown(); });
    const int code = alert->m_returnCode;
    if (!alertObject)
        dispose(alert);
    return code;
}

int VSAlert::alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                       const QString &alternateButton, const QString &otherButton,
                                       const QString &informativeText, QWidget *parentWindow, QObject *, EndOperation,
                                       bool)
{
    return alertSheetWithMessageText(messageText, defaultButton, alternateButton, otherButton, informativeText,
                                     parentWindow, nullptr, nullptr, true, nullptr);
}

int VSAlert::alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                       const QString &alternateButton, const QString &otherButton,
                                       const QString &informativeText, QWidget *parentWindow, bool block)
{
    return alertSheetWithMessageText(messageText, defaultButton, alternateButton, otherButton, informativeText,
                                     parentWindow, nullptr, nullptr, block);
}

void VSAlert::alertSheetWithMessageText(const QString &messageText, const QString &informativeText, QWidget *parentWindow)
{
    alertSheetWithMessageText(messageText, QString(), QString(), QString(), informativeText, parentWindow, true);
}

int VSAlert::timedAlertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                            const QString &alternateButton, const QString &otherButton,
                                            const QString &informativeText, QWidget *parentWindow, int interval)
{
    // The full form writes the console message and answers -1, before an alert object or a timer
    // is made here.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return alertSheetWithMessageText(messageText, defaultButton, alternateButton, otherButton, informativeText,
                                         parentWindow, nullptr, nullptr, true, nullptr);
    VSAlert *alert = nullptr;
    if (!MainThreadChannel::forApplication()->postAndWait([&] { alert = new VSAlert; }))   // where alerts live
        return -1;
    alert->defaultReturnAfterTimeInterval(interval);
    const int code = alertSheetWithMessageText(messageText, defaultButton, alternateButton, otherButton,
                                               informativeText, parentWindow, nullptr, nullptr, true, alert);
    // The full form leaves an object passed as alertObject alone, so the one made above has to be
    // deleted here.
    dispose(alert);
    return code;
}

void VSAlert::alertSheetWithDictionary(const QVariantMap &sheet)
{
    QWidget *window = m_parentWindow.data();
    auto *box = new QMessageBox(window);   // owned by this object (m_alert), gone in takeDown()
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(sheet.value(QStringLiteral("messageText")).toString());
    box->setInformativeText(sheet.value(QStringLiteral("informativeText")).toString());
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);   // the informative text too: shown as it stands

    QString defaultTitle = sheet.value(QStringLiteral("defaultButtonTitle")).toString();
    if (defaultTitle.isEmpty())
        defaultTitle = QMessageBox::tr("OK");
    m_defaultButton = box->addButton(defaultTitle, QMessageBox::AcceptRole);
    box->setDefaultButton(qobject_cast<QPushButton *>(m_defaultButton));
    m_alternateButton = nullptr;
    m_otherButton = nullptr;
    if (const QString title = sheet.value(QStringLiteral("alternateButtonTitle")).toString(); !title.isEmpty())
        m_alternateButton = box->addButton(title, QMessageBox::RejectRole);
    if (const QString title = sheet.value(QStringLiteral("otherButtonTitle")).toString(); !title.isEmpty())
        m_otherButton = box->addButton(title, QMessageBox::ActionRole);
    // Escape clicks this button: the answer is 0 when there is an alternate button and 1 when
    // there is none.
    box->setEscapeButton(m_alternateButton ? m_alternateButton : m_defaultButton);
    connect(box, &QMessageBox::buttonClicked, this, &VSAlert::sheetEnded);
    m_alert = box;

    if (window) {
        window->raise();
        window->activateWindow();
    }
    // open() returns at once and the click arrives later through buttonClicked; exec() would keep
    // the caller's posted work from finishing until the answer.
    box->open();
}

void VSAlert::sheetEnded(QAbstractButton *button)
{
    if (m_alertEnded)
        return;   // the timed answer came first
    // Default gives 1, alternate 0, other -1, and a button that is none of the three counts as the
    // default. A missing button is a null pointer, which the clicked one does not equal.
    const int code = button == m_defaultButton ? 1 : button == m_alternateButton ? 0 : button == m_otherButton ? -1 : 1;
    if (!m_didEnd) {
        alertDidEnd(this, code);
    } else {
        if (m_delegate)
            m_didEnd(this, code);
        // An end operation of the caller's own: the answer is still kept, so a blocked caller
        // never waits for ever.
        m_returnCode = code;
        setAlertEnded(true);
    }
    if (m_deleteWhenEnded) {
        takeDown();
        deleteLater();
    }
}

void VSAlert::alertDidEnd(VSAlert *, int returnCode)
{
    m_returnCode = returnCode;
    setAlertEnded(true);
}

void VSAlert::defaultReturnAfterTimeInterval(int seconds)
{
    QPointer<VSAlert> self(this);
    MainThreadChannel::forApplication()->runOrPost([self, seconds] {
        // 5 seconds become 5000 ms, and a negative value becomes 0, which fires on the next pass
        // of the event loop. The code is stored before the flag, because a waiting thread reads it
        // as soon as it sees the flag.
        QTimer::singleShot(std::max(0, seconds) * 1000, self.data(), [self] {
            if (self && !self->m_alertEnded) {
                self->m_returnCode = 1;
                self->setAlertEnded(true);
            }
        });
    });
}

void VSAlert::setAlertEnded(bool ended)
{
    {
        // The flag changes under the mutex so that a thread between its test of the flag and its
        // wait cannot miss the notification.
        std::scoped_lock lock(m_mutex);
        m_alertEnded = ended;
    }
    if (!ended)
        return;
    m_endedCondition.notify_all();
    Q_EMIT this->ended();
}

void VSAlert::waitForTheEnd()
{
    if (onMainThread()) {
        // The user interface stays alive (input, painting, timers); work handed to the main
        // thread meanwhile (notifications, answers) waits until the answer is back, so nothing
        // runs inside the caller's own call.
        const MainThreadChannel::Hold hold;
        QEventLoop loop;
        QTimer poll;
        // The ended signal quits the loop at once; the poll looks at the flag itself every 10 ms,
        // so the loop also ends if that signal did not reach it.
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_alertEnded)
                loop.quit();
        });
        connect(this, &VSAlert::ended, &loop, &QEventLoop::quit);
        poll.start();
        if (!m_alertEnded)
            loop.exec();
        return;
    }
    std::unique_lock lock(m_mutex);
    // The flag is tested again after every wake-up, so a spurious one does no harm, and the wait
    // wakes by itself after 1 s at the latest.
    while (!m_alertEnded)
        m_endedCondition.wait_for(lock, 1s);
}

// Can be called twice, since the second call finds m_alert null. The box is deleted later and not
// at once because sheetEnded() gets here from the box's own click signal; the button pointers are
// cleared because their buttons go with it.
void VSAlert::takeDown()
{
    if (m_alert) {
        m_alert->close();
        m_alert->deleteLater();
    }
    m_alert = nullptr;
    m_defaultButton = m_alternateButton = m_otherButton = nullptr;
}
