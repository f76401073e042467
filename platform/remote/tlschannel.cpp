#include "tlschannel_p.h"

#include "remoteidentity_p.h"

#include <openssl/core_dispatch.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <QByteArrayView>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

namespace {

// Where a session finds its channel from inside OpenSSL's callbacks.
int channelIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The error queue must be empty before a session operation, so that what it leaves there is its
// own; clearing a queue that is empty already costs more than looking.
void clearErrors()
{
    if (ERR_peek_error() != 0)
        ERR_clear_error();
}

// Alerts with which a peer says it does not accept our key.
bool refusesOurKey(int description)
{
    switch (description) {
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_ACCESS_DENIED:
    case SSL_AD_CERTIFICATE_REQUIRED:
        return true;
    default:
        return false;
    }
}

// ---- the library sessions run in ------------------------------------------------------------
//
// For every certificate it reads, OpenSSL sets up a decoder for the certificate's key by looking
// through every decoder its providers offer, and that set-up costs several times the decoding
// itself (most of a handshake's certificate work). Sessions therefore run in a library context
// of their own whose one provider passes on the default provider's algorithms unchanged, except
// that of the decoders it offers only the one a peer's certificate needs: an Ed25519 public key
// (SubjectPublicKeyInfo, DER). Any other key is left undecoded, which the peer check refuses as
// it refuses any key that is not Ed25519.

struct SessionLibrary
{
    OSSL_LIB_CTX *inner = nullptr;       // holds the default provider
    OSSL_PROVIDER *defaults = nullptr;
    std::vector<OSSL_ALGORITHM> decoders;   // ends with an empty entry
};

SessionLibrary &sessionLibrary();

bool namesInclude(const char *names, QByteArrayView wanted)
{
    const QByteArrayView all(names);
    for (qsizetype from = 0; from <= all.size();) {
        qsizetype end = all.indexOf(':', from);
        if (end < 0)
            end = all.size();
        if (all.sliced(from, end - from).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
        from = end + 1;
    }
    return false;
}

bool neededDecoder(const OSSL_ALGORITHM &algorithm)
{
    const QByteArrayView properties(algorithm.property_definition ? algorithm.property_definition : "");
    return namesInclude(algorithm.algorithm_names, "ED25519") && properties.contains("input=der")
        && properties.contains("structure=SubjectPublicKeyInfo");
}

const OSSL_ALGORITHM *sessionQuery(void *, int operation, int *noCache)
{
    SessionLibrary &library = sessionLibrary();
    if (operation == OSSL_OP_DECODER) {
        *noCache = 0;
        return library.decoders.data();
    }
    return OSSL_PROVIDER_query_operation(library.defaults, operation, noCache);
}

int sessionCapabilities(void *, const char *capability, OSSL_CALLBACK *callback, void *argument)
{
    return OSSL_PROVIDER_get_capabilities(sessionLibrary().defaults, capability, callback, argument);
}

const OSSL_DISPATCH kSessionProvider[] = {
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)()>(&sessionQuery)},
    {OSSL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)()>(&sessionCapabilities)},
    {0, nullptr},
};

int startSessionProvider(const OSSL_CORE_HANDLE *, const OSSL_DISPATCH *, const OSSL_DISPATCH **out, void **context)
{
    // The algorithms are the default provider's own, so they get its context.
    *context = OSSL_PROVIDER_get0_provider_ctx(sessionLibrary().defaults);
    *out = kSessionProvider;
    return 1;
}

SessionLibrary makeSessionLibrary()
{
    SessionLibrary library;
    library.inner = OSSL_LIB_CTX_new();
    library.defaults = library.inner ? OSSL_PROVIDER_load(library.inner, "default") : nullptr;
    int noCache = 0;
    const OSSL_ALGORITHM *all =
        library.defaults ? OSSL_PROVIDER_query_operation(library.defaults, OSSL_OP_DECODER, &noCache) : nullptr;
    for (; all && all->algorithm_names; ++all) {
        if (neededDecoder(*all))
            library.decoders.push_back(*all);
    }
    if (library.decoders.empty()) {
        if (library.defaults)
            OSSL_PROVIDER_unload(library.defaults);
        OSSL_LIB_CTX_free(library.inner);
        ERR_clear_error();
        return {};
    }
    library.decoders.push_back(OSSL_ALGORITHM{nullptr, nullptr, nullptr, nullptr});
    return library;
}

// Never freed: a session still handshaking while the program exits may ask for its decoders.
SessionLibrary &sessionLibrary()
{
    static SessionLibrary *const library = new SessionLibrary(makeSessionLibrary());
    return *library;
}

// The library context for TLS contexts; null (OpenSSL's default one) if it cannot be made.
OSSL_LIB_CTX *sessionContext()
{
    static OSSL_LIB_CTX *const context = [] {
        if (!sessionLibrary().defaults)
            return static_cast<OSSL_LIB_CTX *>(nullptr);
        OSSL_LIB_CTX *made = OSSL_LIB_CTX_new();
        if (made && OSSL_PROVIDER_add_builtin(made, "sessions", &startSessionProvider) == 1
            && OSSL_PROVIDER_load(made, "sessions"))
            return made;
        OSSL_LIB_CTX_free(made);
        ERR_clear_error();
        return static_cast<OSSL_LIB_CTX *>(nullptr);
    }();
    return context;
}

} // namespace

// ---- context ---------------------------------------------------------------------------------

TlsContext::TlsContext(SSL_CTX *context, Side side) : m_context(context), m_side(side) {}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

Result<std::shared_ptr<TlsContext>> TlsContext::create(const RemoteIdentityPtr &identity, Side side)
{
    if (!identity)
        return Failure{QStringLiteral("no key to prove who this side is"), EINVAL};
    if (side == Side::Acceptor)
        return make(identity, side);
    const RemoteIdentity::Private &own = identity->internals();
    std::scoped_lock lock(own.connectorMutex);
    if (!own.connectorContext) {
        auto made = make(identity, side);
        if (!made)
            return made;
        own.connectorContext = made.value();
    }
    return own.connectorContext;
}

Result<std::shared_ptr<TlsContext>> TlsContext::make(const RemoteIdentityPtr &identity, Side side)
{
    SSL_CTX *context = SSL_CTX_new_ex(sessionContext(), nullptr, TLS_method());
    if (!context)
        return Failure{QStringLiteral("cannot set up TLS"), ENOMEM};
    const RemoteIdentity::Private &own = identity->internals();
    const bool ok = SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1
        && SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1
        && SSL_CTX_use_certificate(context, own.certificate.get()) == 1
        && SSL_CTX_use_PrivateKey(context, own.key.get()) == 1 && SSL_CTX_check_private_key(context) == 1
        && SSL_CTX_set1_sigalgs_list(context, "ed25519") == 1;
    if (!ok) {
        SSL_CTX_free(context);
        ERR_clear_error();
        return Failure{QStringLiteral("cannot set up TLS 1.3 with an Ed25519 key"), EINVAL};
    }
    // Every peer presents a key; whether it is trusted is the channel's check alone.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_set_cert_verify_callback(context, &TlsChannel::verifyPeer, nullptr);
    SSL_CTX_set_info_callback(context, &TlsChannel::observe);
    // Every connection starts afresh: nothing to resume, so nothing about it outlives it.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context, 0);
    return std::shared_ptr<TlsContext>(new TlsContext(context, side));
}

// ---- channel ---------------------------------------------------------------------------------

TlsChannel::TlsChannel(std::shared_ptr<TlsContext> context, RemotePeerCheck check)
    : m_context(std::move(context)), m_check(std::move(check))
{}

TlsChannel::~TlsChannel()
{
    SSL_free(m_ssl);   // frees both memory buffers
}

Result<std::unique_ptr<TlsChannel>> TlsChannel::create(std::shared_ptr<TlsContext> context, RemotePeerCheck check)
{
    if (!context || !check)
        return Failure{QStringLiteral("no rule for which peers to trust"), EINVAL};
    std::unique_ptr<TlsChannel> channel(new TlsChannel(context, std::move(check)));
    channel->m_ssl = SSL_new(context->native());
    channel->m_input = BIO_new(BIO_s_mem());
    channel->m_output = BIO_new(BIO_s_mem());
    if (!channel->m_ssl || !channel->m_input || !channel->m_output) {
        BIO_free(channel->m_input);
        BIO_free(channel->m_output);
        return Failure{QStringLiteral("cannot set up a TLS session"), ENOMEM};
    }
    // An empty input buffer means "more to come", never the end of the stream: the socket
    // reports the end itself.
    BIO_set_mem_eof_return(channel->m_input, -1);
    SSL_set_bio(channel->m_ssl, channel->m_input, channel->m_output);
    SSL_set_ex_data(channel->m_ssl, channelIndex(), channel.get());
    if (context->side() == TlsContext::Side::Connector)
        SSL_set_connect_state(channel->m_ssl);
    else
        SSL_set_accept_state(channel->m_ssl);
    return channel;
}

int TlsChannel::verifyPeer(X509_STORE_CTX *store, void *)
{
    SSL *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *channel = ssl ? static_cast<TlsChannel *>(SSL_get_ex_data(ssl, channelIndex())) : nullptr;
    if (!channel)
        return 0;
    // Called inside handshake(), with the channel's lock held.
    const auto refuse = [&](Failure why) {
        channel->m_refusal = std::move(why);
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    };
    EVP_PKEY *key = X509_get0_pubkey(X509_STORE_CTX_get0_cert(store));
    unsigned char raw[RemoteIdentity::kPublicKeyBytes];
    size_t length = sizeof raw;
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519 || EVP_PKEY_get_raw_public_key(key, raw, &length) != 1
        || length != sizeof raw)
        return refuse(Failure{QStringLiteral("the peer's key is not an Ed25519 key"), EKEYREJECTED});
    const QByteArray publicKey(reinterpret_cast<const char *>(raw), qsizetype(length));
    Result<void> accepted = Failure{QStringLiteral("the peer's key was refused"), EKEYREJECTED};
    try {
        accepted = channel->m_check(publicKey);
    } catch (const std::exception &e) {
        accepted = Failure{QStringLiteral("checking the peer's key failed: %1").arg(QString::fromLocal8Bit(e.what())),
                           EKEYREJECTED};
    }
    if (!accepted)
        return refuse(accepted.failure());
    channel->m_acceptedKey = publicKey;
    return 1;
}

void TlsChannel::observe(const SSL *ssl, int where, int value)
{
    if (!(where & SSL_CB_READ_ALERT) || (value >> 8) != SSL3_AL_FATAL)
        return;
    if (auto *channel = static_cast<TlsChannel *>(SSL_get_ex_data(ssl, channelIndex())))
        channel->m_alertReceived = value & 0xff;   // inside an operation: the lock is held
}

Failure TlsChannel::failureFromErrors(const char *during)
{
    Failure failure;
    if (m_refusal) {
        failure = *m_refusal;
    } else if (m_alertReceived >= 0) {
        const QString alert = QString::fromLatin1(SSL_alert_desc_string_long(m_alertReceived));
        failure = refusesOurKey(m_alertReceived)
            ? Failure{QStringLiteral("the peer refused our key (%1)").arg(alert), EACCES}
            : Failure{QStringLiteral("the peer ended the %1 (%2)").arg(QLatin1String(during), alert), EPROTO};
    } else {
        const unsigned long error = ERR_peek_last_error();
        const char *reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
        failure = Failure{QStringLiteral("TLS %1 failed: %2")
                              .arg(QLatin1String(during),
                                   reason ? QString::fromLatin1(reason) : QStringLiteral("unknown error")),
                          EPROTO};
    }
    ERR_clear_error();
    m_state.failure = failure;
    return failure;
}

void TlsChannel::takeInput(const char *data, qsizetype size)
{
    std::scoped_lock lock(m_mutex);
    while (size > 0) {
        const int chunk = int(std::min<qsizetype>(size, INT_MAX));
        const int written = BIO_write(m_input, data, chunk);
        if (written <= 0)
            return;   // out of memory: the session fails at its next read
        data += written;
        size -= written;
    }
}

TlsChannel::Handshake TlsChannel::handshake()
{
    std::scoped_lock lock(m_mutex);
    if (m_state.established)
        return Handshake::Done;
    if (m_state.failure)
        return Handshake::Failed;
    clearErrors();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        // Both set at once: nobody sees an established session without its peer's key.
        m_state.peerKey = std::exchange(m_acceptedKey, QByteArray());
        m_state.established = true;
        return Handshake::Done;
    }
    if (SSL_get_error(m_ssl, result) == SSL_ERROR_WANT_READ)
        return Handshake::NeedsInput;
    failureFromErrors("handshake");
    return Handshake::Failed;
}

qsizetype TlsChannel::decrypt(char *into, qsizetype room)
{
    std::scoped_lock lock(m_mutex);
    if (m_state.failure)
        return kFailed;
    // Nothing buffered and no cipher text left: no record can be whole, so the session has
    // nothing to say but "wants input" (the usual end of every message read).
    if (BIO_ctrl_pending(m_input) == 0 && SSL_has_pending(m_ssl) == 0)
        return kNeedsInput;
    clearErrors();
    const int result = SSL_read(m_ssl, into, int(std::min<qsizetype>(room, INT_MAX)));
    if (result > 0)
        return result;
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return kNeedsInput;
    case SSL_ERROR_ZERO_RETURN:
        return kClosed;
    default:
        failureFromErrors("session");
        return kFailed;
    }
}

bool TlsChannel::encrypt(const char *data, qsizetype size)
{
    std::scoped_lock lock(m_mutex);
    if (m_state.failure)
        return false;
    clearErrors();
    while (size > 0) {
        const int result = SSL_write(m_ssl, data, int(std::min<qsizetype>(size, INT_MAX)));
        if (result <= 0) {
            failureFromErrors("session");
            return false;
        }
        data += result;
        size -= result;
    }
    return true;
}

QByteArray TlsChannel::takeOutput()
{
    QByteArray bytes;
    takeOutput(bytes);
    return bytes;
}

void TlsChannel::takeOutput(QByteArray &into)
{
    std::scoped_lock lock(m_mutex);
    const size_t pending = BIO_ctrl_pending(m_output);
    into.resize(qsizetype(std::min<size_t>(pending, INT_MAX)));
    if (pending == 0)
        return;
    const int read = BIO_read(m_output, into.data(), int(into.size()));
    into.resize(std::max(read, 0));
}

bool TlsChannel::hasOutput() const
{
    std::scoped_lock lock(m_mutex);
    return BIO_ctrl_pending(m_output) > 0;
}

void TlsChannel::close()
{
    std::scoped_lock lock(m_mutex);
    if (!m_state.established || m_state.failure)
        return;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}

TlsChannel::State TlsChannel::state() const
{
    std::scoped_lock lock(m_mutex);
    return m_state;
}

Failure TlsChannel::State::reason() const
{
    return failure.value_or(Failure{QStringLiteral("the TLS session has not failed"), 0});
}
