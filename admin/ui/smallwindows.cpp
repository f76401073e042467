/*
 * Builds the console's small dialogs: about, welcome, preferences and the prompt for an
 * administrator. The three window classes create their whole content in the constructor and store
 * nothing on disk. The prompt is a plain function that runs its dialog to the end and returns what
 * was typed. Child widgets belong to their dialog and are deleted with it, so the plain pointers
 * here need no cleanup.
 */
#include "smallwindows.h"

#include "consoleimages.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The key label stays blank and Copy Key does nothing until setConsoleKey is called.
AboutWindow::AboutWindow(const QString &shortVersion, const QString &buildVersion, QWidget *mainWindow)
    : QDialog(mainWindow)
{
    setObjectName(QStringLiteral("VSAbout"));
    setWindowTitle(QStringLiteral("About Mendwick Network Admin"));
    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(ConsoleImages::image(QStringLiteral("Mendwick Network Admin"), 96)));
    icon->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(QStringLiteral("Mendwick Network Admin"), this);
    // Works on a copy of the label's font and scales it, so the title follows the system's text
    // size: 10 points become 14. This counts on a font sized in points, as pointSizeF() is -1 for
    // one sized in pixels.
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QStringLiteral("Version %1 (%2)").arg(shortVersion, buildVersion), this);
    version->setAlignment(Qt::AlignCenter);
    auto *about = new QLabel(QStringLiteral("Maintenance for the video-editing workstations of a studio, on one, "
                                            "several or all of them at once."),
                             this);
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignCenter);
    auto *keyCaption = new QLabel(QStringLiteral("The key of this console, for the setting AuthorizedConsoles of each "
                                                 "workstation:"),
                                  this);
    keyCaption->setWordWrap(true);
    keyCaption->setAlignment(Qt::AlignCenter);
    // The whole line, wrapped where it has spaces, so that it can be read and compared.
    m_key = new QLabel(this);
    m_key->setObjectName(QStringLiteral("consoleKey"));
    // A label otherwise guesses whether its text is rich text; plain text shows the characters of
    // the key exactly as they are.
    m_key->setTextFormat(Qt::PlainText);
    m_key->setWordWrap(true);
    m_key->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy part of the key by hand, while the text stays read-only.
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_key->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *copyKey = new QPushButton(QStringLiteral("Copy Key"), this);
    copyKey->setObjectName(QStringLiteral("copyConsoleKey"));
    // Push buttons in a dialog are auto-default, so without this the Enter key could press Copy
    // Key and replace the clipboard's content.
    copyKey->setAutoDefault(false);
    connect(copyKey, &QPushButton::clicked, this, [this] {
        // Copies the stored key and not the label's text, which may be the notice that there is no
        // key. Without a key the clipboard keeps what it had.
        if (!m_keyText.isEmpty())
            QGuiApplication::clipboard()->setText(m_keyText);
    });
    auto *keyRow = new QHBoxLayout;
    keyRow->addStretch();
    keyRow->addWidget(copyKey);
    keyRow->addStretch();
    auto *maker = new QLabel(QStringLiteral("\u00a9 Vellastone"), this);
    maker->setAlignment(Qt::AlignCenter);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box reports it through rejected; accepted would not fire
    // for this button.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addSpacing(8);
    layout->addWidget(about);
    layout->addSpacing(8);
    layout->addWidget(keyCaption);
    layout->addWidget(m_key);
    layout->addLayout(keyRow);
    layout->addSpacing(8);
    layout->addWidget(maker);
    layout->addWidget(close);
    // Only the width is fixed: the wrapped labels, above all the key, take as many lines as they
    // need at this width.
    setFixedWidth(440);
}

// Can be called again at any time; the new text replaces the old in both the label and the copy
// button. The key is kept apart from what is shown, so the notice for a missing key never passes
// for a key.
void AboutWindow::setConsoleKey(const QString &keyText)
{
    m_keyText = keyText;
    m_key->setText(keyText.isEmpty() ? QStringLiteral("No key: see the log") : keyText);
}

// Empty when there is no key, even though the label then shows a notice.
QString AboutWindow::consoleKeyText() const
{
    return m_keyText;
}

QLabel *AboutWindow::consoleKeyLabel() const
{
    return m_key;
}

FirstRunSheet::FirstRunSheet(QWidget *mainWindow) : QDialog(mainWindow, Qt::Sheet)
{
    setObjectName(QStringLiteral("windowFirstRun"));
    setWindowTitle(QStringLiteral("Welcome"));
    // Blocks input to the parent window only, so other windows of the console stay usable.
    setWindowModality(Qt::WindowModal);
    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(ConsoleImages::image(QStringLiteral("Mendwick Network Admin"), 64)));
    icon->setAlignment(Qt::AlignTop);
    auto *title = new QLabel(QStringLiteral("Welcome to Mendwick Network Admin"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    title->setFont(big);
    // The label recognises the tags as rich text, which gives the paragraphs and the bold menu
    // entry.
    auto *text = new QLabel(
        QStringLiteral("<p>Every workstation of your network that runs Mendwick Network Client appears in the list of "
                       "computers on the left. A computer on another network is added by its address with "
                       "<b>Connect to Computer</b> in the File menu.</p>"
                       "<p>Select the computers you want to work on (none selected means all of them), then choose a "
                       "tool: its panel shows what those computers report, and its actions run on all of them at "
                       "once.</p>"
                       "<p>Drag computers onto a group to keep them together; a selected group stands for all its "
                       "computers.</p>"),
        this);
    text->setWordWrap(true);
    auto *done = new QPushButton(QStringLiteral("Get Started"), this);
    // Enter starts the console's use at once, without a click.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    auto *words = new QVBoxLayout;
    words->addWidget(title);
    words->addWidget(text);
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    // The text column takes all spare width; the icon, with stretch 0, keeps its own.
    top->addLayout(words, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(done);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setFixedWidth(520);
}

// The box starts unchecked whatever the real setting is, so its state has to be set through
// adminPasswordBox().
PreferencesWindow::PreferencesWindow(QWidget *mainWindow) : QDialog(mainWindow)
{
    setObjectName(QStringLiteral("windowPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    m_adminPass = new QCheckBox(QStringLiteral("Require an administrator password to open Mendwick Network Admin"), this);
    m_adminPass->setObjectName(QStringLiteral("prefsAdminPass"));
    auto *adminNote = new QLabel(QStringLiteral("Applies to every user of this computer. Changing it needs an "
                                                "administrator's name and password."),
                                 this);
    adminNote->setWordWrap(true);
    QFont small = adminNote->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    adminNote->setFont(small);
    // Uses clicked and not toggled, because setChecked() emits only the latter. The box has
    // already changed when the signal arrives, so a receiver that refuses the change can set it
    // back without causing a second signal.
    connect(m_adminPass, &QCheckBox::clicked, this, &PreferencesWindow::adminPasswordToggled);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_adminPass);
    layout->addWidget(adminNote);
    layout->addSpacing(8);
    layout->addWidget(close);
    setMinimumWidth(440);
}

// Cancel, Escape and closing the window all give nullopt. OK returns the fields as typed, even
// when they are empty, so checking them is left to the caller.
std::optional<VSAuthorization::Credentials> askForAdministrator(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("administratorPrompt"));
    dialog.setWindowTitle(QStringLiteral("Mendwick Network Admin"));
    auto *text = new QLabel(QStringLiteral("Mendwick Network Admin requires an administrator's name and password."), &dialog);
    text->setWordWrap(true);
    auto *user = new QLineEdit(&dialog);
    user->setObjectName(QStringLiteral("administratorName"));
    auto *password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("administratorPassword"));
    password->setEchoMode(QLineEdit::Password);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Name:"), user);
    fields->addRow(QStringLiteral("Password:"), password);
    // The button box makes OK the default button, so Enter in either field accepts.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(380);
    // Runs a nested event loop until the dialog closes: timers and signals of the console are
    // still handled meanwhile, so state read before this call may have changed after it.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Filled by position, name first and password second, so it depends on the member order of
    // Credentials. It must come before the field is cleared, or the password would be returned
    // empty.
    VSAuthorization::Credentials credentials{user->text(), password->text()};
    password->clear();
    return credentials;
}
