// The keys the console pins for the workstations it meets: first contact, a changed key, names
// written differently, forgetting, and the file they are kept in.
#include "remoteidentity.h"
#include "temproot.h"
#include "workstationkeys.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace {

// Each call generates a new identity and keeps only its public key, so two calls give two
// different keys.
QByteArray freshKey()
{
    return RemoteIdentity::generate().value()->publicKey();
}

TEST(WorkstationKeys, TheFirstKeyIsPinnedAndAnotherIsRefusedWithBothFingerprints)
{
    TempRoot root;
    const QString file = root.path() + QStringLiteral("/Keys/Known Workstations.plist");
    const QByteArray first = freshKey();
    const QByteArray other = freshKey();
    {
        WorkstationKeys keys(file);
        // Checked with the key that is not pinned afterwards: had check() pinned anything, the pin
        // of `first` on the next line would be refused.
        EXPECT_TRUE(keys.check(QStringLiteral("Studio-1.local"), other).ok()) << "nothing pinned: any key";
        ASSERT_TRUE(keys.pin(QStringLiteral("Studio-1.local"), first).ok());
        // The same key under a name without the capital and with a trailing dot is accepted again,
        // because both spellings stand for one workstation.
        EXPECT_TRUE(keys.pin(QStringLiteral("studio-1.local."), first).ok());
    }
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // Masked to the permission bits: the owner may read and write, group and others may do
    // nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    WorkstationKeys keys(file);   // read back from the file
    struct Case
    {
        const char *name;
        QString host;
        QByteArray key;
        bool accepted;
    } cases[] = {
        {"samePinnedKey", QStringLiteral("studio-1.local."), first, true},
        {"nameWrittenOtherwise", QStringLiteral("STUDIO-1.LOCAL"), first, true},
        {"changedKey", QStringLiteral("studio-1.local"), other, false},
        {"anotherWorkstation", QStringLiteral("studio-2.local."), other, true},
        {"anAddressIsItsOwnName", QStringLiteral("10.0.0.5"), other, true},
    };
    for (const Case &c : cases) {
        const Result<void> checked = keys.check(c.host, c.key);
        EXPECT_EQ(checked.ok(), c.accepted) << c.name;
        // A refusal has to show both the pinned and the offered key, so that whoever reads the
        // message can compare them.
        if (!checked.ok()) {
            EXPECT_EQ(checked.failure().code, EKEYREJECTED) << c.name;
            EXPECT_TRUE(checked.errorText().contains(RemoteIdentity::fingerprintOf(first))) << c.name;
            EXPECT_TRUE(checked.errorText().contains(RemoteIdentity::fingerprintOf(other))) << c.name;
        }
    }
    // A refused pin must leave the earlier key in place, which the next line reads back.
    EXPECT_EQ(keys.pin(QStringLiteral("studio-1.local."), other).failure().code, EKEYREJECTED);
    EXPECT_EQ(keys.pinnedKey(QStringLiteral("studio-1.local.")), std::optional<QByteArray>(first));

    // Forgotten for good: the next key is pinned, in this console and the next one.
    ASSERT_TRUE(keys.forget(QStringLiteral("Studio-1.local")).ok());
    ASSERT_TRUE(keys.pin(QStringLiteral("studio-1.local."), other).ok());
    // A new object reads the file here, so this holds only if forget() and the new pin both
    // reached the file and not just the memory of `keys`.
    EXPECT_EQ(WorkstationKeys(file).pinnedKey(QStringLiteral("studio-1.local.")), std::optional<QByteArray>(other));
}

TEST(WorkstationKeys, AFileThatCannotBeReadRefusesEveryWorkstationAndIsKept)
{
    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("Keys/Known Workstations.plist"), "not a property list");
    WorkstationKeys keys(file);
    const Result<void> checked = keys.check(QStringLiteral("studio-1.local."), freshKey());
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.failure().code, EIO);
    EXPECT_TRUE(checked.errorText().contains(file));
    // A pin that went through here would replace the unreadable file and whatever it held, so the
    // bytes are compared afterwards.
    EXPECT_FALSE(keys.pin(QStringLiteral("studio-1.local."), freshKey()).ok());
    EXPECT_EQ(TempRoot::readFile(file), QByteArray("not a property list"));
}

} // namespace
