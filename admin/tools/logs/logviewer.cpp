/*
 * Turns a workstation's raw answers into what the viewer shows: a list of paths, table rows made
 * from them, and a text cut to a bearable length.
 */
#include "logviewer.h"

#include "wirevalue.h"

#include <QLocale>

namespace LogViewer {

QStringList pathsOfAnswer(const QVariant &answer)
{
    QStringList paths;
    if (answer.typeId() != QMetaType::QVariantList && answer.typeId() != QMetaType::QStringList)
        return paths;
    for (const QVariant &entry : answer.toList()) {
        const QString path = pathOf(entry);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QList<QVariantMap> rowsOf(const QStringList &paths)
{
    QList<QVariantMap> rows;
    rows.reserve(paths.size());
    for (const QString &path : paths)
        rows.append({{QStringLiteral("path"), path}, {QStringLiteral("crashReport"), path.endsWith(QLatin1String(".crash")) ? 1 : 0}});
    return rows;
}

QString shownText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // Cut at the end of a line where one is near, never inside a surrogate pair.
    qsizetype cut = limit;
    // With a limit of 1,000,000, a line end at 998,000 is near enough and the cut is 998,001, just
    // after it. One at 990,000 is more than 4096 back, so the cut stays at 1,000,000, or 999,999
    // if it would split a pair.
    const qsizetype lineEnd = text.lastIndexOf(u'\n', limit - 1);
    if (lineEnd >= 0 && lineEnd > limit - 4096)
        cut = lineEnd + 1;
    else if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    const QLocale locale = QLocale::system();
    return text.left(cut)
           + QStringLiteral("\n[This log holds %1 characters; only the first %2 are shown.]\n")
                 .arg(locale.toString(text.size()), locale.toString(cut));
}

} // namespace LogViewer
