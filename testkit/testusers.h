#pragma once

#include "ciskip.h"

#include <QString>

#include <optional>

/// The two test users that scripts/services.d/40-test-users.sh creates for a run: an
/// administrator (in the admin group) and a plain user, with passwords only this run knows.
/// Nothing when the harness did not create them; tests then skip with the reason.
struct TestUsers
{
    QString admin;
    QString adminPassword;
    QString plain;
    QString plainPassword;

    static std::optional<TestUsers> fromEnvironment()
    {
        TestUsers users{qEnvironmentVariable("MDWK_TEST_ADMIN_USER"), qEnvironmentVariable("MDWK_TEST_ADMIN_PASSWORD"),
                        qEnvironmentVariable("MDWK_TEST_PLAIN_USER"), qEnvironmentVariable("MDWK_TEST_PLAIN_PASSWORD")};
        if (users.admin.isEmpty() || users.adminPassword.isEmpty() || users.plain.isEmpty()
            || users.plainPassword.isEmpty())
            return std::nullopt;
        return users;
    }
};

/// Declares `name` (the test users) or skips the test when there are none (fails in CI, where
/// scripts/services always makes them).
#define REQUIRE_TEST_USERS(name)                                                                              \
    const auto name = TestUsers::fromEnvironment();                                                           \
    if (!name)                                                                                                \
        MDWK_SKIP_OUTSIDE_CI("no test users: run under scripts/services (scripts/services.d/40-test-users.sh)"); \
    static_assert(true)
