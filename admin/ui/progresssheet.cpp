/*
 * A run drives this sheet from outside: a start, then status texts and bar steps, then
 * endProgress(). The bar calls change m_bar first, and showBar() copies it to the widget. Cancel
 * leaves the sheet open and only tells the run, through the callback and then the signal. m_hidden
 * is set only while the sheet is down for the credentials sheet, so a run that ends meanwhile
 * clears it and the sheet stays closed.
 */
#include "progresssheet.h"

#include "vslog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressSheet::ProgressSheet(std::function<void()> cancelRun, QWidget *mainWindow)
    : QDialog(mainWindow, Qt::Sheet), m_cancelRun(std::move(cancelRun)), m_mainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("Progress"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("progressStatusText"));
    // Plain text makes a status holding "<" or "&" show literally instead of being read as rich
    // text.
    m_status->setTextFormat(Qt::PlainText);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("progressCancelBtn"));
    connect(m_cancel, &QPushButton::clicked, this, &ProgressSheet::cancelProgress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
}

void ProgressSheet::startProgressForWindow(QWidget *window)
{
    m_hidden = false;
    updateProgressStatus(QStringLiteral("Initializing..."));
    m_bar.indeterminate = true;
    showBar();
    m_cancel->setEnabled(true);
    // A sheet already up stays on its window, even when another one is passed.
    if (isVisible())
        return;
    QWidget *parent = window ? window : m_mainWindow.data();
    // The flags must be passed again: setParent() without them would embed the dialog in the
    // window as a plain child.
    if (parent && parentWidget() != parent)
        setParent(parent, windowFlags());
    m_parentWindow = parent;
    show();
    raise();
}

void ProgressSheet::updateProgressStatus(const QString &text)
{
    m_status->setText(text);
    VSLog::appendLog(QStringLiteral("Progress: %@"), text);
}

void ProgressSheet::progressBarSetMaxValue(double maximum)
{
    m_bar.setMaximum(maximum);
    showBar();
}

void ProgressSheet::progressBarSetIndeterminate()
{
    m_bar.indeterminate = true;
    showBar();
}

void ProgressSheet::incrementProgress()
{
    m_bar.increment();
    showBar();
}

void ProgressSheet::endProgress()
{
    m_hidden = false;
    if (isVisible())
        hide();
    m_parentWindow = nullptr;
}

void ProgressSheet::cancelProgress()
{
    // reject() tests this state, so pressing Escape again does not end the run twice; the next
    // start enables the button.
    m_cancel->setEnabled(false);
    updateProgressStatus(QStringLiteral("Canceling..."));
    if (m_cancelRun)
        m_cancelRun();
    Q_EMIT cancelled();
}

void ProgressSheet::hideForCredentials()
{
    if (!isVisible())
        return;
    m_hidden = true;
    hide();
}

void ProgressSheet::showAgainAfterCredentials()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    show();
    raise();
}

QString ProgressSheet::statusText() const
{
    return m_status->text();
}

bool ProgressSheet::isCancelEnabled() const
{
    return m_cancel->isEnabled();
}

void ProgressSheet::showBar()
{
    if (m_bar.indeterminate) {
        // An empty range is how QProgressBar shows a busy bar without a value.
        m_progress->setRange(0, 0);
        return;
    }
    m_progress->setRange(0, int(m_bar.maximum));
    m_progress->setValue(int(m_bar.value));
}

// The base reject() is not called, so Escape or the close button leaves the sheet up until
// endProgress().
void ProgressSheet::reject()
{
    if (m_cancel->isEnabled())
        cancelProgress();
}
