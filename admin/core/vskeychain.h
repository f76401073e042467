#pragma once

#include <QString>

#include <optional>

/// The console's stored host passwords: generic passwords in the user's keychain (the session's
/// Secret Service, through platform/keychain) with label = item name, description = item kind,
/// account = user name and service = host name. An absent argument (nullopt) is left out: it is
/// neither written nor does it restrict a search; an empty string is a present value.
///
/// Results are only yes/no or a password; a failure is written to the system console with the
/// store's code and reported by the result alone. Without a Secret Service every operation fails
/// that way and nothing is kept. Any thread; each call blocks on the Secret Service.
class VSKeychain final
{
public:
    using Text = std::optional<QString>;

    VSKeychain() = delete;

    /// Creates one item; false (and nothing done) when all four attributes are absent.
    static bool addKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                const QString &password, const Text &hostname);
    /// The password of the first matching item; nullopt when nothing matches, all arguments are
    /// absent or the search fails.
    static std::optional<QString> getPasswordFromKeychainItem(const Text &itemName, const Text &itemKind,
                                                              const Text &username, const Text &hostname);
    static bool checkForExistenceOfKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                                const Text &hostname);
    /// Deletes one matching item; true when it went or nothing matched, false when the deletion
    /// failed or all arguments are absent.
    static bool deleteKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                   const Text &hostname);
    /// Deletes every item with that label and kind, whatever its user and host; false (and nothing
    /// done) when both are absent.
    static bool deleteAllKeychainItems(const Text &itemName, const Text &itemKind);
    /// Deletes every item matching all four present arguments (duplicates included); false when
    /// the deletion failed or all arguments are absent.
    static bool deleteAllKeychainItems(const Text &itemName, const Text &itemKind, const Text &username,
                                       const Text &hostname);
    /// Replaces the password of the first matching item; its attributes stay. False when nothing
    /// matches or the change fails.
    static bool modifyKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                   const Text &hostname, const QString &newPassword);
};
