#include "vsalert.h"

#include "mainthreadchannel.h"
#include "systemconsole.h"
#include "textformat.h"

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

const char kDefaultEndOperation[] = "alertDidEnd";

QThread *mainThread()
{
    return QCoreApplication::instance()->thread();
}

bool onMainThread()
{
    return QThread::currentThread() == mainThread();
}

bool respondsTo(const QObject *object, const QByteArray &operation)
{
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(operation + "(VSAlert*,int)").constData());
    return object && object->metaObject()->indexOfMethod(signature.constData()) >= 0;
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
    delete m_alert.data();
}

int VSAlert::alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                       const QString &alternateButton, const QString &otherButton,
                                       const QString &informativeText, QWidget *parentWindow, QObject *delegate,
                                       const char *didEndSelector, bool block, VSAlert *alertObject)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        writeToSystemConsole(QStringLiteral("Alert error: no user interface"));
        return -1;
    }
    VSAlert *alert = alertObject;
    if (!alert) {
        alert = new VSAlert;   // ours: disposed of below, or when the sheet ends
        alert->moveToThread(mainThread());
    }
    auto disposeOwn = [&] {
        if (!alertObject)
            dispose(alert);
    };

    alert->m_parentWindow = parentWindow;
    alert->m_delegate = delegate ? delegate : alert;
    alert->m_alertEnded = false;
    const QByteArray operation = didEndSelector && *didEndSelector ? QByteArray(didEndSelector) : QByteArray(kDefaultEndOperation);
    if (!respondsTo(alert->m_delegate, operation)) {
        writeToSystemConsole(formatTextOf(QStringLiteral("Alert error: delegate does not respond to selector %@"),
                                          QString::fromLatin1(operation)));
        disposeOwn();
        return -1;
    }
    alert->m_didEndSelector = operation;

    QVariantMap sheet;
    auto add = [&sheet](const char *key, const QString &value) {
        if (!value.isNull())
            sheet.insert(QString::fromLatin1(key), value);
    };
    add("messageText", messageText);
    add("defaultButtonTitle", defaultButton);
    add("alternateButtonTitle", alternateButton);
    add("otherButtonTitle", otherButton);
    add("informativeText", informativeText);
    add("didEndSelector", QString::fromLatin1(operation));
    // The alert object lives on the main thread and is not deleted before this call ends.
    MainThreadChannel::forApplication()->postAndWait([alert, sheet] { alert->alertSheetWithDictionary(sheet); });

    if (!block) {
        if (!alertObject)
            alert->m_deleteWhenEnded = true;
        return -1;
    }
    alert->waitForTheEnd();
    MainThreadChannel::forApplication()->postAndWait([alert] { alert->takeDown(); });
    const int code = alert->m_returnCode;
    disposeOwn();
    return code;
}

int VSAlert::alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                       const QString &alternateButton, const QString &otherButton,
                                       const QString &informativeText, QWidget *parentWindow, QObject *, const char *,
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
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return alertSheetWithMessageText(messageText, defaultButton, alternateButton, otherButton, informativeText,
                                         parentWindow, nullptr, nullptr, true, nullptr);
    auto *alert = new VSAlert;
    alert->moveToThread(mainThread());
    alert->defaultReturnAfterTimeInterval(interval);
    const int code = alertSheetWithMessageText(messageText, defaultButton, alternateButton, otherButton,
                                               informativeText, parentWindow, nullptr, nullptr, true, alert);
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
    box->setEscapeButton(m_alternateButton ? m_alternateButton : m_defaultButton);
    connect(box, &QMessageBox::buttonClicked, this, &VSAlert::sheetEnded);
    m_alert = box;

    if (window) {
        window->raise();
        window->activateWindow();
    }
    box->open();
}

void VSAlert::sheetEnded(QAbstractButton *button)
{
    if (m_alertEnded)
        return;   // the timed answer came first
    const int code = button == m_defaultButton ? 1 : button == m_alternateButton ? 0 : button == m_otherButton ? -1 : 1;
    QObject *delegate = m_delegate.data();
    if (delegate)
        QMetaObject::invokeMethod(delegate, m_didEndSelector.constData(), Qt::DirectConnection, Q_ARG(VSAlert *, this),
                                  Q_ARG(int, code));
    if (delegate != this) {
        // A delegate of the caller's own: the answer is still kept, so a blocked caller never waits for ever.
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
    while (!m_alertEnded)
        m_endedCondition.wait_for(lock, 1s);
}

void VSAlert::takeDown()
{
    if (m_alert) {
        m_alert->close();
        m_alert->deleteLater();
    }
    m_alert = nullptr;
    m_defaultButton = m_alternateButton = m_otherButton = nullptr;
}
