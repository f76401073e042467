/*
 * Shows one client's details in a tool window that is reused from client to client.
 * showForClient() replaces everything at once and starts the spinner; setInfoText() later fills in
 * the text and stops it, and setLargeIcon() can supply a better picture at any time. The setters
 * take no client identity, so the caller must make sure that a late answer belongs to the client
 * now shown.
 */
#include "infopanel.h"

#include "windowkeys.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

InfoPanel::InfoPanel(QWidget *mainWindow) : QWidget(mainWindow, Qt::Tool)
{
    setObjectName(QStringLiteral("infoPanel"));
    resize(460, 400);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("infoIconView"));
    m_icon->setFixedSize(48, 48);
    m_icon->setAlignment(Qt::AlignCenter);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("infoServiceName"));
    // Without this, QLabel guesses the format, and a name containing tags could be rendered as
    // rich text.
    m_name->setTextFormat(Qt::PlainText);
    QFont bold = m_name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_name->setFont(bold);
    m_address = new QLabel(this);
    m_address->setObjectName(QStringLiteral("infoServiceAddress"));
    m_address->setTextFormat(Qt::PlainText);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_key = new QLabel(this);
    m_key->setObjectName(QStringLiteral("infoServiceKey"));
    m_key->setTextFormat(Qt::PlainText);
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("infoSpinner"));
    // Equal limits of 0 make the bar run without showing a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(80);
    m_spinner->setMaximumHeight(12);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("infoTextView"));
    m_text->setReadOnly(true);

    auto *names = new QVBoxLayout;
    names->addWidget(m_name);
    names->addWidget(m_address);
    names->addWidget(m_key);
    auto *top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addLayout(names, 1);
    top->addWidget(m_spinner, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_text, 1);
    WindowKeys::closeWithKeys(this);
}

void InfoPanel::showForClient(const QString &name, const QString &address, const QString &keyFingerprint,
                              const QByteArray &icon)
{
    m_name->setText(name);
    setWindowTitle(QStringLiteral("Info for %1").arg(name));
    m_text->clear();
    m_address->setText(address);
    m_key->setText(keyFingerprint.isEmpty() ? QStringLiteral("Key: not known before the first connection")
                                            : QStringLiteral("Key: ") + keyFingerprint);
    // Cleared first because setLargeIcon() ignores data it cannot decode; otherwise the previous
    // client's picture would stay beside the new name.
    m_icon->clear();
    setLargeIcon(icon);
    m_spinner->show();
    WindowKeys::showOnScreen(this);
    raise();
    activateWindow();
}

void InfoPanel::setInfoText(const QString &text)
{
    m_spinner->hide();
    m_text->setPlainText(text);
    // Both the view and the cursor return to the start, so a long text opens at its first line.
    m_text->verticalScrollBar()->setValue(0);
    m_text->moveCursor(QTextCursor::Start);
}

void InfoPanel::setLargeIcon(const QByteArray &icon)
{
    const QImage image = QImage::fromData(icon);
    if (image.isNull())
        return;
    // The proportions are kept: a 128 by 64 picture becomes 48 by 24 and is centred in the fixed
    // 48 by 48 label.
    m_icon->setPixmap(QPixmap::fromImage(image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

QString InfoPanel::nameText() const
{
    return m_name->text();
}

QString InfoPanel::addressText() const
{
    return m_address->text();
}

QString InfoPanel::keyText() const
{
    return m_key->text();
}

QString InfoPanel::infoText() const
{
    return m_text->toPlainText();
}

bool InfoPanel::isSpinning() const
{
    // Asks for the spinner's own hidden flag; isVisible() would also be false whenever the panel
    // itself is closed.
    return !m_spinner->isHidden();
}
