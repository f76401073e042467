/*
 * Tests the administrator check against real PAM accounts, the settings lookup against property
 * lists in a temporary folder, and the helper's request format and command table in memory,
 * without starting a tool. The PAM tests take their accounts from REQUIRE_TEST_USERS. One of them
 * replaces the wait after a refusal with HeldRefusals, whose static state is shared by the test
 * and its guessing threads. The settings tests steer the lookup through environment variables,
 * which works because the test process does not run set-user-id.
 */
#include "admincheck.h"
#include "authhelperprotocol.h"
#include "scopedenvironment.h"
#include "machinesettings.h"
#include "propertylist.h"
#include "temproot.h"
#include "testusers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using AdminCheck::Verdict;

TEST(AdminCheck, RealPamTellsAdministratorsFromOthers)
{
    REQUIRE_TEST_USERS(users);
    struct Case { const char *name; QString user; QString password; Verdict expected; };
    // The two plain-user rows fix the order of the answers: NotAdministrator is reported for a
    // right password, while a wrong one gives Refused as it does for an administrator. An unknown
    // user gets the same Refused, so the verdict does not tell which names exist.
    const Case cases[] = {
        {"administrator", users->admin, users->adminPassword, Verdict::Accepted},
        {"administrator, wrong password", users->admin, users->adminPassword + u'x', Verdict::Refused},
        {"plain user, right password", users->plain, users->plainPassword, Verdict::NotAdministrator},
        {"plain user, wrong password", users->plain, QStringLiteral("wrong"), Verdict::Refused},
        {"administrator, empty password", users->admin, QString(), Verdict::Refused},
        {"unknown user", QStringLiteral("mdwk-nobody-here"), users->adminPassword, Verdict::Refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> result = AdminCheck::check(c.user, c.password);
        EXPECT_EQ(result.ok(), c.expected == Verdict::Accepted);
        if (!result.ok()) {
            // The failure code is the verdict as a number, which lets a caller tell a refusal from
            // a missing group membership.
            EXPECT_EQ(result.failure().code, int(c.expected));
        }
        // The password must not leak into the message. Every text contains the empty string, so
        // the empty-password row looks for a control character instead, which no message should
        // hold.
        EXPECT_FALSE(result.errorText().contains(c.password.isEmpty() ? QStringLiteral("\x01") : c.password));
    }
}

// Refusals held in their delay, as long as the test wants: the delay PAM asks for after a wrong
// password is the refused caller's own, so a check of another thread goes on meanwhile.
struct HeldRefusals
{
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    // Counts the refusals that have arrived in wait(). It is guarded by the mutex, as is the flag
    // below.
    static inline int waiting = 0;
    // Nothing sets this back to false, so a refusal that arrives after release() passes straight
    // through wait().
    static inline bool released = false;

    // Takes the place of the real sleep and ignores the length asked for: the calling thread stays
    // here until release(). Waiting on the condition gives up the mutex, so further refusals can
    // enter and be counted.
    static void wait(std::chrono::microseconds)
    {
        std::unique_lock lock(mutex);
        ++waiting;
        // One condition variable serves both directions, the test waiting for arrivals and the
        // refusals waiting for release. Notifying a single thread could wake another held refusal
        // and leave the test asleep.
        changed.notify_all();
        changed.wait(lock, [] { return released; });
    }

    static void release()
    {
        std::scoped_lock lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(AdminCheck, ARefusedCheckHoldsNoOtherCheckBehindIt)
{
    REQUIRE_TEST_USERS(users);
    // The waiter that was in place is returned and kept, so that the end of the test can put it
    // back for later tests.
    const AdminCheck::DelayWaiter sleeping = AdminCheck::setDelayWaiter(&HeldRefusals::wait);
    constexpr int kGuesses = 3;
    // Atomic because the guessing threads raise it at the same time, without the mutex.
    std::atomic<int> refused{0};
    std::vector<std::thread> guesses;
    for (int i = 0; i < kGuesses; ++i) {
        guesses.emplace_back([&] {
            if (!AdminCheck::check(users->admin, QStringLiteral("wrong guess")).ok())
                ++refused;
        });
    }
    bool allHeld = false;
    {
        // Only a fault makes this wait long: a refusal that kept PAM's lock through its delay would
        // keep the other guesses from ever reaching theirs.
        std::unique_lock lock(HeldRefusals::mutex);
        // The mutex is given up during this wait, which lets the guesses into
        // HeldRefusals::wait(). The result is the condition's last value: false when the patience
        // ran out with fewer than 3 waiting.
        allHeld = HeldRefusals::changed.wait_for(lock, kPatience, [] { return HeldRefusals::waiting == kGuesses; });
    }
    // An EXPECT and not an ASSERT: returning here would destroy threads that are still joinable,
    // which ends the whole process.
    EXPECT_TRUE(allHeld) << HeldRefusals::waiting << " of " << kGuesses << " refusals reached their delay together";
    // If the guesses did not all arrive, something may still be blocking them, and another check
    // on this thread could hang behind it.
    if (allHeld) {
        EXPECT_TRUE(AdminCheck::check(users->admin, users->adminPassword).ok())
            << "the right password is checked while every wrong one waits out its delay";
    }
    // Must come before the joins, since the guesses held in wait() end only once released. It runs
    // on the failing path too.
    HeldRefusals::release();
    for (std::thread &guess : guesses)
        guess.join();
    // Put back after the joins, so that no guess is still running when the waiter changes.
    AdminCheck::setDelayWaiter(sleeping);
    EXPECT_EQ(refused, kGuesses);
}

TEST(AdminCheck, TheAdminGroupIsASetting)
{
    REQUIRE_TEST_USERS(users);
    // Each test user has a private group of its own name: naming it makes the plain user the admin.
    ScopedEnvironment group("MDWK_ADMIN_GROUP", users->plain.toUtf8());
    EXPECT_EQ(AdminCheck::adminGroup(), users->plain);
    EXPECT_TRUE(AdminCheck::check(users->plain, users->plainPassword).ok());
    // The setting replaces the group and does not add to it: the usual administrator is turned
    // away although the password is right.
    EXPECT_FALSE(AdminCheck::check(users->admin, users->adminPassword).ok());
}

TEST(MachineSettings, EnvironmentOverridesTheFileWhichOverridesTheDefault)
{
    TempRoot root;
    const QString file = root.path() + QStringLiteral("/settings.plist");
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("AdminGroup"), QStringLiteral("wheel")},
                                                          {QStringLiteral("Number"), 5}}).ok());
    ScopedEnvironment settings("MDWK_SETTINGS_FILE", QFile::encodeName(file));
    // A value left over from the caller's environment would win over the file and hide what the
    // next checks look for.
    qunsetenv("MDWK_TEST_SETTING");
    EXPECT_EQ(MachineSettings::value(QStringLiteral("AdminGroup"), "MDWK_TEST_SETTING", QStringLiteral("sudo")),
              QStringLiteral("wheel"));
    EXPECT_EQ(MachineSettings::value(QStringLiteral("Number"), "MDWK_TEST_SETTING", QStringLiteral("x")),
              QStringLiteral("x")) << "a value that is not text falls back";
    // With no variable name given, the environment is not asked for the key, and the missing key
    // leads to the default.
    EXPECT_EQ(MachineSettings::value(QStringLiteral("Missing"), nullptr, QStringLiteral("dflt")), QStringLiteral("dflt"));
    {
        ScopedEnvironment variable("MDWK_TEST_SETTING", "staff");
        EXPECT_EQ(MachineSettings::value(QStringLiteral("AdminGroup"), "MDWK_TEST_SETTING", QStringLiteral("sudo")),
                  QStringLiteral("staff"));
    }
    // The file now exists but cannot be parsed. lookup() fails on it, and value() answers with the
    // fallback all the same.
    root.writeFile(QStringLiteral("settings.plist"), "not a property list");
    EXPECT_EQ(MachineSettings::value(QStringLiteral("AdminGroup"), nullptr, QStringLiteral("sudo")), QStringLiteral("sudo"));
}

TEST(MachineSettings, ListsComeAsArraysOrSeparatedTextAndAnUnreadableFileIsAFailure)
{
    TempRoot root;
    const QString file = root.path() + QStringLiteral("/settings.plist");
    ScopedEnvironment settings("MDWK_SETTINGS_FILE", QFile::encodeName(file));
    qunsetenv("MDWK_TEST_SETTING");
    // The file has not been written yet, so lookup() gives a null value and not a failure.
    EXPECT_EQ(MachineSettings::list(QStringLiteral("Keys"), "MDWK_TEST_SETTING").value(), QStringList())
        << "no file: an empty list";
    // In the array row " a b " is trimmed, the number 5 is skipped and the empty text is dropped.
    // The lines row splits into "a b", "", "c", "" and "", of which two entries remain. Spaces
    // inside an entry do not separate.
    struct Case
    {
        const char *name;
        QVariant stored;
        QStringList expected;
    } cases[] = {
        {"array", QVariantList{QStringLiteral(" a b "), 5, QStringLiteral("c"), QString()}, {QStringLiteral("a b"), QStringLiteral("c")}},
        {"lines", QStringLiteral("a b\n\nc\r\n"), {QStringLiteral("a b"), QStringLiteral("c")}},
        {"commas", QStringLiteral("a,b , c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("Keys"), c.stored}}).ok());
        EXPECT_EQ(MachineSettings::list(QStringLiteral("Keys"), "MDWK_TEST_SETTING").value(), c.expected) << c.name;
    }
    {
        // The file still holds the text of the commas row, so x and y show that the variable wins
        // and is split by the same rules.
        ScopedEnvironment variable("MDWK_TEST_SETTING", "x\ny");
        EXPECT_EQ(MachineSettings::list(QStringLiteral("Keys"), "MDWK_TEST_SETTING").value(),
                  (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    }
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("Keys"), 5}}).ok());
    // A number is present but unusable, which list() reports, whereas value() would quietly fall
    // back.
    EXPECT_FALSE(MachineSettings::list(QStringLiteral("Keys"), nullptr).ok()) << "neither text nor list";
    root.writeFile(QStringLiteral("settings.plist"), "not a property list");
    // Asked directly, lookup() shows the failure that list() passes on below, and its text must
    // name the file.
    const auto unreadable = MachineSettings::lookup(QStringLiteral("Keys"), nullptr);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_TRUE(unreadable.errorText().contains(file));
    EXPECT_FALSE(MachineSettings::list(QStringLiteral("Keys"), nullptr).ok());
}

TEST(AuthHelperProtocol, RequestsSurviveTheirEncoding)
{
    // The space and the line end in the password and the space in a path show that neither acts as
    // a separator.
    const AuthHelperProtocol::Request request{"admin", "pa ss\nword", "copy", {"/a b", "/c"}};
    const auto encoded = AuthHelperProtocol::encode(request);
    ASSERT_TRUE(encoded);
    const auto decoded = AuthHelperProtocol::decode(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->user, "admin");
    EXPECT_EQ(decoded->password, "pa ss\nword");
    EXPECT_EQ(decoded->operation, "copy");
    EXPECT_EQ(decoded->arguments, (std::vector<std::string>{"/a b", "/c"}));

    using namespace std::string_literals;
    // The s suffix keeps the NULs inside the literals. In turn these are an empty request, one
    // without the header, one that stops before the operation, one with a foreign header, one
    // whose last field lacks its closing NUL, and 70000 NULs.
    for (const std::string &bad : {""s, "garbage"s, "mdwk-authhelper/1\0u\0p\0"s, "other/1\0u\0p\0check\0"s,
                                   "mdwk-authhelper/1\0u\0p\0check"s, std::string(70000, '\0')}) {
        EXPECT_FALSE(AuthHelperProtocol::decode(bad)) << bad.size() << " bytes";
    }

    // A NUL inside a field would become a field boundary: further arguments of a root-run tool.
    const std::string nul = "/a\0-rf\0/"s;
    // Written out as it stands, the single argument of the first request would be read back as /a,
    // -rf and /. The rows put a NUL in the first argument, a later argument, the password, the
    // user and the operation, since each is a field of its own.
    for (const AuthHelperProtocol::Request &smuggling :
         {AuthHelperProtocol::Request{"admin", "pw", "remove", {nul}}, AuthHelperProtocol::Request{"admin", "pw", "run", {"/bin/true", nul}},
          AuthHelperProtocol::Request{"admin", "pw\0x"s, "check", {}}, AuthHelperProtocol::Request{"ad\0min"s, "pw", "check", {}},
          AuthHelperProtocol::Request{"admin", "pw", "check\0run"s, {}}}) {
        EXPECT_FALSE(AuthHelperProtocol::encode(smuggling)) << smuggling.operation;
    }
}

TEST(AuthHelperProtocol, OnlyTheFixedOperationsWithSafeArgumentsBecomeCommands)
{
    struct Case { const char *operation; std::vector<std::string> arguments; const char *tool; std::vector<std::string> expected; };
    // The runinside row reads as one confined argument, its index 1, one folder, /plugins, then
    // the tool and its arguments. Counting from 0 after the tool, index 1 is /plugins/a. The tool
    // name is empty where the caller names the tool by path or no tool is run.
    const Case accepted[] = {
        {"check", {}, "", {}},
        {"copy", {"/a", "/b"}, "cp", {"-f", "-p", "-R", "/a", "/b"}},
        {"move", {"/a", "/b"}, "mv", {"-f", "/a", "/b"}},
        {"remove", {"/a"}, "rm", {"-Rdf", "/a"}},
        {"mkdir", {"/a/b"}, "mkdir", {"-p", "/a/b"}},
        {"chown", {"-R", "alice:staff", "/a"}, "chown", {"-R", "alice:staff", "/a"}},
        {"chmod", {"644", "/a"}, "chmod", {"644", "/a"}},
        {"chmod", {"go-w", "/a"}, "chmod", {"go-w", "/a"}},
        {"run", {"/usr/bin/tool", "-x", "relative"}, "", {"-x", "relative"}},
        {"runinside", {"1", "1", "1", "/plugins", "/usr/bin/tool", "-enable", "/plugins/a"}, "", {"-enable", "/plugins/a"}},
        {"installjob", {"/tmp/job.plist", "/Library/LaunchAgents/job.plist"}, "",
         {"/tmp/job.plist", "/Library/LaunchAgents/job.plist"}},
    };
    for (const Case &c : accepted) {
        SCOPED_TRACE(c.operation);
        std::string why;
        const auto command = AuthHelperProtocol::commandFor({"u", "p", c.operation, c.arguments}, &why);
        ASSERT_TRUE(command) << why;
        EXPECT_EQ(command->toolName, c.tool);
        EXPECT_EQ(command->arguments, c.expected);
        // The helper's main() relies on these flags to choose between answering at once,
        // installing the job itself and starting a tool.
        EXPECT_EQ(command->launches, std::string(c.operation) != "check" && std::string(c.operation) != "installjob");
        EXPECT_EQ(command->installsJob, std::string(c.operation) == "installjob");
    }
    // The tool and expected arguments are unused here. Several rows offer a text starting with a
    // dash where a path, owner or mode belongs, which the tool would take for an option. In the
    // row with 2 folders, /usr/bin/tool counts as the second folder and /plugins/a becomes the
    // tool, so no argument is left to confine.
    const Case refused[] = {
        {"shell", {"/bin/sh"}, "", {}},
        {"check", {"/extra"}, "", {}},
        {"copy", {"-rf", "/b"}, "", {}},
        {"copy", {"relative", "/b"}, "", {}},
        {"copy", {"/a"}, "", {}},
        {"remove", {"/"}, "", {}},
        {"remove", {"/a", "/b"}, "", {}},
        {"chown", {"--reference=/etc/shadow", "/a"}, "", {}},
        {"chown", {"root", "a"}, "", {}},
        {"chmod", {"-w", "/a"}, "", {}},
        {"chmod", {"4755; rm", "/a"}, "", {}},
        {"run", {"tool"}, "", {}},
        {"run", {}, "", {}},
        {"runinside", {"0", "/usr/bin/tool", "/plugins/a"}, "", {}},                       // nothing confined
        {"runinside", {"1", "0", "1", "/plugins", "/usr/bin/tool", "relative"}, "", {}},    // not a path
        {"runinside", {"1", "5", "1", "/plugins", "/usr/bin/tool", "/plugins/a"}, "", {}},  // no such argument
        {"runinside", {"1", "0", "1", "plugins", "/usr/bin/tool", "/plugins/a"}, "", {}},   // folder not absolute
        {"runinside", {"1", "0", "2", "/plugins", "/usr/bin/tool", "/plugins/a"}, "", {}},  // no argument left
        {"runinside", {"1", "-0", "1", "/plugins", "/usr/bin/tool", "/plugins/a"}, "", {}}, // not a number
        {"installjob", {"/a"}, "", {}},
        {"installjob", {"job.plist", "/Library/LaunchAgents/job.plist"}, "", {}},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.operation);
        std::string why;
        EXPECT_FALSE(AuthHelperProtocol::commandFor({"u", "p", c.operation, c.arguments}, &why));
        // The helper sends this text back to its caller as the reply, so a refusal has to come
        // with a reason.
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
