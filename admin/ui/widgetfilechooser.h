#pragma once

#include "filechooser.h"

#include <QPointer>
#include <QWidget>

/// The file choosers as window-modal file dialogs on a window. Main thread; the answer comes
/// through the event loop, never before chooseTo...() returns.
class WidgetFileChooser final : public FileChooser
{
public:
    /// `window` carries the dialogs; not owned.
    explicit WidgetFileChooser(QWidget *window) : m_window(window) {}

    void chooseToOpen(const Request &request, QObject *context, std::function<void(const QStringList &paths)> chosen) override;
    void chooseToSave(const Request &request, QObject *context, std::function<void(const QString &path)> chosen) override;

private:
    QPointer<QWidget> m_window;
};
