/*
 * Drives the log viewer as a chain of fetches: choosing a workstation fetches its list, the list's
 * arrival fills the model and chooses row 0, and choosing a row fetches that file's text. Each
 * kind of fetch has its own job pointer, so a list and a text can be under way independently. The
 * signals carry each step to the view, which holds no state of the fetches itself.
 */
#include "logviewercontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "logviewer.h"
#include "paneljobs.h"

namespace {
QList<RowTableModel::Column> columns(std::function<QVariant(const QVariantMap &row)> icon)
{
    return {{QStringLiteral("path"), QStringLiteral("Log"), RowTableModel::Show::LastPathComponent, std::move(icon)}};
}
} // namespace

LogViewerController::LogViewerController(AgentCalls &calls, std::function<QVariant(const QVariantMap &row)> icon,
                                         QObject *parent)
    : QObject(parent)
    , m_calls(calls)
    , m_model(columns(std::move(icon)))
{
}

void LogViewerController::chooseClient(const std::optional<ClientRow> &client)
{
    m_client = client;
    if (!client) {
        stop();
        return;
    }
    // The text under way belongs to the workstation before.
    abandonJob(m_textJob);
    // reload() reports only on the listing, so the end of the abandoned reading has to be told
    // here.
    Q_EMIT readingChanged(false);
    reload();
}

void LogViewerController::stop()
{
    abandonJob(m_listJob);
    abandonJob(m_textJob);
    Q_EMIT listingChanged(false);
    Q_EMIT readingChanged(false);
    m_model.setRows({});
    m_path.clear();
    m_text.clear();
    Q_EMIT listChanged(-1);
    Q_EMIT textChanged(m_text);
}

void LogViewerController::reload()
{
    if (!m_client)
        return;
    Q_EMIT listingChanged(true);
    startFetch(m_calls, AgentCall::fetch(AgentSelector::populateVSLogFilenames), {*m_client}, this, m_listJob,
               [this](const FanOutJob &job) {
                   Q_EMIT listingChanged(false);
                   // No answer (unreachable, refused) gives an empty list.
                   QVariant answer;
                   // One workstation is asked, so at most one reply is expected; an answer left
                   // invalid is no list and gives no paths.
                   for (const CallOutcome &outcome : job.outcomes()) {
                       if (outcome.replied())
                           answer = outcome.reply;
                   }
                   const QStringList paths = LogViewer::pathsOfAnswer(answer);
                   m_model.setRows(LogViewer::rowsOf(paths));
                   m_path.clear();
                   // Sent before chooseRow(0), so the view has marked the first row by the time
                   // its text is asked for.
                   Q_EMIT listChanged(paths.isEmpty() ? -1 : 0);
                   if (!paths.isEmpty())
                       chooseRow(0);
               });
}

void LogViewerController::chooseRow(int row)
{
    // Rejects a row from a view that is out of step with the model, and a call when no workstation
    // is chosen.
    if (!m_client || row < 0 || row >= m_model.rows().size())
        return;
    m_path = m_model.rows().at(row).value(QStringLiteral("path")).toString();
    Q_EMIT readingChanged(true);
    startFetch(m_calls, AgentCall::fetch(AgentSelector::logWithFilename, m_path), {*m_client}, this, m_textJob,
               [this](const FanOutJob &job) {
                   Q_EMIT readingChanged(false);
                   for (const CallOutcome &outcome : job.outcomes()) {
                       // Only a text is shown; anything else leaves the view as it was.
                       if (outcome.replied() && outcome.reply.typeId() == QMetaType::QString) {
                           m_text = LogViewer::shownText(outcome.reply.toString());
                           Q_EMIT textChanged(m_text);
                       }
                   }
               });
}
