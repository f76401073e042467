/*
 * Picks a picture for a Mac model identifier, tests whether bytes are an image, and keeps pictures
 * by host name in two property list files, one per cache size. Models go through an ordered rule
 * table to a file name and from there to a picture built into the program. The caches have no copy
 * in memory: each lookup or store reads the file anew under that cache's mutex.
 */
#include "serviceicons.h"

#include "propertylist.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vsservice.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <mutex>

namespace {
// One row of the table: a model that matches any of the identifiers gets the file.
struct ModelRule
{
    bool whole;                 // compare the whole identifier, not its beginning
    QStringList identifiers;
    const char *file;
};

// The first match wins, so narrow rules must stand before the broad ones. "MacBook5,2" meets its
// whole-identifier rule and gets the white picture, while "MacBook5,1" falls through to "MacBook"
// and gets the unibody one. The comma in a prefix ends the number: "PowerMac1," does not match
// "PowerMac12,1".
const QList<ModelRule> &modelRules()
{
    static const QList<ModelRule> rules{
        {false, {QStringLiteral("MacPro")}, "com.apple.macpro.icns"},
        {false, {QStringLiteral("Xserve"), QStringLiteral("RackMac")}, "com.apple.xserve.icns"},
        {false, {QStringLiteral("Macmini"), QStringLiteral("PowerMac10")}, "com.apple.macmini.icns"},
        {false, {QStringLiteral("MacBookAir")}, "com.apple.macbookair.icns"},
        {false, {QStringLiteral("MacBookPro1,"), QStringLiteral("MacBookPro2,"), QStringLiteral("MacBookPro3,"),
                 QStringLiteral("MacBookPro4,")}, "com.apple.macbookpro-15.icns"},
        {false, {QStringLiteral("MacBookPro")}, "com.apple.macbookpro-15-unibody.icns"},
        {false, {QStringLiteral("MacBook1,"), QStringLiteral("MacBook2,"), QStringLiteral("MacBook3,"),
                 QStringLiteral("MacBook4,")}, "com.apple.macbook-white.icns"},
        {true, {QStringLiteral("MacBook5,2")}, "com.apple.macbook-white.icns"},
        {false, {QStringLiteral("MacBook")}, "com.apple.macbook-unibody.icns"},
        {true, {QStringLiteral("PowerMac3,5")}, "com.apple.powermac-g4-quicksilver.icns"},
        {true, {QStringLiteral("PowerMac3,6")}, "com.apple.powermac-g4-mirrored-drive-doors.icns"},
        {false, {QStringLiteral("PowerMac1,"), QStringLiteral("PowerMac3,"), QStringLiteral("PowerMac5,")},
         "com.apple.powermac-g4-graphite.icns"},
        {false, {QStringLiteral("PowerMac4,"), QStringLiteral("PowerMac6,")}, "com.apple.imac-g4-15.icns"},
        {false, {QStringLiteral("PowerMac8,")}, "com.apple.imac-g5-17.icns"},
        {false, {QStringLiteral("PowerMac12,"), QStringLiteral("iMac4,"), QStringLiteral("iMac5,"),
                 QStringLiteral("iMac6,")}, "com.apple.imac-iSight-17.icns"},
        {false, {QStringLiteral("iMac")}, "com.apple.imac-aluminum-20.icns"},
        {false, {QStringLiteral("PowerMac")}, "com.apple.powermac-g5.icns"},
        {false, {QStringLiteral("PowerBook1,"), QStringLiteral("PowerBook3,")}, "com.apple.powerbook-g4-titanium.icns"},
        {false, {QStringLiteral("PowerBook2,"), QStringLiteral("PowerBook4,"), QStringLiteral("PowerBook6,")},
         "com.apple.ibook-g4-14.icns"},
        {false, {QStringLiteral("PowerBook")}, "com.apple.powerbook-g4-15.icns"},
    };
    return rules;
}

// One mutex per cache, so work on the small icons does not wait for the large ones. The mutexes
// are not recursive: code that holds one must not call lookup() or store() for the same cache.
std::mutex &cacheMutex(ServiceIcons::Cache cache)
{
    static std::mutex small;
    static std::mutex large;
    return cache == ServiceIcons::Cache::Small ? small : large;
}
} // namespace

// Matching is case-sensitive; an empty or unlisted model gives an empty string.
QString ServiceIcons::iconFileForMacModel(const QString &model)
{
    for (const ModelRule &rule : modelRules()) {
        for (const QString &identifier : rule.identifiers) {
            if (rule.whole ? model == identifier : model.startsWith(identifier))
                return QString::fromLatin1(rule.file);
        }
    }
    return {};
}

// Swaps the ending of the rule's file name: "com.apple.macpro.icns" is read as
// "com.apple.macpro.png" from the resources. A new rule therefore needs a picture of that name, or
// the result is empty.
QByteArray ServiceIcons::iconForMacModel(const QString &model)
{
    VSLog::appendLog(QStringLiteral("Getting icon for machine type %@..."), model);
    const QString file = iconFileForMacModel(model);
    if (file.isEmpty())
        return {};
    // The console ships a picture for every model family (the platform's own icon folder
    // exists only on the platform the rules were made for).
    QFile icon(QStringLiteral(":/mdwk/models/") + QString(file).chopped(int(qstrlen(".icns"))) + QStringLiteral(".png"));
    if (!icon.open(QIODevice::ReadOnly))
        return {};
    return icon.readAll();
}

bool ServiceIcons::isImage(const QByteArray &data)
{
    if (data.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    // canRead() looks only at the start of the data, so the image is also decoded in full; a
    // truncated picture can pass the first test and fail the second.
    return reader.canRead() && !reader.read().isNull();
}

QString ServiceIcons::cachePath(Cache cache)
{
    return VSService::cacheDirectory()
           + (cache == Cache::Small ? QStringLiteral("/serviceicons.cache.plist")
                                    : QStringLiteral("/serviceicons-large.cache.plist"));
}

QByteArray ServiceIcons::lookup(Cache cache, const QString &hostname)
{
    if (hostname.isEmpty())
        return {};
    std::scoped_lock lock(cacheMutex(cache));
    const auto entries = PropertyList::readDictionary(cachePath(cache));
    if (!entries.ok())
        return {};
    // An entry of another type counts as missing, as does a host that is not listed.
    const QVariant entry = entries->value(hostname);
    return entry.typeId() == QMetaType::QByteArray ? entry.toByteArray() : QByteArray();
}

// Holds the lock from reading to writing; otherwise two stores at once could each write back a
// dictionary without the other's entry.
bool ServiceIcons::store(Cache cache, const QString &hostname, const QByteArray &data)
{
    if (hostname.isEmpty() || data.isEmpty())
        return false;
    std::scoped_lock lock(cacheMutex(cache));
    // A file that cannot be read counts as an empty dictionary, which lets the first store create
    // it. An entry already kept for the host is replaced.
    QVariantMap entries = PropertyList::readDictionary(cachePath(cache)).valueOr({});
    entries.insert(hostname, data);
    return PropertyList::writeFile(cachePath(cache), entries).ok();
}
