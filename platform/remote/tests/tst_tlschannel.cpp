// A session of the layer facing a plain OpenSSL session over memory: what the channel makes of
// cipher text that comes in any pieces, of the end of a session, and of a key update.
#include "remoteidentity_p.h"
#include "testkeys.h"
#include "tlschannel_p.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace {

// An OpenSSL client with the console's key, reading and writing two memory buffers.
class PlainPeer
{
public:
    PlainPeer()
    {
        const RemoteIdentity::Private &own = TestKeys::console()->internals();
        m_context = SSL_CTX_new(TLS_method());
        SSL_CTX_set_min_proto_version(m_context, TLS1_3_VERSION);
        SSL_CTX_use_certificate(m_context, own.certificate.get());
        SSL_CTX_use_PrivateKey(m_context, own.key.get());
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, [](int, X509_STORE_CTX *) { return 1; });
        m_ssl = SSL_new(m_context);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(m_in, -1);
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_connect_state(m_ssl);
        SSL_set_msg_callback_arg(m_ssl, this);
        SSL_set_msg_callback(m_ssl, [](int written, int, int type, const void *message, size_t size, SSL *, void *self) {
            if (!written && type == SSL3_RT_HANDSHAKE && size > 0
                && static_cast<const unsigned char *>(message)[0] == SSL3_MT_KEY_UPDATE)
                ++static_cast<PlainPeer *>(self)->keyUpdatesReceived;
        });
    }
    ~PlainPeer()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
    }
    PlainPeer(const PlainPeer &) = delete;
    PlainPeer &operator=(const PlainPeer &) = delete;

    SSL *ssl() const { return m_ssl; }
    QByteArray output()
    {
        QByteArray bytes(qsizetype(BIO_ctrl_pending(m_out)), Qt::Uninitialized);
        if (!bytes.isEmpty())
            BIO_read(m_out, bytes.data(), int(bytes.size()));
        return bytes;
    }
    void input(const QByteArray &bytes) { BIO_write(m_in, bytes.constData(), int(bytes.size())); }
    void write(const QByteArray &plain) { ASSERT_EQ(SSL_write(m_ssl, plain.constData(), int(plain.size())), plain.size()); }
    QByteArray read()
    {
        QByteArray plain;
        char buffer[4096];
        for (int n; (n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0;)
            plain.append(buffer, n);
        EXPECT_EQ(SSL_get_error(m_ssl, -1), SSL_ERROR_WANT_READ) << "the peer's session failed";
        return plain;
    }

    int keyUpdatesReceived = 0;

private:
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;    // owned by m_ssl
    BIO *m_out = nullptr;   // owned by m_ssl
};

std::unique_ptr<TlsChannel> acceptingChannel()
{
    auto context = TlsContext::create(TestKeys::workstation(), TlsContext::Side::Acceptor);
    return TlsChannel::create(context.value(), [](const QByteArray &) { return Result<void>(); }).value();
}

// Runs both handshakes to their end, the channel reading lent cipher text.
void shakeHands(PlainPeer &peer, TlsChannel &channel)
{
    for (int round = 0; round < 10; ++round) {
        const int done = SSL_do_handshake(peer.ssl());
        const QByteArray cipher = peer.output();
        QByteArrayView lent(cipher);
        const TlsChannel::Handshake step = channel.handshake(lent);
        ASSERT_NE(step, TlsChannel::Handshake::Failed) << channel.state().reason().what.toStdString();
        EXPECT_TRUE(lent.isEmpty());
        peer.input(channel.takeOutput());
        if (done == 1 && step == TlsChannel::Handshake::Done)
            return;
    }
    FAIL() << "the handshake did not end";
}

// Something other code on this thread left in the error queue: it must not be taken for a
// failure of the session.
void leaveStaleError()
{
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
}

} // namespace

TEST(TlsChannel, CipherTextInAnyPiecesGivesThePlainTextWhole)
{
    // Three messages: small, several records long, small; decrypted into a small room so that
    // a call also stops because the room is full and not only for want of cipher text.
    std::string large(40 * 1024, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 23);
    const QByteArray messages[] = {"hello", QByteArray::fromStdString(large), "bye"};
    QByteArray expected;
    for (const QByteArray &message : messages)
        expected += message;

    struct Case
    {
        const char *name;
        qsizetype piece;   // 0: everything at once
        bool firstKept;    // the first piece through takeInput(), the rest lent
    };
    const Case cases[] = {
        {"byteByByte", 1, false},      {"splitRecordHeaders", 3, false}, {"oddPieces", 1000, false},
        {"largePieces", 17000, false}, {"allAtOnce", 0, false},          {"keptThenLent", 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlainPeer peer;
        auto channel = acceptingChannel();
        shakeHands(peer, *channel);
        for (const QByteArray &message : messages)
            peer.write(message);
        const QByteArray cipher = peer.output();
        QByteArray plain;
        char room[1000];
        const qsizetype piece = c.piece > 0 ? c.piece : cipher.size();
        for (qsizetype at = 0; at < cipher.size(); at += piece) {
            QByteArrayView lent = QByteArrayView(cipher).sliced(at, std::min(piece, cipher.size() - at));
            if (c.firstKept && at == 0) {
                channel->takeInput(lent.data(), lent.size());
                lent = {};
            }
            for (bool drained = false; !drained;) {
                leaveStaleError();
                const qsizetype n = channel->decrypt(lent, room, sizeof room, &drained);
                ASSERT_GE(n, 0) << channel->state().reason().what.toStdString();
                plain.append(room, n);
            }
            EXPECT_TRUE(lent.isEmpty()) << "drained with cipher text left at " << at;
        }
        ERR_clear_error();
        EXPECT_EQ(plain, expected);
        EXPECT_FALSE(channel->hasOutput());
    }
}

TEST(TlsChannel, WhatEndsTheSessionComesAfterThePlainTextBeforeIt)
{
    struct Case
    {
        const char *name;
        bool garbage;   // a broken record; else the peer's closing message
        qsizetype expectedEnd;
    };
    const Case cases[] = {
        {"closingMessage", false, TlsChannel::kClosed},
        {"brokenRecord", true, TlsChannel::kFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlainPeer peer;
        auto channel = acceptingChannel();
        shakeHands(peer, *channel);
        peer.write("last words");
        QByteArray cipher = peer.output();
        if (c.garbage) {
            peer.write("never read");
            QByteArray broken = peer.output();
            broken[broken.size() - 1] = char(broken.back() ^ 0x55);   // its authentication fails
            cipher += broken;
        } else {
            SSL_shutdown(peer.ssl());
            cipher += peer.output();
        }
        // All of it in one read of the socket: the plain text first, then the end, however
        // often it is asked.
        QByteArrayView lent(cipher);
        char room[100];
        bool drained = true;
        leaveStaleError();
        const qsizetype n = channel->decrypt(lent, room, sizeof room, &drained);
        ERR_clear_error();
        EXPECT_EQ(QByteArray(room, std::max<qsizetype>(n, 0)), QByteArray("last words"));
        EXPECT_FALSE(drained) << "the end is still to be told";
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(channel->decrypt(lent, room, sizeof room, &drained), c.expectedEnd);
            EXPECT_FALSE(drained);
        }
        EXPECT_EQ(channel->state().failure.has_value(), c.garbage);
    }
}

TEST(TlsChannel, APeersKeyUpdateIsAnsweredAndBothSidesGoOnUnderTheNewKeys)
{
    PlainPeer peer;
    auto channel = acceptingChannel();
    shakeHands(peer, *channel);
    ASSERT_EQ(SSL_key_update(peer.ssl(), SSL_KEY_UPDATE_REQUESTED), 1);
    peer.write("ping");
    const QByteArray cipher = peer.output();
    QByteArrayView lent(cipher);
    char room[100];
    bool drained = false;
    const qsizetype n = channel->decrypt(lent, room, sizeof room, &drained);
    ASSERT_EQ(QByteArray(room, std::max<qsizetype>(n, 0)), QByteArray("ping"));
    EXPECT_TRUE(drained);
    // The answer goes out with the next message, ahead of it.
    QByteArray out = channel->takeOutput();
    ASSERT_TRUE(channel->encrypt("pong", 4, out));
    EXPECT_FALSE(channel->hasOutput());
    peer.input(out);
    EXPECT_EQ(peer.read(), QByteArray("pong"));
    EXPECT_EQ(peer.keyUpdatesReceived, 1);
    peer.write("again");
    const QByteArray more = peer.output();
    lent = QByteArrayView(more);
    const qsizetype m = channel->decrypt(lent, room, sizeof room, &drained);
    EXPECT_EQ(QByteArray(room, std::max<qsizetype>(m, 0)), QByteArray("again"));
    out.clear();
    ASSERT_TRUE(channel->encrypt("and again", 9, out));
    peer.input(out);
    EXPECT_EQ(peer.read(), QByteArray("and again"));
}
