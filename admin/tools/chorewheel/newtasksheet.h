#pragma once

#include "calendarfields.h"
#include "newtask.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <array>
#include <memory>

class Alerts;
class ChorewheelController;
class PanelContext;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

/// The New Task sheet: one of the maker's applications with declared tasks (from the first
/// selected workstation), one of its tasks, a schedule kind and, for three kinds, the
/// schedule's parameter. Add Task checks the input (a refusal keeps the sheet open) and hands
/// the task settings on with taskAccepted(). Thin: NewTask and CalendarFields decide.
/// Main thread; a sheet on the main window.
class NewTaskSheet final : public QDialog
{
    Q_OBJECT
public:
    /// `alerts` carries the sheet's refusals; none: alert sheets on this sheet.
    NewTaskSheet(PanelContext &context, QWidget *window, std::unique_ptr<Alerts> alerts = {});
    ~NewTaskSheet() override;

    /// Starts afresh (first schedule kind, no application), asks the controller for the
    /// applications and shows the sheet.
    void open(ChorewheelController *controller);
    /// The applications arrived: shown, the first one chosen.
    void setApplications(const QList<QVariantMap> &applications);

    /// What is chosen and typed now.
    NewTask::Input input() const;

    // The sheet's parts, for tests.
    QListWidget *applications() const { return m_applications; }
    QComboBox *tasks() const { return m_tasks; }
    QComboBox *kinds() const { return m_kinds; }
    QLineEdit *calendarField(CalendarFields::Field field) const { return m_calendar[size_t(field)]; }
    QLineEdit *seconds() const { return m_seconds; }
    QLineEdit *directory() const { return m_directory; }
    QLabel *summary() const { return m_summary; }
    QPushButton *addButton() const { return m_add; }

Q_SIGNALS:
    void taskAccepted(const QVariantMap &settings);

private:
    void applicationChosen();
    void scheduleChanged();
    void calendarEdited(CalendarFields::Field field);
    void browse();
    void addTask();

    PanelContext &m_context;   // the window's; outlives the sheet
    std::unique_ptr<Alerts> m_alerts;
    QList<QVariantMap> m_records;
    QListWidget *m_applications = nullptr;
    QGroupBox *m_taskBox = nullptr;
    QComboBox *m_tasks = nullptr;
    QComboBox *m_kinds = nullptr;
    QWidget *m_intervalBox = nullptr;
    QWidget *m_secondIntervalBox = nullptr;
    QWidget *m_thirdIntervalBox = nullptr;
    std::array<QLineEdit *, CalendarFields::FieldCount> m_calendar{};
    QLabel *m_summary = nullptr;
    QLineEdit *m_seconds = nullptr;
    QLineEdit *m_directory = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_add = nullptr;
};
