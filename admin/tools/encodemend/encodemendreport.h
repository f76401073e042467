#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

/// The Encodemend panel's report without widgets: a heading for the repair, then each
/// workstation's results as they arrive, and the rules that pick the declared task and tell a
/// credentials failure apart. Main thread (the report); the plain functions: any thread.
class EncodemendReport
{
public:
    /// The repair's bundle and the callback name the agents post their results under.
    static inline const QString kBundleID = QStringLiteral("com.vellastone.Encodemend");
    static inline const QString kCallbackName = QStringLiteral("vsEncodemendScanFinished");

    /// One stretch of the report's text with its look.
    struct Piece
    {
        enum Style {
            Title,         // bold, the standard system font size
            HostHeading,   // bold 12 points, underlined
            Plain,         // as the tool wrote it
        };
        Style style;
        QString text;
        friend bool operator==(const Piece &, const Piece &) = default;
    };

    /// Declared task "1" repairs and trashes Compressor's preferences, "0" repairs only.
    static QString repairTask(bool trashPreferences);
    /// Whether a workstation's output says that its credentials were refused (so the stored
    /// password of that host is forgotten).
    static bool reportsRefusedCredentials(const QString &output);

    /// Empties the report and starts it for `computers` workstations.
    void start(int computers);
    /// Appends a workstation's results: a callback named kCallbackName whose info has an
    /// "output". False (and nothing appended) for any other callback.
    bool addResults(const QString &callbackName, const QVariantMap &info, const QString &hostname);

    /// Ends a repair that brings no (more) results: cancelled, or run by no workstation (each
    /// skipped, refused or unreachable), so that the heading does not promise results forever.
    void endWithoutResults(bool cancelled);

    const QList<Piece> &pieces() const { return m_pieces; }

private:
    QList<Piece> m_pieces;
};
