/*
 * Turns a textual cluster list into names, and an XML status document into nested maps.
 * batchTree() has libxml2 parse the bytes, gathers the batches first, and then hangs each job
 * under the batch that its batchid names. The maps hold copies of the text, so nothing returned
 * points into the document, which is freed on return.
 */
#include "qmasteroutput.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace QmasterOutput {

QStringList clusterNames(const QString &listText)
{
    static const QString kServerMark = QStringLiteral("servername \"");
    QStringList names;
    for (const QString &piece : listText.split(QStringLiteral(" -"))) {
        if (!piece.startsWith(QLatin1String("cluster on"), Qt::CaseInsensitive))
            continue;
        const qsizetype mark = piece.indexOf(kServerMark);
        if (mark < 0)
            continue;
        // The name starts right after the mark's opening quote: servername "Render" gives Render,
        // which becomes Render Cluster below.
        const qsizetype start = mark + kServerMark.size();
        const qsizetype end = piece.indexOf(u'"', start);
        if (end < 0)
            continue;
        QString name = piece.mid(start, end - start);
        if (name.isEmpty())
            continue;
        // Case matters here, unlike in the test for the piece's beginning.
        if (!name.endsWith(QLatin1String(" Cluster")))
            name += QLatin1String(" Cluster");
        names << name;
    }
    return names;
}

namespace {

// Lets unique_ptr free the whole tree on every way out of batchTree().
struct DocumentFree
{
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};

QString text(const xmlChar *value)
{
    return value ? QString::fromUtf8(reinterpret_cast<const char *>(value)) : QString();
}

/// The element's attributes, name -> text; one without a name or a value is left out.
QVariantMap attributesOf(xmlNode *element)
{
    QVariantMap record;
    for (xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        const QString name = text(attribute->name);
        if (name.isEmpty())
            continue;
        // libxml2 allocates this string for the caller, so it is freed once its text has been
        // copied.
        xmlChar *value = xmlNodeListGetString(element->doc, attribute->children, 1);
        if (value) {
            record.insert(name, text(value));
            xmlFree(value);
        }
    }
    return record;
}

/// Every element named `name` below `node`, in document order. Iterative: the depth of a
/// document is the parser's to limit, not the stack's.
QList<xmlNode *> elementsNamed(xmlNode *node, const char *name)
{
    QList<xmlNode *> found;
    xmlNode *current = node ? node->children : nullptr;
    while (current) {
        if (current->type == XML_ELEMENT_NODE && xmlStrcmp(current->name, reinterpret_cast<const xmlChar *>(name)) == 0)
            found.append(current);
        // Other nodes are not entered: the children of an entity reference belong to the entity's
        // declaration, and climbing from there would not lead back here. A matching element is
        // entered as well, so nested matches are found.
        if (current->type == XML_ELEMENT_NODE && current->children) {
            current = current->children;
            continue;
        }
        // Climbs until an ancestor has a next sibling. With b holding c, and d after b, the walk
        // goes b, c, back up to b, then d. Reaching the start node ends it, so the start's own
        // siblings are not visited.
        while (current && !current->next && current != node)
            current = current->parent;
        if (!current || current == node)
            break;
        current = current->next;
    }
    return found;
}

QString lastErrorText()
{
    // The message of libxml2 ends in a line break, hence the trimming; the fixed text serves when
    // no error was recorded.
    const xmlError *error = xmlGetLastError();
    return error && error->message ? QString::fromUtf8(error->message).trimmed()
                                   : QStringLiteral("the output is no XML document");
}

} // namespace

Result<QVariantMap> batchTree(const QByteArray &xml)
{
    // A local static is initialised once, and other threads wait for it, so no parse here starts
    // before the library is ready.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    Q_UNUSED(initialised);

    // Without this, a failure could be reported with the message of an earlier document.
    xmlResetLastError();
    // Recover: tidy what is not well-formed. No network, no DTD loading, no entity expansion.
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlReadMemory(xml.constData(), int(qMin<qsizetype>(xml.size(), INT_MAX)), "status.xml", nullptr, options));
    // Recovery may produce a document without any element, which counts as a failure too.
    if (!document || !xmlDocGetRootElement(document.get()))
        return Failure{lastErrorText()};

    // The root itself may be a batch: search from the document node.
    xmlNode *top = reinterpret_cast<xmlNode *>(document.get());
    QVariantMap batches;
    for (xmlNode *element : elementsNamed(top, "batchStatus")) {
        const QVariantMap record = attributesOf(element);
        const QString batchId = record.value(QStringLiteral("batchid")).toString();
        if (record.contains(QStringLiteral("batchid")))
            batches.insert(batchId, record);
    }
    // A second pass, so a job may stand before its batch in the document.
    for (xmlNode *element : elementsNamed(top, "jobStatus")) {
        const QVariantMap record = attributesOf(element);
        if (!record.contains(QStringLiteral("batchid")))
            continue;
        const QString batchId = record.value(QStringLiteral("batchid")).toString();
        auto batch = batches.find(batchId);
        if (batch == batches.end())
            continue;
        // A QVariant holds its map by value: the record and its jobs are taken out, changed and
        // stored back.
        QVariantMap batchRecord = batch->toMap();
        QVariantMap jobs = batchRecord.value(QStringLiteral("jobs")).toMap();
        if (record.contains(QStringLiteral("jobid")))
            jobs.insert(record.value(QStringLiteral("jobid")).toString(), record);
        batchRecord.insert(QStringLiteral("jobs"), jobs);
        *batch = batchRecord;
    }
    return batches;
}

} // namespace QmasterOutput
