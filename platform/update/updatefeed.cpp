/*
 * Reads the feed as a stream and keeps the names of the open elements on a stack, so that an
 * "item" is taken only when its direct parent is "channel". The rest is then parsed merely to
 * prove it well-formed: an error after the item discards it.
 */
#include "updatefeed.h"

#include <QStringList>
#include <QXmlStreamReader>

Result<std::optional<UpdateFeed::Item>> UpdateFeed::firstItem(const QByteArray &feed)
{
    QXmlStreamReader reader(feed);
    reader.setNamespaceProcessing(false);   // "sparkle:version" is read as written
    QStringList open;
    std::optional<Item> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.qualifiedName().toString();
            if (!item && name == QLatin1String("item") && !open.isEmpty() && open.last() == QLatin1String("channel")) {
                item = Item();
                // Ends at the item's own end element, which works only if each child is read
                // through to its end.
                while (reader.readNextStartElement()) {
                    const QString child = reader.qualifiedName().toString();
                    if (child == QLatin1String("enclosure") && !item->enclosure) {
                        QList<QPair<QString, QString>> attributes;
                        // Copied before readElementText moves the reader off the start element and
                        // its attributes are gone.
                        for (const QXmlStreamAttribute &attribute : reader.attributes())
                            attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
                        item->enclosure = attributes;
                    }
                    item->children.append({child, reader.readElementText(QXmlStreamReader::IncludeChildElements)});
                }
                if (reader.hasError())
                    break;
                // The item was never pushed, so nothing is popped for it.
                continue;   // the item's end element has been read
            }
            open.append(name);
        } else if (reader.isEndElement() && !open.isEmpty()) {
            open.removeLast();
        }
    }
    // The whole feed must be well-formed, after the item too.
    if (reader.hasError())
        return Failure{reader.errorString(), int(reader.error())};
    return item;
}
