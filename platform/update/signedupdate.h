#pragma once

#include "result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

/// Downloads of software that this machine will run (the agent's update helper, a new console)
/// and the check of their Ed25519 signatures. Downloaded code is outside input: it comes over
/// https (plain http only to this machine, where a setting allows it for tests) and nothing of it
/// is unpacked or run before its detached signature checks against a public key that the machine
/// settings pin. Thread-safe; no shared state.
namespace SignedUpdate {

/// An address an update may come from: https anywhere; plain http only to 127.0.0.0/8, ::1 or
/// "localhost", and only with `allowLoopbackHTTP`.
bool isAllowedAddress(const QUrl &url, bool allowLoopbackHTTP);

struct DownloadOptions
{
    /// A body larger than this ends the download as a failure.
    qint64 maxBytes = qint64(256) << 20;
    bool allowLoopbackHTTP = false;
    /// The longest pause in the transfer before it fails.
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
    /// Bytes received so far and the total (-1 when the server gives no length); called on the
    /// download's own thread.
    std::function<void(qint64 received, qint64 total)> progress;
    /// Polled while the download runs; true ends it as a failure with code kCancelled.
    std::function<bool()> cancelled;
};

enum FailureCode {
    kRefusedAddress = 1,
    kTooLarge = 2,
    kNetwork = 3,
    kTruncated = 4,
    kCancelled = 5,
    kWriteFailed = 6,
};

/// Downloads `url`, handing each piece of the body to `write` (false from it ends the download
/// as kWriteFailed). Redirects are followed only to allowed addresses. A body shorter than the
/// length the server announced fails (kTruncated). Blocks the calling thread (any thread, never
/// one whose events must keep running): the transfer runs on a thread of its own.
Result<void> download(const QUrl &url, const DownloadOptions &options,
                      const std::function<bool(const QByteArray &piece)> &write);
/// The whole body in memory.
Result<QByteArray> download(const QUrl &url, const DownloadOptions &options);

/// Whether `signature` (64 bytes) is a valid Ed25519 signature of `data` under the raw 32-byte
/// `publicKey`.
bool verifySignature(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey);
/// The same for the contents of the file at `path` (mapped, not read into memory); a failure
/// says why ("no public key", "not a valid signature", the file's error).
Result<void> verifyFile(const QString &path, QByteArrayView signature, QByteArrayView publicKey);

/// A signature as it is stored: its 64 raw bytes, or their base64 text (white space around it
/// ignored). Empty when it is neither.
QByteArray signatureFromBytes(const QByteArray &stored);
/// A public key from its setting text: the raw 32-byte key in base64. Empty when it is not one.
QByteArray publicKeyFromText(const QString &base64);

/// What the machine settings say about the console's own updates (environment variables
/// override a key for one process, see MachineSettings):
/// - "ConsoleUpdateFeedURL" (MDWK_CONSOLE_UPDATE_FEED_URL): the update feed; none by default;
/// - "ConsoleUpdatePublicKey" (MDWK_CONSOLE_UPDATE_PUBLIC_KEY): the raw Ed25519 key in base64;
///   without it no update is installed;
/// - "ConsoleUpdateAllowLoopbackHTTP" (MDWK_CONSOLE_UPDATE_ALLOW_LOOPBACK_HTTP) = "1": plain http
///   to this machine (test installations only).
struct Settings
{
    QString feedURL;
    QByteArray publicKey;
    bool allowLoopbackHTTP = false;
};
Settings consoleUpdateSettings();

} // namespace SignedUpdate
