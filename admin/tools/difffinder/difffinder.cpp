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

/// A workstation's collection under a key, by item name. A dictionary, as agents send frameworks
/// and kernel extensions (file name -> item of that name), is read in place by its keys; a list
/// is indexed once.
class NameIndex
{
public:
    NameIndex(const QVariantMap &facts, const QString &key)
    {
        const QVariant value = facts.value(key);
        if (value.typeId() == QMetaType::QVariantMap) {
            m_keyed = value.toMap();
            return;
        }
        if (value.typeId() != QMetaType::QVariantList)
            return;
        const QVariantList list = value.toList();
        m_byName.reserve(list.size());
        for (const QVariant &item : list) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap map = item.toMap();
            const QVariant name = map.value(kName);
            if (isText(name) && !m_byName.contains(name.toString()))
                m_byName.insert(name.toString(), map.value(kVersion));
        }
    }

    /// The "version" of the item of that name; nothing when there is none.
    std::optional<QVariant> version(const QString &name) const
    {
        if (!m_keyed.isEmpty()) {
            const auto found = m_keyed.constFind(name);
            if (found == m_keyed.cend() || found->typeId() != QMetaType::QVariantMap)
                return std::nullopt;
            return found->toMap().value(kVersion);
        }
        const auto found = m_byName.constFind(name);
        return found == m_byName.cend() ? std::nullopt : std::optional<QVariant>(*found);
    }
    bool contains(const QString &name) const { return version(name).has_value(); }

    /// Adds the names of the collection to `names` (a dictionary's keys: its items' names).
    void addNamesTo(QSet<QString> &names) const
    {
        for (auto it = m_keyed.cbegin(); it != m_keyed.cend(); ++it)
            names.insert(it.key());
        for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it)
            names.insert(it.key());
    }

private:
    QVariantMap m_keyed;
    QHash<QString, QVariant> m_byName;
};

QList<NameIndex> indexesOf(const QList<QVariantMap> &facts, const QString &key)
{
    QList<NameIndex> indexes;
    indexes.reserve(facts.size());
    for (const QVariantMap &f : facts)
        indexes.append(NameIndex(f, key));
    return indexes;
}

QList<DiffRow> versionDifferencesIn(const QList<QVariantMap> &common, const QList<NameIndex> &working, const QString &key);

/// The working side's range of differing values; nothing when one equals `value`.
struct Range
{
    std::optional<QString> lowest;
    std::optional<QString> highest;
    bool matched = false;

    void see(const QString &w, const QString &value)
    {
        if (matched)
            return;
        if (w == value) {
            matched = true;
            return;
        }
        if (!lowest) {
            lowest = highest = w;
        } else if (w == *lowest || w == *highest) {
            return;   // already the range's end
        } else if (w.contains(QLatin1Char('.'))) {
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
    QList<Category> categories{{QStringLiteral("Working"), {}}, {QStringLiteral("Not Working"), {}}, {QStringLiteral("Unassigned"), {}}};
    for (const ClientRow &row : workstations) {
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

QList<Category> moveComputers(QList<Category> categories, const QStringList &hostnames, int target)
{
    if (categories.isEmpty())
        return categories;
    if (target < 0 || target >= categories.size())
        target = std::min<int>(Unassigned, int(categories.size()) - 1);
    QList<Computer> moved;
    for (const QString &host : hostnames) {
        if (std::any_of(moved.cbegin(), moved.cend(), [&](const Computer &c) { return c.hostname == host; }))
            continue;
        for (const Category &category : std::as_const(categories)) {
            const auto found = std::find_if(category.children.cbegin(), category.children.cend(),
                                            [&](const Computer &c) { return c.hostname == host; });
            if (found != category.children.cend()) {
                moved.append(*found);
                break;
            }
        }
    }
    for (Category &category : categories) {
        category.children.removeIf([&](const Computer &c) {
            return std::any_of(moved.cbegin(), moved.cend(), [&](const Computer &m) { return m.hostname == c.hostname; });
        });
    }
    categories[target].children.append(moved);
    return categories;
}

QByteArray dragPayload(const QStringList &hostnames)
{
    return QJsonDocument(QJsonArray::fromStringList(hostnames)).toJson(QJsonDocument::Compact);
}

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

std::optional<Refusal> calculateRefusal(const QList<Category> &categories)
{
    qsizetype computers = 0;
    for (const Category &category : categories)
        computers += category.children.size();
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

std::optional<QList<QVariantMap>> commonItems(const QList<QVariantMap> &nonworking, const QString &key)
{
    if (nonworking.isEmpty())
        return std::nullopt;
    const QList<NameIndex> others = indexesOf(nonworking.mid(1), key);
    QList<QVariantMap> common;
    for (const QVariantMap &item : collectionOf(nonworking.first(), key)) {
        const QVariant name = item.value(kName);
        if (!isText(name) && !others.isEmpty())
            continue;
        if (std::all_of(others.cbegin(), others.cend(), [&](const NameIndex &items) { return items.contains(name.toString()); }))
            common.append(item);
    }
    return common;
}

QList<DiffRow> versionDifferences(const QList<QVariantMap> &common, const QList<QVariantMap> &working, const QString &key)
{
    return versionDifferencesIn(common, indexesOf(working, key), key);
}

namespace {
QList<DiffRow> versionDifferencesIn(const QList<QVariantMap> &common, const QList<NameIndex> &working, const QString &key)
{
    QList<DiffRow> rows;
    for (const QVariantMap &item : common) {
        const QVariant name = item.value(kName);
        if (!isText(item.value(kVersion)) || !isText(name))
            continue;
        const QString version = item.value(kVersion).toString();
        Range range;
        for (const NameIndex &items : working) {
            const auto theirs = items.version(name.toString());
            if (theirs && isText(*theirs))
                range.see(theirs->toString(), version);
        }
        if (!range.matched && range.lowest)
            rows.append({QStringLiteral("%1 %2").arg(labelOf(key), name.toString()), version, range.text()});
    }
    return rows;
}
} // namespace

QList<DiffRow> differences(const QList<QVariantMap> &nonworking, const QList<QVariantMap> &working)
{
    QList<DiffRow> rows;
    const auto merged = commonOrHighestStats(nonworking);
    if (!merged)
        return rows;
    for (auto it = merged->cbegin(); it != merged->cend(); ++it) {
        const QString value = it.value().toString();
        Range range;
        for (const QVariantMap &facts : working) {
            const QVariant w = facts.value(it.key());
            if (isText(w))
                range.see(w.toString(), value);
        }
        if (!range.matched)
            rows.append({it.key(), value, range.text()});
    }
    const QList<QVariantMap> plugins = commonItems(nonworking, QStringLiteral("Plugins")).value_or(QList<QVariantMap>());
    const QList<QVariantMap> frameworks = commonItems(nonworking, QStringLiteral("Frameworks")).value_or(QList<QVariantMap>());
    const QList<QVariantMap> kexts = commonItems(nonworking, QStringLiteral("Kexts")).value_or(QList<QVariantMap>());
    const auto workingFrameworks = indexesOf(working, QStringLiteral("Frameworks"));
    const auto workingKexts = indexesOf(working, QStringLiteral("Kexts"));
    rows << versionDifferencesIn(frameworks, workingFrameworks, QStringLiteral("Frameworks"));
    rows << versionDifferencesIn(kexts, workingKexts, QStringLiteral("Kexts"));
    const auto unique = [&](const QList<QVariantMap> &items, const QList<NameIndex> &held, const QString &format) {
        QSet<QString> names;
        for (const NameIndex &index : held)
            index.addNamesTo(names);
        for (const QVariantMap &item : items) {
            const QVariant name = item.value(kName);
            if (!isText(name) || !names.contains(name.toString()))
                rows.append({format.arg(name.toString()), QString(), QString()});
        }
    };
    unique(plugins, indexesOf(working, QStringLiteral("Plugins")), QStringLiteral("Unique plugin: %1"));
    unique(frameworks, workingFrameworks, QStringLiteral("Unique framework: %1"));
    unique(kexts, workingKexts, QStringLiteral("Unique kernel extension: %1"));
    return rows;
}

} // namespace DiffFinder
