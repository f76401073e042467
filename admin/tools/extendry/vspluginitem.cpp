/*
 * Folds plug-in copies into one summary row as they arrive: the first record sets the row's
 * values, later ones are compared with them and turn a differing value into a marker. addChild()
 * does the folding, and the other methods read what it left. `children` and `hosts` grow together,
 * so one index serves both.
 */
#include "vspluginitem.h"

#include "folding.h"
#include "plistvalues.h"

namespace {

bool isGiven(const QVariant &value)
{
    // An explicit 0 counts as given, which an access type of 0 relies on.
    return value.isValid() && !value.isNull();
}

} // namespace

VSPluginItem VSPluginItem::pluginItemWithDictionary(const QVariantMap &record, const QString &hostName)
{
    VSPluginItem item;
    item.addChild(record, hostName);
    return item;
}

void VSPluginItem::addChild(const QVariantMap &record, const QString &hostName)
{
    hosts.append(hostName);
    const bool isDisabled = Folding::flagOf(record.value(QStringLiteral("disabled")));
    const QVariant recordVersion = record.value(QStringLiteral("version"));
    const QVariant recordAccess = record.value(QStringLiteral("accessType"));
    children.append(record);
    if (isDisabled)
        ++disabledCount;
    if (children.size() == 1) {
        disabled = isDisabled ? 1 : 0;
        version = recordVersion;
        type = record.value(QStringLiteral("type"));
        accessType = recordAccess;
        if (!isGiven(name))
            name = record.value(QStringLiteral("name"));
    } else {
        // A copy without a version changes nothing, but a version that meets a row without one
        // counts as a difference. Once the marker is stored, no later copy brings a plain version
        // back.
        if (isGiven(recordVersion) && !(isGiven(version) && plistValuesEqual(recordVersion, version))) {
            version = Folding::kVarious;
            if (state == Agreeing)
                state = VersionsDiffer;
        }
        // Every copy is compared for its access type, also after the versions differed.
        if (isGiven(recordAccess) && !(isGiven(accessType) && plistValuesEqual(recordAccess, accessType))) {
            accessType = Folding::kMixed;
            if (state == Agreeing)
                state = AccessDiffers;
        }
    }
    // One disabled copy of two gives 1 against 2, so the row is mixed. It stays so: further copies
    // can bring the count neither to 0 nor to the total.
    if (disabledCount > 0 && disabledCount != children.size()) {
        if (state == Agreeing)
            state = EnabledDiffers;
        disabled = Folding::kMixed;
    }
    // A later copy fills the path in when the earlier ones had none.
    if (!isGiven(fileName))
        fileName = record.value(QStringLiteral("fullPath"));
}

QVariantMap VSPluginItem::copyAt(qsizetype index) const
{
    QVariantMap copy = children.value(index);
    // Changes the returned map, not the stored record. An index out of range gives a map with just
    // an empty "hostname".
    copy.insert(QStringLiteral("hostname"), hosts.value(index));
    return copy;
}

QList<QVariantMap> VSPluginItem::copies() const
{
    QList<QVariantMap> all;
    all.reserve(children.size());
    for (qsizetype i = 0; i < children.size(); ++i)
        all.append(copyAt(i));
    return all;
}

QString VSPluginItem::shownHost(qsizetype index) const
{
    if (missingHosts)
        return missingHosts->value(index).value(QStringLiteral("hostname")).toString();
    return hosts.value(index);
}

QVariant VSPluginItem::valueForKey(const QString &key) const
{
    if (key == QLatin1String("name"))
        return name;
    if (key == QLatin1String("version"))
        return version;
    if (key == QLatin1String("type"))
        return type;
    if (key == QLatin1String("disabled"))
        return disabled;
    if (key == QLatin1String("accessType"))
        return accessType;
    if (key == QLatin1String("state"))
        return state;
    if (key == QLatin1String("fileName") || key == QLatin1String("fullPath"))
        return fileName;
    return QVariant();
}
