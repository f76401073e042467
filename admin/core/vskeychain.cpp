/*
 * Turns the console's keychain calls into KeychainStore calls and reduces their results to a bool
 * or an optional password. The optional arguments are packed into one KeychainAttributes value,
 * and every operation except modifyKeychainItem() stops early when nothing is given, so a request
 * without criteria does not reach the store. A failed store call goes through reportStatus(), and
 * the caller sees only false or nullopt. No state is kept between calls.
 */
#include "vskeychain.h"

#include "keychainstore.h"
#include "systemconsole.h"
#include "textformat.h"

namespace {
// The initialisation is by position and all four values have the same type, so a changed member
// order in KeychainAttributes would still compile and mix them up.
KeychainAttributes attributesOf(const VSKeychain::Text &itemName, const VSKeychain::Text &itemKind,
                                const VSKeychain::Text &username, const VSKeychain::Text &hostname)
{
    return KeychainAttributes{itemName, itemKind, username, hostname};
}

// The format must hold exactly one integer placeholder, which takes the failure's code; the
// failure's text is not written.
void reportStatus(const char *format, const Failure &failure)
{
    writeToSystemConsole(formatTextOf(QString::fromLatin1(format), failure.code));
}
} // namespace

bool VSKeychain::addKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                 const QString &password, const Text &hostname)
{
    const KeychainAttributes attributes = attributesOf(itemName, itemKind, username, hostname);
    if (attributes.isEmpty())
        return false;
    const Result<void> added = KeychainStore::addItem(attributes, password);
    if (!added.ok()) {
        reportStatus("Error creating new item: %d\n", added.failure());
        return false;
    }
    return true;
}

std::optional<QString> VSKeychain::getPasswordFromKeychainItem(const Text &itemName, const Text &itemKind,
                                                               const Text &username, const Text &hostname)
{
    const KeychainAttributes query = attributesOf(itemName, itemKind, username, hostname);
    if (query.isEmpty())
        return std::nullopt;
    // There are two layers: a failed Result means the search itself failed and is reported, while
    // a good Result holding nullopt means nothing matched and stays silent. The caller gets
    // nullopt for both.
    const Result<std::optional<QString>> found = KeychainStore::findPassword(query);
    if (!found.ok()) {
        reportStatus("status %d from SecKeychainSearchCreateFromAttributes\n", found.failure());
        return std::nullopt;
    }
    return found.value();
}

bool VSKeychain::checkForExistenceOfKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                                 const Text &hostname)
{
    const KeychainAttributes query = attributesOf(itemName, itemKind, username, hostname);
    if (query.isEmpty())
        return false;
    const Result<int> counted = KeychainStore::countItems(query);
    if (!counted.ok()) {
        reportStatus("status %d from SecKeychainSearchCreateFromAttributes\n", counted.failure());
        return false;
    }
    // Duplicates do not matter: a count of 3 gives true just as 1 does.
    return counted.value() > 0;
}

bool VSKeychain::deleteKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                    const Text &hostname)
{
    const KeychainAttributes query = attributesOf(itemName, itemKind, username, hostname);
    if (query.isEmpty())
        return false;
    const Result<bool> deleted = KeychainStore::deleteItem(query);
    if (!deleted.ok()) {
        reportStatus("Error deleting item: %d\n", deleted.failure());
        return false;
    }
    return true;
}

bool VSKeychain::deleteAllKeychainItems(const Text &itemName, const Text &itemKind)
{
    if (!itemName && !itemKind)
        return false;
    return deleteAllKeychainItems(itemName, itemKind, std::nullopt, std::nullopt);
}

bool VSKeychain::deleteAllKeychainItems(const Text &itemName, const Text &itemKind, const Text &username,
                                        const Text &hostname)
{
    const KeychainAttributes query = attributesOf(itemName, itemKind, username, hostname);
    if (query.isEmpty())
        return false;
    // The count of deleted items is not passed on, so a successful call that deleted 0 items also
    // returns true.
    const Result<int> deleted = KeychainStore::deleteAllItems(query);
    if (!deleted.ok()) {
        reportStatus("Error deleting item: %d\n", deleted.failure());
        return false;
    }
    return true;
}

bool VSKeychain::modifyKeychainItem(const Text &itemName, const Text &itemKind, const Text &username,
                                    const Text &hostname, const QString &newPassword)
{
    // There is no isEmpty() test here, so the store itself decides about a call without
    // attributes.
    const Result<void> changed =
        KeychainStore::modifyPassword(attributesOf(itemName, itemKind, username, hostname), newPassword);
    if (!changed.ok()) {
        reportStatus("Error modifying item: %d", changed.failure());
        return false;
    }
    return true;
}
