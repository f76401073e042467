// The credentials of the authorized calls against real agent processes and the real keyring of
// the test services: the sheet (a scripted answerer in the window's place), the memory cache and
// its expiry, the keychain, refusals and agents that do not answer, one sheet at a time, skip,
// cancel, apply to all, and removing every stored password. Most agents are console-test-agent
// (it checks a password the test can change while it runs); one is the agent program, checking
// against the system's accounts.
#include "agentselector.h"
#include "ciskip.h"
#include "consolecredentials.h"
#include "consolefixture.h"
#include "errorobject.h"
#include "keychainstore.h"
#include "testagentcall.h"
#include "testusers.h"
#include "vsencryption.h"
#include "vskeychain.h"
#include "workstation.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const QString kLabel = ConsoleCredentials::kItemName;
const QString kKind = ConsoleCredentials::kItemKind;
const auto &kSelector = AgentSelector::rigwardenTrashCachesSettings;

// The credentials sheet, answered by a script: each sheet (and each refusal shown on it) takes
// the next answer; without one the sheet stays up until the test answers.
class ScriptedPrompt final : public CredentialsPrompt
{
public:
    struct Answer
    {
        enum Kind { Authorize, Skip, Cancel } kind = Authorize;
        QString user;
        QString password;
        bool applyToAll = false;
        bool keychain = false;
    };
    static Answer authorize(const QString &user, const QString &password, bool applyToAll = false, bool keychain = true)
    {
        return Answer{Answer::Authorize, user, password, applyToAll, keychain};
    }

    explicit ScriptedPrompt(const std::shared_ptr<ConsoleCredentials> &credentials) : m_credentials(credentials)
    {
        credentials->setPrompt(this);
    }
    ~ScriptedPrompt() override { m_credentials->setPrompt(nullptr); }

    void showCredentialsSheet(const Sheet &sheet) override
    {
        sheets.append(sheet);
        answerNext();
    }
    void closeCredentialsSheet(End end) override { ends.append(end); }
    void showInvalidCredentials(const QString &message, const QString &informativeText) override
    {
        refusals.append(message + QStringLiteral(" / ") + informativeText);
        answerNext();
    }
    bool confirmRemovePasswords(const QString &, const QString &, const QString &, const QString &) override
    {
        ++confirmations;
        return confirm;
    }

    /// Answers the sheet that is up, as its buttons would.
    void answer(const Answer &answer)
    {
        switch (answer.kind) {
        case Answer::Authorize:
            m_credentials->authorize(answer.user, answer.password, answer.applyToAll, answer.keychain);
            break;
        case Answer::Skip:
            m_credentials->skipAuth();
            break;
        case Answer::Cancel:
            m_credentials->cancelAuth();
            break;
        }
    }

    QList<Answer> answers;
    QList<Sheet> sheets;
    QList<End> ends;
    QStringList refusals;
    bool confirm = false;
    int confirmations = 0;

private:
    void answerNext()
    {
        if (answers.isEmpty())
            return;
        const Answer next = answers.takeFirst();
        QTimer::singleShot(0, [this, next] { answer(next); });   // the user answers after the sheet is up
    }

    std::shared_ptr<ConsoleCredentials> m_credentials;
};

std::optional<QString> storedPassword(const QString &user, const QString &host)
{
    return VSKeychain::getPasswordFromKeychainItem(kLabel, kKind, user, host);
}

int storedItems(const std::optional<QString> &user, const std::optional<QString> &host)
{
    return KeychainStore::countItems({kLabel, kKind, user, host}).valueOr(-1);
}

QString hexOf(const QString &password)
{
    return QString::fromLatin1(VSEncryption::AESEncryptData(password.toUtf8(), VSEncryption::transportPassphrase()).toHex());
}

// A password the agent checks, changed by the test while the agent runs.
class AgentPassword
{
public:
    explicit AgentPassword(const QByteArray &password) { set(password); }
    void set(const QByteArray &password)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(password), password.size());
    }
    QString path() const { return m_dir.path() + QStringLiteral("/password"); }
    QStringList agentOptions(const char *host) const
    {
        return {QStringLiteral("--hostname"), QString::fromLatin1(host), QStringLiteral("--password-file"), path()};
    }

private:
    QTemporaryDir m_dir;
};

bool authorizedCall(ConsoleFixture &f, const ServicePtr &client, const AgentSelector::WithSettings &operation = kSelector)
{
    auto call = ConsoleFixture::onWorker([&] {
        return AdminCoreParts::remoteCalls(*f.core)->authExecuteRemoteMethod(
            AgentCall::authorized(operation, QVariantList{QStringLiteral("cache")}), client);
    });
    EXPECT_TRUE(ConsoleFixture::finished(call, 90s));
    return call.get();
}

int occurrences(const QString &text)
{
    return int(ConsoleFixture::log().count(text));
}

// Tests that use the keyring of the test services; none of them runs beside another test that
// touches the console's items (CTest resource lock "mdwk_keychain").
class Credentials : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("MDWK_SECRET_SERVICE"))
            GTEST_SKIP() << "needs the unlocked keyring that scripts/services starts (MDWK_SECRET_SERVICE is not set)";
        clear();
    }
    void TearDown() override
    {
        if (!qEnvironmentVariableIsEmpty("MDWK_SECRET_SERVICE"))
            clear();
    }
    static void clear() { ASSERT_TRUE(VSKeychain::deleteAllKeychainItems(kLabel, std::nullopt)); }

    static AdminCore::Options options(std::chrono::milliseconds lifetime = ConsoleCredentials::kCacheLifetime)
    {
        AdminCore::Options options = ConsoleFixture::options();
        options.credentialsLifetime = lifetime;
        options.connectionSettings.replyTimeout = 2s;
        return options;
    }
};

TEST_F(Credentials, TheSheetsPasswordIsStoredReusedFromMemoryAndAfterItsExpiryTakenFromTheKeychain)
{
    AgentPassword password("s3cret");
    ConsoleFixture f(options(3s));
    ScriptedPrompt prompt(AdminCoreParts::credentials(*f.core));
    TestAgentProcess agent(password.agentOptions("a.local."));
    const ServicePtr client = f.manualClient(agent, QStringLiteral("Edit A"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));

    prompt.answers = {ScriptedPrompt::authorize(QStringLiteral("admin"), QStringLiteral("s3cret"))};
    EXPECT_TRUE(authorizedCall(f, client));
    ASSERT_EQ(prompt.sheets.size(), 1);
    EXPECT_EQ(prompt.sheets[0].hostname, QStringLiteral("a.local."));
    EXPECT_EQ(prompt.sheets[0].message, QStringLiteral("Edit A"));
    EXPECT_FALSE(prompt.sheets[0].userName.isEmpty());   // the console user's name
    EXPECT_EQ(prompt.ends, QList<CredentialsPrompt::End>{CredentialsPrompt::End::Authorized});
    EXPECT_TRUE(agent.records().contains(QStringLiteral("rigwardenTrashCaches admin ") + hexOf(QStringLiteral("s3cret"))));
    EXPECT_EQ(storedPassword(QStringLiteral("admin"), QStringLiteral("a.local.")), QStringLiteral("s3cret"));
    EXPECT_EQ(f.core->defaults().objectForKey(QStringLiteral("users")),
              QVariant(QVariantMap{{QStringLiteral("a.local."), QStringLiteral("admin")}}));
    EXPECT_FALSE(ConsoleFixture::log().contains(QStringLiteral("s3cret")));

    // Within the lifetime the memory answers: no sheet, no keychain.
    const int keychainLookups = occurrences(QStringLiteral("Checking keychain..."));
    EXPECT_TRUE(authorizedCall(f, client));
    EXPECT_EQ(prompt.sheets.size(), 1);
    EXPECT_EQ(occurrences(QStringLiteral("Checking keychain...")), keychainLookups);

    // After it the keychain does, still without a sheet.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return AdminCoreParts::credentials(*f.core)->authorizationDict().isEmpty(); }));
    EXPECT_TRUE(authorizedCall(f, client));
    EXPECT_EQ(prompt.sheets.size(), 1);
    EXPECT_EQ(occurrences(QStringLiteral("Taking stored password from keychain.")), 1);
    EXPECT_EQ(agent.records().count(QStringLiteral("rigwardenTrashCaches admin ") + hexOf(QStringLiteral("s3cret"))), 3);
}

TEST_F(Credentials, ARefusedPasswordIsForgottenButOneTheAgentDidNotAnswerIsKept)
{
    ASSERT_TRUE(VSKeychain::addKeychainItem(kLabel, kKind, QStringLiteral("admin"), QStringLiteral("old"), QStringLiteral("a.local.")));
    AgentPassword password("hang:old");
    ConsoleFixture f(options());
    f.core->defaults().setObject(QVariantMap{{QStringLiteral("a.local."), QStringLiteral("admin")}}, QStringLiteral("users"));
    ScriptedPrompt prompt(AdminCoreParts::credentials(*f.core));
    TestAgentProcess agent(password.agentOptions("a.local."));
    const ServicePtr client = f.manualClient(agent, QStringLiteral("Edit A"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));

    // The agent does not answer in time: nothing is sent, nothing is forgotten.
    EXPECT_FALSE(authorizedCall(f, client));
    EXPECT_TRUE(prompt.sheets.isEmpty());
    EXPECT_EQ(storedPassword(QStringLiteral("admin"), QStringLiteral("a.local.")), QStringLiteral("old"));
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->authorizationDict().contains(QStringLiteral("a.local.")));
    EXPECT_TRUE(agent.records().filter(QStringLiteral("rigwardenTrashCaches")).isEmpty());

    // The password changed on the workstation: the old one is refused and forgotten, the sheet
    // refuses a wrong one and keeps asking, the right one is stored in its place. (The agent
    // first ends the late answer it is still busy with.)
    password.set("new");
    ASSERT_TRUE(TempRoot::waitUntil([&] { return agent.records().contains(QStringLiteral("validateUsername answered late")); }));
    client->connectOnThread(AdminCoreParts::errorCallback(*f.core));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return client->connection().connected; }));
    prompt.answers = {ScriptedPrompt::authorize(QStringLiteral("admin"), QStringLiteral("wrong")),
                      ScriptedPrompt::authorize(QStringLiteral("admin"), QStringLiteral("new"))};
    EXPECT_TRUE(authorizedCall(f, client));
    EXPECT_EQ(prompt.sheets.size(), 1);
    EXPECT_EQ(prompt.refusals, QStringList{QStringLiteral(
                                   "Invalid username or password / Please enter a valid admin username and password for Edit A.")});
    EXPECT_EQ(storedPassword(QStringLiteral("admin"), QStringLiteral("a.local.")), QStringLiteral("new"));
    EXPECT_EQ(storedItems(QStringLiteral("admin"), QStringLiteral("a.local.")), 1);
    EXPECT_TRUE(agent.records().contains(QStringLiteral("rigwardenTrashCaches admin ") + hexOf(QStringLiteral("new"))));

    // The agent reports error 1006 later: the password goes, the user name stays.
    auto report = ConsoleFixture::onWorker([&] {
        return AdminCoreParts::remoteCalls(*f.core)->objectFromRemoteMethod(
            testAgentCall(AgentCall::Form::Fetch, "testCallBack:with:", QStringLiteral("addErrorToQueue:hostname:"),
                          QVariantList{ErrorObject::mdwk(1006).toVariant(), QStringLiteral("a.local.")}),
            client);
    });
    ASSERT_TRUE(ConsoleFixture::finished(report));
    EXPECT_TRUE(TempRoot::waitUntil([] { return storedItems(QStringLiteral("admin"), QStringLiteral("a.local.")) == 0; }));
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->authorizationDict().isEmpty());
    EXPECT_EQ(f.core->defaults().objectForKey(QStringLiteral("users")).toMap().value(QStringLiteral("a.local.")),
              QStringLiteral("admin"));
}

// The agent program itself checks the credentials against the system's accounts (PAM with the
// test users): the sheet's answers are checked by the agent, the administrator's password is
// stored and then taken from memory, an outdated stored password is refused and asked for again,
// and the agent's error 1006 for a password that no longer works takes the stored one away.
TEST_F(Credentials, TheAgentProgramChecksTheSheetsAnswersAndItsRefusalsForgetTheStoredPassword)
{
    REQUIRE_TEST_USERS(users);
    if (Workstation::dbusDaemon().isEmpty())
        MDWK_SKIP_OUTSIDE_CI("dbus-daemon is not installed: the workstation needs a session bus of its own");
    // An authorized operation sent without an answer, and one whose refusal comes back as an error.
    const auto &protect = AgentSelector::mdwkPasswordProtectSettings;
    Workstation station(Workstation::dbusDaemon());
    ASSERT_NE(station.port(), 0) << station.output().toStdString();
    // The agent's answers through PAM take their time: the usual reply time-out.
    ConsoleFixture f(ConsoleFixture::options(0, {{QStringLiteral("VSMinMDWKVersion"), 0}}));   // no suite here
    ScriptedPrompt prompt(AdminCoreParts::credentials(*f.core));
    const ServicePtr client = f.core->addManualConnection(QStringLiteral("Station"), QStringLiteral("127.0.0.1"), station.port());
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client)) << station.output().toStdString();
    const QString host = client->state().hostName;
    ASSERT_FALSE(host.isEmpty());

    // The sheet: a user outside the admin group is refused by the agent, the administrator is not.
    prompt.answers = {ScriptedPrompt::authorize(users->plain, users->plainPassword),
                      ScriptedPrompt::authorize(users->admin, users->adminPassword)};
    EXPECT_TRUE(authorizedCall(f, client, protect));
    EXPECT_EQ(prompt.sheets.size(), 1);
    EXPECT_EQ(prompt.refusals.size(), 1);
    EXPECT_EQ(storedPassword(users->admin, host), users->adminPassword);
    EXPECT_EQ(storedItems(users->admin, host), 1);

    // From memory now: no sheet, no keychain.
    const int keychainLookups = occurrences(QStringLiteral("Checking keychain..."));
    EXPECT_TRUE(authorizedCall(f, client, protect));
    EXPECT_EQ(prompt.sheets.size(), 1);
    EXPECT_EQ(occurrences(QStringLiteral("Checking keychain...")), keychainLookups);

    // The password changed on the workstation after it was checked: the agent refuses the
    // operation with error 1006 through the back-channel, and the stored password goes.
    const QVariantMap changed{{QStringLiteral("authUser"), users->admin},
                              {QStringLiteral("authPass"), VSEncryption::AESEncryptData("changed", VSEncryption::transportPassphrase())}};
    const RemoteProxyPtr agent = client->connection().proxy;
    ASSERT_TRUE(agent);
    EXPECT_TRUE(agent->trySend(AgentSelector::consolidateCrashLogs.name(), {changed}).ok());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return storedItems(users->admin, host) == 0; })) << station.output().toStdString();
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->authorizationDict().isEmpty());
    EXPECT_EQ(f.core->defaults().objectForKey(QStringLiteral("users")).toMap().value(host), users->admin);

    // A stored password that no longer works is refused before anything is sent, and the sheet
    // asks again.
    ASSERT_TRUE(VSKeychain::addKeychainItem(kLabel, kKind, users->admin, QStringLiteral("outdated"), host));
    prompt.answers = {ScriptedPrompt::authorize(users->admin, users->adminPassword, false, false)};
    EXPECT_TRUE(authorizedCall(f, client, protect));
    EXPECT_EQ(prompt.sheets.size(), 2);
    EXPECT_EQ(occurrences(QStringLiteral("Taking stored password from keychain.")), 1);
    EXPECT_EQ(storedItems(users->admin, host), 0);
    EXPECT_FALSE(ConsoleFixture::log().contains(users->adminPassword));
}

TEST_F(Credentials, OneSheetAtATimeSkipLeavesOutOneWorkstationAndCancelEndsTheRequest)
{
    AgentPassword password("pw");
    ConsoleFixture f(options());
    ScriptedPrompt prompt(AdminCoreParts::credentials(*f.core));
    TestAgentProcess a(password.agentOptions("a.local.")), b(password.agentOptions("b.local."));
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    const ServicePtr cb = f.manualClient(b, QStringLiteral("B"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(ca));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(cb));

    auto callA = ConsoleFixture::onWorker([&] { return AdminCoreParts::remoteCalls(*f.core)->authExecuteRemoteMethod(AgentCall::authorized(kSelector), ca); });
    auto callB = ConsoleFixture::onWorker([&] { return AdminCoreParts::remoteCalls(*f.core)->authExecuteRemoteMethod(AgentCall::authorized(kSelector), cb); });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return prompt.sheets.size() == 1; }));
    TempRoot::processEventsFor(1500ms);
    ASSERT_EQ(prompt.sheets.size(), 1);   // the second request waits for the first sheet
    const QString skipped = prompt.sheets[0].hostname;
    prompt.answer({ScriptedPrompt::Answer::Skip});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return prompt.sheets.size() == 2; }));
    EXPECT_NE(prompt.sheets[1].hostname, skipped);
    prompt.answer(ScriptedPrompt::authorize(QStringLiteral("admin"), QStringLiteral("pw"), false, false));
    ASSERT_TRUE(ConsoleFixture::finished(callA));
    ASSERT_TRUE(ConsoleFixture::finished(callB));
    const bool aSent = callA.get();
    const bool bSent = callB.get();
    EXPECT_NE(aSent, bSent);
    EXPECT_EQ(aSent, skipped == QLatin1String("b.local."));
    EXPECT_EQ(prompt.ends, (QList<CredentialsPrompt::End>{CredentialsPrompt::End::Skipped, CredentialsPrompt::End::Authorized}));
    EXPECT_EQ(occurrences(QStringLiteral("User skipped authorization dialog.")), 1);
    EXPECT_EQ(storedItems(std::nullopt, std::nullopt), 0);   // the keychain box was off

    // Cancel: nothing is sent and the memory is emptied.
    prompt.answers = {{ScriptedPrompt::Answer::Cancel}};
    const QString cachedHost = aSent ? QStringLiteral("a.local.") : QStringLiteral("b.local.");
    const ServicePtr uncached = aSent ? cb : ca;
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->authorizationDict().contains(cachedHost));
    EXPECT_FALSE(authorizedCall(f, uncached));
    EXPECT_EQ(prompt.ends.last(), CredentialsPrompt::End::Cancelled);
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->authorizationDict().isEmpty());
    EXPECT_EQ(occurrences(QStringLiteral("Authorization canceled.")), 1);
}

TEST_F(Credentials, ApplyToAllCoversEverySelectedClientWithOneSheetAndAnEmptyPasswordTravelsAsNone)
{
    AgentPassword password("");
    ConsoleFixture f(options());
    ScriptedPrompt prompt(AdminCoreParts::credentials(*f.core));
    TestAgentProcess a(password.agentOptions("a.local.")), b(password.agentOptions("b.local."));
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    const ServicePtr cb = f.manualClient(b, QStringLiteral("B"));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(ca));
    ASSERT_TRUE(ConsoleFixture::waitConfigured(cb));

    prompt.answers = {ScriptedPrompt::authorize(QStringLiteral("admin"), QString(), true, false)};
    QObject context;
    const JobRecord run = f.start(AgentCall::authorized(kSelector, QVariantList{QStringLiteral("cache")}), {ca, cb}, &context);
    ASSERT_TRUE(ConsoleFixture::finished(run));
    EXPECT_EQ(prompt.sheets.size(), 1);
    for (const TestAgentProcess *agent : {&a, &b})
        EXPECT_TRUE(agent->records().contains(QStringLiteral("rigwardenTrashCaches admin "))) << agent->records().join(u'\n').toStdString();
    const QVariantMap entry{{QStringLiteral("authName"), QStringLiteral("admin")}};
    EXPECT_EQ(AdminCoreParts::credentials(*f.core)->authorizationDict(),
              (QVariantMap{{QStringLiteral("a.local."), entry}, {QStringLiteral("b.local."), entry}}));
    EXPECT_EQ(f.core->defaults().objectForKey(QStringLiteral("users")).toMap().size(), 2);
}

TEST_F(Credentials, RemovingAllStoredPasswordsAsksFirstAndLeavesOtherItems)
{
    ConsoleFixture f(options());
    ScriptedPrompt prompt(AdminCoreParts::credentials(*f.core));
    for (const QString &host : {QStringLiteral("a.local."), QStringLiteral("b.local.")})
        ASSERT_TRUE(VSKeychain::addKeychainItem(kLabel, kKind, QStringLiteral("admin"), QStringLiteral("pw"), host));
    ASSERT_TRUE(VSKeychain::addKeychainItem(kLabel, QStringLiteral("Other kind"), QStringLiteral("admin"), QStringLiteral("pw"),
                                            QStringLiteral("a.local.")));
    f.core->defaults().setObject(QVariantMap{{QStringLiteral("a.local."), QStringLiteral("admin")}}, QStringLiteral("users"));

    EXPECT_FALSE(AdminCoreParts::credentials(*f.core)->securityRemovePasswords());
    EXPECT_EQ(storedItems(QStringLiteral("admin"), std::nullopt), 2);

    prompt.confirm = true;
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->securityRemovePasswords());
    EXPECT_EQ(prompt.confirmations, 2);
    EXPECT_EQ(KeychainStore::countItems({kLabel, kKind, std::nullopt, std::nullopt}).valueOr(-1), 0);
    EXPECT_EQ(KeychainStore::countItems({kLabel, QStringLiteral("Other kind"), std::nullopt, std::nullopt}).valueOr(-1), 1);
    EXPECT_FALSE(ConsoleDefaults().objectForKey(QStringLiteral("users")).isValid());   // written to disk
}

struct ItemCase
{
    const char *name;
    QString user;
    QString host;
    QString password;
};

class KeychainItems : public Credentials, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(KeychainItems, ComeBackWholeAndGoOnce)
{
    const ItemCase &c = GetParam();
    ASSERT_TRUE(VSKeychain::addKeychainItem(kLabel, kKind, c.user, c.password, c.host));
    EXPECT_TRUE(VSKeychain::checkForExistenceOfKeychainItem(kLabel, kKind, c.user, c.host));
    EXPECT_EQ(VSKeychain::getPasswordFromKeychainItem(kLabel, kKind, c.user, c.host), c.password);
    EXPECT_TRUE(VSKeychain::modifyKeychainItem(kLabel, kKind, c.user, c.host, c.password + QStringLiteral("2")));
    EXPECT_EQ(VSKeychain::getPasswordFromKeychainItem(kLabel, kKind, c.user, c.host), c.password + QStringLiteral("2"));
    EXPECT_TRUE(VSKeychain::deleteKeychainItem(kLabel, kKind, c.user, c.host));
    EXPECT_FALSE(VSKeychain::checkForExistenceOfKeychainItem(kLabel, kKind, c.user, c.host));
    EXPECT_TRUE(VSKeychain::deleteKeychainItem(kLabel, kKind, c.user, c.host));   // nothing left: still yes
    EXPECT_FALSE(VSKeychain::modifyKeychainItem(kLabel, kKind, c.user, c.host, QStringLiteral("x")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeychainItems,
    ::testing::Values(ItemCase{"plain", QStringLiteral("admin"), QStringLiteral("edit.local."), QStringLiteral("pw")},
                      ItemCase{"nonAscii", QStringLiteral("adm\u00EFn\u00E9"), QStringLiteral("\u00E9dit-\u6771.local."),
                               QStringLiteral("p\u00E4ss \u2603 w\u00F6rd")},
                      ItemCase{"emptyPassword", QStringLiteral("admin"), QStringLiteral("edit.local."), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KeychainArguments, WithoutAnyAttributeNothingIsDoneOrFound)
{
    EXPECT_FALSE(VSKeychain::addKeychainItem(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("pw"), std::nullopt));
    EXPECT_EQ(VSKeychain::getPasswordFromKeychainItem(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_FALSE(VSKeychain::deleteKeychainItem(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_FALSE(VSKeychain::deleteAllKeychainItems(std::nullopt, std::nullopt));
}

// Run by CTest a second time with a session bus where nothing answers
// (admin_core_credentials_without_keychain).
TEST(CredentialsWithoutKeychain, TheSheetStillWorksAndSaysWhyNothingIsStored)
{
    if (KeychainStore::checkAvailable().ok())
        GTEST_SKIP() << "a Secret Service answers here; CTest runs this again without one";
    ConsoleFixture f;
    ScriptedPrompt prompt(AdminCoreParts::credentials(*f.core));
    const Result<void> availability = AdminCoreParts::credentials(*f.core)->keychainAvailability();
    ASSERT_FALSE(availability.ok());
    EXPECT_EQ(availability.failure().code, KeychainStore::kUnavailable);
    EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Stored passwords are off: ") + availability.failure().what));

    AdminCoreParts::credentials(*f.core)->showAuthForHostname(QStringLiteral("x.local."));   // no such client
    ASSERT_EQ(prompt.sheets.size(), 1);
    EXPECT_TRUE(prompt.sheets[0].clientName.isEmpty());
    AdminCoreParts::credentials(*f.core)->authorize(QStringLiteral("admin"), QStringLiteral("pw"), false, true);
    EXPECT_EQ(prompt.ends, QList<CredentialsPrompt::End>{CredentialsPrompt::End::Authorized});
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->authorizationDict().contains(QStringLiteral("x.local.")));
    prompt.confirm = true;
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->securityRemovePasswords());
    EXPECT_TRUE(AdminCoreParts::credentials(*f.core)->authorizationDict().isEmpty());
}
} // namespace
