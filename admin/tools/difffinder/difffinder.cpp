/*
 * Sorts computers into working, not working and unassigned, and finds what sets the non-working
 * ones apart. The first half builds the categories, moves computers between them by hostname and
 * says why a comparison cannot start. The second half reduces the non-working side to one set of
 * values and common items, then holds these against each working workstation. Differing versions
 * are gathered into a range, and items found on no working workstation are listed as unique. The
 * functions share no state: they take lists and return new ones.
 */
#include "difffinder.h"

#include "folding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace DiffFinder {

namespace {

const QString kName = QStringLiteral("name");
const QString kVersion = QStringLiteral("version");

// Checks the stored kind and converts nothing, so a number under "version" or "name" does not
// count as text and is passed over by the comparisons.
bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

/// A workstation's collection under a key: a list as it is, a dictionary's values.
QList<QVariantMap> collectionOf(const QVariantMap &facts, const QString &key)
{
    QList<QVariantMap> items;
    const QVariant value = facts.value(key);
    QVariantList values;
    // A value of another kind, or a missing key, leaves the list empty. For a dictionary the keys
    // are dropped here, so an item is known later only by its own "name".
    if (value.typeId() == QMetaType::QVariantList)
        values = value.toList();
    else if (value.typeId() == QMetaType::QVariantMap)
        values = value.toMap().values();
    for (const QVariant &item : std::as_const(values)) {
        if (item.typeId() == QMetaType::QVariantMap)
            items.append(item.toMap());
    }
    return items;
}

/// Calls `visit` with the name and the item of each item of a workstation's collection under a
/// key. A dictionary, as agents send frameworks and kernel extensions (file name -> the item of
/// that name), is read by its keys; a list by its items' "name".
template <typename Visit>
void forEachItem(const QVariantMap &facts, const QString &key, Visit visit)
{
    const QVariant value = facts.value(key);
    if (value.typeId() == QMetaType::QVariantMap) {
        // Kept in a variable because both iterators must come from the same map, which has to live
        // through the loop.
        const QVariantMap map = value.toMap();
        // The item is passed on whatever its kind, so a visitor must cope with one that is not a
        // dictionary.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            visit(it.key(), it.value());
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariant name = item.toMap().value(kName);
            if (isText(name))
                visit(name.toString(), item);
        }
    }
}

// Declared ahead because versionDifferences() calls it before its body, which stands in the second
// unnamed namespace below.
QList<DiffRow> versionDifferencesIn(const QList<QVariantMap> &common, const QList<QVariantMap> &working, const QString &key);


/// The working side's range of differing values; nothing when one equals `value`.
struct Range
{
    // Both ends are set together by the first differing value, so testing lowest is enough to know
    // whether there is a range.
    std::optional<QString> lowest;
    std::optional<QString> highest;
    // Once set it stays set and the ends no longer move, so a caller must test it before using
    // text().
    bool matched = false;

    // With value 1.0, seeing 1.2, 1.10 and 1.1 in turn sets both ends to 1.2, raises the highest
    // to 1.10 and lowers the lowest to 1.1, so text() gives "1.1 - 1.10". Seeing 1.0 at any point
    // marks the range as matched instead.
    void see(const QString &w, const QString &value)
    {
        if (matched)
            return;
        // A match needs the same text, so 1.0 and 1.0.0 count as differing here.
        if (w == value) {
            matched = true;
            return;
        }
        if (!lowest) {
            lowest = highest = w;
        } else if (w == *lowest || w == *highest) {
            return;   // already the range's end
        } else if (w.contains(QLatin1Char('.'))) {
            // Only text with a dot is ordered as a version; other text leaves the ends where they
            // are.
            if (Folding::compareVersionString(w, *highest) > 0)
                highest = w;
            else if (Folding::compareVersionString(w, *lowest) < 0)
                lowest = w;
        }
    }
    QString text() const
    {
        if (!lowest)
            return QString();
        // Both texts go into one arg() call, so a percent sign in the first cannot be taken for a
        // place marker by the second.
        return *lowest == *highest ? *lowest : QStringLiteral("%1 - %2").arg(*lowest, *highest);
    }
};

QString labelOf(const QString &key)
{
    if (key == QLatin1String("Frameworks"))
        return QStringLiteral("Framework");
    if (key == QLatin1String("Kexts"))
        return QStringLiteral("Kernel Extension");
    return key;
}

} // namespace

QList<Category> initialCategories(const QList<ClientRow> &workstations)
{
    // The order must fit the constants Working, NotWorking and Unassigned, which serve as
    // positions in this list here, in moveComputers() and in calculateRefusal().
    QList<Category> categories{{QStringLiteral("Working"), {}}, {QStringLiteral("Not Working"), {}}, {QStringLiteral("Unassigned"), {}}};
    for (const ClientRow &row : workstations) {
        // The hostname is what moves identify a computer by, so a row without one is left out.
        if (!row.hostName.isEmpty())
            categories[Unassigned].children.append({row.name, row.hostName, row.icon});
    }
    return categories;
}

std::optional<QString> placeholderOf(int category)
{
    if (category == Working)
        return QStringLiteral("(drag working computers here)");
    if (category == NotWorking)
        return QStringLiteral("(drag non-working computers here)");
    return std::nullopt;
}

// Works on its own copy of the categories and returns it; the caller's list changes only if the
// result is assigned back.
QList<Category> moveComputers(QList<Category> categories, const QStringList &hostnames, int target)
{
    if (categories.isEmpty())
        return categories;
    // A target outside the list falls back to Unassigned, or to the last category if the list is
    // too short to have that one.
    if (target < 0 || target >= categories.size())
        target = std::min<int>(Unassigned, int(categories.size()) - 1);
    QList<Computer> moved;
    for (const QString &host : hostnames) {
        // A hostname given twice is taken once; otherwise the computer would be added to the
        // target twice.
        if (std::any_of(moved.cbegin(), moved.cend(), [&](const Computer &c) { return c.hostname == host; }))
            continue;
        for (const Category &category : std::as_const(categories)) {
            // The computers are copied out before anything is removed, since their name and icon
            // are known only from the categories. A hostname found in none of them is ignored.
            const auto found = std::find_if(category.children.cbegin(), category.children.cend(),
                                            [&](const Computer &c) { return c.hostname == host; });
            if (found != category.children.cend()) {
                moved.append(*found);
                break;
            }
        }
    }
    // Removal covers the target too, so a computer dropped on the category it is already in moves
    // to the end instead of appearing twice. This has to come before the append, which would
    // otherwise be undone.
    for (Category &category : categories) {
        category.children.removeIf([&](const Computer &c) {
            return std::any_of(moved.cbegin(), moved.cend(), [&](const Computer &m) { return m.hostname == c.hostname; });
        });
    }
    categories[target].children.append(moved);
    return categories;
}

// Two computers give ["a.local.","b.local."], the form hostnamesOfPayload() reads back.
QByteArray dragPayload(const QStringList &hostnames)
{
    return QJsonDocument(QJsonArray::fromStringList(hostnames)).toJson(QJsonDocument::Compact);
}

// All or nothing: a single entry that is not a string rejects the whole payload. An empty array is
// valid and gives an empty list, which differs from no result.
std::optional<QStringList> hostnamesOfPayload(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList hostnames;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        hostnames << value.toString();
    }
    return hostnames;
}

// No result means the comparison can start. Unassigned computers count towards the first check but
// not the second, so two unassigned ones pass the first and are refused by the second.
std::optional<Refusal> calculateRefusal(const QList<Category> &categories)
{
    qsizetype computers = 0;
    for (const Category &category : categories)
        computers += category.children.size();
    // The size test also guards the second check, which reads the categories by position.
    if (categories.size() < 2 || computers < 2)
        return Refusal{QStringLiteral("At least two computers are needed"),
                       QStringLiteral("You need at least two connected computers in order to calculate the differences between them."),
                       QStringLiteral("Error: you need at least two connected computers in order to calculate the differences between them.")};
    if (categories.at(Working).children.isEmpty() || categories.at(NotWorking).children.isEmpty())
        return Refusal{QStringLiteral("Drag computers into the Working and Not Working categories"),
                       QStringLiteral("You need at least one computer in each of the Working and Not Working categories in order to "
                                      "calculate differences."),
                       QStringLiteral("Error: Working and/or non-working arrays not found.")};
    return std::nullopt;
}

// Only keys with a text value in the first workstation are considered. Versions merge to the
// highest: 4.1 and 4.3 give 4.3. Text without a dot must equal the value so far, or the key is
// dropped.
std::optional<QVariantMap> commonOrHighestStats(const QList<QVariantMap> &nonworking)
{
    if (nonworking.isEmpty())
        return std::nullopt;
    QVariantMap merged;
    const QVariantMap &first = nonworking.first();
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        if (!isText(it.value()))
            continue;
        QString value = it.value().toString();
        bool agrees = true;
        for (qsizetype i = 1; i < nonworking.size() && agrees; ++i) {
            const QVariant other = nonworking.at(i).value(it.key());
            // A workstation that lacks the key, or has no text there, has no say: 4.1, nothing and
            // 4.3 still give 4.3.
            if (!isText(other))
                continue;
            const QString text = other.toString();
            if (!text.contains(QLatin1Char('.')))
                agrees = text == value;
            else if (Folding::compareVersionString(text, value) > 0)
                value = text;
        }
        if (agrees)
            merged.insert(it.key(), value);
    }
    return merged;
}

// Keeps the first workstation's items whose names occur on all the others too, in the first one's
// order and with its versions.
std::optional<QList<QVariantMap>> commonItems(const QList<QVariantMap> &nonworking, const QString &key)
{
    if (nonworking.isEmpty())
        return std::nullopt;
    const QList<QVariantMap> first = collectionOf(nonworking.first(), key);
    // With one workstation there is nothing to intersect, so its items are returned unfiltered,
    // including those without a text name.
    if (nonworking.size() == 1)
        return first;
    // name -> the last workstation (by position) that holds it, counting from the second on.
    QHash<QString, qsizetype> heldUpTo;
    for (const QVariantMap &item : first) {
        if (isText(item.value(kName)))
            heldUpTo.insert(item.value(kName).toString(), 0);
    }
    for (qsizetype i = 1; i < nonworking.size(); ++i) {
        forEachItem(nonworking.at(i), key, [&](const QString &name, const QVariant &) {
            const auto held = heldUpTo.find(name);
            // A name advances only if the workstation just before held it, so a gap stops it for
            // good. Of three workstations, a name on the first and third stays at 0 and never
            // reaches 2. A second item of the same name in one workstation changes nothing.
            if (held != heldUpTo.end() && *held == i - 1)
                *held = i;
        });
    }
    QList<QVariantMap> common;
    for (const QVariantMap &item : first) {
        const QVariant name = item.value(kName);
        // A name not in the hash reads as 0, which cannot pass: with at least two workstations the
        // position asked for is 1 or more.
        if (isText(name) && heldUpTo.value(name.toString()) == nonworking.size() - 1)
            common.append(item);
    }
    return common;
}

QList<DiffRow> versionDifferences(const QList<QVariantMap> &common, const QList<QVariantMap> &working, const QString &key)
{
    return versionDifferencesIn(common, working, key);
}

namespace {
QList<DiffRow> versionDifferencesIn(const QList<QVariantMap> &common, const QList<QVariantMap> &working, const QString &key)
{
    // Each common item's range over the working workstations, in their order; one item of a
    // name per workstation.
    QList<Range> ranges(common.size());
    // Maps a name to the positions in common that carry it, so each working item is looked up once
    // and not searched for. Items without a text name or version get no entry, their range stays
    // empty and they yield no row.
    QHash<QString, QList<qsizetype>> itemsOfName;
    for (qsizetype i = 0; i < common.size(); ++i) {
        const QVariantMap &item = common.at(i);
        if (isText(item.value(kVersion)) && isText(item.value(kName)))
            itemsOfName[item.value(kName).toString()].append(i);
    }
    // Holds the last workstation in which each name was met. Storing the position lets one hash
    // serve all workstations without being cleared in between.
    QHash<QString, qsizetype> seenAt;
    for (qsizetype station = 0; station < working.size(); ++station) {
        forEachItem(working.at(station), key, [&](const QString &name, const QVariant &theirs) {
            const auto items = itemsOfName.constFind(name);
            if (items == itemsOfName.cend())
                return;
            const auto seen = seenAt.find(name);
            if (seen != seenAt.end() && *seen == station)
                return;
            // Noted before the version is checked, so the first item of a name uses up that
            // workstation's turn even if it has no text version.
            seenAt.insert(name, station);
            // An item that is not a dictionary converts to an empty map, has no version and is
            // skipped below.
            const QVariant w = theirs.toMap().value(kVersion);
            if (!isText(w))
                return;
            for (const qsizetype i : *items)
                ranges[i].see(w.toString(), common.at(i).value(kVersion).toString());
        });
    }
    QList<DiffRow> rows;
    for (qsizetype i = 0; i < common.size(); ++i) {
        const Range &range = ranges.at(i);
        // A row needs at least one differing version and no equal one. An item that no working
        // workstation has leaves the range empty and is reported by the unique step of
        // differences() instead.
        if (!range.matched && range.lowest)
            rows.append({QStringLiteral("%1 %2").arg(labelOf(key), common.at(i).value(kName).toString()),
                         common.at(i).value(kVersion).toString(), range.text()});
    }
    return rows;
}
} // namespace

// The rows come in a fixed order: values, framework versions, kernel extension versions, then
// unique plugins, frameworks and kernel extensions. Each stage is announced through step before it
// runs; an empty step is allowed.
QList<DiffRow> differences(const QList<QVariantMap> &nonworking, const QList<QVariantMap> &working,
                           const std::function<void(const QString &line)> &step)
{
    const auto begin = [&step](const QString &line) {
        if (step)
            step(line);
    };
    QList<DiffRow> rows;
    // Without non-working workstations this and the item lists below are empty, so the stages are
    // still announced but no rows result.
    const QVariantMap merged = commonOrHighestStats(nonworking).value_or(QVariantMap());
    begin(QStringLiteral("Comparing app versions..."));
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        const QString value = it.value().toString();
        Range range;
        for (const QVariantMap &facts : working) {
            const QVariant w = facts.value(it.key());
            if (isText(w))
                range.see(w.toString(), value);
        }
        // Unlike the item versions, a value that no working workstation has still gives a row,
        // with an empty range.
        if (!range.matched)
            rows.append({it.key(), value, range.text()});
    }
    // The common items are found once and used twice, for the versions and for the unique lists.
    // Plugins take part only in the latter.
    const QList<QVariantMap> plugins = commonItems(nonworking, QStringLiteral("Plugins")).value_or(QList<QVariantMap>());
    const QList<QVariantMap> frameworks = commonItems(nonworking, QStringLiteral("Frameworks")).value_or(QList<QVariantMap>());
    const QList<QVariantMap> kexts = commonItems(nonworking, QStringLiteral("Kexts")).value_or(QList<QVariantMap>());
    begin(QStringLiteral("Comparing framework versions..."));
    rows << versionDifferencesIn(frameworks, working, QStringLiteral("Frameworks"));
    begin(QStringLiteral("Comparing kext versions..."));
    rows << versionDifferencesIn(kexts, working, QStringLiteral("Kexts"));
    // Gathers the names of all working workstations first, so an item found on even one of them is
    // not unique. Versions play no part here.
    const auto unique = [&](const QList<QVariantMap> &items, const QString &key, const QString &format) {
        QSet<QString> names;
        for (const QVariantMap &facts : working)
            forEachItem(facts, key, [&](const QString &name, const QVariant &) { names.insert(name); });
        for (const QVariantMap &item : items) {
            const QVariant name = item.value(kName);
            if (!isText(name) || !names.contains(name.toString()))
                rows.append({format.arg(name.toString()), QString(), QString()});
        }
    };
    begin(QStringLiteral("Comparing plugins..."));
    unique(plugins, QStringLiteral("Plugins"), QStringLiteral("Unique plugin: %1"));
    begin(QStringLiteral("Comparing frameworks..."));
    unique(frameworks, QStringLiteral("Frameworks"), QStringLiteral("Unique framework: %1"));
    begin(QStringLiteral("Comparing kexts..."));
    unique(kexts, QStringLiteral("Kexts"), QStringLiteral("Unique kernel extension: %1"));
    return rows;
}

} // namespace DiffFinder
