// Key pairs of the TLS layer: their files, their public texts and fingerprints.
#include "remoteidentity.h"
#include "temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info{};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// The PEM of a private key of another kind than Ed25519.
QByteArray otherKindOfKey()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, qsizetype(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

TEST(RemoteIdentity, AKeyFileIsMadeOnceOwnerOnlyAndReadBackTheSame)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("/new/Keys/program.key");
    const auto made = RemoteIdentity::loadOrCreate(path);
    ASSERT_TRUE(made.ok()) << made.errorText().toStdString();
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(path).path()), mode_t(0700));
    EXPECT_TRUE(TempRoot::readFile(path).startsWith("-----BEGIN PRIVATE KEY-----"));
    const auto again = RemoteIdentity::loadOrCreate(path);
    ASSERT_TRUE(again.ok()) << again.errorText().toStdString();
    EXPECT_EQ(again.value()->publicKey(), made.value()->publicKey());
    EXPECT_EQ(again.value()->publicKey().size(), RemoteIdentity::kPublicKeyBytes);
    EXPECT_NE(RemoteIdentity::generate().value()->publicKey(), made.value()->publicKey());
    // Leftovers of the writing are gone: the folder holds the key alone.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("program.key")});
}

TEST(RemoteIdentity, ProgramsStartingTogetherShareTheOneKeyMade)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("/Keys/program.key");
    std::vector<QByteArray> keys(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i) {
        threads.emplace_back([&, i] {
            const auto identity = RemoteIdentity::loadOrCreate(path);
            if (identity)
                keys[i] = identity.value()->publicKey();
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (const QByteArray &key : keys)
        EXPECT_EQ(key, keys.front());
    EXPECT_FALSE(keys.front().isEmpty());
}

TEST(RemoteIdentity, AKeyFileThatCannotBeTrustedIsRefusedAndLeftAlone)
{
    TempRoot root;
    const QByteArray usable = RemoteIdentity::generate().value()->toPem();
    struct Case
    {
        const char *name;
        QByteArray contents;
        mode_t mode;
        int code;
    } cases[] = {
        {"readableByOthers", usable, 0644, EPERM},
        {"writableByTheGroup", usable, 0620, EPERM},
        {"notAKey", "-----BEGIN PRIVATE KEY-----\ngarbage\n-----END PRIVATE KEY-----\n", 0600, EINVAL},
        {"anotherKindOfKey", otherKindOfKey(), 0600, EINVAL},
        {"empty", QByteArray(), 0600, EINVAL},
    };
    for (const Case &c : cases) {
        const QString path = root.writeFile(QStringLiteral("keys/%1.key").arg(QLatin1String(c.name)), c.contents);
        ::chmod(QFile::encodeName(path).constData(), c.mode);
        const auto loaded = RemoteIdentity::loadOrCreate(path);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.failure().code, c.code) << c.name << ": " << loaded.errorText().toStdString();
        EXPECT_TRUE(loaded.errorText().contains(path)) << c.name;
        EXPECT_EQ(TempRoot::readFile(path), c.contents) << c.name;
    }
    // A link is not followed to whatever it points at.
    const QString target = root.writeFile(QStringLiteral("keys/target.key"), usable);
    ::chmod(QFile::encodeName(target).constData(), 0600);
    const QString link = root.path() + QStringLiteral("/keys/link.key");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(RemoteIdentity::loadOrCreate(link).ok());
}

TEST(RemoteIdentity, PublicKeyTextsReadBackAndNothingElseDoes)
{
    const auto identity = RemoteIdentity::generate().value();
    const QByteArray key = identity->publicKey();
    const QString base64 = QString::fromLatin1(key.toBase64());
    EXPECT_EQ(identity->publicKeyText(QStringLiteral("admin@studio")),
              QStringLiteral("ed25519 ") + base64 + QStringLiteral(" admin@studio"));
    EXPECT_TRUE(identity->fingerprint().startsWith(QLatin1String("SHA256:")));
    EXPECT_EQ(identity->fingerprint().size(), 7 + 43);   // 32 bytes in base64 without padding
    struct Case
    {
        const char *name;
        QString text;
        bool readable;
    } cases[] = {
        {"withComment", identity->publicKeyText(QStringLiteral("admin@studio one")), true},
        {"withoutComment", identity->publicKeyText(), true},
        {"surroundedByWhiteSpace", QStringLiteral("  \t") + identity->publicKeyText() + QStringLiteral(" \n"), true},
        {"anotherType", QStringLiteral("rsa ") + base64, false},
        {"keyAlone", base64, false},
        {"notBase64", QStringLiteral("ed25519 !!!!"), false},
        {"tooShort", QStringLiteral("ed25519 ") + QString::fromLatin1(key.left(31).toBase64()), false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases) {
        const auto read = RemoteIdentity::publicKeyFromText(c.text);
        EXPECT_EQ(read.has_value(), c.readable) << c.name;
        if (read) {
            EXPECT_EQ(*read, key) << c.name;
        }
    }
}

} // namespace
