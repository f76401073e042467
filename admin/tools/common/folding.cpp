/*
 * Reduces many workstations' dictionaries to single values, each function with its own rule for
 * disagreement: a range, a status word, a majority or a marker. Versions are parsed into three
 * integers before they are compared, while other values go through the property-list helpers.
 * Input order matters in several places, since ties and equal versions keep what was met first. An
 * empty optional or an invalid QVariant means there was nothing to fold, except that
 * aggregatedValueForKey() also returns an invalid QVariant for some differences.
 */
#include "folding.h"

#include "plistvalues.h"

#include <array>
#include <limits>

namespace Folding {

namespace {

/// The value of a component's leading digits; 0 when it starts with anything else.
qint64 leadingDigits(const QString &component)
{
    // Reading stops at the first character that is not an ASCII digit: "12b3" gives 12, and "b3"
    // or an empty component gives 0.
    qint64 value = 0;
    for (const QChar c : component) {
        if (c < u'0' || c > u'9')
            break;
        // Up to this limit, multiplying by 10 and adding a digit as high as 9 still fits in 64
        // bits, so the next step cannot overflow.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;   // a longer run of digits than any version has: keep what was read
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::array<qint64, 3> versionComponents(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    std::array<qint64, 3> components{0, 0, 0};
    for (qsizetype i = 0; i < 3 && i < parts.size(); ++i)
        components[size_t(i)] = leadingDigits(parts.at(i));
    return components;
}

/// A version as the rows hold it: a text, or a number written in decimal; nothing else.
std::optional<QString> versionOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isPlistNumber(value))
        return textOfValue(value);
    return std::nullopt;
}

bool hasValue(const QVariantMap &row, const QString &key)
{
    const auto it = row.constFind(key);
    // A key stored with an invalid or null value counts as missing.
    return it != row.cend() && it->isValid() && !it->isNull();
}

} // namespace

int compareVersionString(const QString &a, const QString &b)
{
    const auto first = versionComponents(a);
    const auto second = versionComponents(b);
    // The first differing component decides. "10.10" ranks above "10.9" because 10 is greater than
    // 9, where a text comparison would say the opposite.
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i] < second[i])
            return -1;
        if (first[i] > second[i])
            return 1;
    }
    return 0;
}

std::optional<QString> versionRangeInArray(const QList<QVariantMap> &rows, const QString &key)
{
    std::optional<QString> lowest;
    std::optional<QString> highest;
    for (const QVariantMap &row : rows) {
        const auto version = versionOf(row.value(key));
        if (!version)
            continue;
        if (!lowest) {
            // The first version sets both ends; a later one can move only one of them, as it
            // cannot lie above the highest and below the lowest. For "10.4", "10.2", "10.4.0" the
            // low end moves to "10.2", the last equals the high end and changes nothing, and the
            // result is "10.2 - 10.4".
            lowest = highest = version;
        } else if (compareVersionString(*version, *highest) > 0) {
            highest = version;
        } else if (compareVersionString(*version, *lowest) < 0) {
            lowest = version;
        }
    }
    if (!lowest)
        return std::nullopt;
    if (*lowest == *highest)
        return lowest;
    return *lowest + QStringLiteral(" - ") + *highest;
}

std::optional<QString> aggregatedAppDictStatus(const QList<QVariantMap> &apps)
{
    if (apps.isEmpty())
        return std::nullopt;
    qsizetype notInstalled = 0;
    qsizetype running = 0;
    for (const QVariantMap &app : apps) {
        // The running flag is read only for an installed application, so a workstation that
        // reports running without installed counts as not installed.
        const bool installed = flagOf(app.value(QStringLiteral("installed")));
        if (!installed)
            ++notInstalled;
        else if (flagOf(app.value(QStringLiteral("running"))))
            ++running;
    }
    if (notInstalled == apps.size())
        return QStringLiteral("Not installed");
    // The count is compared with all rows, including those without the application: one not
    // installed and two running give 2 of 3, hence "Some running".
    if (running == apps.size())
        return QStringLiteral("Running");
    if (running > 0)
        return QStringLiteral("Some running");
    return QStringLiteral("Not running");
}

std::optional<QVariantMap> commonValuesForDictArray(const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    struct Tally
    {
        QVariant value;
        int count = 0;
    };
    // Distinct values in the order they were first met, so that ties are settled the same way
    // every time.
    QMap<QString, QList<Tally>> tallies;
    // Seeding the tallies from the first row fixes which keys can appear in the result; the loop
    // below passes over the others.
    const QVariantMap &first = rows.first();
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        tallies.insert(it.key(), {});
    for (const QVariantMap &row : rows) {
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            const auto tally = tallies.find(it.key());
            if (tally == tallies.end())
                continue;
            bool counted = false;
            // The values are searched one by one because equality is decided by
            // plistValuesEqual(), not by a sortable or hashable key.
            for (Tally &seen : *tally) {
                if (plistValuesEqual(seen.value, it.value())) {
                    ++seen.count;
                    counted = true;
                    break;
                }
            }
            if (!counted)
                tally->append({it.value(), 1});
        }
    }
    QVariantMap common;
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        const Tally *kept = nullptr;
        for (const Tally &seen : it.value()) {
            // The strict comparison settles ties for the earlier value: votes of A, B, B, A count
            // 2 each and A is kept.
            if (!kept || seen.count > kept->count)
                kept = &seen;
        }
        if (kept)
            common.insert(it.key(), kept->value);
    }
    return common;
}

QVariant aggregatedValueForKey(const QString &key, const QList<QVariantMap> &rows)
{
    std::optional<QVariant> kept;
    for (const QVariantMap &row : rows) {
        const bool present = hasValue(row, key);
        // Until a row has the key there is nothing to compare with, so leading rows without it are
        // no disagreement. Once a value is kept, a row that lacks the key is one.
        if (!kept) {
            if (present)
                kept = row.value(key);
            continue;
        }
        const QVariant value = present ? row.value(key) : QVariant();
        if (present && plistValuesEqual(*kept, value))
            continue;
        // The type of the differing value picks the marker, not that of the kept one, and the
        // first difference ends the scan. 3 then 5 gives kMixed, 3 then a text gives kVarious, and
        // 3 then a missing key gives an invalid QVariant.
        if (value.typeId() == QMetaType::QString)
            return kVarious;
        if (isPlistNumber(value))
            return kMixed;
        return QVariant();
    }
    return kept.value_or(QVariant());
}

std::optional<QString> highestValueFromDict(const QVariantMap &counts)
{
    std::optional<QString> key;
    qint64 highest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!isPlistNumber(it.value()))
            continue;
        const qint64 value = integerOf(it.value());
        // Testing for a missing key first lets negative numbers win: with -5 under "a" and -2
        // under "b" the result is "b", although both are below the starting 0.
        if (!key || value > highest) {
            key = it.key();
            highest = value;
        }
    }
    return key;
}

bool flagOf(const QVariant &value)
{
    return boolOf(value);
}

bool isMixed(const QVariant &value)
{
    // The number test comes first, so only a value that is a number is converted and compared with
    // the marker.
    return isPlistNumber(value) && integerOf(value) == kMixed;
}

} // namespace Folding
