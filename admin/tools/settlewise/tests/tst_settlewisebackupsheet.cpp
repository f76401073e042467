// The backup sheet's binding: what it hands on, and a refused name said in an alert over the
// window once the sheet has closed, what was typed kept for the next opening.
#include "recordingalerts.h"
#include "settlewisebackupsheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(SettlewiseBackupSheet, ClosesBeforeTheNameIsCheckedAndHandsOnNameKindAndMode)
{
    QWidget window;
    RecordingAlerts alerts;
    struct Handed { QString name; int type; bool quick; bool sheetOpen; };
    QList<Handed> handed;
    SettlewiseBackupSheet *sheet = nullptr;
    SettlewiseBackupSheet made(alerts, [&](const QString &name, int type, bool quick) -> std::optional<std::pair<QString, QString>> {
        handed.append({name, type, quick, sheet->isVisible()});
        if (name.startsWith(u'.'))
            return std::pair{QStringLiteral("You must enter a backup name"), QStringLiteral("You must enter a valid name for this backup.")};
        return std::nullopt;
    }, &window);
    sheet = &made;

    sheet->open(true);
    sheet->nameField()->setText(QStringLiteral(".hidden"));
    sheet->typePopUp()->setCurrentIndex(2);
    sheet->backupButton()->click();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.at(0).type, 2);
    EXPECT_TRUE(handed.at(0).quick);
    EXPECT_FALSE(handed.at(0).sheetOpen);   // closed before the name was checked
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().at(0).message, QStringLiteral("You must enter a backup name"));
    EXPECT_FALSE(sheet->isVisible());

    sheet->open(true);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral(".hidden"));
    sheet->nameField()->setText(QStringLiteral("Before the grade"));
    sheet->backupButton()->click();
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed.at(1).name, QStringLiteral("Before the grade"));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(alerts.shown().size(), 1);

    sheet->open(false);
    sheet->backupButton()->click();
    EXPECT_FALSE(handed.at(2).quick);
}

} // namespace
