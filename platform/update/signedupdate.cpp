/*
 * Fetches updates over the network and checks their Ed25519 signatures. consoleUpdateSettings()
 * supplies the feed address and the decoded public key, download() streams the bytes to the
 * caller, and verifyFile() or verifySignature() checks them against a signature that
 * signatureFromBytes() can decode. Downloading does not verify anything, so the caller has to run
 * the check before using what arrived. The functions share no state; key and signature decoders
 * report failure as an empty array, which the checks refuse by its size.
 */
#include "signedupdate.h"

#include "machinesettings.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>

#include <memory>

namespace {

// The fixed sizes of a raw Ed25519 signature and public key.
constexpr qsizetype kSignatureBytes = 64;
constexpr qsizetype kPublicKeyBytes = 32;

} // namespace

bool SignedUpdate::isAllowedAddress(const QUrl &url, bool allowLoopbackHTTP)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http") || !allowLoopbackHTTP)
        return false;
    // Only parses numeric addresses and looks nothing up, so a host name other than "localhost"
    // gives a null address and is refused.
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

// Blocks the caller until the transfer ends. The write and progress callbacks run on the worker
// thread, as does cancelled after its first call here, so they must not rely on the caller's
// thread. Pieces written before a failure are not taken back.
Result<void> SignedUpdate::download(const QUrl &url, const DownloadOptions &options,
                                    const std::function<bool(const QByteArray &piece)> &write)
{
    if (!isAllowedAddress(url, options.allowLoopbackHTTP))
        return Failure{QStringLiteral("%1 is not an https address").arg(url.toDisplayString()), kRefusedAddress};
    if (options.cancelled && options.cancelled())
        return Failure{QStringLiteral("cancelled"), kCancelled};
    // Stands only if the worker never gets to run.
    Result<void> result = Failure{QStringLiteral("no answer"), kNetwork};
    // A thread of its own with its own event loop: the caller's loop never runs other work while
    // it waits, and a caller without an event loop works too.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        // Each redirect waits for redirectAllowed(), so every hop passes the same address check as
        // the first address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(int(options.transferTimeout.count()));
        // Stored as it arrives: nothing decoded on the way, so the signature covers these bytes.
        request.setRawHeader("Accept-Encoding", "identity");
        // Declared after the manager, so it is destroyed first; the manager is its parent and
        // would otherwise delete it as well.
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QEventLoop loop;
        qint64 received = 0;
        std::optional<Failure> stopped;
        // Keeps the first reason only. It is set before abort(), which can emit signals at once,
        // so handlers running during the abort already see it.
        const auto stop = [&](Failure why) {
            if (!stopped) {
                stopped = std::move(why);
                reply->abort();
            }
        };
        QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl &target) {
            if (isAllowedAddress(target, options.allowLoopbackHTTP))
                Q_EMIT reply->redirectAllowed();
            else
                stop(Failure{QStringLiteral("redirected to %1, which is not an https address").arg(target.toDisplayString()),
                             kRefusedAddress});
        });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
            if (!stopped && options.cancelled && options.cancelled())
                stop(Failure{QStringLiteral("cancelled"), kCancelled});
            if (stopped)
                return;
            const QByteArray piece = reply->readAll();
            received += piece.size();
            // Checked before writing: with a limit of 1000, 900 bytes followed by 200 make 1100
            // and the second piece is never stored. Exactly 1000 is accepted.
            if (received > options.maxBytes) {
                stop(Failure{QStringLiteral("the download is larger than %1 bytes").arg(options.maxBytes), kTooLarge});
                return;
            }
            if (!write(piece)) {
                stop(Failure{QStringLiteral("the download cannot be stored"), kWriteFailed});
                return;
            }
            if (options.progress) {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                // A total of -1 tells the caller that the server gave no length.
                options.progress(received, length.isValid() ? length.toLongLong() : -1);
            }
        });
        // readyRead stays silent on a stalled connection, so cancelling is also polled every 100
        // ms.
        QTimer cancelPoll;
        if (options.cancelled) {
            QObject::connect(&cancelPoll, &QTimer::timeout, reply.get(), [&] {
                if (options.cancelled())
                    stop(Failure{QStringLiteral("cancelled"), kCancelled});
            });
            cancelPoll.start(100);
        }
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // If the reply has already finished, no further signal would end the loop and the thread
        // would hang.
        if (!reply->isFinished())
            loop.exec();
        cancelPoll.stop();

        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A connection that closes early is a short body, whether or not the network layer noticed.
        const bool cutShort = length.isValid() && length.toLongLong() != received
                              && (reply->error() == QNetworkReply::NoError
                                  || reply->error() == QNetworkReply::RemoteHostClosedError);
        // Our own reason comes first, because abort() leaves a network error and often a short
        // count behind. Otherwise 600 bytes received of 1000 announced is reported as truncated.
        if (stopped)
            result = *stopped;
        else if (cutShort)
            result = Failure{QStringLiteral("the download ended after %1 of %2 bytes").arg(received).arg(length.toLongLong()),
                             kTruncated};
        else if (reply->error() != QNetworkReply::NoError)
            result = Failure{reply->errorString(), kNetwork};
        else
            result = Result<void>();
    }));
    worker->setObjectName(QStringLiteral("update-download"));
    worker->start();
    // The worker uses this function's locals and arguments by reference, so it must end before
    // they go away.
    worker->wait();
    return result;
}

// Holds the whole body in memory, up to maxBytes; on failure the partial body is dropped.
Result<QByteArray> SignedUpdate::download(const QUrl &url, const DownloadOptions &options)
{
    QByteArray body;
    const Result<void> done = download(url, options, [&](const QByteArray &piece) {
        body += piece;
        return true;
    });
    if (!done)
        return done.failure();
    return body;
}

bool SignedUpdate::verifySignature(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey)
{
    if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes)
        return false;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(publicKey.data()),
                                                size_t(publicKey.size()));
    if (!key)
        return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the data goes in as one block. Only
    // 1 means valid; OpenSSL also reports errors with other values, hence the comparisons.
    const bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
                       && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()),
                                           size_t(signature.size()),
                                           reinterpret_cast<const unsigned char *>(data.data()), size_t(data.size()))
                              == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

Result<void> SignedUpdate::verifyFile(const QString &path, QByteArrayView signature, QByteArrayView publicKey)
{
    // Tested first so that a missing key gets its own message; a signature of the wrong size ends
    // as code 3.
    if (publicKey.size() != kPublicKeyBytes)
        return Failure{QStringLiteral("no public key to check the signature with is set up"), 1};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{file.errorString(), 2};
    const qint64 size = file.size();
    // An empty file cannot be mapped; its signature is checked all the same.
    const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !mapped)
        return Failure{file.errorString(), 2};
    const bool valid = verifySignature(QByteArrayView(reinterpret_cast<const char *>(mapped), size), signature, publicKey);
    // Unmapped only after the check, which reads straight from the mapping.
    if (mapped)
        file.unmap(const_cast<uchar *>(mapped));
    if (!valid)
        return Failure{QStringLiteral("the signature is not valid"), 3};
    return {};
}

// Accepts raw bytes or Base64 text, where 64 bytes take 88 characters. Text of 64 characters could
// hold at most 48 bytes, so the two forms cannot be confused.
QByteArray SignedUpdate::signatureFromBytes(const QByteArray &stored)
{
    if (stored.size() == kSignatureBytes)
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == kSignatureBytes ? decoded.decoded : QByteArray();
}

// A key of 32 bytes is 44 characters of Base64; bad characters or another length give an empty
// array.
QByteArray SignedUpdate::publicKeyFromText(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == kPublicKeyBytes ? decoded.decoded : QByteArray();
}

SignedUpdate::Settings SignedUpdate::consoleUpdateSettings()
{
    const auto value = [](const char *key, const char *environmentName) {
        return MachineSettings::value(QString::fromLatin1(key), environmentName, QString()).trimmed();
    };
    Settings settings;
    settings.feedURL = value("ConsoleUpdateFeedURL", "MDWK_CONSOLE_UPDATE_FEED_URL");
    settings.publicKey = publicKeyFromText(value("ConsoleUpdatePublicKey", "MDWK_CONSOLE_UPDATE_PUBLIC_KEY"));
    // Only "1" turns this on; "true" or a missing value leaves it off.
    settings.allowLoopbackHTTP =
        value("ConsoleUpdateAllowLoopbackHTTP", "MDWK_CONSOLE_UPDATE_ALLOW_LOOPBACK_HTTP") == QLatin1String("1");
    return settings;
}
