/*
 * Tests the store against a real Secret Service, and in a process of its own where none can be
 * reached. The fixture's tests share one keyring, so it deletes their items before and after each
 * test and skips them when no test keyring is announced in the environment. Some tests write
 * through libsecret directly, to play another program or another writer of the same items. The
 * last test needs no keyring: it starts the probe with a session bus that cannot serve it and
 * looks for traces of the password on disk.
 */
#include "keychainstore.h"
#include "probeprocess.h"
#include "temproot.h"

#include <QDirIterator>
#include <QFile>

#include <libsecret/secret.h>

#include <gtest/gtest.h>

namespace {

const QString kLabel = QStringLiteral("Mendwick Network Admin");
const QString kKind = QStringLiteral("Host password");

// An item with all four attributes present; an empty `user` would still be a value, not an absent
// one.
KeychainAttributes hostItem(const QString &user, const QString &host)
{
    return KeychainAttributes{kLabel, kKind, user, host};
}

// Files below `folder` whose bytes contain `secret`.
QStringList filesContaining(const QString &folder, const QByteArray &secret)
{
    QStringList hits;
    // Hidden files and subfolders are included, since a stray copy could lie in either. The bytes
    // are compared raw, so an encoded or encrypted copy is no hit.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (TempRoot::readFile(path).contains(secret))
            hits << path;
    }
    return hits;
}

class KeychainStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp() leaves out the test body but not TearDown(), which therefore asks the
        // same question before it touches a keychain.
        if (qEnvironmentVariableIsEmpty("MDWK_SECRET_SERVICE"))
            GTEST_SKIP() << "needs the unlocked keyring that scripts/services starts (MDWK_SECRET_SERVICE is not set)";
        // An earlier run that broke off may have left items behind, and they would upset the
        // counts.
        clear();
    }
    void TearDown() override
    {
        if (!qEnvironmentVariableIsEmpty("MDWK_SECRET_SERVICE"))
            clear();
    }

    // Every item these tests make: all have the console's label, or the kind "Other kind".
    static void clear()
    {
        // Finding nothing to delete gives 0 and is a success, so an empty keyring passes. A new
        // test whose items have neither this label nor this kind must remove them itself.
        ASSERT_TRUE(KeychainStore::deleteAllItems({kLabel, std::nullopt, std::nullopt, std::nullopt}).ok());
        ASSERT_TRUE(KeychainStore::deleteAllItems({std::nullopt, QStringLiteral("Other kind"), std::nullopt, std::nullopt}).ok());
    }

    static void add(const KeychainAttributes &attributes, const QString &password)
    {
        const Result<void> added = KeychainStore::addItem(attributes, password);
        // A failed ASSERT returns from this helper alone; the test that called it goes on with the
        // item missing.
        ASSERT_TRUE(added.ok()) << added.errorText().toStdString();
    }

    static std::optional<QString> find(const KeychainAttributes &query)
    {
        const Result<std::optional<QString>> found = KeychainStore::findPassword(query);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A failure
        // comes back as nullopt, like "no match", but has failed the test by then.
        EXPECT_TRUE(found.ok()) << found.errorText().toStdString();
        return found.valueOr(std::nullopt);
    }

    static int count(const KeychainAttributes &query)
    {
        const Result<int> counted = KeychainStore::countItems(query);
        EXPECT_TRUE(counted.ok()) << counted.errorText().toStdString();
        // -1 is no possible count, so a failed call cannot equal an expected number.
        return counted.valueOr(-1);
    }
};

} // namespace

TEST_F(KeychainStoreTest, APasswordIsStoredReadChangedAndDeletedNeverInTheClear)
{
    // Characters outside ASCII in attributes and passwords show that both survive the way to UTF-8
    // and back, and that a search encodes them as the creation did.
    const KeychainAttributes item = hostItem(QStringLiteral("Jürgen Ødegård"), QStringLiteral("schnittplatz-ä-3.local"));
    const QString password = QStringLiteral("pässwörd-日本-ünique-4b1d");

    add(item, password);
    EXPECT_EQ(find(item), password);
    EXPECT_EQ(count(item), 1);

    const QString changed = QStringLiteral("néw sécret ✓ 9f2c");
    ASSERT_TRUE(KeychainStore::modifyPassword(item, changed).ok());
    EXPECT_EQ(find(item), changed);
    EXPECT_EQ(count(item), 1);   // changed in place, not added

    // The keyring keeps its files encrypted; neither password is readable in any of them.
    const QString keyrings = qEnvironmentVariable("MDWK_KEYRING_DIR");
    // The folder is known only when the environment names it; otherwise this part is left out and
    // the rest still runs.
    if (!keyrings.isEmpty()) {
        // Without this check an empty folder would let the two searches below pass with nothing
        // read.
        EXPECT_FALSE(QDir(keyrings).isEmpty(QDir::Files)) << "the keyring wrote no file to look into";
        EXPECT_EQ(filesContaining(keyrings, password.toUtf8()), QStringList());
        EXPECT_EQ(filesContaining(keyrings, changed.toUtf8()), QStringList());
    }

    const Result<bool> deleted = KeychainStore::deleteItem(item);
    ASSERT_TRUE(deleted.ok());
    EXPECT_TRUE(deleted.value());
    EXPECT_EQ(find(item), std::nullopt);

    // Deleting what is not there answers "nothing matched" and is no failure.
    const Result<bool> again = KeychainStore::deleteItem(item);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
    // Changing needs an item to work on, so here a missing one is a failure, unlike in
    // deleteItem().
    const Result<void> modifyMissing = KeychainStore::modifyPassword(item, changed);
    ASSERT_FALSE(modifyMissing.ok());
    EXPECT_EQ(modifyMissing.failure().code, KeychainStore::kNotFound);
}

TEST_F(KeychainStoreTest, AnItemMatchesWhenEveryPresentAttributeIsEqual)
{
    add(hostItem(QStringLiteral("admin"), QStringLiteral("edit-1")), QStringLiteral("one"));
    add(hostItem(QStringLiteral("root"), QStringLiteral("edit-1")), QStringLiteral("two"));
    add(hostItem(QStringLiteral("admin"), QStringLiteral("edit-2")), QStringLiteral("three"));
    // This item has an account that is the empty string, the next one has no account at all; the
    // cases below tell the two apart.
    add({kLabel, kKind, QString(), QStringLiteral("edit-3")}, QStringLiteral("empty user"));
    add({kLabel, kKind, std::nullopt, QStringLiteral("edit-4")}, QStringLiteral("no user"));

    struct Case
    {
        const char *what;
        KeychainAttributes query;
        int matches;
        // With several matches this is the oldest one's password, which depends on the order of
        // the add() calls above.
        std::optional<QString> password;   // of the first match
    };
    // The counts follow from the five items: "edit-1" is the host of "one" and "two", "admin" the
    // user of "one" and "three", and label with kind fits all five. The label with a trailing
    // space matches nothing, so values are compared whole and untrimmed.
    const QList<Case> cases{
        {"all four", hostItem(QStringLiteral("root"), QStringLiteral("edit-1")), 1, QStringLiteral("two")},
        {"host only", {std::nullopt, std::nullopt, std::nullopt, QStringLiteral("edit-1")}, 2, QStringLiteral("one")},
        {"user only", {std::nullopt, std::nullopt, QStringLiteral("admin"), std::nullopt}, 2, QStringLiteral("one")},
        {"label and kind", {kLabel, kKind, std::nullopt, std::nullopt}, 5, QStringLiteral("one")},
        {"empty user is a value", {kLabel, kKind, QString(), std::nullopt}, 1, QStringLiteral("empty user")},
        {"absent user matches any", {kLabel, kKind, std::nullopt, QStringLiteral("edit-4")}, 1, QStringLiteral("no user")},
        {"an item without a user matches no user", {std::nullopt, std::nullopt, QStringLiteral("admin"), QStringLiteral("edit-4")}, 0, std::nullopt},
        {"case matters", hostItem(QStringLiteral("Admin"), QStringLiteral("edit-1")), 0, std::nullopt},
        {"other label", {QStringLiteral("Mendwick Network Admin "), std::nullopt, std::nullopt, std::nullopt}, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        // Names the case in each failure message, as all cases share the same two checks.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(count(c.query), c.matches);
        EXPECT_EQ(find(c.query), c.password);
    }
}

TEST_F(KeychainStoreTest, OfDuplicatesTheFirstIsReadAndChangedAndTheNewestDeleted)
{
    const KeychainAttributes item = hostItem(QStringLiteral("admin"), QStringLiteral("edit-dup"));
    // Both items will often be created within the same second, so the order then rests on the
    // numbers in their object paths.
    add(item, QStringLiteral("older"));
    add(item, QStringLiteral("newer"));

    EXPECT_EQ(count(item), 2);
    EXPECT_EQ(find(item), QStringLiteral("older"));
    ASSERT_TRUE(KeychainStore::modifyPassword(item, QStringLiteral("older, changed")).ok());
    // valueOr(false) makes a failed call and "nothing matched" both fail here.
    ASSERT_TRUE(KeychainStore::deleteItem(item).valueOr(false));
    EXPECT_EQ(count(item), 1);
    // The changed text shows two things at once: the change went to the older item, and the
    // deletion took the other one.
    EXPECT_EQ(find(item), QStringLiteral("older, changed"));
}

TEST_F(KeychainStoreTest, RemovingAllOfOneKindLeavesEveryOtherPasswordAlone)
{
    // Two items of the kind to be removed, with different users and hosts, and a third that shares
    // the label but not the kind.
    add(hostItem(QStringLiteral("admin"), QStringLiteral("edit-1")), QStringLiteral("a"));
    add(hostItem(QStringLiteral("root"), QStringLiteral("edit-2")), QStringLiteral("b"));
    add({kLabel, QStringLiteral("Other kind"), QStringLiteral("admin"), QStringLiteral("edit-1")}, QStringLiteral("c"));
    // Another program's password with the very same attribute names and values.
    static const SecretSchema foreign = {"org.example.Other", SECRET_SCHEMA_NONE,
                                         {{"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    GError *error = nullptr;
    // Its label and kind equal those of the query below, so the schema name alone keeps it out of
    // the deletion.
    ASSERT_TRUE(secret_password_store_sync(&foreign, SECRET_COLLECTION_DEFAULT, "foreign", "theirs", nullptr, &error,
                                           "label", "Mendwick Network Admin", "kind", "Host password", nullptr));

    const Result<int> removed = KeychainStore::deleteAllItems({kLabel, kKind, std::nullopt, std::nullopt});
    ASSERT_TRUE(removed.ok()) << removed.errorText().toStdString();
    // Exactly "a" and "b"; 3 would mean that "c" or the foreign item went too.
    EXPECT_EQ(removed.value(), 2);

    EXPECT_EQ(count({kLabel, kKind, std::nullopt, std::nullopt}), 0);
    EXPECT_EQ(find({kLabel, QStringLiteral("Other kind"), std::nullopt, std::nullopt}), QStringLiteral("c"));
    gchar *theirs = secret_password_lookup_sync(&foreign, nullptr, &error, "label", "Mendwick Network Admin", nullptr);
    EXPECT_STREQ(theirs, "theirs");
    secret_password_free(theirs);
    // The fixture's clean-up searches by our schema and would not find this item, so the test
    // removes it here.
    EXPECT_TRUE(secret_password_clear_sync(&foreign, nullptr, &error, "label", "Mendwick Network Admin", nullptr));
    g_clear_error(&error);
}

TEST_F(KeychainStoreTest, StoredBytesAreReadAsTextUpToAZeroByteAndNonTextIsRefused)
{
    // Items of our schema as another writer may have left them, bytes as they are.
    static const SecretSchema ours = {"com.vellastone.GenericPassword", SECRET_SCHEMA_NONE,
                                      {{"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    // Each case gets a host of its own, so that its query finds its own item although the items of
    // earlier cases are still there.
    struct Case
    {
        const char *host;
        QByteArray stored;
        std::optional<QString> password;   // nullopt: refused as not text
    };
    // The length 12 is given because a C string would end at the zero: 6 bytes, the zero and 5
    // more. In "caf\xe9" the last byte opens a sequence of three that does not go on; "ok\xe2\x9c"
    // ends after two bytes of a three-byte character.
    const QList<Case> cases{
        {"zero-byte", QByteArray("before\0after", 12), QStringLiteral("before")},
        {"latin-1", QByteArray("caf\xe9"), std::nullopt},
        {"cut-character", QByteArray("ok\xe2\x9c"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        SecretValue *value = secret_value_new(c.stored.constData(), c.stored.size(), "text/plain");
        GError *error = nullptr;
        // The binary call takes the bytes as they are, which addItem() cannot do since it encodes
        // a QString.
        ASSERT_TRUE(secret_password_store_binary_sync(&ours, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error,
                                                      "label", "Mendwick Network Admin", "service", c.host, nullptr));
        secret_value_unref(value);

        const Result<std::optional<QString>> found =
            KeychainStore::findPassword({kLabel, std::nullopt, std::nullopt, QString::fromLatin1(c.host)});
        if (c.password) {
            ASSERT_TRUE(found.ok()) << found.errorText().toStdString();
            EXPECT_EQ(found.value(), c.password);
        } else {
            ASSERT_FALSE(found.ok());
            // The code matters as well as the failure: kRefused would mean that the service gave
            // no password, not that its bytes are no text.
            EXPECT_EQ(found.failure().code, KeychainStore::kNotText);
        }
    }
}

TEST_F(KeychainStoreTest, AQueryWithoutAttributesIsRefusedByEveryOperation)
{
    // A witness: if an empty query were taken as "matches everything", deleteAllItems() would
    // remove this item and the last check would find nothing.
    add(hostItem(QStringLiteral("admin"), QStringLiteral("edit-1")), QStringLiteral("stays"));
    const KeychainAttributes none;
    EXPECT_EQ(KeychainStore::addItem(none, QStringLiteral("x")).failure().code, KeychainStore::kNoAttributes);
    EXPECT_EQ(KeychainStore::findPassword(none).failure().code, KeychainStore::kNoAttributes);
    EXPECT_EQ(KeychainStore::countItems(none).failure().code, KeychainStore::kNoAttributes);
    EXPECT_EQ(KeychainStore::deleteItem(none).failure().code, KeychainStore::kNoAttributes);
    EXPECT_EQ(KeychainStore::deleteAllItems(none).failure().code, KeychainStore::kNoAttributes);
    EXPECT_EQ(KeychainStore::modifyPassword(none, QStringLiteral("x")).failure().code, KeychainStore::kNoAttributes);
    EXPECT_EQ(find(hostItem(QStringLiteral("admin"), QStringLiteral("edit-1"))), QStringLiteral("stays"));
}

// Not a test of the fixture, so it also runs where the keyring is missing and the others are
// skipped.
TEST(KeychainStoreAbsent, WithoutASecretServiceTheStoreSaysItIsUnavailableAndWritesNothing)
{
    TempRoot root;   // the probes' home: where a fallback file would land
    struct Case
    {
        const char *what;
        QString sessionBus;
    };
    // No socket exists at this path, so the connection to the bus itself fails. The second case
    // gets as far as a bus and fails at the service.
    QList<Case> cases{{"no session bus", QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-bus")}};
    if (!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))   // a live bus on which no Secret Service runs
        cases.append({"a bus without the service", qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS")});
    const QString password = QStringLiteral("never-in-the-clear-7c1e");
    // The folders where programs usually keep data, settings and caches point into the temporary
    // home, so a file written there would be seen by the search at the end.
    const QMap<QString, QString> home{{QStringLiteral("XDG_DATA_HOME"), root.home() + QStringLiteral("/.local/share")},
                                      {QStringLiteral("XDG_CONFIG_HOME"), root.home() + QStringLiteral("/.config")},
                                      {QStringLiteral("XDG_CACHE_HOME"), root.home() + QStringLiteral("/.cache")},
                                      {QStringLiteral("XDG_RUNTIME_DIR"), root.path()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QMap<QString, QString> environment = home;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), c.sessionBus);
        // Storing and reading are both tried, each in a fresh process with the environment of the
        // case.
        for (const QStringList &arguments : {QStringList{QStringLiteral("add"), password}, QStringList{QStringLiteral("find")}}) {
            ProbeProcess probe(QStringLiteral(KEYCHAIN_PROBE), arguments, environment);
            // The probe exits 0 after a reported failure too; 2 would mean that it did not
            // understand its arguments.
            EXPECT_EQ(probe.waitForExit(), 0);
            // 1 is kUnavailable. The compared text stops before the reason, which differs with the
            // way the connection fails.
            EXPECT_TRUE(probe.output().startsWith(QStringLiteral("failed 1: The keychain is unavailable")))
                << probe.output().toStdString();
        }
    }
    // Searched once after all probes have ended, so one look covers both operations in each case.
    EXPECT_EQ(filesContaining(root.path(), password.toUtf8()), QStringList());
}
