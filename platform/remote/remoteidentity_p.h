#pragma once

#include "remoteidentity.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

class TlsContext;

struct EvpKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Free
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using EvpKeyPtr = std::unique_ptr<EVP_PKEY, EvpKeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

class RemoteIdentity::Private
{
public:
    static std::shared_ptr<const RemoteIdentity> make(std::unique_ptr<Private> d);

    EvpKeyPtr key;
    X509Ptr certificate;   // self-signed; carries the public key to the peer
    QByteArray publicKey;  // raw, 32 bytes

    // The context every connection made with this key starts from (made on first use: setting
    // one up costs more than the handshake's own cryptography).
    mutable std::mutex connectorMutex;                       // guards connectorContext
    mutable std::shared_ptr<TlsContext> connectorContext;
};
