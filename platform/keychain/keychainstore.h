#pragma once

#include "result.h"

#include <QString>

#include <optional>

/// The attributes of a stored generic password. An absent attribute (nullopt) is left out: it
/// is not written when an item is created and it does not restrict a search. An empty string
/// is a present value.
struct KeychainAttributes
{
    std::optional<QString> label;     // the item's name, e.g. "Mendwick Network Admin"
    std::optional<QString> kind;      // its description, e.g. "Host password"
    std::optional<QString> account;   // the user name
    std::optional<QString> service;   // the host name

    bool isEmpty() const { return !label && !kind && !account && !service; }
};

/// Generic passwords in the user's default keychain, kept by the Secret Service of the session
/// (libsecret). The items are ours alone: a search never sees passwords that other programs
/// keep. Passwords cross the bus encrypted and are never written anywhere else: without a
/// Secret Service every operation fails with kUnavailable and nothing is stored.
///
/// Matching items are those whose attributes equal every present attribute of the query; they
/// are taken oldest first. Any thread: every call is independent and blocks on the Secret
/// Service (usually a few milliseconds; a locked keyring may make it fail).
class KeychainStore final
{
public:
    enum Error : int {
        kUnavailable = 1,    // no Secret Service on the session bus (or no session bus)
        kRefused = 2,        // the service refused the operation (locked, failed, ...)
        kNotFound = 3,       // nothing matched where something must
        kNoAttributes = 4,   // the query names no attribute
        kNotText = 5,        // the stored password is not UTF-8 text
    };

    KeychainStore() = delete;

    /// Whether a Secret Service answers; the failure says why not.
    static Result<void> checkAvailable();

    /// Creates one item with the present attributes and the password.
    static Result<void> addItem(const KeychainAttributes &attributes, const QString &password);

    /// The password of the first matching item, nullopt when nothing matches. The text ends at
    /// a zero byte, as it always has for these items.
    static Result<std::optional<QString>> findPassword(const KeychainAttributes &query);

    /// How many items match.
    static Result<int> countItems(const KeychainAttributes &query);

    /// Deletes one matching item, the newest; false when nothing matched.
    static Result<bool> deleteItem(const KeychainAttributes &query);

    /// Deletes every matching item; how many went.
    static Result<int> deleteAllItems(const KeychainAttributes &query);

    /// Replaces the password of the first matching item; its attributes stay. kNotFound when
    /// nothing matches.
    static Result<void> modifyPassword(const KeychainAttributes &query, const QString &newPassword);
};
