/*
 * Drives real message boxes to check which code each button gives, when a call blocks, and who
 * hears the answer. A blocking call occupies its thread, so a test either schedules the click with
 * a timer before calling, or calls from a worker while the main thread keeps processing events.
 * The click then goes through shownBox() and, for a button other than the default, buttonTitled().
 * In the codes, 1 is the default button, 0 the alternate one and -1 the third. The fixture checks
 * after each test that no sheet is left for the next one to find.
 */
#include "vsalert.h"
#include "widgetalerts.h"

#include "mainthreadchannel.h"
#include "temproot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Only a visible box counts, so one that is closed but not yet deleted is passed over. With
// several open it would return whichever comes first, so the tests keep to one at a time.
QMessageBox *shownBox()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The title must match in full. Null when no button has it, so a caller that clicks at once relies
// on the title being there.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Stands in for a delegate and keeps the codes in the order they arrive. The function it hands out
// holds a bare `this`, so it may run only while the recorder lives; passing the recorder along as
// the delegate lets the alert see when it is gone.
class EndRecorder : public QObject
{
    Q_OBJECT
public:
    VSAlert::EndOperation sheetDidEnd()
    {
        return [this](VSAlert *, int returnCode) { codes << returnCode; };
    }
    QList<int> codes;
};

class VSAlertTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Gives a sheet that was just answered time to go before the check.
        TempRoot::processEventsFor(50ms);
        EXPECT_EQ(shownBox(), nullptr) << "every sheet is taken down";
    }
    QMainWindow window;
};

TEST_F(VSAlertTest, AWorkerThreadGetsTheAnswerOfTheButtonClicked)
{
    window.show();
    const struct { const char *button; int code; } cases[] = {{"Trash", 1}, {"Keep", 0}, {"Ask Later", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // Asked from a worker, because the main thread has to stay free to show the box and click
        // it.
        auto answer = std::async(std::launch::async, [this] {
            return VSAlert::alertSheetWithMessageText(QStringLiteral("Trash the caches?"), QStringLiteral("Trash"),
                                                      QStringLiteral("Keep"), QStringLiteral("Ask Later"),
                                                      QStringLiteral("They are rebuilt."), &window, false);
        });
        ASSERT_TRUE(TempRoot::waitUntil([] { return shownBox() != nullptr; }));
        QMessageBox *box = shownBox();
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->buttons().size(), 3);
        EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "always blocks, whatever the flag says";
        buttonTitled(box, QString::fromLatin1(c.button))->click();
        // Polled before get(), which would block the main thread and stop its events while the
        // worker may still need them.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        EXPECT_EQ(answer.get(), c.code);
    }
}

// While the main thread waits for an answer, the window stays alive (timers tick, the click
// comes), but work handed to the main thread (a notification, another thread's answer) does not
// run inside the waiting call: it runs after the answer, in the order it came.
TEST_F(VSAlertTest, TheMainThreadWaitsWithoutRunningHandedOverWorkInsideTheCall)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A tick each 20 ms until the click at 400 ms makes about 20; the check asks for only 5, which
    // leaves room for a slow machine.
    ticker.start(20);
    QStringList ran;
    const auto channel = MainThreadChannel::forApplication();
    std::thread worker;
    QTimer::singleShot(100ms, [&] {
        // Posted before the worker is started, which fixes the order of the two handed-over
        // entries.
        channel->post([&] { ran << QStringLiteral("posted here"); });
        worker = std::thread([&] { channel->postAndWait([&] { ran << QStringLiteral("from a worker"); }); });
    });
    QTimer::singleShot(400ms, [&] {
        ran << QStringLiteral("clicked");
        if (QMessageBox *box = shownBox())
            box->defaultButton()->click();
    });
    VSAlert::alertSheetWithMessageText(QStringLiteral("Done"), QStringLiteral("All hosts answered."), &window);
    ran << QStringLiteral("answered");
    EXPECT_GE(ticks, 5);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran.size() == 4; }));
    // The worker's postAndWait() returns only after the main thread has run its function. Joining
    // before all four entries are in could block the very thread the worker waits for.
    worker.join();
    // Both handed-over entries were queued from about 100 ms on, yet they must come after the
    // click at 400 ms and after the call has returned.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("clicked"), QStringLiteral("answered"), QStringLiteral("posted here"),
                                QStringLiteral("from a worker")}));
}

TEST_F(VSAlertTest, TextsAreShownAsTheyStand)
{
    QString message;
    QString informative;
    int buttons = 0;
    QTimer::singleShot(100ms, [&] {
        QMessageBox *box = shownBox();
        ASSERT_NE(box, nullptr);
        for (QLabel *label : box->findChildren<QLabel *>()) {
            // Both texts contain "%@", which sets their labels apart from any others in the box;
            // only the message begins with "<b>", which tells the two from each other.
            if (label->text().contains(QStringLiteral("%@"))) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                (label->text().startsWith(QStringLiteral("<b>")) ? message : informative) = label->text();
            }
        }
        buttons = int(box->buttons().size());
        box->defaultButton()->click();
    });
    // The tags, "%@", "%d" and the bare percent sign would come out changed if a text were taken
    // as rich text or as a format on its way to the label.
    const int code = VSAlert::alertSheetWithMessageText(QStringLiteral("<b>Disk</b> %@ full"), QString(), QString(), QString(),
                                                        QStringLiteral("100% used, %d left <i>x</i> %@"), nullptr, true);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(message, QStringLiteral("<b>Disk</b> %@ full"));
    EXPECT_EQ(informative, QStringLiteral("100% used, %d left <i>x</i> %@"));
    EXPECT_EQ(buttons, 1) << "only the default button, titled OK";
}

TEST_F(VSAlertTest, ATimedSheetAnswersByItself)
{
    // Nobody clicks here: the one-second limit runs out and gives the default button's code.
    const int code = VSAlert::timedAlertSheetWithMessageText(QStringLiteral("Restarting"), QStringLiteral("Now"),
                                                             QStringLiteral("Later"), QString(), QString(), &window, 1);
    EXPECT_EQ(code, 1);

    // A click at 200 ms comes long before the 30-second limit, so the answer is the button's own,
    // 0 for "Later".
    QTimer::singleShot(200ms, [] { buttonTitled(shownBox(), QStringLiteral("Later"))->click(); });
    EXPECT_EQ(VSAlert::timedAlertSheetWithMessageText(QStringLiteral("Restarting"), QStringLiteral("Now"),
                                                      QStringLiteral("Later"), QString(), QString(), &window, 30), 0);
}

TEST_F(VSAlertTest, TheEndGoesToTheDelegatesEndOperation)
{
    EndRecorder recorder;
    // Here -1 is no third button, as the sheet has only two: the call returns before there is an
    // answer, and the code reaches the recorder later.
    EXPECT_EQ(VSAlert::alertSheetWithMessageText(QStringLiteral("m"), QStringLiteral("OK"), QStringLiteral("Cancel"), QString(),
                                                 QString(), &window, &recorder, recorder.sheetDidEnd(), false, nullptr), -1);
    ASSERT_NE(shownBox(), nullptr) << "not blocking: the sheet stays up";
    buttonTitled(shownBox(), QStringLiteral("Cancel"))->click();
    TempRoot::processEventsFor(50ms);
    EXPECT_EQ(recorder.codes, QList<int>{0});

    // A blocked caller with a delegate of its own still gets the answer.
    QTimer::singleShot(100ms, [] { shownBox()->defaultButton()->click(); });
    EXPECT_EQ(VSAlert::alertSheetWithMessageText(QStringLiteral("m"), QStringLiteral("OK"), QString(), QString(), QString(),
                                                 &window, &recorder, recorder.sheetDidEnd(), true, nullptr), 1);
    // The same recorder is used again, so the 0 from the first sheet is still in front.
    EXPECT_EQ(recorder.codes, (QList<int>{0, 1}));

    // A delegate gone before the end hears nothing (its function would write into freed
    // memory); a blocked caller still gets the answer.
    auto *gone = new EndRecorder;
    // The recorder is alive while the call's arguments are made and is deleted with the sheet
    // already up, just before the click. The 0 expected below is the code of "Cancel".
    QTimer::singleShot(100ms, [gone] {
        delete gone;
        buttonTitled(shownBox(), QStringLiteral("Cancel"))->click();
    });
    EXPECT_EQ(VSAlert::alertSheetWithMessageText(QStringLiteral("m"), QStringLiteral("OK"), QStringLiteral("Cancel"), QString(),
                                                 QString(), &window, gone, gone->sheetDidEnd(), true, nullptr), 0);
}

TEST_F(VSAlertTest, TheAlertsInterfaceAnswersThroughItsContextOnTheMainThread)
{
    window.show();
    WidgetAlerts alerts(&window);
    const Alerts::Alert question{QStringLiteral("Remove the plug-in?"), QString(), QStringLiteral("Remove"),
                                 QStringLiteral("Cancel"), QString()};
    QObject context;
    // Written and read on the main thread alone, which the test itself confirms, so no lock is
    // needed although a worker asks.
    QList<int> answers;
    bool onMainThread = false;
    // Asked from a worker; the answer comes on the main thread, to the context's function.
    auto asking = std::async(std::launch::async, [&] {
        alerts.show(question, &context, [&](int answer) {
            answers.append(answer);
            onMainThread = QThread::currentThread() == qApp->thread();
        });
    });
    // The worker must be done before anything is clicked, which shows that show() does not wait
    // for the answer.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return asking.wait_for(0s) == std::future_status::ready; }));   // no waiting
    ASSERT_TRUE(TempRoot::waitUntil([] { return shownBox() != nullptr; }));
    buttonTitled(shownBox(), QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<int>{Alerts::AlternateButton});
    EXPECT_TRUE(onMainThread);

    // A context gone before the answer hears nothing.
    auto *gone = new QObject;
    // Asked from the main thread this time; show() returns at once here too, which leaves room to
    // delete the context before the click.
    alerts.show(question, gone, [&](int answer) { answers.append(answer); });
    ASSERT_TRUE(TempRoot::waitUntil([] { return shownBox() != nullptr; }));
    delete gone;
    shownBox()->defaultButton()->click();
    TempRoot::processEventsFor(50ms);
    // Still just the one answer from the first question.
    EXPECT_EQ(answers.size(), 1);

    // ask() blocks until the answer, so the click has to be scheduled before it.
    QTimer::singleShot(100ms, [] { buttonTitled(shownBox(), QStringLiteral("Remove"))->click(); });
    EXPECT_EQ(alerts.ask(question), Alerts::DefaultButton);
}

} // namespace

#include "tst_vsalert.moc"
