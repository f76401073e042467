/*
 * Builds the New Task dialog, fills it with application records and turns its state into task
 * settings. open() resets the widgets and asks the controller for applications; setApplications()
 * later fills the list, and choosing one fills the task pop-up. The list items hold positions into
 * m_records, so list and records must be replaced together. Add Task runs input() through
 * NewTask::taskSettings(), then either shows the refusal or closes the sheet and emits the
 * settings.
 */
#include "newtasksheet.h"

#include "chorewheelcontroller.h"
#include "filechooser.h"
#include "panelcontext.h"
#include "panelwidgets.h"
#include "widgetalerts.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Holds the item's position in m_records, from which applicationChosen() and input() get the full
// record back.
constexpr int kRecordRole = Qt::UserRole + 1;

} // namespace

// When no alerts object is passed, the sheet makes its own, which is tied to this dialog.
NewTaskSheet::NewTaskSheet(PanelContext &context, QWidget *window, std::unique_ptr<Alerts> alerts)
    : QDialog(window, Qt::Sheet)
    , m_context(context)
    , m_alerts(alerts ? std::move(alerts) : std::make_unique<WidgetAlerts>(this))
{
    setObjectName(QStringLiteral("taskWindow"));
    setWindowTitle(QStringLiteral("New Task"));
    setWindowModality(Qt::WindowModal);

    m_applications = new QListWidget(this);
    m_applications->setObjectName(QStringLiteral("newTaskCollectionView"));
    m_applications->setViewMode(QListView::IconMode);
    m_applications->setIconSize(QSize(48, 48));
    m_applications->setGridSize(QSize(110, 80));
    m_applications->setMovement(QListView::Static);
    m_applications->setWrapping(false);
    m_applications->setFlow(QListView::LeftToRight);
    m_applications->setFixedHeight(100);
    m_applications->setSelectionMode(QAbstractItemView::SingleSelection);
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("taskSpinner"));

    m_taskBox = new QGroupBox(this);
    m_taskBox->setObjectName(QStringLiteral("taskBox"));
    m_tasks = new QComboBox(m_taskBox);
    m_tasks->setObjectName(QStringLiteral("taskBoxTaskPopUp"));
    m_kinds = new QComboBox(m_taskBox);
    m_kinds->setObjectName(QStringLiteral("taskBoxRunPopUp"));
    // Filled straight from scheduleKinds() and in its order, because input() sends the current
    // index as the schedule type. Sorting or inserting items here would send the wrong type.
    m_kinds->addItems(NewTask::scheduleKinds());

    m_intervalBox = new QWidget(m_taskBox);
    m_intervalBox->setObjectName(QStringLiteral("intervalBox"));
    auto *calendar = new QGridLayout(m_intervalBox);
    calendar->setContentsMargins(0, 0, 0, 0);
    // Names and titles follow the order of CalendarFields::Field, as the loop index picks the
    // name, the title, the slot in m_calendar and the grid column alike.
    const char *const names[] = {"intervalMinuteText", "intervalHourText", "intervalDayText", "intervalWeekdayText",
                                 "intervalMonthText"};
    const char *const titles[] = {"Minute", "Hour", "Day", "Weekday", "Month"};
    for (int field = 0; field < CalendarFields::FieldCount; ++field) {
        auto *edit = new QLineEdit(m_intervalBox);
        edit->setObjectName(QString::fromLatin1(names[field]));
        edit->setMaximumWidth(64);
        m_calendar[size_t(field)] = edit;
        calendar->addWidget(new QLabel(QString::fromLatin1(titles[field]), m_intervalBox), 0, field);
        calendar->addWidget(edit, 1, field);
        // textEdited fires for typing but not for setText(), so the corrections calendarEdited()
        // writes into the other fields do not call it again.
        connect(edit, &QLineEdit::textEdited, this, [this, field] { calendarEdited(CalendarFields::Field(field)); });
    }
    m_summary = new QLabel(m_intervalBox);
    m_summary->setObjectName(QStringLiteral("intervalFriendlyLabel"));
    m_summary->setTextFormat(Qt::PlainText);
    calendar->addWidget(m_summary, 2, 0, 1, CalendarFields::FieldCount);

    m_secondIntervalBox = new QWidget(m_taskBox);
    m_secondIntervalBox->setObjectName(QStringLiteral("secondIntervalBox"));
    m_seconds = new QLineEdit(m_secondIntervalBox);
    m_seconds->setObjectName(QStringLiteral("intervalSecondsText"));
    auto *seconds = new QHBoxLayout(m_secondIntervalBox);
    seconds->setContentsMargins(0, 0, 0, 0);
    seconds->addWidget(new QLabel(QStringLiteral("Every"), m_secondIntervalBox));
    seconds->addWidget(m_seconds);
    seconds->addWidget(new QLabel(QStringLiteral("seconds"), m_secondIntervalBox));
    seconds->addStretch();

    m_thirdIntervalBox = new QWidget(m_taskBox);
    m_thirdIntervalBox->setObjectName(QStringLiteral("thirdIntervalBox"));
    m_directory = new QLineEdit(m_thirdIntervalBox);
    m_directory->setObjectName(QStringLiteral("intervalDirectoryPath"));
    auto *browseButton = new QPushButton(QStringLiteral("Choose..."), m_thirdIntervalBox);
    browseButton->setObjectName(QStringLiteral("chorewheelBrowseButton"));
    auto *directory = new QHBoxLayout(m_thirdIntervalBox);
    directory->setContentsMargins(0, 0, 0, 0);
    directory->addWidget(m_directory, 1);
    directory->addWidget(browseButton);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Task:"), m_tasks);
    form->addRow(QStringLiteral("Run:"), m_kinds);
    auto *boxLayout = new QVBoxLayout(m_taskBox);
    boxLayout->addLayout(form);
    boxLayout->addWidget(m_intervalBox);
    boxLayout->addWidget(m_secondIntervalBox);
    boxLayout->addWidget(m_thirdIntervalBox);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_add = new QPushButton(QStringLiteral("Add Task"), this);
    m_add->setObjectName(QStringLiteral("addTaskBtn"));
    m_add->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_spinner);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);   // the sheet grows and shrinks with its boxes
    layout->addWidget(new QLabel(QStringLiteral("Choose an application, then the task to schedule:"), this));
    layout->addWidget(m_applications);
    layout->addWidget(m_taskBox);
    layout->addLayout(buttons);
    setMinimumWidth(520);

    // Connected after the kinds were added, so filling the pop-up does not run scheduleChanged();
    // open() calls it to set the first visibility.
    connect(m_applications, &QListWidget::itemSelectionChanged, this, &NewTaskSheet::applicationChosen);
    connect(m_kinds, &QComboBox::currentIndexChanged, this, &NewTaskSheet::scheduleChanged);
    connect(browseButton, &QPushButton::clicked, this, &NewTaskSheet::browse);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &NewTaskSheet::addTask);
}

// Defined here because the header merely forward-declares Alerts, and unique_ptr needs the
// complete type to delete it.
NewTaskSheet::~NewTaskSheet() = default;

void NewTaskSheet::open(ChorewheelController *controller)
{
    m_records.clear();
    m_applications->clear();
    m_kinds->setCurrentIndex(0);
    for (QLineEdit *edit : m_calendar)
        edit->clear();
    m_seconds->clear();
    m_directory->clear();
    m_summary->clear();
    // Called directly because setCurrentIndex(0) emits nothing when the index is 0 already, and
    // the parameter boxes must match the kind before the sheet shows.
    scheduleChanged();
    // With the list just emptied nothing is selected, so this hides the task box until
    // applications arrive.
    applicationChosen();
    // Runs until setApplications() hides it.
    m_spinner->show();
    controller->fetchApplications();
    QDialog::open();
}

void NewTaskSheet::setApplications(const QList<QVariantMap> &applications)
{
    m_spinner->hide();
    // Must be set before a row is selected: setCurrentRow() below triggers applicationChosen(),
    // which reads m_records.
    m_records = applications;
    m_applications->clear();
    for (qsizetype i = 0; i < applications.size(); ++i) {
        const QVariantMap &record = applications.at(i);
        // Passing the list as parent also appends the item to it.
        auto *item = new QListWidgetItem(record.value(QStringLiteral("name")).toString(), m_applications);
        QPixmap icon;
        // Missing or unreadable image data makes loadFromData() fail, and the item then shows its
        // name without an icon.
        if (icon.loadFromData(record.value(QStringLiteral("icon")).toByteArray()))
            item->setIcon(QIcon(icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        item->setData(kRecordRole, int(i));
    }
    if (m_applications->count() > 0)
        m_applications->setCurrentRow(0);
    // Needed for an empty list, where no selection is made and the task box has to be hidden.
    // After a selection it merely fills the task box again with the same content.
    applicationChosen();
}

void NewTaskSheet::applicationChosen()
{
    const QList<QListWidgetItem *> chosen = m_applications->selectedItems();
    if (chosen.isEmpty()) {
        m_taskBox->hide();
        return;
    }
    const QVariantMap record = m_records.value(chosen.first()->data(kRecordRole).toInt());
    m_taskBox->setTitle(record.value(QStringLiteral("name")).toString());
    // Drops the tasks of the application chosen before, whose tags mean nothing for this one.
    m_tasks->clear();
    // The tag travels as item data, from where input() reads it; titles are display text and may
    // repeat.
    for (const NewTask::DeclaredTask &task : NewTask::declaredTasks(record))
        m_tasks->addItem(task.title, task.tag);
    m_taskBox->show();
}

void NewTaskSheet::scheduleChanged()
{
    const QString kind = m_kinds->currentText();
    // Compares with the same constants that taskSettings() branches on, so the box shown is the
    // one whose content is checked. For the first six kinds all three are hidden.
    m_intervalBox->setVisible(kind == NewTask::kAtInterval);
    m_secondIntervalBox->setVisible(kind == NewTask::kEverySeconds);
    m_thirdIntervalBox->setVisible(kind == NewTask::kDirectoryChanges);
}

void NewTaskSheet::calendarEdited(CalendarFields::Field field)
{
    CalendarFields::Texts texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = m_calendar[i]->text();
    const CalendarFields::Edit edit = CalendarFields::edit(texts, field);
    for (size_t i = 0; i < texts.size(); ++i) {
        // The edited field is left alone so that the text does not change under the cursor; it is
        // corrected once another field is edited. Typing "4" as the hour with an empty minute puts
        // "00" into the minute here.
        if (int(i) != field && m_calendar[i]->text() != edit.fields[i])
            m_calendar[i]->setText(edit.fields[i]);
    }
    // The texts as typed are enough, since calendarSummary() applies the ranges itself: a minute
    // still showing "75" is summed up as 59.
    m_summary->setText(NewTask::calendarSummary(texts));
}

void NewTaskSheet::browse()
{
    FileChooser::Request request;
    request.title = QStringLiteral("Choose the folder to watch");
    request.chooseFolders = true;
    m_context.fileChooser().chooseToOpen(request, this, [this](const QStringList &paths) {
        // No path was chosen, so the text already in the field stays.
        if (paths.isEmpty())
            return;
        const QString home = QDir::homePath();
        QString path = paths.first();
        // The slash keeps a neighbour with the same beginning out: with the home folder
        // "/Users/me", "/Users/me/Inbox" becomes "~/Inbox" but "/Users/media" stays whole.
        if (path == home || path.startsWith(home + u'/'))
            path = u'~' + path.mid(home.size());
        m_directory->setText(path);
    });
}

NewTask::Input NewTaskSheet::input() const
{
    NewTask::Input in;
    const QList<QListWidgetItem *> chosen = m_applications->selectedItems();
    if (!chosen.isEmpty())
        in.application = m_records.value(chosen.first()->data(kRecordRole).toInt());
    // An application without tasks leaves the pop-up with no current item; the tag is then -1,
    // which taskSettings() refuses as a task it cannot find.
    in.taskTag = m_tasks->currentIndex() >= 0 ? m_tasks->currentData().toInt() : -1;
    in.scheduleType = m_kinds->currentIndex();
    in.seconds = m_seconds->text();
    for (size_t i = 0; i < in.calendar.size(); ++i)
        in.calendar[i] = m_calendar[i]->text();
    in.directory = m_directory->text();
    return in;
}

void NewTaskSheet::addTask()
{
    // Without an application the task box is hidden and there is nothing to correct, so the button
    // does nothing and no alert appears.
    if (m_applications->selectedItems().isEmpty())
        return;
    const auto settings = NewTask::taskSettings(input());
    if (const auto *refusal = std::get_if<NewTask::Refusal>(&settings)) {
        // The sheet stays open for the correction.
        m_alerts->show({refusal->message, refusal->informativeText, {}, {}, {}}, this, [](int) {});
        return;
    }
    // Closes the sheet before the signal, so receivers run with it already out of the way. The
    // settings are a local value and outlast the closing.
    accept();
    Q_EMIT taskAccepted(std::get<QVariantMap>(settings));
}
