#include "widgetalerts.h"

#include "vsalert.h"

#include <QCoreApplication>
#include <QPointer>

void WidgetAlerts::show(const Alert &alert, QObject *context, std::function<void(int answer)> answered)
{
    // An alert object of our own is its own delegate: its end arrives as ended() on the main
    // thread, where the answer is handed on while the caller's context lives.
    auto *sheet = new VSAlert;
    sheet->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(sheet, &VSAlert::ended, sheet,
                     [sheet, guard = QPointer<QObject>(context), answered = std::move(answered)] {
                         if (guard && answered)
                             answered(sheet->returnCode());
                         sheet->deleteLater();
                     });
    VSAlert::alertSheetWithMessageText(alert.message, alert.defaultButton, alert.alternateButton, alert.otherButton,
                                       alert.informativeText, m_window, nullptr, nullptr, false, sheet);
}

int WidgetAlerts::ask(const Alert &alert)
{
    return VSAlert::alertSheetWithMessageText(alert.message, alert.defaultButton, alert.alternateButton,
                                              alert.otherButton, alert.informativeText, m_window, true);
}
