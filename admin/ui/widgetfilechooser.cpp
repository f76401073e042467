/*
 * Each request builds a new dialog, opens it without blocking and answers from its finished
 * signal. Cancelling answers too, with an empty list or string, so the caller can tell that the
 * dialog has ended. The answer is dropped when the context object is gone by then.
 */
#include "widgetfilechooser.h"

#include <QFileDialog>
#include <QPointer>

namespace {
QFileDialog *dialogFor(QWidget *window, const FileChooser::Request &request)
{
    auto *dialog = new QFileDialog(window, request.title, request.folder);
    // No member keeps the dialog, so it has to delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent window to block; without one the dialog blocks the whole
    // application.
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    return dialog;
}
} // namespace

void WidgetFileChooser::chooseToOpen(const Request &request, QObject *context, std::function<void(const QStringList &)> chosen)
{
    QFileDialog *dialog = dialogFor(m_window, request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // chooseFolders outranks multiple: a request with both set picks a single folder.
    dialog->setFileMode(request.chooseFolders ? QFileDialog::Directory
                                              : request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    QPointer<QObject> guard = context;
    // The dialog is also the connection's receiver, so the captured raw pointer is valid whenever
    // this runs. A context that was null from the start suppresses the answer like one destroyed
    // later.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, guard, chosen = std::move(chosen)](int result) {
        if (!guard)
            return;
        chosen(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

void WidgetFileChooser::chooseToSave(const Request &request, QObject *context, std::function<void(const QString &)> chosen)
{
    QFileDialog *dialog = dialogFor(m_window, request);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!request.fileName.isEmpty())
        dialog->selectFile(request.fileName);
    QPointer<QObject> guard = context;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, guard, chosen = std::move(chosen)](int result) {
        if (!guard)
            return;
        // A cancelled dialog may still report a selected name, so the result has to be tested as
        // well as the list.
        const QStringList files = dialog->selectedFiles();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}
