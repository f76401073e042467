#pragma once

#include "result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class ConsoleDefaults;
class QNetworkAccessManager;
class QNetworkReply;
class ErrorQueue;

/// Sends the console's error log to the maker's web server as a multipart form and judges the
/// server's reply once, when it has fully arrived: only an HTTP 2xx status with the body "OK"
/// accepts the log. On acceptance exactly the entries that were sent leave the queue; errors
/// queued while the request ran stay. Nothing but the form travels: no cookies, no credentials,
/// no redirects followed.
///
/// Lives on the main thread and never blocks it: the request runs in the network layer and its
/// end arrives as a signal. Destroying it during a request abandons the request quietly.
class ErrorLogUpload final : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Accepted,   // 2xx with "OK": the sent entries are gone
        Refused,    // the server answered anything else: the log is kept
        Failed,     // no whole answer (refused, broken or timed-out connection): the log is kept
        Cancelled,  // the user stopped it: the log is kept, no alert
    };
    Q_ENUM(Outcome)

    enum class Start {
        Started,
        NothingToSend,   // empty queue: nothing sent, no sheet
        AlreadyRunning,
        NoConnection,    // the address or the body could not be made: nothing sent
    };

    struct Alert
    {
        QString message;
        QString information;
    };

    /// The fixed path of the upload on the server.
    static const QString kUploadPath;
    /// The console default naming the server ("http://host" or "https://host[:port]").
    static const QString kServerDefaultsKey;

    /// The upload address for a server setting: an http or https address of a host, without
    /// user information, path, query or fragment; the fixed path is appended.
    static Result<QUrl> uploadAddress(const QVariant &serverSetting);
    /// The upload address from the console's defaults.
    static Result<QUrl> uploadAddress(const ConsoleDefaults &defaults);

    /// The form of an upload: "logData" and, when the version is a text, "version".
    static QVariantMap uploadForm(const QString &logData, const QVariant &version);
    /// The multipart body (RFC 7578) of `form` in key order: text values as UTF-8, a local file
    /// address as the file's bytes under its file name. A file that cannot be read fails.
    static Result<QByteArray> generateFormData(const QVariantMap &form, const QString &boundary);

    /// The alert for an outcome; none for a cancelled upload.
    static std::optional<Alert> alertFor(Outcome outcome);
    /// The alert sheet when no request could be started.
    static Alert noConnectionAlert();

    explicit ErrorLogUpload(std::shared_ptr<ErrorQueue> errors, QObject *parent = nullptr);
    ~ErrorLogUpload() override;

    /// Main thread. Starts sending the whole queue in its current order to `address` with the
    /// console's `version` (a text; anything else leaves the field out). finished() follows
    /// exactly once, and only when Started is returned.
    Start start(const QUrl &address, const QVariant &version);
    /// Stops a running upload; it ends as Cancelled. Idempotent; nothing after the end.
    void cancel();
    bool isRunning() const { return m_reply != nullptr; }

    /// The longest the request may stall before it fails.
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

Q_SIGNALS:
    void finished(ErrorLogUpload::Outcome outcome);

private:
    void judge();
    void end(Outcome outcome);

    const std::shared_ptr<ErrorQueue> m_errors;
    QNetworkAccessManager *m_manager = nullptr;   // child; one per upload, so nothing is kept between uploads
    QNetworkReply *m_reply = nullptr;             // child of m_manager; null when idle
    QVariantList m_sent;                          // the entries the running request carries
    bool m_tooLarge = false;
    std::chrono::milliseconds m_transferTimeout = std::chrono::seconds(60);
};
