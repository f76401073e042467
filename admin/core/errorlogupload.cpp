/*
 * Sends the queued error log to a server as one multipart/form-data POST and takes the sent
 * entries off the queue once the server has accepted them. uploadAddress() turns the server
 * setting into the target address, and start() builds the body from a snapshot of the queue and
 * posts it. The reply's finished() leads to judge(), which sorts the result into accepted, refused
 * or failed. Both judge() and cancel() finish through end(), which resets the state and emits
 * finished(). A start() that returns anything but Started emits no signal, so its caller must act
 * on the return value.
 */
#include "errorlogupload.h"

#include "consoledefaults.h"
#include "consolelog_p.h"
#include "textformat.h"
#include "vserrorcallback.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// A reply longer than this is no "OK"; reading stops there.
constexpr qint64 kReplyLimit = 64 * 1024;

/// A field or file name inside a quoted header parameter: quotes and line breaks escaped as the
/// HTML form encoder does, so a name can never end the header early.
QByteArray quotedParameter(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

} // namespace

const QString ErrorLogUpload::kUploadPath = QStringLiteral("/appdata/mendwick/net_admin/uploadlog.php");
const QString ErrorLogUpload::kServerDefaultsKey = QStringLiteral("errorLogUploadServer");

Result<QUrl> ErrorLogUpload::uploadAddress(const QVariant &serverSetting)
{
    // A setting that is not a string is treated like an empty one and fails with code 1 below.
    const QString text = serverSetting.typeId() == QMetaType::QString ? serverSetting.toString().trimmed() : QString();
    QUrl server(text, QUrl::StrictMode);
    if (text.isEmpty() || !server.isValid())
        return Failure{QStringLiteral("the upload server \"%1\" is not an address").arg(text), 1};
    const QString scheme = server.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return Failure{QStringLiteral("the upload server %1 is neither http nor https").arg(text), 2};
    // A port is let through, and a lone "/" counts as no path. The setPath() below therefore never
    // discards a path the user has typed.
    if (server.host().isEmpty() || !server.userInfo().isEmpty() || (!server.path().isEmpty() && server.path() != QLatin1String("/"))
        || server.hasQuery() || server.hasFragment())
        return Failure{QStringLiteral("the upload server %1 must be a scheme and a host, nothing more").arg(text), 3};
    server.setPath(kUploadPath);
    return server;
}

Result<QUrl> ErrorLogUpload::uploadAddress(const ConsoleDefaults &defaults)
{
    return uploadAddress(defaults.objectForKey(kServerDefaultsKey));
}

QVariantMap ErrorLogUpload::uploadForm(const QString &logData, const QVariant &version)
{
    QVariantMap form{{QStringLiteral("logData"), logData}};
    // Without a string version the field is left out altogether instead of being sent empty.
    if (version.typeId() == QMetaType::QString)
        form.insert(QStringLiteral("version"), version);
    return form;
}

// Writes each field as a delimiter line, its headers, an empty line, the value and a line break.
// The map iterates in key order, so "logData" comes before "version". The boundary must not occur
// inside a value, since the receiver splits the body at it.
Result<QByteArray> ErrorLogUpload::generateFormData(const QVariantMap &form, const QString &boundary)
{
    QByteArray body;
    const QByteArray boundaryBytes = boundary.toUtf8();
    for (auto field = form.cbegin(); field != form.cend(); ++field) {
        body += "--" + boundaryBytes + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quotedParameter(field.key()) + '"';
        const QVariant &value = field.value();
        // Only a URL of a local file is replaced by that file's content, read whole into memory;
        // any other value, a web address included, is sent as its text. One unreadable file fails
        // the whole form, so no partial body is returned.
        if (value.typeId() == QMetaType::QUrl && value.toUrl().isLocalFile()) {
            const QString path = value.toUrl().toLocalFile();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return Failure{QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), 1};
            body += "; filename=\"" + quotedParameter(QFileInfo(path).fileName()) + "\"\r\n";
            body += "Content-Type: application/octet-stream\r\n\r\n";
            body += file.readAll();
        } else {
            body += "\r\n\r\n";
            body += formatTextOf(QStringLiteral("%@"), value).toUtf8();
        }
        body += "\r\n";
    }
    // The two trailing dashes mark the end of the form: with boundary X, parts open with "--X" and
    // the body closes with "--X--".
    body += "--" + boundaryBytes + "--";
    return body;
}

std::optional<ErrorLogUpload::Alert> ErrorLogUpload::alertFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Accepted:
        return Alert{QStringLiteral("Data successfully uploaded"),
                     QStringLiteral("Thank you for submitting this data. We will use it to improve future versions of "
                                    "this software.")};
    case Outcome::Refused:
        return Alert{QStringLiteral("Upload failed"),
                     QStringLiteral("It looks like the Vellastone server is experiencing technical issues. Please make "
                                    "sure you have the latest version of this application and try again later.")};
    case Outcome::Failed:
        return Alert{QStringLiteral("Connection failed"),
                     QStringLiteral("It looks your internet connection is down or the Vellastone server is "
                                    "experiencing technical problems. Please try again later.")};
    case Outcome::Cancelled:
        break;
    }
    return std::nullopt;
}

ErrorLogUpload::Alert ErrorLogUpload::noConnectionAlert()
{
    return Alert{QStringLiteral("Failed to establish a connection"), QStringLiteral("Please try again later.")};
}

ErrorLogUpload::ErrorLogUpload(std::shared_ptr<ErrorQueue> errors, QObject *parent)
    : QObject(parent), m_errors(std::move(errors))
{}

ErrorLogUpload::~ErrorLogUpload()
{
    // abort() emits finished() itself, so the reply is disconnected first; otherwise judge() would
    // run on an object that is being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

ErrorLogUpload::Start ErrorLogUpload::start(const QUrl &address, const QVariant &version)
{
    if (isRunning())
        return Start::AlreadyRunning;
    const QVariantList entries = m_errors ? m_errors->errorQueue() : QVariantList();
    if (entries.isEmpty())
        return Start::NothingToSend;

    const QString boundary = VSLocalPaths::uuid();
    const Result<QByteArray> body =
        generateFormData(uploadForm(VSErrorCallback::stringRepresentation(entries), version), boundary);
    const QString scheme = address.scheme().toLower();
    // The address comes from the caller and need not have passed through uploadAddress(), so its
    // scheme and host are checked here too. The precise reason goes to the diagnostics category,
    // while the log gets the general text.
    if (!body || !address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcConsole).noquote() << "no error log upload:"
                                       << (body ? QStringLiteral("bad address %1").arg(address.toDisplayString()) : body.errorText());
        VSLog::appendLog(QStringLiteral("Failed to establish a connection. Please try again later."));
        return Start::NoConnection;
    }

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=%1").arg(boundary));
    // Redirects are not followed, so the log goes to the given address only; a 302 reaches judge()
    // as it is and counts as refused. The attributes below keep cookies and cached logins out of
    // the request and store no cookies from the reply.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(int(m_transferTimeout.count()));

    m_manager = new QNetworkAccessManager(this);
    // Kept so that judge() can name exactly these entries for removal instead of clearing the
    // queue, which may have grown during the transfer.
    m_sent = entries;
    // end() leaves this flag alone, so a value from an earlier upload has to be cleared before the
    // new reply can report progress.
    m_tooLarge = false;
    m_reply = m_manager->post(request, *body);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > kReplyLimit && m_reply && !m_tooLarge) {
            // Set before abort(), because judge() runs from within that call and reads the flag. A
            // reply of exactly 65536 bytes does not trip the limit; one more byte does.
            m_tooLarge = true;
            m_reply->abort();   // finished() follows and judges the reply as refused
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &ErrorLogUpload::judge);
    VSLog::appendLog(QStringLiteral("Sending data to Vellastone..."));
    return Start::Started;
}

void ErrorLogUpload::cancel()
{
    if (!m_reply)
        return;
    // Disconnected first, since judge() would otherwise see the aborted reply and report Failed
    // before Cancelled could be reported. The entries stay queued.
    m_reply->disconnect(this);
    m_reply->abort();
    end(Outcome::Cancelled);
}

void ErrorLogUpload::judge()
{
    QNetworkReply *const reply = m_reply;
    if (!reply)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QByteArray data = reply->read(kReplyLimit);

    // Errors below 200 are the connection's own (refused, closed early, timed out, proxy): no
    // whole answer arrived. From 200 on they restate the HTTP status, which is judged below.
    const bool connectionFailed = !m_tooLarge && (!status.isValid() || (error != QNetworkReply::NoError && error < 200));
    // For example, a 200 whose connection closed early carries error 2 and ends here, while a 404
    // carries error 203 and goes on to be refused. An oversized reply is exempt above because this
    // class's own abort() also sets an error below 200.
    if (connectionFailed) {
        VSLog::appendLog(QStringLiteral("Connection failed - %@"), reply->errorString());
        end(Outcome::Failed);
        return;
    }
    const int code = status.toInt();
    // The body must match exactly: "OK" followed by a line break is refused, and so is an empty
    // 204.
    if (!m_tooLarge && error == QNetworkReply::NoError && code >= 200 && code < 300 && data == "OK") {
        if (m_errors) {
            // Entries leave the queue on this path only; after any other outcome they can be sent
            // again.
            m_errors->removeEntries(m_sent);
            m_errors->refreshErrorButton();
        }
        VSLog::appendLog(QStringLiteral("Data successfully uploaded"));
        end(Outcome::Accepted);
        return;
    }
    VSLog::appendLog(QStringLiteral("Error when uploading data. Received data: %@"), QString::fromUtf8(data));
    end(Outcome::Refused);
}

// The state is cleared before the signal goes out, so a slot connected to finished() meets no
// leftovers of this upload, and nothing after the signal touches what it may have set up. Deletion
// is deferred because this can run inside a signal of the reply, which the manager owns.
void ErrorLogUpload::end(Outcome outcome)
{
    m_sent.clear();
    m_reply = nullptr;
    if (m_manager) {
        m_manager->deleteLater();   // takes the reply with it
        m_manager = nullptr;
    }
    Q_EMIT finished(outcome);
}
