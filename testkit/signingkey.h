#pragma once

#include <QByteArray>

#include <openssl/evp.h>

/// An Ed25519 key pair made for one test, signing as the maker (or an administrator) would.
class SigningKey
{
public:
    SigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    QByteArray publicKey() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &length);
        return QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length));
    }
    /// The form of the machine settings.
    QByteArray publicKeyBase64() const { return publicKey().toBase64(); }

    /// The 64 raw bytes of the signature.
    QByteArray sign(const QByteArray &data) const
    {
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length));
    }

private:
    EVP_PKEY *m_key = nullptr;
};
