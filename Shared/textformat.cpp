/*
 * Expands a printf-style format against a list of values. formatText() walks the format once,
 * copies literal text through, has parseSpec() split up each conversion, and takes the values in
 * order, one for each conversion it knows. Text conversions get their words from describeValue()
 * and are cut and padded in formatText(); numbers and %c go to printfOne(). Finished text is
 * appended to the result and not scanned again, so a '%' inside a value stays a plain character.
 */
#include "textformat.h"

#include "propertylist.h"

#include <QDateTime>
#include <QStringList>

#include <cstdio>

namespace {

// One printf conversion after '%': flags, width, precision, length and the conversion letter.
struct Spec
{
    QString flags;
    QString width;
    QString precision;   // with its '.', or empty
    QChar conversion;
    int length = 0;      // characters consumed after '%'
};

// `at` is the index just after the '%'. For "%-5.2f" this yields flags "-", width "5", precision
// ".2", conversion 'f' and length 5. False means that the format ended before a conversion letter,
// and the caller then must not use `spec`.
bool parseSpec(const QString &format, qsizetype at, Spec &spec)
{
    qsizetype i = at;
    const auto n = format.size();
    while (i < n && QStringView(u"-+ #0'").contains(format[i]))
        spec.flags += format[i++];
    while (i < n && format[i].isDigit())
        spec.width += format[i++];
    if (i < n && format[i] == u'.') {
        spec.precision += format[i++];
        while (i < n && format[i].isDigit())
            spec.precision += format[i++];
    }
    while (i < n && QStringView(u"hlqLjzt").contains(format[i]))
        ++i;   // length modifiers: every integer is formatted as 64 bits, every real as double
    if (i >= n)
        return false;
    spec.conversion = format[i++];
    spec.length = int(i - at);
    return true;
}

QString printfOne(const Spec &spec, const QVariant &value)
{
    // Length modifiers are left out on purpose: the value is widened below and the matching "ll"
    // added there, so "%5hd" runs as "%5lld".
    const QByteArray head = '%' + spec.flags.toLatin1() + spec.width.toLatin1() + spec.precision.toLatin1();
    char buffer[512];
    // The narrowing loses nothing, because formatText() lets just its known ASCII letters through.
    const char c = char(spec.conversion.unicode());
    switch (c) {
    case 'd':
    case 'i':
        std::snprintf(buffer, sizeof buffer, QByteArray(head + "lld").constData(), static_cast<long long>(value.toLongLong()));
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        std::snprintf(buffer, sizeof buffer, QByteArray(head + "ll" + c).constData(),
                      static_cast<unsigned long long>(value.toULongLong()));
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        std::snprintf(buffer, sizeof buffer, QByteArray(head + c).constData(), value.toDouble());
        break;
    case 'c': {
        // A string gives its first character, a number is taken as one UTF-16 unit. Flags and
        // width have no effect on %c.
        const auto code = value.typeId() == QMetaType::QString ? value.toString().left(1) : QString(QChar(char16_t(value.toUInt())));
        return code;
    }
    default:
        return {};
    }
    return QString::fromUtf8(buffer);
}

} // namespace

QString describeValue(const QVariant &value)
{
    // A null variant that still has a type is told apart here: text becomes empty and bytes become
    // "<>", while the rest read "(null)".
    if (!value.isValid() || value.isNull()) {
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
            return value.typeId() == QMetaType::QString ? QString() : QStringLiteral("<>");
        return QStringLiteral("(null)");
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return u'<' + QString::fromLatin1(value.toByteArray().toHex()) + u'>';
    case QMetaType::QDateTime:
        return value.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
        return PropertyList::toOldStyleText(value);
    default:
        if (value.canConvert<QString>())
            return value.toString();
        return QString::fromLatin1(value.typeName());
    }
}

QString formatText(const QString &format, const QVariantList &values)
{
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    const auto n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = format[i];
        if (ch != u'%') {
            // The text up to the next conversion goes over in one piece.
            qsizetype end = format.indexOf(u'%', i);
            if (end < 0)
                end = n;
            out += QStringView(format).sliced(i, end - i);
            // The loop's own ++i then lands on the '%', or on the end of the format.
            i = end - 1;
            continue;
        }
        if (i + 1 >= n) {
            out += ch;
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        Spec spec;
        // An unfinished conversion such as "%-5" at the end is written as it stands, and nothing
        // can follow it.
        if (!parseSpec(format, i + 1, spec)) {
            out += format.mid(i);
            break;
        }
        const QChar conv = spec.conversion;
        const bool known = QStringView(u"@sSdiuxXofFeEgGc").contains(conv);
        // An unknown conversion takes no value, so those after it still match theirs. "%5y" has
        // length 2 and is copied as 3 characters.
        if (!known) {
            out += format.mid(i, spec.length + 1);
            i += spec.length;
            continue;
        }
        const QVariant value = next < values.size() ? values.at(next) : QVariant();
        // A value past the end of the list differs from an invalid one inside it: with %d the
        // first prints "(null)", the second goes through toLongLong() and prints 0.
        const bool missing = next >= values.size();
        ++next;
        i += spec.length;
        if (missing) {
            out += QStringLiteral("(null)");
            continue;
        }
        if (conv == u'@' || conv == u's' || conv == u'S') {
            QString text = (conv != u'@' && !value.isValid()) ? QStringLiteral("(null)") : describeValue(value);
            // The precision cuts %s and %S but not %@: "%.3s" turns "abcdef" into "abc".
            if (!spec.precision.isEmpty() && spec.precision.size() > 1 && conv != u'@')
                text.truncate(spec.precision.mid(1).toInt());
            const int width = spec.width.toInt();
            if (width > text.size())
                text = spec.flags.contains(u'-') ? text.leftJustified(width) : text.rightJustified(width);
            out += text;
            continue;
        }
        out += printfOne(spec, value);
    }
    return out;
}
