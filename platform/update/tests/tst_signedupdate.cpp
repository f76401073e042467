// Downloads of update archives from a real server on 127.0.0.1 and the Ed25519 check of what
// arrived.
#include "localhttpserver.h"
#include "signedupdate.h"
#include "signingkey.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>

namespace {

// One row of the address table. The name becomes the suffix of the generated test, so it must be
// unique and hold only letters, digits and underscores, which is what the test library accepts in
// a test name.
struct AddressCase
{
    const char *name;
    const char *url;
    bool allowLoopbackHTTP;
    bool allowed;
};

class UpdateAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UpdateAddresses, HttpsAnywherePlainHttpOnlyToThisMachineWhenAllowed)
{
    EXPECT_EQ(SignedUpdate::isAllowedAddress(QUrl(QString::fromLatin1(GetParam().url)), GetParam().allowLoopbackHTTP),
              GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UpdateAddresses,
    ::testing::Values(AddressCase{"https", "https://updates.example.com/a.zip", false, true},
                      AddressCase{"httpLoopbackNotAllowed", "http://127.0.0.1:8080/a.zip", false, false},
                      AddressCase{"httpLoopbackAllowed", "http://127.0.0.1:8080/a.zip", true, true},
                      AddressCase{"httpLoopbackRange", "http://127.8.9.10/a.zip", true, true},
                      AddressCase{"httpIPv6Loopback", "http://[::1]:99/a.zip", true, true},
                      AddressCase{"httpLocalhost", "http://localhost/a.zip", true, true},
                      AddressCase{"httpElsewhereEvenWhenAllowed", "http://updates.example.com/a.zip", true, false},
                      AddressCase{"httpLookalikeHost", "http://127.0.0.1.example.com/a.zip", true, false},
                      AddressCase{"otherScheme", "ftp://127.0.0.1/a.zip", true, false},
                      AddressCase{"fileScheme", "file:///tmp/a.zip", true, false},
                      AddressCase{"noHost", "https:///a.zip", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Each test gets a fresh fixture, so a limit, callback or served path set by one test does not
// reach the next.
class UpdateDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so no test tries to
        // download from a server that failed to start.
        ASSERT_TRUE(server.listening());
        options.allowLoopbackHTTP = true;
        // Shorter than the default of 60 seconds, so that a stalled transfer fails the test
        // sooner.
        options.transferTimeout = std::chrono::seconds(10);
    }

    LocalHttpServer server;
    SignedUpdate::DownloadOptions options;
    // 300,003 bytes. The distinct tail makes a lost or misplaced ending show up in the comparison,
    // which a run of equal letters would hide.
    const QByteArray body = QByteArray(300000, 'u') + "end";
};

TEST_F(UpdateDownload, DeliversTheBodyWithProgressWhetherOrNotItsLengthIsKnown)
{
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with length" : "without length");
        server.serve(QStringLiteral("/a.zip"), body, {.announceLength = announced});
        qint64 lastReceived = 0;
        qint64 lastTotal = 0;
        // Runs on the download's thread but may capture locals by reference, because download()
        // blocks until the transfer is over. The options outlive one pass of the loop, so each
        // pass must install its own callback before it downloads.
        options.progress = [&](qint64 received, qint64 total) {
            EXPECT_GE(received, lastReceived);
            lastReceived = received;
            lastTotal = total;
        };
        QByteArray written;
        const Result<void> done = SignedUpdate::download(QUrl(server.url(QStringLiteral("/a.zip"))), options,
                                                         [&](const QByteArray &piece) {
                                                             written += piece;
                                                             return true;
                                                         });
        ASSERT_TRUE(done) << done.errorText().toStdString();
        EXPECT_EQ(written, body);
        // The last report must cover the whole body, 300,003 bytes. The total is the same number
        // when the length was announced and -1 when it was not.
        EXPECT_EQ(lastReceived, body.size());
        EXPECT_EQ(lastTotal, announced ? body.size() : -1);
    }
}

TEST_F(UpdateDownload, FailsWithTheReasonAndNeverReportsAPartialBodyAsDone)
{
    server.serve(QStringLiteral("/cut.zip"), body, {.cutAfter = 1000});
    server.serve(QStringLiteral("/big.zip"), body);
    struct Case
    {
        const char *name;
        QString url;
        qint64 maxBytes;
        int code;
    };
    // The limits decide which failure can occur. 1 << 20 is 1,048,576 bytes, more than the 300,003
    // of the body, so the first and third cases cannot fail for size; 1000 is less than the body,
    // so the second must.
    const Case cases[] = {
        {"truncated", server.url(QStringLiteral("/cut.zip")), 1 << 20, SignedUpdate::kTruncated},
        {"tooLarge", server.url(QStringLiteral("/big.zip")), 1000, SignedUpdate::kTooLarge},
        {"missing", server.url(QStringLiteral("/none.zip")), 1 << 20, SignedUpdate::kNetwork},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The options are shared by the cases, so each one sets its own limit before downloading.
        options.maxBytes = c.maxBytes;
        const Result<QByteArray> got = SignedUpdate::download(QUrl(c.url), options);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.failure().code, c.code) << got.errorText().toStdString();
    }
}

TEST_F(UpdateDownload, ARefusedAddressIsNeverAskedAndAWriterOrCancelCanStopIt)
{
    server.serve(QStringLiteral("/a.zip"), body);
    // Undoes what SetUp allowed, so the server's own http address is now a refused one.
    options.allowLoopbackHTTP = false;
    const Result<QByteArray> refused = SignedUpdate::download(QUrl(server.url(QStringLiteral("/a.zip"))), options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().code, SignedUpdate::kRefusedAddress);
    // Checked before the later downloads, which do contact this server. An empty list shows that
    // the refusal came before any request was sent.
    EXPECT_TRUE(server.requests().isEmpty());

    options.allowLoopbackHTTP = true;
    const Result<void> unwritable = SignedUpdate::download(QUrl(server.url(QStringLiteral("/a.zip"))), options,
                                                           [](const QByteArray &) { return false; });
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.failure().code, SignedUpdate::kWriteFailed);

    // Set last, because it stays in the options and would end every later download that uses them.
    options.cancelled = [] { return true; };
    const Result<QByteArray> cancelled = SignedUpdate::download(QUrl(server.url(QStringLiteral("/a.zip"))), options);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.failure().code, SignedUpdate::kCancelled);
}

TEST(UpdateSignature, OnlyTheSignedBytesUnderThePinnedKeyPass)
{
    SigningKey maker;
    SigningKey other;
    // The explicit length of 15 counts the four leading bytes and the eleven characters after
    // them, without the terminating zero.
    const QByteArray archive = QByteArray("PK\x03\x04 an archive", 15);
    const QByteArray signature = maker.sign(archive);
    QByteArray altered = archive;
    // Writing detaches the implicitly shared copy, so the archive itself stays as it was signed.
    // Index 5 is the "a" of "an", a change of one byte with the length kept.
    altered[5] = 'X';

    EXPECT_TRUE(SignedUpdate::verifySignature(archive, signature, maker.publicKey()));
    EXPECT_FALSE(SignedUpdate::verifySignature(altered, signature, maker.publicKey()));
    EXPECT_FALSE(SignedUpdate::verifySignature(archive, signature, other.publicKey()));
    // One byte short of the 64 that a signature needs; a wrong length must give false, as must the
    // empty key below.
    EXPECT_FALSE(SignedUpdate::verifySignature(archive, signature.left(63), maker.publicKey()));
    EXPECT_FALSE(SignedUpdate::verifySignature(archive, signature, QByteArray()));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.zip"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive);
    // Closing writes out what the file object still buffers. Without it verifyFile could read a
    // shorter file than the one signed.
    file.close();
    EXPECT_TRUE(SignedUpdate::verifyFile(path, signature, maker.publicKey()));
    EXPECT_FALSE(SignedUpdate::verifyFile(path, signature, other.publicKey()));
    EXPECT_FALSE(SignedUpdate::verifyFile(path, signature, QByteArray()));
    // A file that cannot be opened must count as a failed check, even with a good signature and
    // key.
    EXPECT_FALSE(SignedUpdate::verifyFile(folder.filePath(QStringLiteral("none.zip")), signature, maker.publicKey()));
}

TEST(UpdateSignature, StoredFormsAreReadStrictly)
{
    SigningKey maker;
    const QByteArray signature = maker.sign("x");
    EXPECT_EQ(SignedUpdate::signatureFromBytes(signature), signature);
    // 64 bytes become 88 base64 characters; the space and the line end around them must not
    // matter.
    EXPECT_EQ(SignedUpdate::signatureFromBytes(" " + signature.toBase64() + "\n"), signature);
    EXPECT_TRUE(SignedUpdate::signatureFromBytes("not base64 at all!").isEmpty());
    // Well-formed base64 of the wrong size: 40 bytes make 56 characters, which decode without
    // error but not to 64 bytes.
    EXPECT_TRUE(SignedUpdate::signatureFromBytes(signature.left(40).toBase64()).isEmpty());

    EXPECT_EQ(SignedUpdate::publicKeyFromText(QString::fromLatin1(maker.publicKeyBase64())), maker.publicKey());
    EXPECT_TRUE(SignedUpdate::publicKeyFromText(QString()).isEmpty());
    // Four base64 characters carry three bytes, far from the 32 of a key.
    EXPECT_TRUE(SignedUpdate::publicKeyFromText(QStringLiteral("AAAA")).isEmpty());
}

} // namespace
