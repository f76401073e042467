/*
 * Tries out the three steps by which a client job reaches root's hands: check() judges the bytes
 * and destination against an installation folder, readFrom() fetches a file on behalf of a given
 * user, and install() puts it in place. clientJob() builds a complete job as a map and bytesOf()
 * serialises it, so a case can spoil one key or only the destination and leave the rest valid.
 * Each test works in its own TempRoot. The installing test runs only with root's effective user
 * id.
 */
#include "clientjobfile.h"
#include "propertylist.h"
#include "temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only builds strings from `installation` and never looks the folder up, so tests that do not call
// check() can pass a made-up "/x".
QVariantMap clientJob(const QString &installation)
{
    return {{QStringLiteral("Label"), QStringLiteral("com.vellastone.MendwickNetClient")},
            {QStringLiteral("Program"), QString(installation + QStringLiteral("/MDWKNetClient"))},
            {QStringLiteral("WorkingDirectory"), installation},
            {QStringLiteral("RunAtLoad"), true},
            {QStringLiteral("KeepAlive"), QVariantMap{{QStringLiteral("SuccessfulExit"), false}}}};
}

// A conversion that fails gives empty bytes instead of an error; the accepted cases of the table
// below depend on real bytes coming out.
QByteArray bytesOf(const QVariant &job)
{
    return PropertyList::toBytes(job).valueOr(QByteArray());
}

// What the root helper accepts to install: only the client's own job, running the client of the
// helper's installation, into the job's file in a LaunchAgents folder.
TEST(ClientJobFile, OnlyTheClientsJobOfThisInstallationPasses)
{
    TempRoot root;
    const QString installation = root.path() + QStringLiteral("/bundle/Contents/MacOS");
    // Only the folders are made, never a file MDWKNetClient in them, so the accepted cases also
    // hold that the program need not exist yet.
    QDir().mkpath(installation);
    QDir().mkpath(root.path() + QStringLiteral("/elsewhere"));
    // alias/Contents/MacOS is the installation folder under a second name. The table wants that
    // path accepted but "/../MacOS/" refused, although both end in the same folder, so comparing
    // the path texts alone cannot satisfy it.
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/bundle"), root.path() + QStringLiteral("/alias")));
    const QString destination = root.path() + QStringLiteral("/Library/LaunchAgents/com.vellastone.MendwickNetClient.plist");
    // The valid job with one key changed. An invalid QVariant means "leave the key out", which is
    // how the "no program" case is made.
    auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap job = clientJob(installation);
        if (value.isValid())
            job.insert(key, value);
        else
            job.remove(key);
        return bytesOf(job);
    };

    struct Case { const char *name; QByteArray bytes; QString destination; bool accepted; };
    // The refused jobs stay as close to the valid one as they can. In "KeepAlive with other
    // conditions", for example, SuccessfulExit is still false and only the added Crashed key makes
    // the difference; "RunAtLoad as a text" keeps the key and changes just its type.
    const Case cases[] = {
        {"the client's job", bytesOf(clientJob(installation)), destination, true},
        {"only label and program", bytesOf(QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.vellastone.MendwickNetClient")},
                                                       {QStringLiteral("Program"), QString(installation + QStringLiteral("/MDWKNetClient"))}}),
         destination, true},
        {"the installation through a link", with(QStringLiteral("Program"), QString(root.path() + QStringLiteral("/alias/Contents/MacOS/MDWKNetClient"))),
         destination, true},
        {"another label", with(QStringLiteral("Label"), QStringLiteral("com.example.other")), destination, false},
        {"environment variables", with(QStringLiteral("EnvironmentVariables"), QVariantMap{{QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/x.so")}}),
         destination, false},
        {"program arguments", with(QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/bin/sh")}), destination, false},
        {"a program elsewhere", with(QStringLiteral("Program"), QString(root.path() + QStringLiteral("/elsewhere/MDWKNetClient"))), destination, false},
        {"another program of the installation", with(QStringLiteral("Program"), QString(installation + QStringLiteral("/mdwk-authhelper"))),
         destination, false},
        {"a program path with dots", with(QStringLiteral("Program"), QString(installation + QStringLiteral("/../MacOS/MDWKNetClient"))),
         destination, false},
        {"no program", with(QStringLiteral("Program"), QVariant()), destination, false},
        {"a working folder elsewhere", with(QStringLiteral("WorkingDirectory"), QString(root.path() + QStringLiteral("/elsewhere"))),
         destination, false},
        {"KeepAlive with other conditions",
         with(QStringLiteral("KeepAlive"), QVariantMap{{QStringLiteral("SuccessfulExit"), false}, {QStringLiteral("Crashed"), true}}),
         destination, false},
        {"RunAtLoad as a text", with(QStringLiteral("RunAtLoad"), QStringLiteral("yes")), destination, false},
        {"another file name", bytesOf(clientJob(installation)), root.path() + QStringLiteral("/Library/LaunchAgents/other.plist"), false},
        {"a daemon folder", bytesOf(clientJob(installation)),
         root.path() + QStringLiteral("/Library/LaunchDaemons/com.vellastone.MendwickNetClient.plist"), false},
        {"not a property list", QByteArray("garbage"), destination, false},
        {"an array", bytesOf(QVariantList{1}), destination, false},
        {"too large", bytesOf(QVariantMap{{QStringLiteral("Label"), QString(70000, u'x')}}), destination, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The installation is passed under its direct path in every case, also for the program
        // reached through the alias.
        const Result<void> checked = ClientJobFile::check(c.bytes, c.destination, installation);
        EXPECT_EQ(checked.ok(), c.accepted) << checked.errorText().toStdString();
    }
}

// The second argument of readFrom() is the user who must own the file, here the one running the
// test.
TEST(ClientJobFile, ReadsOnlyAPlainFileOfTheCallersOwn)
{
    TempRoot root;
    const QString job = root.writeFile(QStringLiteral("staging/job.plist"), bytesOf(clientJob(QStringLiteral("/x"))));
    const QString link = root.path() + QStringLiteral("/staging/link.plist");
    ASSERT_TRUE(QFile::link(job, link));
    // One byte over the limit, so a size comparison that lets a single byte too many through is
    // noticed.
    const QString big = root.writeFile(QStringLiteral("staging/big.plist"), QByteArray(ClientJobFile::kMaxBytes + 1, ' '));

    EXPECT_EQ(ClientJobFile::readFrom(job, ::geteuid()).valueOr(QByteArray()), TempRoot::readFile(job));
    EXPECT_FALSE(ClientJobFile::readFrom(link, ::geteuid()).ok()) << "a link is never followed";
    // No second account is needed: the file stays readable to this process and only the expected
    // owner is wrong, so the refusal must come from comparing owners.
    EXPECT_FALSE(ClientJobFile::readFrom(job, ::geteuid() + 1).ok()) << "another user's file";
    EXPECT_FALSE(ClientJobFile::readFrom(big, ::geteuid()).ok());
    EXPECT_FALSE(ClientJobFile::readFrom(root.path() + QStringLiteral("/staging"), ::geteuid()).ok()) << "a folder";
}

// Installs twice: first into a folder that does not exist, then over a link planted at the
// destination, which must give way to a real file while its target keeps its content.
TEST(ClientJobFile, InstallsOwnedByRootReplacingALinkWithoutFollowingIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing gives the file to root";
    TempRoot root;
    const QString victim = root.writeFile(QStringLiteral("victim"), "untouched");
    const QString destination = root.path() + QStringLiteral("/Library/LaunchAgents/com.vellastone.MendwickNetClient.plist");
    const QByteArray bytes = bytesOf(clientJob(QStringLiteral("/x")));

    ASSERT_TRUE(ClientJobFile::install(bytes, destination).ok()) << "the folder is made when missing";
    // QFile::link() does not replace an existing file, so the first installed one has to go before
    // the link can be planted.
    ASSERT_TRUE(QFile::remove(destination));
    ASSERT_TRUE(QFile::link(victim, destination));
    const Result<void> installed = ClientJobFile::install(bytes, destination);
    ASSERT_TRUE(installed.ok()) << installed.errorText().toStdString();

    struct stat info{};
    // lstat() describes the entry itself. stat() would follow a link left in place to the victim,
    // which is also a regular file, and the next check would pass wrongly.
    ASSERT_EQ(::lstat(QFile::encodeName(destination).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    // The mask keeps the setuid, setgid and sticky bits besides the permissions, so none of them
    // may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(TempRoot::readFile(destination), bytes);
    EXPECT_EQ(TempRoot::readFile(victim), QByteArray("untouched"));
    // Hidden entries are counted too, so a leftover whose name starts with a dot would make this
    // 2.
    EXPECT_EQ(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no staging file is left";
}

} // namespace
