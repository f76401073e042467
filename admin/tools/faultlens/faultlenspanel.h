#pragma once

#include "consolepanel.h"

#include <QDialog>
#include <QVariantMap>

#include <optional>
#include <QTextBrowser>

class FaultlensController;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTableView;
class SortableHeader;

/// A rich-text view for analysis texts from workstations: it runs no script and loads nothing
/// (no image, no style sheet, no page); a link opens in the desktop's browser only when
/// clicked, and only a web or mail address.
class AnalysisView final : public QTextBrowser
{
    Q_OBJECT
public:
    explicit AnalysisView(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
    /// Whether a clicked link is opened: http, https and mailto only.
    static bool opensLink(const QUrl &url);
};

/// The crash-log viewer: one log's text, whole or only the thread that crashed.
class CrashLogViewer final : public QDialog
{
    Q_OBJECT
public:
    explicit CrashLogViewer(QWidget *parent);
    void startFetch(const QString &title);
    void showLog(const QString &text);
    void showFailure();
    QPlainTextEdit *text() const { return m_text; }
    QComboBox *viewType() const { return m_viewType; }

Q_SIGNALS:
    void closed();

protected:
    void done(int result) override;

private:
    void fill();

    QPlainTextEdit *m_text = nullptr;
    QComboBox *m_viewType = nullptr;
    QProgressBar *m_spinner = nullptr;
    QString m_log;
};

/// The Faultlens panel: the crash logs of the selected workstations, the analysis of the
/// selected one, the statistics for a period, and Remove, Consolidate, Submit and View. Thin:
/// the controller does the work. Main thread.
class FaultlensPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    FaultlensPanel(PanelContext &context, QWidget *parent);
    ~FaultlensPanel() override;

    FaultlensController &controller() { return *m_controller; }
    QTableView *logTable() const { return m_table; }
    QComboBox *periods() const { return m_periods; }
    CrashLogViewer *viewer();
    /// View Log: the selected log in the viewer.
    void viewSelectedLog();

private:
    std::optional<QVariantMap> selectedRecord() const;
    void removeSelected();
    void submitSelected();

    FaultlensController *m_controller = nullptr;   // child
    QTableView *m_table = nullptr;
    QTableView *m_stats = nullptr;
    QComboBox *m_periods = nullptr;
    AnalysisView *m_analysis = nullptr;
    QProgressBar *m_analysisSpinner = nullptr;
    CrashLogViewer *m_viewer = nullptr;   // made on first use
    std::optional<QVariantMap> m_keptSelection;   // the selected log while the list is replaced
    SortableHeader *m_sorting = nullptr;  // owned by the table's header
};
