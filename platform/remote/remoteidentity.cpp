/*
 * Makes, stores and loads the Ed25519 key a side proves itself with, and turns public keys into
 * text and back. A private key, new or read, passes through wrap(), which refuses other key types
 * and adds the raw public key and a certificate signed by the key itself. loadOrCreate() ties the
 * parts together: an existing file is checked and read, an absent one is written from a fresh key,
 * and a file that appears meanwhile wins over the fresh key.
 */
#include "remoteidentity.h"

#include "errnotext_p.h"
#include "fullio.h"
#include "remoteidentity_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared with the size from fstat() before the buffer is allocated, so a huge file costs no
// memory; exactly 16384 bytes still pass.
constexpr qint64 kMaxKeyFileBytes = 16 * 1024;

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

// A certificate that only carries the key: the trust decision is the key itself, so its names
// and dates mean nothing beyond being valid for as long as the key is kept.
X509Ptr selfSignedCertificate(EVP_PKEY *key)
{
    X509Ptr certificate(X509_new());
    if (!certificate)
        return {};
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return {};
    serial[0] &= 0x7f;   // a positive number
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    // The result is kept in a flag so that `number` is freed on success and failure alike; the
    // certificate holds its own converted copy.
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    // Version 2 means X.509 v3, as the field counts from zero. The start lies 24 hours back, so a
    // peer whose clock is up to a day slow still finds the certificate valid; the end is 36500
    // days ahead. The issuer is set to the subject, as self-signing needs. Signing stays last
    // because the signature covers the other fields, and it takes no digest because Ed25519 brings
    // its own hashing.
    const bool ok = serialSet && X509_set_version(certificate.get(), 2) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600)
        && X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 100 * 365, 0, nullptr)
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("mendwick"), -1,
                                      -1, 0) == 1
        && X509_set_issuer_name(certificate.get(), name) == 1 && X509_set_pubkey(certificate.get(), key) == 1
        && X509_sign(certificate.get(), key, nullptr) > 0;
    return ok ? std::move(certificate) : X509Ptr();
}

Result<std::shared_ptr<const RemoteIdentity>> wrap(EvpKeyPtr key)
{
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return Failure{QStringLiteral("not an Ed25519 private key"), EINVAL};
    auto d = std::make_unique<RemoteIdentity::Private>();
    unsigned char raw[RemoteIdentity::kPublicKeyBytes];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != sizeof raw)
        return Failure{QStringLiteral("the key has no Ed25519 public key"), EINVAL};
    d->publicKey = QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length));
    d->certificate = selfSignedCertificate(key.get());
    if (!d->certificate)
        return Failure{QStringLiteral("cannot make a certificate for the key"), EINVAL};
    // Moved only now: the public key and the certificate above were both made from `key`.
    d->key = std::move(key);
    return RemoteIdentity::Private::make(std::move(d));
}

// Owned by this user and private to it: anything else may have been read or swapped by others.
Result<void> checkPrivate(const QString &path, const struct stat &info)
{
    if (!S_ISREG(info.st_mode))
        return Failure{QStringLiteral("the key file %1 is not a plain file").arg(path), EINVAL};
    if (info.st_uid != ::geteuid())
        return Failure{QStringLiteral("the key file %1 belongs to another user").arg(path), EPERM};
    // No permission bit for group or others may be set: 0600 and 0400 pass, while 0640 leaves 040
    // and is refused.
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        return Failure{QStringLiteral("the key file %1 may be read or changed by other users").arg(path), EPERM};
    return {};
}

Result<std::shared_ptr<const RemoteIdentity>> load(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Failure{QStringLiteral("cannot read the key file %1: %2").arg(path, errnoText(errno)), errno};
    struct stat info{};
    QByteArray pem;
    // The open descriptor is examined, not the path, so the file that passes the checks is the one
    // read below even when the path is replaced meanwhile. Failures are kept in `checked` so that
    // one close() serves them all.
    Result<void> checked = ::fstat(fd, &info) == 0
        ? checkPrivate(path, info)
        : Result<void>(Failure{QStringLiteral("cannot read the key file %1: %2").arg(path, errnoText(errno)), errno});
    if (checked && info.st_size > kMaxKeyFileBytes)
        checked = Failure{QStringLiteral("the key file %1 is too large to be a key").arg(path), EINVAL};
    if (checked) {
        pem.resize(qsizetype(info.st_size));
        // A short read cuts the text to what arrived, and a negative result to nothing, which
        // fromPem() then refuses.
        pem.truncate(std::max<qsizetype>(0, FullIo::readFully(fd, pem.data(), size_t(pem.size()))));
    }
    ::close(fd);
    if (!checked)
        return checked.failure();
    auto identity = RemoteIdentity::fromPem(pem);
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
    if (!identity)
        return Failure{QStringLiteral("the key file %1 does not hold a usable key: %2").arg(path, identity.errorText()),
                       identity.failure().code};
    return identity;
}

// Writes `pem` to `path` only when nothing is there yet: a private temporary file in the same
// folder, linked into place (link() never replaces an existing file).
Result<bool> createExclusively(const QString &path, QByteArray pem)
{
    // Gives true when the file was made, false when another file already had the name, and a
    // failure for anything else. The temporary file lies in the same folder because a hard link
    // cannot cross file systems.
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return Failure{QStringLiteral("cannot create the folder %1").arg(folder), EACCES};
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.key-XXXXXX"));
    // The X's are replaced in place, so `temporary` then holds the real name that link() and
    // unlink() need.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);   // mode 0600
    if (fd < 0)
        return Failure{QStringLiteral("cannot write in %1: %2").arg(folder, errnoText(errno)), errno};
    // The error is saved at once, since close() and unlink() further down may change errno.
    int error = FullIo::writeFully(fd, pem.constData(), size_t(pem.size())) ? 0 : errno;
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
    // Flushed before the link is made, so that the final name does not appear ahead of its
    // contents.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    bool created = false;
    if (error == 0) {
        if (::link(temporary.constData(), QFile::encodeName(path).constData()) == 0)
            created = true;
        else if (errno != EEXIST)
            error = errno;
    }
    ::unlink(temporary.constData());
    if (error != 0)
        return Failure{QStringLiteral("cannot write the key file %1: %2").arg(path, errnoText(error)), error};
    return created;
}

} // namespace

std::shared_ptr<const RemoteIdentity> RemoteIdentity::Private::make(std::unique_ptr<Private> d)
{
    return std::shared_ptr<const RemoteIdentity>(new RemoteIdentity(std::move(d)));
}

RemoteIdentity::RemoteIdentity(std::unique_ptr<Private> d) : d(std::move(d)) {}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete
// Private.
RemoteIdentity::~RemoteIdentity() = default;

Result<std::shared_ptr<const RemoteIdentity>> RemoteIdentity::generate()
{
    EvpKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        return Failure{QStringLiteral("cannot make an Ed25519 key"), EIO};
    return wrap(std::move(key));
}

Result<std::shared_ptr<const RemoteIdentity>> RemoteIdentity::fromPem(const QByteArray &pem)
{
    // The BIO reads straight from the bytes of `pem` without copying them, so `pem` must outlive
    // it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return Failure{QStringLiteral("out of memory"), ENOMEM};
    // No pass phrase: an encrypted key is refused rather than asked for on a terminal.
    const auto noPassphrase = [](char *, int, int, void *) { return 0; };
    EvpKeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    if (!key)
        return Failure{QStringLiteral("not a PEM private key"), EINVAL};
    return wrap(std::move(key));
}

Result<std::shared_ptr<const RemoteIdentity>> RemoteIdentity::loadOrCreate(const QString &path)
{
    // lstat() looks at a symbolic link itself, so even a dangling one counts as present and goes
    // to load(), whose O_NOFOLLOW refuses it.
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return load(path);
    if (errno != ENOENT)
        return Failure{QStringLiteral("cannot read the key file %1: %2").arg(path, errnoText(errno)), errno};
    auto fresh = generate();
    if (!fresh)
        return fresh;
    QByteArray pem = fresh.value()->toPem();
    const auto created = createExclusively(path, pem);
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
    if (!created)
        return created.failure();
    // When two processes start together, only one link() succeeds. The loser drops its fresh key
    // and loads the winner's, so both end up with the same identity.
    return created.value() ? fresh : load(path);
}

QByteArray RemoteIdentity::toPem() const
{
    // This BIO takes its memory from OpenSSL's secure heap when one is set up. The result is an
    // ordinary byte array holding the unencrypted key, so the caller has to wipe it, as
    // loadOrCreate() does.
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), d->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

QByteArray RemoteIdentity::publicKey() const
{
    return d->publicKey;
}

QString RemoteIdentity::fingerprint() const
{
    return fingerprintOf(d->publicKey);
}

QString RemoteIdentity::publicKeyText(const QString &comment) const
{
    return textOf(d->publicKey, comment);
}

QString RemoteIdentity::fingerprintOf(const QByteArray &publicKey)
{
    // The digest's 32 bytes make 44 base64 characters, the last one padding; without it 43 follow
    // the prefix.
    const QByteArray digest = QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

QString RemoteIdentity::textOf(const QByteArray &publicKey, const QString &comment)
{
    QString text = QLatin1String(kKeyType) + QLatin1Char(' ') + QString::fromLatin1(publicKey.toBase64());
    // Line breaks and runs of blanks in the comment become single spaces, so the text stays on one
    // line.
    const QString simplified = comment.simplified();
    if (!simplified.isEmpty())
        text += QLatin1Char(' ') + simplified;
    return text;
}

std::optional<QByteArray> RemoteIdentity::publicKeyFromText(const QString &text)
{
    // Reads back what textOf() writes. Words after the second are the comment and are ignored, so
    // a key without one is accepted too. A stray character in the base64 part or a wrong decoded
    // length gives no key instead of a damaged one.
    const QStringList parts = text.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2 || parts.at(0) != QLatin1String(kKeyType))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kPublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}
