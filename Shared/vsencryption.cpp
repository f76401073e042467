/*
 * Turns bytes into AES-256 blocks and back with a key cut from a passphrase, and looks up the
 * passphrase to use. Encryption fills its input to whole blocks and decryption accepts nothing but
 * whole blocks; both then go through one helper that differs just by a direction flag. An empty
 * result stands for a failed cipher step as well as for empty input, so the bytes alone do not
 * tell a caller which it was.
 */
#include "vsencryption.h"

#include "machinesettings.h"
#include "vslog.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kBlockBytes = 16;

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

std::array<unsigned char, kKeyBytes> keyFrom(const QString &passphrase)
{
    // Zeroed first because the copy fills only as many bytes as the passphrase has: 5 bytes leave
    // 27 zeros behind them.
    std::array<unsigned char, kKeyBytes> key{};
    QByteArray bytes = passphrase.toUtf8();
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), kKeyBytes), key.begin());
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return key;
}

QByteArray run(const QByteArray &input, const QString &passphrase, bool encrypt)
{
    if (input.isEmpty())
        return {};
    std::array<unsigned char, kKeyBytes> key = keyFrom(passphrase);
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    QByteArray output(input.size() + kBlockBytes, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The chain stops at the first step that fails. Padding is off because the input is already
    // whole blocks; OpenSSL's default would add a block when enciphering and refuse the space
    // filling when deciphering.
    const bool ok = context
        && EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1
        && EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
                            reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) == 1
        && EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char *>(output.data()) + written, &finalWritten) == 1;
    // Comes before the test of the outcome, so the key is wiped on failure too.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok)
        return {};
    output.resize(written + finalWritten);
    return output;
}

} // namespace

const QString VSEncryption::kDefaultTransportPassphrase = QStringLiteral("7C1E5A2D-93B4-4F0E-8A61-2D5B9C47E3F8");

QString VSEncryption::transportPassphrase()
{
    const auto stored = MachineSettings::lookup(QStringLiteral("TransportPassphrase"), "MDWK_TRANSPORT_PASSPHRASE");
    if (!stored) {
        VSLog::appendLog(QStringLiteral("Unable to read the transport passphrase: %@"), stored.errorText());
        return QString();
    }
    // A stored value that is no string, or an empty one, counts as not configured.
    if (stored->typeId() != QMetaType::QString || stored->toString().isEmpty())
        return kDefaultTransportPassphrase;
    return stored->toString();
}

QByteArray VSEncryption::AESEncryptData(const QByteArray &data, const QString &passphrase)
{
    QByteArray padded = data;
    // 20 bytes leave a rest of 4 and get 12 spaces; 32 bytes get none.
    if (const qsizetype rest = padded.size() % kBlockBytes; rest != 0)
        padded.append(kBlockBytes - rest, ' ');
    QByteArray cipher = run(padded, passphrase, true);
    // When nothing was appended, the buffer is still shared with the caller; the non-const data()
    // detaches it, so the wipe hits a private copy.
    OPENSSL_cleanse(padded.data(), size_t(padded.size()));
    return cipher;
}

QByteArray VSEncryption::AESDecryptData(const QByteArray &data, const QString &passphrase)
{
    if (data.size() % kBlockBytes != 0)
        return {};
    return run(data, passphrase, false);
}
