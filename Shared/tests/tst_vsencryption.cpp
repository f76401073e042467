/*
 * Pins the byte format of the encryption: AES-256 on separate 16-byte blocks, spaces as padding,
 * and a key made of the passphrase's first 32 UTF-8 bytes. A known answer, lengths and round trips
 * fix these rules one by one. The last test follows where the transport passphrase comes from: an
 * environment variable, a settings file or the built-in default.
 */
#include "temproot.h"
#include "vsencryption.h"
#include "vslog.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Lets a test give a key as raw bytes although the interface takes text. The bytes 00 to 1f start
// with a zero, so the text has to be converted by length and not up to the first zero.
QString passphraseOfBytes(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);   // bytes below 0x80 are their own UTF-8 form
}

TEST(VSEncryption, MatchesTheFipsKnownAnswer)
{
    // FIPS-197, appendix C.3 (AES-256).
    const QString key = passphraseOfBytes(QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"));
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(VSEncryption::AESEncryptData(plain, key).toHex(), cipher.toHex());
    EXPECT_EQ(VSEncryption::AESDecryptData(cipher, key).toHex(), plain.toHex());
}

TEST(VSEncryption, PadsWithSpacesBlockByBlock)
{
    const QString passphrase = VSEncryption::kDefaultTransportPassphrase;
    // Full blocks get no extra one: 16 stays 16 and 0 stays 0, while 17 needs two blocks and 100
    // needs seven, 112 bytes with 12 spaces at the end.
    const struct { qsizetype plain; qsizetype cipher; } lengths[] = {{0, 0}, {5, 16}, {16, 16}, {17, 32}, {100, 112}};
    for (const auto &l : lengths) {
        const QByteArray plain(l.plain, 'p');
        const QByteArray cipher = VSEncryption::AESEncryptData(plain, passphrase);
        EXPECT_EQ(cipher.size(), l.cipher) << l.plain;
        const QByteArray back = VSEncryption::AESDecryptData(cipher, passphrase);
        EXPECT_EQ(back, plain + QByteArray(l.cipher - l.plain, ' ')) << "padding stays on";
    }
    // The é takes two bytes in UTF-8, so these 7 bytes get 9 spaces. The caller strips them with
    // trimmed(), which would also take white space that belongs to the text's own ends.
    const QByteArray password = QStringLiteral("sécret").toUtf8();
    const QByteArray back = VSEncryption::AESDecryptData(VSEncryption::AESEncryptData(password, passphrase), passphrase);
    EXPECT_EQ(QString::fromUtf8(back).trimmed(), QStringLiteral("sécret"));

    const QByteArray twoEqualBlocks = QByteArray(16, 'a') + QByteArray(16, 'a');
    const QByteArray cipher = VSEncryption::AESEncryptData(twoEqualBlocks, passphrase);
    EXPECT_EQ(cipher.left(16), cipher.mid(16)) << "no chaining";
    EXPECT_NE(VSEncryption::AESEncryptData(twoEqualBlocks, QStringLiteral("other")), cipher);
}

TEST(VSEncryption, OnlyTheFirst32BytesOfThePassphraseMakeTheKey)
{
    const QByteArray plain("administrator password");
    const QString uuid = QStringLiteral("0F8B6A3C-1D2E-4F50-9A7B-C6D5E4F3A2B1");
    EXPECT_EQ(VSEncryption::AESEncryptData(plain, uuid), VSEncryption::AESEncryptData(plain, uuid.left(32)));
    EXPECT_EQ(VSEncryption::AESEncryptData(plain, uuid), VSEncryption::AESEncryptData(plain, uuid.left(32) + QStringLiteral("XXXX")));
    // With 31 characters the key's last byte is zero instead of '3', so the result must differ.
    EXPECT_NE(VSEncryption::AESEncryptData(plain, uuid), VSEncryption::AESEncryptData(plain, uuid.left(31)));
    EXPECT_EQ(VSEncryption::AESEncryptData(plain, QStringLiteral("abc")),
              VSEncryption::AESEncryptData(plain, QStringLiteral("abc") + QString(29, QChar(0)))) << "zero-filled";
}

TEST(VSEncryption, InputThatCannotBeCipherTextGivesNothing)
{
    EXPECT_TRUE(VSEncryption::AESDecryptData(QByteArray(17, 'x'), QStringLiteral("k")).isEmpty());
    EXPECT_TRUE(VSEncryption::AESDecryptData(QByteArray(), QStringLiteral("k")).isEmpty());
}

TEST(VSEncryption, TheTransportPassphraseIsASetting)
{
    static const QRegularExpression uuidForm(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
    // A null value means unset and an empty one means set to nothing; the restore at the end
    // depends on the difference.
    const QByteArray saved = qgetenv("MDWK_TRANSPORT_PASSPHRASE");
    qunsetenv("MDWK_TRANSPORT_PASSPHRASE");
    // A settings file that does not exist leads to the default, unlike one that exists and cannot
    // be parsed, which gives a null passphrase below.
    qputenv("MDWK_SETTINGS_FILE", "/nonexistent/settings.plist");
    EXPECT_EQ(VSEncryption::transportPassphrase(), VSEncryption::kDefaultTransportPassphrase);
    EXPECT_TRUE(uuidForm.match(VSEncryption::kDefaultTransportPassphrase).hasMatch());
    qputenv("MDWK_TRANSPORT_PASSPHRASE", "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(VSEncryption::transportPassphrase(), QStringLiteral("11111111-2222-3333-4444-555555555555"));

    // A settings file that cannot be read gives no passphrase at all, and the log names it.
    qunsetenv("MDWK_TRANSPORT_PASSPHRASE");
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("EncryptionTest"));
    const QString unreadable = root.writeFile(QStringLiteral("settings.plist"), "<plist><dict><key>Trans");
    qputenv("MDWK_SETTINGS_FILE", QFile::encodeName(unreadable));
    EXPECT_TRUE(VSEncryption::transportPassphrase().isNull());
    VSLog::finishWriting();
    EXPECT_TRUE(QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()))
                    .contains(QStringLiteral("Unable to read the transport passphrase: cannot read the settings file ") + unreadable));
    qunsetenv("MDWK_SETTINGS_FILE");
    if (saved.isNull())
        qunsetenv("MDWK_TRANSPORT_PASSPHRASE");
    else
        qputenv("MDWK_TRANSPORT_PASSPHRASE", saved);
}

} // namespace
