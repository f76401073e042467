/*
 * Shows a busy sheet and turns every way of dismissing it into a request. The button, Escape and
 * closing all emit cancelRequested() and leave the sheet up; the owner reacts to the signal and
 * calls end() to hide it.
 */
#include "uploadsheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

UploadSheet::UploadSheet(QWidget *parent) : QDialog(parent, Qt::Sheet)
{
    setWindowTitle(QStringLiteral("Sending Error Log"));
    setWindowModality(Qt::WindowModal);
    m_label = new QLabel(QStringLiteral("Sending the error log to Vellastone..."), this);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setMinimumWidth(320);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &UploadSheet::cancelRequested);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
}

void UploadSheet::start()
{
    m_progress->setRange(0, 0);   // indeterminate: the bar runs on its own
    show();
    raise();
}

void UploadSheet::end()
{
    // A range that is not 0 to 0 ends the busy animation.
    m_progress->setRange(0, 1);
    hide();
}

void UploadSheet::reject()
{
    // QDialog::reject() is deliberately not called, since it would hide the sheet at once.
    Q_EMIT cancelRequested();
}
