#pragma once

#include "clientrow.h"
#include "rowtablemodel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AgentCalls;
class FanOutJob;

/// The log viewer without widgets: the chosen workstation, the list of its log files and
/// crash reports, and the text of the chosen file. Both are fetched as jobs; only the newest of
/// each shows. The text is plain text, cut at LogViewer::kShownCharacters.
///
/// Main thread; nothing here waits for a workstation. `calls` is not owned and outlives the
/// controller.
class LogViewerController final : public QObject
{
    Q_OBJECT
public:
    /// `icon` gives a row's picture (a log or a crash report); none without it.
    LogViewerController(AgentCalls &calls, std::function<QVariant(const QVariantMap &row)> icon = {},
                        QObject *parent = nullptr);

    /// One row per file: its last path component with a log or crash report icon.
    RowTableModel *model() { return &m_model; }
    std::optional<ClientRow> client() const { return m_client; }
    QString text() const { return m_text; }
    /// The path of the file whose text is shown or fetched; empty for none.
    QString chosenPath() const { return m_path; }
    bool isListing() const { return !m_listJob.isNull(); }
    bool isReading() const { return !m_textJob.isNull(); }
    bool isBusy() const { return isListing() || isReading(); }

    /// Another workstation (or none): its list replaces the one shown once it arrives, and its
    /// first file is read. None empties the list and the text.
    void chooseClient(const std::optional<ClientRow> &client);
    /// Fetches the list of the chosen workstation again.
    void reload();
    /// Reads the file of a row of the list.
    void chooseRow(int row);
    /// The window closed: both fetches stop, and the list and the text are emptied. The chosen
    /// workstation stays, for the window's next opening.
    void stop();

Q_SIGNALS:
    /// The list was replaced; `selectedRow` is the row whose text is being read (-1: none).
    void listChanged(int selectedRow);
    void textChanged(const QString &text);
    void listingChanged(bool busy);
    void readingChanged(bool busy);

private:
    AgentCalls &m_calls;   // not owned
    RowTableModel m_model;
    std::optional<ClientRow> m_client;
    QString m_path;
    QString m_text;
    QPointer<FanOutJob> m_listJob;
    QPointer<FanOutJob> m_textJob;
};
