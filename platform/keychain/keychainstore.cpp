/*
 * Keeps passwords as Secret Service items through libsecret's blocking calls. Each operation opens
 * the service anew and shares no connection with other calls; all but the check and the creation
 * then search for the query's attributes and act on the list found. That list is sorted oldest
 * first, which decides the item: reading and changing take the front, deleting one takes the back.
 * GLib objects sit in owning pointers, so each early return releases them, and GLib errors become
 * a Failure that tells an absent service from a refusal.
 */
#include "keychainstore.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <libsecret/secret.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Our items, told apart from every other program's by the schema name that libsecret stores
// with each of them and adds to each search.
const SecretSchema *schema()
{
    // The entry with the null name ends the attribute list. The names must match the keys that
    // attributeTable() writes.
    static const SecretSchema instance = {
        "com.vellastone.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &instance;
}

struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, ObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, ObjectUnref>;

struct TableUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A GError that is freed with its holder.
struct GErrorHolder
{
    // GLib wants this null when a call starts, so a holder may serve a second call only after the
    // first one succeeded, as in addItem().
    GError *error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
    GError **out() { return &error; }
    QString message() const { return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"); }

    // The bus or the service went away rather than refusing.
    bool meansUnavailable() const
    {
        // A call that failed without an error counts as a refusal, with "unknown error" as its
        // text.
        if (!error)
            return false;
        // Error codes have a meaning only within their domain; the same number stands for
        // something else in another one, so the domain is compared first.
        if (error->domain == G_DBUS_ERROR)
            return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER
                || error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_NO_SERVER
                || error->code == G_DBUS_ERROR_FILE_NOT_FOUND;
        return error->domain == G_IO_ERROR
            && (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND
                || error->code == G_IO_ERROR_CONNECTION_REFUSED);
    }
};

// `action` completes the sentence "The keychain refused to ...", so it has to be a verb phrase
// such as "search".
Failure failureOf(const GErrorHolder &error, const QString &action)
{
    if (error.meansUnavailable())
        return Failure{QStringLiteral("The keychain is unavailable: %1").arg(error.message()), KeychainStore::kUnavailable};
    return Failure{QStringLiteral("The keychain refused to %1: %2").arg(action, error.message()), KeychainStore::kRefused};
}

Failure noAttributes()
{
    return Failure{QStringLiteral("A keychain item needs at least one of label, kind, account and service."),
                   KeychainStore::kNoAttributes};
}

// Wipes a copy of a password before its memory is given back.
void wipe(QByteArray &bytes)
{
    // The array must be the sole holder of its bytes: data() on a shared one detaches, and the
    // zeros would go into a fresh copy while the password stays in the old one.
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, size_t(bytes.size()));
    bytes.clear();
}

TablePtr attributeTable(const KeychainAttributes &attributes)
{
    // The keys are string literals and get no free function; the values are copies that g_free
    // releases with the table. An empty string is inserted as "", so it takes part in a match,
    // while an absent attribute adds no entry.
    TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    auto add = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            g_hash_table_insert(table.get(), const_cast<char *>(key), g_strdup(value->toUtf8().constData()));
    };
    add("label", attributes.label);
    add("kind", attributes.kind);
    add("account", attributes.account);
    add("service", attributes.service);
    return table;
}

Result<ServicePtr> openService()
{
    GErrorHolder error;
    // With a session opened, passwords cross the bus encrypted.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (!service)
        return Failure{QStringLiteral("The keychain is unavailable: no Secret Service answers on the session bus (%1)")
                           .arg(error.message()),
                       KeychainStore::kUnavailable};
    return ServicePtr(service);
}

// The sort key that puts matching items oldest first; items of one second come in the order
// the service numbered them.
std::tuple<guint64, qlonglong, QByteArray> ageOf(SecretItem *item)
{
    // The last part of the object path is compared as a number: of two items made in the same
    // second, ".../9" comes before ".../10", which a text comparison would turn round. A part that
    // is no number counts as 0, and the path itself then decides.
    const QByteArray path(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
    bool numbered = false;
    const qlonglong number = path.mid(path.lastIndexOf('/') + 1).toLongLong(&numbered);
    return {secret_item_get_created(item), numbered ? number : 0, path};
}

Result<std::vector<ItemPtr>> search(SecretService *service, const KeychainAttributes &query, bool loadSecrets)
{
    if (query.isEmpty())
        return noAttributes();
    const TablePtr attributes = attributeTable(query);
    // Without SECRET_SEARCH_ALL libsecret returns one match at most, and counting, sorting and
    // deleting all would go wrong. Secrets are loaded just for the caller that reads one.
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK
                                         | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GErrorHolder error;
    GList *found = secret_service_search_sync(service, schema(), attributes.get(), flags, nullptr, error.out());
    // A null list also means that nothing matched, so the error tells failure from an empty
    // result.
    if (error.error)
        return failureOf(error, QStringLiteral("search"));
    std::vector<ItemPtr> items;
    // Each node's reference passes to an ItemPtr; g_list_free() below then frees the nodes alone.
    for (GList *node = found; node; node = node->next)
        items.emplace_back(static_cast<SecretItem *>(node->data));
    g_list_free(found);
    std::sort(items.begin(), items.end(), [](const ItemPtr &a, const ItemPtr &b) { return ageOf(a.get()) < ageOf(b.get()); });
    return items;
}

// Leaves the opened service in `service`, which callers declare before the items so that it is
// destroyed after them. The query is checked before the service is opened: without attributes the
// answer is kNoAttributes even where no service runs.
Result<std::vector<ItemPtr>> openAndSearch(ServicePtr &service, const KeychainAttributes &query, bool loadSecrets)
{
    if (query.isEmpty())
        return noAttributes();
    Result<ServicePtr> opened = openService();
    if (!opened.ok())
        return opened.failure();
    service = std::move(opened).value();
    return search(service.get(), query, loadSecrets);
}

ValuePtr secretValueOf(const QString &password)
{
    // secret_value_new() copies the bytes into memory of its own, so the UTF-8 copy can be wiped
    // at once. The caller's QString is left as it is.
    QByteArray utf8 = password.toUtf8();
    ValuePtr value(secret_value_new(utf8.constData(), utf8.size(), "text/plain"));
    wipe(utf8);
    return value;
}

} // namespace

Result<void> KeychainStore::checkAvailable()
{
    Result<ServicePtr> service = openService();
    if (!service.ok())
        return service.failure();
    return {};
}

Result<void> KeychainStore::addItem(const KeychainAttributes &attributes, const QString &password)
{
    if (attributes.isEmpty())
        return noAttributes();
    Result<ServicePtr> service = openService();
    if (!service.ok())
        return service.failure();
    GErrorHolder error;
    const CollectionPtr keychain(secret_collection_for_alias_sync(service.value().get(), SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, error.out()));
    // Null without an error means that no collection has the default alias, which is reported
    // apart from a failed call.
    if (!keychain) {
        if (error.error)
            return failureOf(error, QStringLiteral("open the default keychain"));
        return Failure{QStringLiteral("The Secret Service has no default keychain."), kRefused};
    }
    const TablePtr table = attributeTable(attributes);
    const ValuePtr value = secretValueOf(password);
    // The title that keyring programs show: the label, else the kind, else "Password". With no
    // label and the kind "Host password" it is "Host password"; a label that is present but empty
    // is used as it is.
    const QByteArray label = attributes.label.value_or(attributes.kind.value_or(QStringLiteral("Password"))).toUtf8();
    // A new item every time, as a keychain does; an item with the same attributes stays.
    const ItemPtr item(secret_item_create_sync(keychain.get(), schema(), table.get(), label.constData(), value.get(),
                                               SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
    if (!item)
        return failureOf(error, QStringLiteral("store the password"));
    return {};
}

Result<std::optional<QString>> KeychainStore::findPassword(const KeychainAttributes &query)
{
    ServicePtr service;
    Result<std::vector<ItemPtr>> items = openAndSearch(service, query, true);
    if (!items.ok())
        return items.failure();
    if (items.value().empty())
        return std::optional<QString>();
    const ValuePtr value(secret_item_get_secret(items.value().front().get()));
    // The secret is null when the search could not load it, for instance because the item stayed
    // locked.
    if (!value)
        return Failure{QStringLiteral("The keychain gave no password for the item."), kRefused};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    QByteArrayView text(bytes, qsizetype(length));
    // Cut before decoding, so that bytes after the zero cannot make the text fail as UTF-8.
    if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
        text = text.first(zero);
    // Stateless makes a character cut off at the end an error; a decoder with state would hold its
    // bytes back for a next piece.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in the conversion to QString. With `auto` here, hasError() would be asked
    // before a byte was decoded.
    QString password = decoder.decode(text);
    if (decoder.hasError())
        return Failure{QStringLiteral("The stored password is not UTF-8 text."), kNotText};
    return std::optional<QString>(std::move(password));
}

Result<int> KeychainStore::countItems(const KeychainAttributes &query)
{
    ServicePtr service;
    Result<std::vector<ItemPtr>> items = openAndSearch(service, query, false);
    if (!items.ok())
        return items.failure();
    return int(items.value().size());
}

Result<bool> KeychainStore::deleteItem(const KeychainAttributes &query)
{
    ServicePtr service;
    Result<std::vector<ItemPtr>> items = openAndSearch(service, query, false);
    if (!items.ok())
        return items.failure();
    if (items.value().empty())
        return false;
    GErrorHolder error;
    // The back of the list is the newest match, so of two equal items the one that findPassword()
    // reads remains.
    if (!secret_item_delete_sync(items.value().back().get(), nullptr, error.out()))
        return failureOf(error, QStringLiteral("delete the item"));
    return true;
}

Result<int> KeychainStore::deleteAllItems(const KeychainAttributes &query)
{
    ServicePtr service;
    Result<std::vector<ItemPtr>> items = openAndSearch(service, query, false);
    if (!items.ok())
        return items.failure();
    int deleted = 0;
    for (const ItemPtr &item : items.value()) {
        GErrorHolder error;
        // The first refusal ends the loop: items deleted before it stay deleted, and the caller
        // gets the failure instead of their number. No match at all gives 0.
        if (!secret_item_delete_sync(item.get(), nullptr, error.out()))
            return failureOf(error, QStringLiteral("delete an item"));
        ++deleted;
    }
    return deleted;
}

Result<void> KeychainStore::modifyPassword(const KeychainAttributes &query, const QString &newPassword)
{
    ServicePtr service;
    Result<std::vector<ItemPtr>> items = openAndSearch(service, query, false);
    if (!items.ok())
        return items.failure();
    if (items.value().empty())
        return Failure{QStringLiteral("No keychain item matches."), kNotFound};
    const ValuePtr value = secretValueOf(newPassword);
    GErrorHolder error;
    // The front is the item findPassword() reads, so the new password is the one found next. Its
    // creation time stays, and with it its place in the order.
    if (!secret_item_set_secret_sync(items.value().front().get(), value.get(), nullptr, error.out()))
        return failureOf(error, QStringLiteral("change the password"));
    return {};
}
