#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

/// The client information panel: a workstation's name, address and large icon, and the text of
/// its versions and system facts, which arrives later (the spinner turns until it does). A
/// floating panel of the main window; it only shows what it is given. Main thread.
class InfoPanel final : public QWidget
{
    Q_OBJECT
public:
    explicit InfoPanel(QWidget *mainWindow);

    /// Fills the panel at once for a client (title "Info for <name>", the text emptied, the
    /// address "<ip>:<port>" or empty, the fingerprint of the workstation's pinned key or empty
    /// before its first connection), brings it to the front and starts the spinner.
    void showForClient(const QString &name, const QString &address, const QString &keyFingerprint,
                       const QByteArray &icon);
    /// The information arrived: the spinner stops and the text shows from its first line.
    void setInfoText(const QString &text);
    /// The large icon arrived (image data; ignored when it is not an image).
    void setLargeIcon(const QByteArray &icon);

    QString nameText() const;
    QString addressText() const;
    QString keyText() const;
    QString infoText() const;
    bool isSpinning() const;

private:
    QLabel *m_icon = nullptr;            // owned by the panel, as are the parts below
    QLabel *m_name = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_key = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QProgressBar *m_spinner = nullptr;
};
