#pragma once

#include "remoteidentity.h"
#include "result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct x509_store_ctx_st X509_STORE_CTX;

/// An OpenSSL context for one identity and one side: TLS 1.3 only, Ed25519 signatures only, no
/// session resumption, and the peer must present a key (both sides authenticate). Thread-safe;
/// it keeps its own references to the key and the certificate.
class TlsContext final
{
public:
    enum class Side { Connector, Acceptor };

    /// A connector's context is made once per identity and shared; an acceptor's is new.
    static Result<std::shared_ptr<TlsContext>> create(const RemoteIdentityPtr &identity, Side side);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    Side side() const { return m_side; }
    SSL_CTX *native() const { return m_context; }

private:
    TlsContext(SSL_CTX *context, Side side);
    static Result<std::shared_ptr<TlsContext>> make(const RemoteIdentityPtr &identity, Side side);
    SSL_CTX *const m_context;
    const Side m_side;
};

/// One TLS session over a socket that the remote layer reads and writes itself, so the socket
/// keeps its own non-blocking reads, writes and edge rules. Cipher text comes in either kept
/// (takeInput()) or lent for one call (the overloads that take a `cipher` view: the session
/// reads straight from the caller's buffer); cipher text goes out either into a buffer the
/// caller gives encrypt(), or, for what the session sends by itself, through takeOutput().
/// Every operation is safe from any thread (one lock serialises them, and each takes it once);
/// output is produced in the order the session must send it.
class TlsChannel final
{
public:
    enum class Handshake { Done, NeedsInput, Failed };
    /// What decrypt() returns besides a number of bytes.
    static constexpr qsizetype kNeedsInput = 0;
    static constexpr qsizetype kClosed = -1;
    static constexpr qsizetype kFailed = -2;

    static Result<std::unique_ptr<TlsChannel>> create(std::shared_ptr<TlsContext> context, RemotePeerCheck check);
    ~TlsChannel();
    TlsChannel(const TlsChannel &) = delete;
    TlsChannel &operator=(const TlsChannel &) = delete;

    /// Where the session stands, read as one: nothing while the handshake runs; once it is
    /// done, the peer's accepted key; once the handshake or the session has failed, why. Each
    /// part is set once and never changes back.
    struct State
    {
        bool established = false;
        QByteArray peerKey;               // the peer's raw public key, once established
        std::optional<Failure> failure;   // why the handshake or the session failed

        /// The failure, or a text saying there is none.
        Failure reason() const;
    };

    /// Cipher text that came from the socket, kept until the session reads it.
    void takeInput(const char *data, qsizetype size);
    /// Goes on with the handshake as far as the input allows; its messages join the output.
    Handshake handshake();
    /// The same, reading after the kept input from the front of `cipher`, which is left with
    /// what the session did not read (nothing, unless the handshake is done).
    Handshake handshake(QByteArrayView &cipher);
    State state() const;

    /// Plain text into `into` (up to `room` bytes), read from the kept input and then from the
    /// front of `cipher`, which is left with what the session did not read: the number of
    /// bytes, kNeedsInput, kClosed (the peer ended the session in order) or kFailed (see
    /// failure()). Fills `into` as far as the cipher text goes; `drained` tells that it stopped
    /// for want of cipher text, so that another call without more would give kNeedsInput (a
    /// partial record stays inside the session).
    qsizetype decrypt(QByteArrayView &cipher, char *into, qsizetype room, bool *drained);
    /// Plain text to send: its cipher text is appended to `out`, after whatever the session had
    /// to send before it (so `out` needs no takeOutput() for it). False on failure.
    bool encrypt(const char *data, qsizetype size, QByteArray &out);
    /// The cipher text to send, in order, and empties it.
    QByteArray takeOutput();
    /// The same appended to `into`.
    void takeOutput(QByteArray &into);
    /// Whether takeOutput() has anything; takes no lock.
    bool hasOutput() const { return m_hasOutput.load(std::memory_order_acquire); }
    /// Ends an established session in order: a closing message joins the output.
    void close();

private:
    friend class TlsContext;   // installs the two callbacks below
    TlsChannel(std::shared_ptr<TlsContext> context, RemotePeerCheck check);
    Failure failureFromErrors(const char *during);
    Handshake handshakeLocked();
    bool encryptLocked(const char *data, qsizetype size);
    void appendOutputLocked(QByteArray &into);
    static int verifyPeer(X509_STORE_CTX *store, void *);
    static void observe(const SSL *ssl, int where, int value);
    // The session's socket: reads the kept input, then the lent one; writes into the buffer of
    // the encrypt() under way, else into m_output.
    static int readCipher(BIO *bio, char *into, size_t wanted, size_t *got);
    static int writeCipher(BIO *bio, const char *data, size_t size, size_t *written);

    const std::shared_ptr<TlsContext> m_context;
    const RemotePeerCheck m_check;
    mutable std::mutex m_mutex;      // guards everything below but m_hasOutput
    SSL *m_ssl = nullptr;
    BIO *m_bio = nullptr;            // owned by m_ssl
    QByteArray m_kept;               // input from takeInput() not read yet, from m_keptOffset
    qsizetype m_keptOffset = 0;
    QByteArrayView m_lent;           // input lent for the call under way
    QByteArray *m_target = nullptr;  // where the encrypt() under way puts its cipher text
    QByteArray m_output;             // what the session sent outside encrypt(), not taken yet
    std::atomic<bool> m_hasOutput{false};   // m_output is not empty; set and cleared under the lock
    bool m_peerClosed = false;       // the peer's closing message has been read
    bool m_closeNotified = false;    // set by observe(): a closing alert came
    int m_alertReceived = -1;        // the description of a fatal alert from the peer
    std::optional<Failure> m_refusal;   // set by the peer check
    QByteArray m_acceptedKey;        // set by the peer check; published with the handshake's end
    State m_state;
};
