// The name registry between real processes: a name belongs to one process until it withdraws
// it or ends.
#include "nameregistry.h"
#include "peerprocess.h"
#include "temproot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A remote-peer child that holds a name until it is let go.
class NameHolder : public PeerProcess
{
public:
    // The order has to match what the child reads after its ready file: mode, folder, name, port.
    NameHolder(const QString &folder, const QString &name, quint16 port)
        : PeerProcess({QStringLiteral("hold-name"), folder, name, QString::number(port)})
    {}
};

TEST(NameRegistry, ANameBelongsToOneProcessUntilItWithdrawsOrEnds)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/names");
    NameRegistry registry(folder);
    const QString mine = QStringLiteral("MDWKNetClient - Studio-Mac.local.");
    // Taken as a path, the slash and the dots would lead out of the folder; such a name has to
    // work like a plain one.
    const QString theirs = QStringLiteral("VSMDWKClientCallback / with odd ../ characters");

    ASSERT_TRUE(registry.registerName(mine, 4100).ok());
    // A failed lookup becomes 0, which is none of the ports used here, so it shows as a mismatch.
    EXPECT_EQ(registry.portForName(mine).valueOr(0), 4100);
    // Owning the name does not allow registering it again, not even to move it to another port.
    const auto twice = registry.registerName(mine, 4101);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.failure().code, EEXIST);

    NameHolder holder(folder, theirs, 4200);
    // The child answers after its registration has returned, so from here on the name is known to
    // be taken.
    ASSERT_EQ(holder.answer(), QByteArray("held"));
    EXPECT_EQ(registry.portForName(theirs).valueOr(0), 4200);
    const auto taken = registry.registerName(theirs, 4300);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.failure().code, EEXIST);
    EXPECT_FALSE(registry.withdrawName(theirs)) << "only the owner withdraws a name";
    // The refused withdrawal must also have left the holder's entry as it was.
    EXPECT_EQ(registry.portForName(theirs).valueOr(0), 4200);
    // Another process sees our name taken, too.
    NameHolder rival(folder, mine, 4400);
    // EEXIST is 17 on Linux, which makes the expected answer "refused 17".
    EXPECT_EQ(rival.answer(), QByteArray("refused %1").replace("%1", QByteArray::number(EEXIST)));

    // A name goes with its process, even one that ends without a word.
    holder.kill();
    const auto gone = registry.portForName(theirs);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.failure().code, ENOENT);
    ASSERT_TRUE(registry.registerName(theirs, 4500).ok());
    EXPECT_EQ(registry.portForName(theirs).valueOr(0), 4500);

    EXPECT_TRUE(registry.withdrawName(mine));
    EXPECT_FALSE(registry.withdrawName(mine));
    EXPECT_FALSE(registry.portForName(mine).ok());
    // This process is still running, so the child's success shows that withdrawing alone frees a
    // name.
    NameHolder successor(folder, mine, 4600);
    EXPECT_EQ(successor.answer(), QByteArray("held"));
    EXPECT_EQ(registry.portForName(mine).valueOr(0), 4600);
    // The same call failed while the child owned the name; it succeeds now because this process
    // registered it on port 4500.
    EXPECT_TRUE(registry.withdrawName(theirs));
}

TEST(NameRegistry, AFolderOthersCouldTamperWithIsRefused)
{
    TempRoot root;
    const QString open = root.path() + QStringLiteral("/open");
    // The umask trims the mode mkpath gives a folder, but not what chmod sets, hence the separate
    // step.
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    // With the sticky bit, as on /tmp, users may add files but not remove or rename those of
    // others.
    const QString sticky = root.path() + QStringLiteral("/sticky");
    QDir().mkpath(sticky);
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    // Points at the sticky folder, which is usable by itself, so a refusal can come from nothing
    // but the link.
    const QString link = root.path() + QStringLiteral("/link");
    QFile::link(sticky, link);
    const QString file = root.writeFile(QStringLiteral("file"), "x");

    struct Case
    {
        const char *name;
        QString folder;
        bool usable;
    } cases[] = {
        {"writableByAllWithoutStickyBit", open, false},
        {"symbolicLink", link, false},
        {"plainFile", file, false},
        {"sticky", sticky, true},
        {"madeHere", root.path() + QStringLiteral("/new"), true},
    };
    for (const Case &c : cases) {
        // Constructing a registry reports nothing; an unusable folder shows when a name is
        // registered.
        NameRegistry registry(c.folder);
        const auto registered = registry.registerName(QStringLiteral("name"), 1234);
        EXPECT_EQ(registered.ok(), c.usable) << c.name << ": " << registered.errorText().toStdString();
        if (registered.ok()) {
            EXPECT_TRUE(registry.withdrawName(QStringLiteral("name")));
        }
    }
}

} // namespace
