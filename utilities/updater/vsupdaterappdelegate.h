#pragma once

#include "updatesession.h"
#include "updaterview.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <thread>

class MainThreadChannel;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

/// The updater program: its one window (status line, size text, progress bar, Cancel) and the
/// thread that runs the update's sequence. Lives on the main thread; the sequence calls its
/// UpdaterView side from its worker thread, which hands everything to the main thread.
class VSUpdaterAppDelegate final : public QObject, public UpdaterView
{
    Q_OBJECT
public:
    /// `arguments` is the program's command line without the program name.
    VSUpdaterAppDelegate(const QStringList &arguments, UpdateSession::Options options, QObject *parent = nullptr);
    ~VSUpdaterAppDelegate() override;

    /// Checks the arguments, shows the window and starts the sequence; without both arguments an
    /// alert "Invalid arguments." and the program quits.
    void applicationDidFinishLaunching();
    /// At every end: opens the application of "-app" again.
    void applicationWillTerminate();
    /// The window's Cancel button: asks, then ends the update unless its swap has begun.
    void cancel();

    QWidget *window() const { return m_window.get(); }

    void setStatus(const QString &text) override;
    void setProgress(qint64 received, qint64 total) override;
    void setIndeterminate() override;
    void setCancelEnabled(bool enabled) override;
    void showAlert(const QString &title, const QString &message) override;

private:
    void buildWindow();
    void endProgram();
    void installCredentialPrompt();

    const QString m_appPath;
    const std::optional<UpdateSession::Arguments> m_arguments;
    const UpdateSession::Options m_options;
    const std::shared_ptr<MainThreadChannel> m_mainThread;   // closed before the window goes
    std::unique_ptr<QWidget> m_window;
    QLabel *m_statusLabel = nullptr;          // owned by m_window
    QLabel *m_downloadDataText = nullptr;     // owned by m_window
    QProgressBar *m_progressBar = nullptr;    // owned by m_window
    QPushButton *m_cancelButton = nullptr;    // owned by m_window
    std::unique_ptr<UpdateSession> m_session;
    std::thread m_worker;   // joined before the session goes
};
