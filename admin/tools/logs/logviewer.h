#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

/// What the log viewer makes of a workstation's answers. Plain functions: any thread.
namespace LogViewer {

/// The most characters of one log the viewer shows.
inline constexpr qsizetype kShownCharacters = 1'000'000;

/// The listed files of an answer: its full paths in the agent's order (anything that is not a
/// path is passed over); empty for anything that is no list.
QStringList pathsOfAnswer(const QVariant &answer);

/// The rows of the file table: "path" (the full path) and "crashReport" (1 for a crash report).
QList<QVariantMap> rowsOf(const QStringList &paths);

/// The text to show: the log as it is, or its first `limit` characters and a line saying that
/// the rest is not shown.
QString shownText(const QString &text, qsizetype limit = kShownCharacters);

} // namespace LogViewer
