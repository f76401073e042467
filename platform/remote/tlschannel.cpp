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
#include <cstring>
#include <limits>
#include <new>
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

// Lends the caller's cipher text to the session for one call; what it did not read goes back.
class LentCipher
{
public:
    LentCipher(QByteArrayView &slot, QByteArrayView &cipher) : m_slot(slot), m_cipher(cipher) { m_slot = cipher; }
    ~LentCipher()
    {
        m_cipher = m_slot;
        m_slot = {};
    }
    LentCipher(const LentCipher &) = delete;
    LentCipher &operator=(const LentCipher &) = delete;

private:
    QByteArrayView &m_slot;
    QByteArrayView &m_cipher;
};

long controlCipher(BIO *, int command, long, void *)
{
    // Output is handed on as it is written, so a flush has nothing left to do; no other
    // request applies (in particular the input never ends: the socket reports its end itself).
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int openCipher(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

int closeCipher(BIO *bio)
{
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

// The I/O of a session: its channel's buffers rather than a socket or a memory buffer, so that
// cipher text is neither copied into OpenSSL's memory buffers nor out of them again. Made once,
// never freed; null if OpenSSL cannot make it.
BIO_METHOD *makeCipherMethod(int (*read)(BIO *, char *, size_t, size_t *),
                             int (*write)(BIO *, const char *, size_t, size_t *))
{
    const int index = BIO_get_new_index();
    BIO_METHOD *method = index > 0 ? BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "remote cipher text") : nullptr;
    if (!method || BIO_meth_set_read_ex(method, read) != 1 || BIO_meth_set_write_ex(method, write) != 1
        || BIO_meth_set_ctrl(method, &controlCipher) != 1 || BIO_meth_set_create(method, &openCipher) != 1
        || BIO_meth_set_destroy(method, &closeCipher) != 1) {
        BIO_meth_free(method);
        ERR_clear_error();
        return nullptr;
    }
    return method;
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
    SSL_free(m_ssl);   // frees the session's I/O too
}

Result<std::unique_ptr<TlsChannel>> TlsChannel::create(std::shared_ptr<TlsContext> context, RemotePeerCheck check)
{
    if (!context || !check)
        return Failure{QStringLiteral("no rule for which peers to trust"), EINVAL};
    static BIO_METHOD *const method = makeCipherMethod(&TlsChannel::readCipher, &TlsChannel::writeCipher);
    std::unique_ptr<TlsChannel> channel(new TlsChannel(context, std::move(check)));
    channel->m_ssl = SSL_new(context->native());
    channel->m_bio = method ? BIO_new(method) : nullptr;
    if (!channel->m_ssl || !channel->m_bio) {
        BIO_free(channel->m_bio);
        channel->m_bio = nullptr;
        ERR_clear_error();
        return Failure{QStringLiteral("cannot set up a TLS session"), ENOMEM};
    }
    BIO_set_data(channel->m_bio, channel.get());
    SSL_set_bio(channel->m_ssl, channel->m_bio, channel->m_bio);   // one reference for both ways
    // A record's header and body in one read of what was lent, not two.
    SSL_set_read_ahead(channel->m_ssl, 1);
    SSL_set_ex_data(channel->m_ssl, channelIndex(), channel.get());
    if (context->side() == TlsContext::Side::Connector)
        SSL_set_connect_state(channel->m_ssl);
    else
        SSL_set_accept_state(channel->m_ssl);
    return channel;
}

int TlsChannel::readCipher(BIO *bio, char *into, size_t wanted, size_t *got)
{
    auto *channel = static_cast<TlsChannel *>(BIO_get_data(bio));   // inside an operation: the lock is held
    BIO_clear_retry_flags(bio);
    *got = 0;
    if (!channel)
        return 0;
    size_t done = 0;
    if (channel->m_keptOffset < channel->m_kept.size()) {
        done = std::min(wanted, size_t(channel->m_kept.size() - channel->m_keptOffset));
        std::memcpy(into, channel->m_kept.constData() + channel->m_keptOffset, done);
        channel->m_keptOffset += qsizetype(done);
        if (channel->m_keptOffset == channel->m_kept.size()) {
            channel->m_kept.clear();
            channel->m_keptOffset = 0;
        }
    }
    if (done < wanted && !channel->m_lent.isEmpty()) {
        const size_t more = std::min(wanted - done, size_t(channel->m_lent.size()));
        std::memcpy(into + done, channel->m_lent.data(), more);
        channel->m_lent = channel->m_lent.sliced(qsizetype(more));
        done += more;
    }
    if (done == 0) {
        BIO_set_retry_read(bio);   // more to come: never the end, which the socket reports
        return 0;
    }
    *got = done;
    return 1;
}

int TlsChannel::writeCipher(BIO *bio, const char *data, size_t size, size_t *written)
{
    auto *channel = static_cast<TlsChannel *>(BIO_get_data(bio));   // inside an operation: the lock is held
    BIO_clear_retry_flags(bio);
    *written = 0;
    if (!channel || size > size_t(std::numeric_limits<qsizetype>::max()))
        return 0;
    QByteArray &to = channel->m_target ? *channel->m_target : channel->m_output;
    const qsizetype at = to.size();
    try {
        to.resize(at + qsizetype(size));
    } catch (const std::bad_alloc &) {
        return 0;   // the operation fails
    }
    std::memcpy(to.data() + at, data, size);
    if (!channel->m_target)
        channel->m_hasOutput.store(true, std::memory_order_release);
    *written = size;
    return 1;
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
    if (!(where & SSL_CB_READ_ALERT))
        return;
    auto *channel = static_cast<TlsChannel *>(SSL_get_ex_data(ssl, channelIndex()));
    if (!channel)
        return;
    // Inside an operation: the lock is held.
    if ((value >> 8) == SSL3_AL_FATAL)
        channel->m_alertReceived = value & 0xff;
    else if ((value & 0xff) == SSL_AD_CLOSE_NOTIFY)
        channel->m_closeNotified = true;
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
    if (size <= 0)
        return;
    std::scoped_lock lock(m_mutex);
    if (m_keptOffset > 0 && m_keptOffset == m_kept.size()) {
        m_kept.clear();
        m_keptOffset = 0;
    }
    try {
        m_kept.append(data, size);
    } catch (const std::bad_alloc &) {
        // Out of memory: the bytes are lost, so the session fails at its next read.
    }
}

TlsChannel::Handshake TlsChannel::handshake()
{
    std::scoped_lock lock(m_mutex);
    return handshakeLocked();
}

TlsChannel::Handshake TlsChannel::handshake(QByteArrayView &cipher)
{
    std::scoped_lock lock(m_mutex);
    LentCipher lent(m_lent, cipher);
    return handshakeLocked();
}

TlsChannel::Handshake TlsChannel::handshakeLocked()
{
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

qsizetype TlsChannel::decrypt(QByteArrayView &cipher, char *into, qsizetype room, bool *drained)
{
    std::scoped_lock lock(m_mutex);
    *drained = false;
    if (m_state.failure)
        return kFailed;
    if (m_peerClosed)
        return kClosed;
    LentCipher lent(m_lent, cipher);
    qsizetype total = 0;
    while (total < room) {
        // No cipher text left and no partial record: no record can be whole, so the session has
        // nothing to say but "wants input" (the usual end of every message read).
        if (m_lent.isEmpty() && m_keptOffset >= m_kept.size() && SSL_has_pending(m_ssl) == 0) {
            *drained = true;
            break;
        }
        const int result = SSL_read(m_ssl, into + total, int(std::min<qsizetype>(room - total, INT_MAX)));
        if (result > 0) {
            total += result;
            continue;
        }
        // Why it stopped is told by the session itself, not by the thread's error queue, which
        // may hold what other code on this thread left there: so the queue needs no clearing
        // before each read.
        if (SSL_want_read(m_ssl) && BIO_should_read(m_bio)) {
            *drained = true;
        } else if (m_closeNotified) {
            m_peerClosed = true;
        } else {
            failureFromErrors("session");
        }
        break;
    }
    // Plain text that came before the end or a failure is handed on first; the next call
    // reports it.
    if (total > 0)
        return total;
    if (m_peerClosed)
        return kClosed;
    return m_state.failure ? kFailed : kNeedsInput;
}

bool TlsChannel::encrypt(const char *data, qsizetype size, QByteArray &out)
{
    std::scoped_lock lock(m_mutex);
    if (m_state.failure)
        return false;
    // What the session sent by itself before goes first (a key update must precede the records
    // under the new key).
    appendOutputLocked(out);
    m_target = &out;
    const bool ok = encryptLocked(data, size);
    m_target = nullptr;
    return ok;
}

bool TlsChannel::encryptLocked(const char *data, qsizetype size)
{
    if (m_state.failure)
        return false;
    // Writing into memory cannot be put off, so any result but the whole is a failure: the
    // error queue need not be looked at before.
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
    if (!hasOutput())
        return;
    std::scoped_lock lock(m_mutex);
    appendOutputLocked(into);
}

void TlsChannel::appendOutputLocked(QByteArray &into)
{
    if (m_output.isEmpty())
        return;
    into.append(m_output);
    m_output.clear();
    m_hasOutput.store(false, std::memory_order_release);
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
