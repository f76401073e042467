/*
 * Builds the repair's report as a list of styled text pieces. start() replaces the list with a
 * title, while addResults() and endWithoutResults() append to it, so start() has to come first.
 * The static functions pick the task and look for a refusal in an output without touching the
 * list.
 */
#include "encodemendreport.h"

#include "servicename.h"
#include "plistvalues.h"

QString EncodemendReport::repairTask(bool trashPreferences)
{
    return trashPreferences ? QStringLiteral("1") : QStringLiteral("0");
}

bool EncodemendReport::reportsRefusedCredentials(const QString &output)
{
    // A phrase counts wherever it stands in the output and in either case, but the spelling must
    // match: "authorise" is no refusal.
    return output.contains(QLatin1String("Unable to authorize"), Qt::CaseInsensitive)
        || output.contains(QLatin1String("Cannot authorize"), Qt::CaseInsensitive);
}

void EncodemendReport::start(int computers)
{
    m_pieces = {{Piece::Title, QStringLiteral("Repairing Compressor on %1 computer%2. It may take up to 30 seconds "
                                              "before results start appearing.")
                                   .arg(computers)
                                   .arg(computers == 1 ? QString() : QStringLiteral("s"))}};
}

void EncodemendReport::endWithoutResults(bool cancelled)
{
    m_pieces.append({Piece::Plain, cancelled ? QStringLiteral("\n\nThe repair was cancelled.")
                                             : QStringLiteral("\n\nNo computer ran the repair.")});
}

bool EncodemendReport::addResults(const QString &callbackName, const QVariantMap &info, const QString &hostname)
{
    const auto output = info.constFind(QStringLiteral("output"));
    // Both conditions are checked before the first append, so a heading never stands without its
    // output.
    if (callbackName != kCallbackName || output == info.cend())
        return false;
    m_pieces.append({Piece::HostHeading, QStringLiteral("\n\nResults from %1:\n\n").arg(friendlyServiceName(hostname))});
    m_pieces.append({Piece::Plain, textOfValue(*output)});
    return true;
}
