#include "app/ChartForm.h"
#include "app/Recording.h"
#include "platform/FormatSettings.h"
#include "tests/app/FormTestBase.h"
#include "tests/support/BuiltProgram.h"

#include <QAbstractAxis>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>
#include <QValueAxis>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sys/mount.h>

namespace {

const QString allModes = QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=Напряжение,Ток,"
                                        "Активная мощность,Полная мощность,Коэф. мощности\n");

// The record as a spreadsheet would split it; no field of ours needs quotes.
struct TRecord {
    QStringList header;
    QList<QStringList> rows;
    // Text after the last line break: a row cut short.
    QByteArray rest;
};

TRecord ReadRecord(const QString& path, QChar separator) {
    QFile file(path);
    TRecord record;
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return record;
    }
    QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    bytes.remove(0, 3);
    QList<QByteArray> lines = bytes.split('\n');
    record.rest = lines.takeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        EXPECT_TRUE(line.endsWith('\r'));
        line.chop(1);
        const QStringList fields = QString::fromUtf8(line).split(separator);
        if (i == 0) {
            record.header = fields;
        } else {
            record.rows.append(fields);
        }
    }
    return record;
}

float Single(const QString& text) {
    std::string plain = text.toStdString();
    std::replace(plain.begin(), plain.end(), ',', '.');
    float value = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == plain.data() + plain.size()) << plain;
    return value;
}

QDateTimeAxis* TimeAxis(TChartForm& chart) {
    const QList<QAbstractAxis*> axes = chart.Chart()->axes(Qt::Horizontal);
    return axes.isEmpty() ? nullptr : qobject_cast<QDateTimeAxis*>(axes.front());
}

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
    QStringList MenuTitles() const {
        QStringList titles;
        for (QAction* action : form->mainMenu->actions()) {
            titles.append(action->text());
        }
        return titles;
    }
};

// ---- The menu and the title ----

TEST_F(RecordTest, MenuFollowsModeAndOnlyTheItemThatAppliesIsEnabled) {
    Make();
    form->show();
    const QSize size = form->size();
    EXPECT_EQ(MenuTitles(), (QStringList{QStringLiteral("Выбор прибора"), QStringLiteral("Порт"),
                                         QStringLiteral("Режим"), QStringLiteral("Запись")}));
    const QList<QAction*> items = form->recordMenu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Начать запись"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Остановить запись"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("График"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("Публикация MQTT…"));

    struct TState {
        bool start;
        bool stop;
        QString title;
    };
    const auto expectState = [&](const TState& state) {
        EXPECT_EQ(form->startRecordAction->isEnabled(), state.start);
        EXPECT_EQ(form->stopRecordAction->isEnabled(), state.stop);
        EXPECT_TRUE(form->chartAction->isEnabled());
        EXPECT_EQ(form->windowTitle(), state.title);
        EXPECT_EQ(form->size(), size);
    };
    expectState({true, false, QStringLiteral("Varnel")});
    Connect();
    form->startRecordAction->trigger();
    Settle();
    expectState({false, true, QStringLiteral("Varnel — запись (0)")});
    for (int rows = 1; rows <= 3; ++rows) {
        PollAndSettle();
        expectState({false, true, QStringLiteral("Varnel — запись (%1)").arg(rows)});
    }
    form->stopRecordAction->trigger();
    expectState({true, false, QStringLiteral("Varnel")});
    EXPECT_TRUE(harness.boxes.empty());
}

// ---- The record ----

TEST_F(RecordTest, EachAcceptedReadIsOneRowWithTheInstrumentsValuesTimeAndRanges) {
    // Only the current is on screen; the record holds all five quantities all the same.
    Make(QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=Ток\n"));
    Connect();
    form->startRecordAction->trigger();
    ASSERT_EQ(Files(), QStringList{QStringLiteral("2026-12-17_10-42-05.csv")});
    QList<std::array<float, 5>> sent;
    QList<qint64> times;
    for (int i = 0; i < 6; ++i) {
        instrument.values = {230.0f + 0.1f * static_cast<float>(i),
                             1.5f / static_cast<float>(i + 1), -300.15f,
                             1e-7f * static_cast<float>(i + 1), 0.87f};
        sent.append(instrument.values);
        PollAndSettle();
        times.append(Clock().Now());
    }
    const QString path = form->Recording().Path();
    form->stopRecordAction->trigger();

    const TRecord record = ReadRecord(path, QChar(','));
    EXPECT_EQ(
        record.header,
        (QStringList{QStringLiteral("Время"), QStringLiteral("Напряжение (V)"),
                     QStringLiteral("Ток (A)"), QStringLiteral("Активная мощность (W)"),
                     QStringLiteral("Полная мощность (V•A)"), QStringLiteral("Коэф. мощности"),
                     QStringLiteral("Предел по напряжению (V)"),
                     QStringLiteral("Предел по току (A)")}));
    EXPECT_TRUE(record.rest.isEmpty());
    ASSERT_EQ(record.rows.size(), sent.size());
    QDateTime previous;
    for (qsizetype i = 0; i < record.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList& row = record.rows[i];
        ASSERT_EQ(row.size(), 8);
        const QDateTime time = QDateTime::fromString(row[0], Qt::ISODateWithMs);
        ASSERT_TRUE(time.isValid()) << row[0].toStdString();
        EXPECT_TRUE(row[0].contains(QRegularExpression(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"))));
        // The response's own time: between the poll tick and the end of the exchange.
        EXPECT_LE(time.toMSecsSinceEpoch(), start.toMSecsSinceEpoch() + times[i]);
        EXPECT_GT(time.toMSecsSinceEpoch(), start.toMSecsSinceEpoch() + times[i] - 1400);
        if (previous.isValid()) {
            EXPECT_GT(time, previous);
        }
        previous = time;
        for (int n = 0; n < 5; ++n) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(Single(row[n + 1])),
                      std::bit_cast<std::uint32_t>(sent[i][static_cast<std::size_t>(n)]))
                << row[n + 1].toStdString();
        }
        // The instrument reports 300 V and 2.5 A; the first read already sets them in force.
        EXPECT_EQ(row[6], QStringLiteral("300"));
        EXPECT_EQ(row[7], QStringLiteral("2.5"));
    }
    // The panel still shows its own cut text, not the record's.
    EXPECT_EQ(PanelTexts().size(), 1);
}

// The zone's offset is asked once a quarter hour, and a change of offset falls on one: the rows
// across the spring change read on in the new offset from its first second, with no row in the
// hour that does not exist.
TEST_F(RecordTest, RowsAcrossAChangeOfSummerTimeTakeTheNewOffsetAtOnce) {
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid()) {
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    }
    // 01:00 UTC on 29 March 2026: 02:00 CET becomes 03:00 CEST.
    const QDateTime change(QDate(2026, 3, 29), QTime(1, 0), QTimeZone::utc());
    MakeForm(allModes);
    form->Recording().SetClock([this, change, berlin] {
        return change.addMSecs(Clock().Now() - 4000).toTimeZone(berlin);
    });
    Connect();
    form->startRecordAction->trigger();
    for (int i = 0; i < 8; ++i) {
        PollAndSettle();
    }
    const QString path = form->Recording().Path();
    form->stopRecordAction->trigger();
    const TRecord record = ReadRecord(path, QChar(','));
    ASSERT_GE(record.rows.size(), 6);
    int before = 0;
    int after = 0;
    for (const QStringList& row : record.rows) {
        const QDateTime time = QDateTime::fromString(row[0], Qt::ISODateWithMs);
        ASSERT_TRUE(time.isValid()) << row[0].toStdString();
        if (time < change) {
            EXPECT_TRUE(row[0].startsWith(QStringLiteral("2026-03-29T01:59:5")))
                << row[0].toStdString();
            EXPECT_TRUE(row[0].endsWith(QStringLiteral("+01:00"))) << row[0].toStdString();
            ++before;
        } else {
            EXPECT_TRUE(row[0].startsWith(QStringLiteral("2026-03-29T03:00:0")))
                << row[0].toStdString();
            EXPECT_TRUE(row[0].endsWith(QStringLiteral("+02:00"))) << row[0].toStdString();
            ++after;
        }
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

TEST_F(RecordTest, CommaLocaleGivesSemicolonsAndDecimalCommas) {
    TFormatSettings::SetDecimalSeparator(QChar(','));
    Make();
    Connect();
    form->startRecordAction->trigger();
    instrument.values = {230.5f, 1.25f, 275.6f, 280.1f, 0.875f};
    PollAndSettle();
    const QString path = form->Recording().Path();
    form->stopRecordAction->trigger();
    const TRecord record = ReadRecord(path, QChar(';'));
    ASSERT_EQ(record.header.size(), 8);
    ASSERT_EQ(record.rows.size(), 1);
    EXPECT_EQ(record.rows[0].mid(1),
              (QStringList{"230,5", "1,25", "275,6", "280,1", "0,875", "300", "2,5"}));
}

TEST_F(RecordTest, NothingIsWrittenWhileDisconnectedAndTheRecordOutlivesStopAndConnect) {
    Make();
    // Started before the first connect: the header alone.
    form->startRecordAction->trigger();
    Clock().Advance(5000);
    Settle();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel — запись (0)"));
    Connect();
    PollAndSettle();
    PollAndSettle();
    form->connectButton->click(); // "Стоп"
    Clock().Advance(10000);
    Settle();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel — запись (2)"));
    Connect();
    PollAndSettle();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel — запись (3)"));
    const QString path = form->Recording().Path();
    form->stopRecordAction->trigger();
    EXPECT_EQ(Files().size(), 1);
    EXPECT_EQ(ReadRecord(path, QChar(',')).rows.size(), 3);
}

TEST_F(RecordTest, ASecondRecordInTheSameSecondTakesTheNextFreeName) {
    Make();
    for (int i = 0; i < 3; ++i) {
        form->startRecordAction->trigger();
        form->stopRecordAction->trigger();
    }
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("2026-12-17_10-42-05.csv"),
                                    QStringLiteral("2026-12-17_10-42-05_2.csv"),
                                    QStringLiteral("2026-12-17_10-42-05_3.csv")}));
}

TEST_F(RecordTest, ClosingTheWindowEndsTheRecordWithEveryRowOnTheDisk) {
    Make();
    Connect();
    form->startRecordAction->trigger();
    form->chartAction->trigger();
    for (int i = 0; i < 4; ++i) {
        Poll();
    }
    const QString path = form->Recording().Path();
    const QString settings = harness.ReadSettings();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->Recording().IsRecording());
    EXPECT_EQ(form->Recording().Chart(), nullptr);
    const TRecord record = ReadRecord(path, QChar(','));
    EXPECT_EQ(record.rows.size(), 4);
    EXPECT_TRUE(record.rest.isEmpty());
    EXPECT_EQ(harness.ReadSettings(), settings);
    EXPECT_TRUE(harness.boxes.empty());
}

TEST_F(RecordTest, AFileThatCannotBeCreatedIsOneBoxAndNoRecord) {
    Make();
    QDir().mkpath(QFileInfo(Folder()).path());
    QFile blocker(Folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    form->startRecordAction->trigger();
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(harness.boxes[0].kind, TMessageBox::TKind::Message);
    EXPECT_TRUE(harness.boxes[0].text.startsWith(
        QStringLiteral("Запись не начата: не удалось создать файл ") + Folder()));
    EXPECT_FALSE(form->Recording().IsRecording());
    EXPECT_TRUE(form->startRecordAction->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
}

// A disk that fills up or a folder that goes away mid-record: one box naming the file and the
// reason, the record stops, the polling does not.
class RecordFailureTest : public RecordTest {
protected:
    void TearDown() override {
        form.reset();
        if (mounted) {
            ::umount2(QFile::encodeName(Folder()).constData(), MNT_DETACH);
        }
    }
    void ExpectOneBoxAndPollingGoesOn(const QString& path, const QString& reason) {
        ASSERT_EQ(harness.boxes.size(), 1u);
        EXPECT_EQ(harness.boxes[0],
                  TFormHarness::Message(
                      QStringLiteral("Запись остановлена: не удалось записать файл %1: %2.")
                          .arg(path, reason)));
        EXPECT_FALSE(form->Recording().IsRecording());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
        EXPECT_TRUE(form->startRecordAction->isEnabled());
        EXPECT_TRUE(form->IsConnected());
        const qsizetype writes = Writes().size();
        instrument.values[0] = 123.25f;
        for (int i = 0; i < 3; ++i) {
            PollAndSettle();
        }
        EXPECT_EQ(Writes().size(), writes + 3);
        EXPECT_EQ(PanelTexts().front(),
                  Expected(*form->ValueControls().front(), 123.25f, 2.5, 300));
        EXPECT_EQ(harness.boxes.size(), 1u);
    }
    bool mounted = false;
};

TEST_F(RecordFailureTest, AFullDisk) {
    Make();
    QDir().mkpath(Folder());
    // One page of room: the header and a few dozen rows fit, then the disk is full.
    if (::mount("tmpfs", QFile::encodeName(Folder()).constData(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
    Connect();
    form->startRecordAction->trigger();
    const QString path = form->Recording().Path();
    int polls = 0;
    while (harness.boxes.empty() && polls < 200) {
        PollAndSettle();
        ++polls;
    }
    EXPECT_GT(polls, 10);
    ExpectOneBoxAndPollingGoesOn(path, QStringLiteral("на диске нет места"));
    // Every row that made it is whole.
    const TRecord record = ReadRecord(path, QChar(','));
    EXPECT_GE(record.rows.size(), 10);
    for (const QStringList& row : record.rows) {
        EXPECT_EQ(row.size(), 8);
    }
}

TEST_F(RecordFailureTest, AFolderRemovedUnderTheRecord) {
    Make();
    Connect();
    form->startRecordAction->trigger();
    const QString path = form->Recording().Path();
    PollAndSettle();
    ASSERT_TRUE(QDir(Folder()).removeRecursively());
    PollAndSettle();
    ExpectOneBoxAndPollingGoesOn(path, QStringLiteral("файл или его папка удалены"));
    // A new record makes the folders again.
    form->startRecordAction->trigger();
    PollAndSettle();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel — запись (1)"));
    EXPECT_EQ(Files().size(), 1);
}

// ---- A crash mid-record ----

TEST(RecordCrash, KilledMidRecordLeavesOnlyWholeRowsThatParse) {
    QProcess child;
    StartBuilt(child, QStringLiteral(VARNEL_RECORD_CRASH_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^record (.*) rows (\\d+)$"),
                           QRegularExpression::MultilineOption)
            .match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    const QString path = match.captured(1);
    const int confirmed = match.captured(2).toInt();
    const TRecord record = ReadRecord(path, QChar(','));
    EXPECT_EQ(record.header.size(), 8);
    // Every row the writer had reported is there, and every whole row reads as the child sent it.
    EXPECT_GE(record.rows.size(), confirmed);
    for (qsizetype i = 0; i < record.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList& row = record.rows[i];
        ASSERT_EQ(row.size(), 8);
        EXPECT_TRUE(QDateTime::fromString(row[0], Qt::ISODateWithMs).isValid());
        EXPECT_EQ(Single(row[1]), 200.0f + static_cast<float>(i));
    }
    // The child's home is left behind by the crash.
    QDir(QDir::cleanPath(QFileInfo(path).path() + QStringLiteral("/../../../..")))
        .removeRecursively();
}

// ---- The chart ----

TEST_F(RecordTest, ChartOpensOnceAndASecondClickBringsItForward) {
    Make(QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=Напряжение,Коэф. мощности\n"));
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("График"));
    form->chartAction->trigger();
    EXPECT_EQ(form->Recording().Chart(), chart);
    int charts = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        charts += qobject_cast<TChartForm*>(widget) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(charts, 1);

    // One line per shown quantity, each on an axis of its own with its unit, over local time.
    EXPECT_EQ(chart->Shown(), (std::vector<int>{0, 4}));
    const QList<QAbstractSeries*> series = chart->Chart()->series();
    ASSERT_EQ(series.size(), 2);
    QStringList titles;
    for (QAbstractSeries* line : series) {
        EXPECT_EQ(line->attachedAxes().size(), 2);
        for (QAbstractAxis* axis : line->attachedAxes()) {
            if (axis->type() == QAbstractAxis::AxisTypeValue) {
                titles.append(axis->titleText());
            } else {
                EXPECT_EQ(axis->type(), QAbstractAxis::AxisTypeDateTime);
            }
        }
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Напряжение, V"), QStringLiteral("Коэф. мощности")}));
    EXPECT_EQ(chart->Span(), 10);

    // A click in "Режим" redraws the chart with the new choice.
    for (QAction* item : form->quantityMenu->actions()) {
        if (item->data().toString() == QStringLiteral("Полная мощность")) {
            item->trigger();
        }
    }
    EXPECT_EQ(chart->Shown(), (std::vector<int>{0, 3, 4}));
}

TEST_F(RecordTest, ChartSpanIsKeptInItsOwnSectionOfTheSettings) {
    Make();
    const QString before = harness.ReadSettings();
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    QComboBox* box = chart->SpanBox();
    EXPECT_EQ(box->currentText(), QStringLiteral("10 мин"));
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items.append(box->itemText(i));
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("1 мин"), QStringLiteral("10 мин"),
                                  QStringLiteral("60 мин")}));
    // Opening the chart wrote nothing.
    EXPECT_EQ(harness.ReadSettings(), before);
    box->setCurrentIndex(2);
    emit box->activated(2);
    EXPECT_EQ(chart->Span(), 60);
    EXPECT_EQ(harness.ReadSettings(), before + QStringLiteral("[Chart]\nSpan=60\n"));
    chart->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Recording().Chart(), nullptr);
    form->chartAction->trigger();
    ASSERT_NE(form->Recording().Chart(), nullptr);
    EXPECT_EQ(form->Recording().Chart()->Span(), 60);
}

TEST_F(RecordTest, ChartFollowsEveryResponseAndItsMemoryStaysFlatOverHours) {
    Make();
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    Connect();
    PollAndSettle();
    EXPECT_EQ(chart->PointCount(0), 1);
    // Three hours of polls on the default ten minutes; the peak is taken at every poll.
    std::size_t mostSamples = 0;
    int mostPoints = 0;
    for (int i = 0; i < 3 * 3600; ++i) {
        instrument.values[0] = static_cast<float>(i % 500);
        Poll();
        mostSamples = std::max(mostSamples, form->Recording().History().Samples().size());
        for (int n = 0; n < 5; ++n) {
            mostPoints = std::max(mostPoints, chart->PointCount(n));
        }
    }
    // At one poll a second: an hour in the history, ten minutes on the chart at most, in two
    // points a bucket.
    EXPECT_EQ(mostSamples, 3601u);
    EXPECT_LE(mostPoints, 2 * (chart->Buckets() + 1));
    EXPECT_GT(mostPoints, chart->Buckets());
    auto* voltAxis =
        qobject_cast<QValueAxis*>(chart->Chart()->series().front()->attachedAxes().back());
    ASSERT_NE(voltAxis, nullptr);
    EXPECT_LT(voltAxis->min(), 0.0);
    EXPECT_GT(voltAxis->max(), 499.0);
    // The longest span draws the hour in at most two points per bucket, a spike included; the
    // shortest a minute of it, every sample.
    chart->SetSpan(60);
    const auto expectHour = [&] {
        EXPECT_LE(chart->PointCount(0), 2 * (chart->Buckets() + 1));
        EXPECT_GE(chart->PointCount(0), chart->Buckets());
    };
    expectHour();
    for (int i = 0; i < 120; ++i) {
        instrument.values[0] = i == 60 ? 5000.0f : 1.0f;
        Poll();
    }
    expectHour();
    EXPECT_GT(voltAxis->max(), 5000.0);
    EXPECT_EQ(form->Recording().History().Samples().size(), 3601u);
    chart->SetSpan(1);
    const auto& samples = form->Recording().History().Samples();
    const qint64 axisStart = TimeAxis(*chart)->min().toMSecsSinceEpoch();
    const auto onAxis = std::count_if(samples.begin(), samples.end(),
                                      [&](const TSample& s) { return s.time >= axisStart; });
    EXPECT_EQ(chart->PointCount(0), onAxis);
}

// A chart open for a shift must cost next to nothing: its time axis moves in steps of a fifth of
// the span, on round times, the lines are drawn again once per bucket of time and at most every
// four seconds, the pens are the one-pixel kind, and one value axis draws the grid.
TEST_F(RecordTest, ChartRedrawsOnlyWhatMoves) {
    Make();
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    Connect();
    QDateTimeAxis* time = TimeAxis(*chart);
    ASSERT_NE(time, nullptr);
    const auto& samples = form->Recording().History().Samples();
    for (const int span : {1, 10, 60}) {
        chart->SetSpan(span);
        const qint64 spanMs = qint64(span) * 60 * 1000;
        QSignalSpy axisMoves(time, &QDateTimeAxis::rangeChanged);
        auto* volts = qobject_cast<QLineSeries*>(chart->Chart()->series().front());
        QSignalSpy redraws(volts, &QXYSeries::pointsReplaced);
        const int polls = span == 1 ? 120 : 600;
        for (int i = 0; i < polls; ++i) {
            Poll();
            const qint64 newest = samples.back().time;
            const qint64 end = time->max().toMSecsSinceEpoch();
            ASSERT_EQ(end - time->min().toMSecsSinceEpoch(), spanMs) << span;
            ASSERT_GE(end, newest) << span;
            ASSERT_LT(end - newest, spanMs / 5) << span;
            // Local time: a 12 s step ends on :00, :12, :24...; 2 and 12 minute steps likewise.
            const QDateTime local = time->max().toLocalTime();
            ASSERT_EQ((local.time().msecsSinceStartOfDay()) % (spanMs / 5), 0) << span;
        }
        const qint64 pollMs = 1000;
        EXPECT_LE(axisMoves.count(), polls * pollMs / (spanMs / 5) + 1) << span;
        const qint64 bucketMs = spanMs / chart->Buckets();
        // A step of the time axis between two buckets' ends draws the line once more.
        EXPECT_LE(redraws.count(), polls * pollMs / std::max(bucketMs, TChartForm::minRedrawMs) +
                                       axisMoves.count() + 1)
            << span;
    }
    int grids = 0;
    for (QAbstractAxis* axis : chart->Chart()->axes(Qt::Vertical)) {
        grids += axis->isGridLineVisible() ? 1 : 0;
        EXPECT_EQ(axis->linePen().width(), 0);
    }
    EXPECT_EQ(grids, 1);
    for (QAbstractSeries* series : chart->Chart()->series()) {
        EXPECT_EQ(qobject_cast<QLineSeries*>(series)->pen().width(), 0);
    }
}

} // namespace
