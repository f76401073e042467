#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

/// The key pair with which one end of a TCP connection proves who it is: Ed25519, where the
/// public key is the identity itself (no certificate authority: each side decides whether it
/// trusts the other's key). Immutable once made; share it between threads freely.
///
/// Danger: the private key is the secret that lets a program pass as this console or this
/// workstation. It is kept only in memory and in its key file (owner-only); never log it.
class RemoteIdentity final
{
public:
    /// The form of a public key that an administrator copies into a setting:
    /// "ed25519 <the 32 key bytes in base64>[ <comment>]".
    static constexpr char kKeyType[] = "ed25519";
    static constexpr qsizetype kPublicKeyBytes = 32;

    /// A fresh key pair, in memory only.
    static Result<std::shared_ptr<const RemoteIdentity>> generate();
    /// The key pair in the PKCS #8 PEM file at `path`. When the file does not exist, a new key
    /// pair is made and written there (folder created owner-only, file 0600, written whole or not
    /// at all; when another process made it first, that one is used). A file that cannot be read
    /// as an Ed25519 private key, or that other users may read or change, is a failure and is
    /// left as it is.
    static Result<std::shared_ptr<const RemoteIdentity>> loadOrCreate(const QString &path);
    /// The key pair of a PKCS #8 PEM private key.
    static Result<std::shared_ptr<const RemoteIdentity>> fromPem(const QByteArray &pem);

    ~RemoteIdentity();
    RemoteIdentity(const RemoteIdentity &) = delete;
    RemoteIdentity &operator=(const RemoteIdentity &) = delete;

    /// The private key as PKCS #8 PEM. Secret: for the key file only.
    QByteArray toPem() const;
    /// The raw public key (32 bytes).
    QByteArray publicKey() const;
    /// "SHA256:" and the SHA-256 digest of the raw public key in base64 without padding.
    QString fingerprint() const;
    /// The public key in the form a setting takes (see kKeyType), with `comment` after it.
    QString publicKeyText(const QString &comment = QString()) const;

    static QString fingerprintOf(const QByteArray &publicKey);
    static QString textOf(const QByteArray &publicKey, const QString &comment = QString());
    /// The raw public key of a text in the form above (surrounding white space and the comment
    /// are ignored); nothing for anything else.
    static std::optional<QByteArray> publicKeyFromText(const QString &text);

    /// The remote layer's own view of the key (remoteidentity_p.h).
    class Private;
    const Private &internals() const { return *d; }

private:
    explicit RemoteIdentity(std::unique_ptr<Private> d);
    std::unique_ptr<Private> const d;
};

using RemoteIdentityPtr = std::shared_ptr<const RemoteIdentity>;

/// Decides on the peer's raw public key during the TLS handshake, before anything else comes
/// from it. A failure refuses the peer: its text says why (it becomes the connection's failure),
/// its code tells refusals apart. Runs on a thread of the remote layer: keep it short.
using RemotePeerCheck = std::function<Result<void>(const QByteArray &publicKey)>;
