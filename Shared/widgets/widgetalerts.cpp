#include "widgetalerts.h"

#include "vsalert.h"

#include <QPointer>

void WidgetAlerts::show(const Alert &alert, QObject *context, std::function<void(int answer)> answered)
{
    // The end operation runs on the main thread and hands the answer on while the caller's
    // context lives; the sheet's alert object goes by itself.
    VSAlert::alertSheetWithMessageText(alert.message, alert.defaultButton, alert.alternateButton, alert.otherButton,
                                       alert.informativeText, m_window, nullptr,
                                       [guard = QPointer<QObject>(context), answered = std::move(answered)](VSAlert *, int code) {
                                           if (guard && answered)
                                               answered(code);
                                       },
                                       false, nullptr);
}

int WidgetAlerts::ask(const Alert &alert)
{
    return VSAlert::alertSheetWithMessageText(alert.message, alert.defaultButton, alert.alternateButton,
                                              alert.otherButton, alert.informativeText, m_window, true);
}
