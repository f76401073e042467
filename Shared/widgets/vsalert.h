#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QAbstractButton;

/// Alert sheets: a window-modal message box on a window, with up to three buttons, built on the
/// main thread whatever thread asks. The blocking forms return the answer: 1 for the default
/// button, 0 for the alternate one, -1 for the other one. A blocking call on the main thread keeps
/// the user interface alive until the answer comes (input, painting, timers), while work handed
/// to the main thread through its channels (notifications, answers of other threads) waits until
/// after the answer; on any other thread it waits. Texts are shown as plain text, never as rich
/// text or as a format.
///
/// The end of a sheet goes to an end operation, on the main thread: a function of the caller's
/// taking (VSAlert *alert, int returnCode), called while its delegate (the object it belongs
/// to) lives; the alert's own alertDidEnd is the default.
class VSAlert final : public QObject
{
    Q_OBJECT
public:
    using EndOperation = std::function<void(VSAlert *alert, int returnCode)>;

    /// The full form. With `alertObject` (not owned; the caller keeps it) the sheet uses that object;
    /// otherwise one of its own, made on the main thread. `didEnd` runs only while `delegate` lives
    /// (without `delegate`, always); without `didEnd` the alert object ends the sheet itself. Not
    /// blocking: -1 at once, the answer goes to `didEnd`. -1 as well when the application's
    /// main thread takes no more work (it is ending).
    static int alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                         const QString &alternateButton, const QString &otherButton,
                                         const QString &informativeText, QWidget *parentWindow, QObject *delegate,
                                         EndOperation didEnd, bool block, VSAlert *alertObject);
    /// Always blocks and answers the user's choice: `delegate`, `didEnd` and `block` are not used.
    static int alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                         const QString &alternateButton, const QString &otherButton,
                                         const QString &informativeText, QWidget *parentWindow, QObject *delegate,
                                         EndOperation didEnd, bool block);
    /// Always blocks, whatever `block` says.
    static int alertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                         const QString &alternateButton, const QString &otherButton,
                                         const QString &informativeText, QWidget *parentWindow, bool block);
    /// One default button; blocks until it is closed.
    static void alertSheetWithMessageText(const QString &messageText, const QString &informativeText,
                                          QWidget *parentWindow);
    /// Answers 1 by itself once `interval` whole seconds have passed, unless the user answered first.
    static int timedAlertSheetWithMessageText(const QString &messageText, const QString &defaultButton,
                                              const QString &alternateButton, const QString &otherButton,
                                              const QString &informativeText, QWidget *parentWindow, int interval);

    VSAlert();
    ~VSAlert() override;

    /// Builds and shows the sheet from its description ("messageText", "defaultButtonTitle",
    /// "alternateButtonTitle", "otherButtonTitle", "informativeText"). Main thread.
    void alertSheetWithDictionary(const QVariantMap &sheet);
    /// The default end operation: keeps the code and marks the sheet ended.
    void alertDidEnd(VSAlert *alert, int returnCode);
    /// Answers 1 after `seconds` unless the sheet has ended before. Any thread.
    void defaultReturnAfterTimeInterval(int seconds);

    QWidget *parentWindow() const { return m_parentWindow; }
    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    bool alertEnded() const { return m_alertEnded; }
    void setAlertEnded(bool ended);
    int returnCode() const { return m_returnCode; }
    void setReturnCode(int code) { m_returnCode = code; }
    /// The message box while it is shown (owned; main thread).
    QMessageBox *alert() const { return m_alert; }

Q_SIGNALS:
    void ended();

private:
    void sheetEnded(QAbstractButton *button);
    void waitForTheEnd();
    void takeDown();

    QPointer<QWidget> m_parentWindow;
    QPointer<QObject> m_delegate;                   // the end operation's object; this alert when none
    EndOperation m_didEnd;                          // main thread
    std::atomic<bool> m_alertEnded{false};
    std::atomic<int> m_returnCode{-1};
    QPointer<QMessageBox> m_alert;
    QAbstractButton *m_defaultButton = nullptr;     // owned by m_alert
    QAbstractButton *m_alternateButton = nullptr;   // owned by m_alert
    QAbstractButton *m_otherButton = nullptr;       // owned by m_alert
    bool m_deleteWhenEnded = false;                 // an alert of our own that nobody waits for
    std::mutex m_mutex;
    std::condition_variable m_endedCondition;
};
