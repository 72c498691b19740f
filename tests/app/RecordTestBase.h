#pragma once

#include "app/ChartForm.h"
#include "app/Recording.h"
#include "tests/app/FormTestBase.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QStringList>

// What the record's tests share: the window on the virtual clock with wall-clock time that moves
// with it, its record folder, and the record read back as a spreadsheet would split it.

inline const QString allModes =
    QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=Напряжение,Ток,"
                   "Активная мощность,Полная мощность,Коэф. мощности\n");

// The record as a spreadsheet would split it; no field of ours needs quotes.
struct TRecord {
    QStringList header;
    QList<QStringList> rows;
    // Text after the last line break: a row cut short.
    QByteArray rest;
};

TRecord ReadRecord(const QString& path, QChar separator);
// A field of the record as a single, with a decimal comma or point.
float Single(const QString& text);

class RecordTest : public FormTestBase {
protected:
    // Wall-clock time that moves with the virtual clock.
    const QDateTime start{QDate(2026, 12, 17), QTime(10, 42, 5, 123)};

    TMainWindow& Make(const QString& settings = allModes) {
        MakeForm(settings);
        form->Recording().SetClock([this] { return start.addMSecs(Clock().Now()); });
        return *form;
    }
    QString Folder() const {
        return harness.HomePath() + QStringLiteral("/Documents/Orlamet/Varnel/Записи");
    }
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files, QDir::Name); }
    // The writer's reports delivered: the title and the boxes are up to date.
    void Settle() {
        if (TRecorder* recorder = form->Recording().Recorder()) {
            recorder->WaitUntilWritten();
        }
        // The writer's report, then the record's own reaction to it.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void PollAndSettle() {
        Poll();
        Settle();
    }
    // The chart opened from the menu, at `span` minutes where one is given, and the line
    // connected; null when the menu opened none.
    TChartForm* OpenChartAndConnect(int span = 0) {
        form->chartAction->trigger();
        TChartForm* chart = form->Recording().Chart();
        if (chart != nullptr) {
            if (span != 0) {
                chart->SetSpan(span);
            }
            Connect();
        }
        return chart;
    }
    QStringList MenuTitles() const {
        QStringList titles;
        for (QAction* action : form->mainMenu->actions()) {
            titles.append(action->text());
        }
        return titles;
    }
};
