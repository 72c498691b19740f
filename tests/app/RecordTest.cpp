#include "app/ChartForm.h"
#include "app/Recording.h"
#include "platform/FormatSettings.h"
#include "tests/app/RecordTestBase.h"

#include "app/ChartPlot.h"
#include "app/RecordChartForm.h"
#include "app/WindowTitle.h"

#include <QApplication>
#include <QBackingStore>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

namespace {

// The user's hand on the plot: events as the window system delivers them.
void MoveMouse(QWidget& plot, QPointF at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent move(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &move);
}
void Drag(QWidget& plot, QPointF from, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, plot.mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &press);
    MoveMouse(plot, (from + to) / 2, Qt::LeftButton);
    MoveMouse(plot, to, Qt::LeftButton);
    QMouseEvent release(QEvent::MouseButtonRelease, to, plot.mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &release);
}
void Wheel(QWidget& plot, QPointF at, int steps) {
    QWheelEvent wheel(at, plot.mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&plot, &wheel);
}
void DoubleClick(QWidget& plot, QPointF at) {
    QMouseEvent click(QEvent::MouseButtonDblClick, at, plot.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &click);
}
// The part of its window's backing store that `widget` painted last, as the screen shows it.
QImage OnScreen(QWidget& widget) {
    const auto* store = dynamic_cast<const QImage*>(widget.window()->backingStore()->paintDevice());
    if (store == nullptr) {
        return {};
    }
    const QRect area(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    return store->copy(area).convertToFormat(QImage::Format_RGB32);
}
// The pixel of time `ms` on the plot's time axis, halfway down its lines.
QPointF PixelOf(TChartPlot& plot, qint64 ms) {
    plot.replot(QCustomPlot::rpImmediateRefresh);
    return QPointF(plot.TimeAxis()->coordToPixel(static_cast<double>(ms) / 1000.0),
                   plot.axisRect()->center().y());
}

// ---- The menu and the title ----

TEST_F(RecordTest, MenuFollowsModeAndOnlyTheItemThatAppliesIsEnabled) {
    Make();
    form->show();
    const QSize size = form->size();
    EXPECT_EQ(MenuTitles(), (QStringList{QStringLiteral("Выбор прибора"), QStringLiteral("Порт"),
                                         QStringLiteral("Режим"), QStringLiteral("Запись")}));
    const QList<QAction*> items = form->recordMenu->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Начать запись"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Остановить запись"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("График"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("Открыть запись…"));
    EXPECT_TRUE(items[4]->isEnabled());
    EXPECT_EQ(items[5]->text(), QStringLiteral("Публикация MQTT…"));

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

// "Открыть запись…" opens in the record folder; before the first record made it, in the
// program's folder it will be made in (a file dialog given a folder that is not there opens
// wherever it was last, which on Windows is the user's own Documents, not the demo's home).
TEST_F(RecordTest, OpenRecordStartsInTheRecordFolderOrTheNearestFolderAbove) {
    Make();
    ASSERT_FALSE(QFileInfo::exists(Folder()));
    EXPECT_EQ(QFileInfo(form->Recording().OpenFolder()).canonicalFilePath(),
              QFileInfo(QFileInfo(Folder()).path()).canonicalFilePath());
    QDir().mkpath(Folder());
    EXPECT_EQ(form->Recording().OpenFolder(), Folder());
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
    // The folder is said as what is there, a file, not as a folder that is missing.
    EXPECT_EQ(harness.boxes[0].text,
              QStringLiteral("Запись не начата: не удалось создать файл в %1: это файл, а не "
                             "папка.")
                  .arg(QDir::toNativeSeparators(Folder())));
    EXPECT_FALSE(form->Recording().IsRecording());
    EXPECT_TRUE(form->startRecordAction->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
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

    // One line per shown quantity, each on an axis of its own with its unit, on either side.
    TChartPlot* plot = chart->Plot();
    EXPECT_EQ(chart->Shown(), (std::vector<int>{0, 4}));
    EXPECT_EQ(plot->graphCount(), 2);
    ASSERT_NE(plot->ValueAxis(0), nullptr);
    ASSERT_NE(plot->ValueAxis(4), nullptr);
    EXPECT_EQ(plot->ValueAxis(0)->label(), QStringLiteral("Напряжение, V"));
    EXPECT_EQ(plot->ValueAxis(4)->label(), QStringLiteral("Коэф. мощности"));
    EXPECT_EQ(plot->ValueAxis(0)->axisType(), QCPAxis::atLeft);
    EXPECT_EQ(plot->ValueAxis(4)->axisType(), QCPAxis::atRight);
    EXPECT_EQ(plot->TimeAxis()->label(), QStringLiteral("Время"));
    EXPECT_EQ(chart->Span(), 10);

    // A click in "Режим" redraws the chart with the new choice.
    for (QAction* item : form->quantityMenu->actions()) {
        if (item->data().toString() == QStringLiteral("Полная мощность")) {
            item->trigger();
        }
    }
    EXPECT_EQ(chart->Shown(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(plot->graphCount(), 3);
    EXPECT_EQ(plot->ValueAxis(3)->axisType(), QCPAxis::atRight);
    EXPECT_EQ(plot->ValueAxis(4)->axisType(), QCPAxis::atLeft);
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

TEST_F(RecordTest, ChartMemoryStaysFlatOnceTheHourHasFilled) {
    Make();
    TChartForm* chart = OpenChartAndConnect();
    ASSERT_NE(chart, nullptr);
    // The counts below are of the designed width, wider than the offscreen screen (800 pixels),
    // which the chart opens within: the user widens it on a screen that has the room.
    chart->resize(900, 520);
    PollAndSettle();
    EXPECT_EQ(chart->PointCount(0), 1);
    // Seventy minutes of polls on the default ten minutes; the peak is taken at every poll.
    std::size_t mostSamples = 0;
    int mostPoints = 0;
    for (int i = 0; i < 70 * 60; ++i) {
        instrument.values[0] = static_cast<float>(i % 500);
        Poll();
        mostSamples = std::max(mostSamples, form->Recording().History().Samples().Size());
        for (int n = 0; n < 5; ++n) {
            mostPoints = std::max(mostPoints, chart->PointCount(n));
        }
    }
    // At one poll a second: an hour in the history, ten minutes on the chart at most, in two
    // points a bucket, one beyond each edge and the newest sample.
    EXPECT_EQ(mostSamples, 3601u);
    EXPECT_LE(mostPoints, 2 * (chart->Buckets() + 1) + 3);
    EXPECT_GT(mostPoints, chart->Buckets());
    QCPAxis* voltAxis = chart->Plot()->ValueAxis(0);
    ASSERT_NE(voltAxis, nullptr);
    EXPECT_LT(voltAxis->range().lower, 0.0);
    EXPECT_GT(voltAxis->range().upper, 499.0);
    // The longest span draws the hour in at most two points per bucket, a spike included; the
    // shortest a minute of it, every sample.
    chart->SetSpan(60);
    const auto expectHour = [&] {
        EXPECT_LE(chart->PointCount(0), 2 * (chart->Buckets() + 1) + 3);
        EXPECT_GE(chart->PointCount(0), chart->Buckets());
    };
    expectHour();
    for (int i = 0; i < 120; ++i) {
        instrument.values[0] = i == 60 ? 5000.0f : 1.0f;
        Poll();
    }
    expectHour();
    EXPECT_GT(voltAxis->range().upper, 5000.0);
    EXPECT_EQ(form->Recording().History().Samples().Size(), 3601u);
    chart->SetSpan(1);
    const auto& samples = form->Recording().History().Samples();
    const qint64 axisStart = chart->Plot()->RangeStart();
    const auto onAxis = std::count_if(samples.begin(), samples.end(),
                                      [&](const TSample& s) { return s.time >= axisStart; });
    // Every sample of the minute, and the one before it that leads the line in.
    EXPECT_EQ(chart->PointCount(0), onAxis + 1);
}

// Each accepted reading is on the chart before the next poll at every span, while the time axis
// moves only in steps of a fifth of the span, on round local times, and a reading that moves no
// axis draws the lines alone.
TEST_F(RecordTest, ChartDrawsEveryReadingAsItComesAndMovesItsAxisInSteps) {
    Make();
    TChartForm* chart = OpenChartAndConnect();
    ASSERT_NE(chart, nullptr);
    TChartPlot* plot = chart->Plot();
    const auto& samples = form->Recording().History().Samples();
    for (const int span : {1, 10, 60}) {
        SCOPED_TRACE(span);
        chart->SetSpan(span);
        const qint64 spanMs = qint64(span) * 60 * 1000;
        QSignalSpy axisMoves(plot->TimeAxis(), qOverload<const QCPRange&>(&QCPAxis::rangeChanged));
        const int wholeBefore = plot->WholeRedraws();
        const int polls = span == 1 ? 120 : 600;
        for (int i = 0; i < polls; ++i) {
            instrument.values[1] = 1.0f + 0.001f * static_cast<float>(i % 7);
            Poll();
            const TSample newest = samples.Back();
            const QPointF last = plot->LastPoint(1);
            ASSERT_EQ(static_cast<qint64>(last.x()), newest.time) << i;
            ASSERT_EQ(static_cast<float>(last.y()), newest.values[1]) << i;
            const qint64 end = plot->RangeEnd();
            ASSERT_EQ(end - plot->RangeStart(), spanMs);
            ASSERT_GE(end, newest.time);
            ASSERT_LT(end - newest.time, spanMs / 5);
            // Local time: a 12 s step ends on :00, :12, :24...; 2 and 12 minute steps likewise.
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(end).toLocalTime();
            ASSERT_EQ(local.time().msecsSinceStartOfDay() % (spanMs / 5), 0);
        }
        const qint64 pollMs = 1000;
        EXPECT_LE(axisMoves.count(), polls * pollMs / (spanMs / 5) + 1);
        // A value axis moves a few times while its line settles; nothing else draws it all.
        EXPECT_LE(plot->WholeRedraws() - wholeBefore, axisMoves.count() + 10);
    }
}

// A reading that moves no axis clears and draws a strip of the lines alone; what that leaves on
// the screen, reading after reading, is what drawing everything anew draws.
TEST_F(RecordTest, StripRedrawsLeaveThePictureAWholeRedrawDraws) {
    Make();
    TChartForm* chart = OpenChartAndConnect();
    ASSERT_NE(chart, nullptr);
    TChartPlot* plot = chart->Plot();
    // At an hour several readings share a bucket, and a new one may change its stroke.
    for (const int span : {1, 10, 60}) {
        SCOPED_TRACE(span);
        chart->SetSpan(span);
        const int stripsBefore = plot->LineRedraws();
        for (int i = 0; i < 150; ++i) {
            // Thin strokes that turn: a stroke left over from the reading before would show.
            instrument.values[0] = 220.0f + 5.0f * std::sin(static_cast<float>(i) / 9.0f);
            instrument.values[1] = 1.0f + 0.002f * static_cast<float>(i % 40);
            Poll();
            // The queued replots run, as between polls in the program.
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        EXPECT_GT(plot->LineRedraws() - stripsBefore, 100);
        // What the window holds, strip over strip; grab() would paint the plot afresh.
        const QImage strips = OnScreen(*plot);
        plot->repaint();
        const QImage whole = OnScreen(*plot);
        ASSERT_FALSE(strips.isNull());
        ASSERT_EQ(strips.size(), whole.size());
        EXPECT_TRUE(strips == whole);
    }
}

// A reading draws the lines anew only from the newest bucket on; what that leaves in each line,
// reading after reading, across gaps and a spike, is what drawing the whole span anew gives.
TEST_F(RecordTest, LinesDrawnReadingByReadingHoldWhatDrawingThemWholeGives) {
    Make();
    TChartForm* chart = OpenChartAndConnect();
    ASSERT_NE(chart, nullptr);
    TChartPlot* plot = chart->Plot();
    const auto lines = [plot] {
        std::vector<std::vector<QCPGraphData>> all;
        for (int i = 0; i < plot->graphCount(); ++i) {
            const QCPGraphDataContainer& data = *plot->graph(i)->data();
            all.emplace_back(data.constBegin(), data.constEnd());
        }
        return all;
    };
    const auto same = [](const QCPGraphData& a, const QCPGraphData& b) {
        return a.key == b.key &&
               (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
    };
    for (const int span : {1, 10, 60}) {
        SCOPED_TRACE(span);
        chart->SetSpan(span);
        for (int i = 1; i <= 300; ++i) {
            if (i % 100 == 0) {
                // The line out for a few seconds: a break in every line.
                form->connectButton->click();
                Clock().Advance(5000);
                Connect();
            }
            instrument.values[0] =
                i == 150 ? 400.0f : 220.0f + 5.0f * std::sin(static_cast<float>(i) / 7.0f);
            instrument.values[4] = 0.5f + 0.01f * static_cast<float>(i % 13);
            Poll();
            if (i % 37 != 0 && i != 300) {
                continue;
            }
            const auto drawn = lines();
            // Lines shown anew are drawn whole.
            const std::vector<int> shown = plot->Shown();
            plot->SetShown({});
            plot->SetShown(shown);
            const auto whole = lines();
            ASSERT_EQ(drawn.size(), whole.size()) << i;
            for (std::size_t n = 0; n < whole.size(); ++n) {
                ASSERT_TRUE(std::equal(drawn[n].begin(), drawn[n].end(), whole[n].begin(),
                                       whole[n].end(), same))
                    << "reading " << i << ", line " << n;
            }
        }
        EXPECT_GE(plot->PieceCount(0), 2);
    }
}

TEST_F(RecordTest, TheCursorReadsOutTheTimeAndEachValueWithItsUnit) {
    TFormatSettings::SetDecimalSeparator(QChar(','));
    Make(QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=Напряжение,Ток,Коэф. мощности\n"));
    TChartForm* chart = OpenChartAndConnect(1);
    ASSERT_NE(chart, nullptr);
    TChartPlot* plot = chart->Plot();
    form->startRecordAction->trigger();
    for (int i = 0; i < 8; ++i) {
        instrument.values = {200.0f + static_cast<float>(i), 0.5f + 0.25f * static_cast<float>(i),
                             1.0f, 2.0f, 0.75f};
        PollAndSettle();
    }
    // Ten seconds with the line stopped: a gap the cursor finds nothing in.
    form->connectButton->click();
    Clock().Advance(10000);
    Connect();
    PollAndSettle();
    const QString path = form->Recording().Path();
    form->stopRecordAction->trigger();
    // The record written alongside is the oracle: its rows' times and values.
    const TRecord record = ReadRecord(path, QChar(';'));
    ASSERT_EQ(record.rows.size(), 9);
    const auto timeOf = [&](int row) {
        return QDateTime::fromString(record.rows[row][0], Qt::ISODateWithMs).toMSecsSinceEpoch();
    };
    const auto readoutOf = [&](int row) {
        const QDateTime local = QDateTime::fromString(record.rows[row][0], Qt::ISODateWithMs);
        return QStringList{local.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                           QStringLiteral("Напряжение: %1 V").arg(record.rows[row][1]),
                           QStringLiteral("Ток: %1 A").arg(record.rows[row][2]),
                           QStringLiteral("Коэф. мощности: %1").arg(record.rows[row][5])}
            .join(QChar('\n'));
    };
    struct TCase {
        const char* what;
        qint64 at;
        QString readout;
    };
    const qint64 gapMiddle = (timeOf(7) + timeOf(8)) / 2;
    const TCase cases[] = {
        {"on a sample", timeOf(3), readoutOf(3)},
        {"a little after one", timeOf(5) + 300, readoutOf(5)},
        {"a little before one", timeOf(6) - 300, readoutOf(6)},
        {"the newest", timeOf(8), readoutOf(8)},
        {"in the gap", gapMiddle,
         QDateTime::fromMSecsSinceEpoch(gapMiddle).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
             QStringLiteral("\nнет отсчётов")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        MoveMouse(*plot, PixelOf(*plot, c.at));
        ASSERT_TRUE(plot->IsCursorShown());
        // The readout's time is the pixel's, to a pixel's worth of time.
        EXPECT_EQ(plot->Readout(), c.readout);
    }
    // The panels' decimal separator.
    EXPECT_TRUE(readoutOf(3).contains(QStringLiteral("Ток: 1,25 A"))) << readoutOf(3).toStdString();
    // Off the plot, the cursor goes.
    MoveMouse(*plot, QPointF(2, 2));
    EXPECT_FALSE(plot->IsCursorShown());
    EXPECT_TRUE(plot->Readout().isEmpty());
    // Moving the cursor changes nothing about the view.
    EXPECT_TRUE(chart->IsLive());
}

// The readout's box stands over the lines: under it a line shows only through the box's white,
// never in its own colour over the text.
TEST_F(RecordTest, NoLineCrossesTheReadout) {
    Make();
    TChartForm* chart = OpenChartAndConnect(1);
    ASSERT_NE(chart, nullptr);
    TChartPlot* plot = chart->Plot();
    for (int i = 0; i < 40; ++i) {
        // Every line zigzags from the foot of its axis to the top.
        const float up = static_cast<float>(i % 2);
        instrument.values = {200.0f + 40.0f * up, 0.5f + up, 100.0f + 300.0f * up,
                             150.0f + 300.0f * up, 0.5f + 0.4f * up};
        PollAndSettle();
    }
    const qint64 newest = static_cast<qint64>(plot->LastPoint(0).x());
    MoveMouse(*plot, PixelOf(*plot, newest - 30000));
    ASSERT_TRUE(plot->IsCursorShown());
    // Inside the box's frame.
    const QRect box = plot->ReadoutRect().adjusted(2, 2, -2, -2);
    ASSERT_FALSE(box.isEmpty());
    std::vector<QRgb> lineColours;
    lineColours.reserve(static_cast<std::size_t>(plot->graphCount()));
    for (int i = 0; i < plot->graphCount(); ++i) {
        lineColours.push_back(plot->graph(i)->pen().color().rgb());
    }
    const QImage picture = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int inLineColour = 0;
    int tinted = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (std::find(lineColours.begin(), lineColours.end(), pixel) != lineColours.end()) {
                ++inLineColour;
            } else if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)) {
                ++tinted;
            }
        }
    }
    EXPECT_EQ(inLineColour, 0);
    // The lines do pass under it.
    EXPECT_GT(tinted, 0);
}

// A drag or a wheel on the time axis stops the chart where the user put it, while polling and
// the record go on; "Вживую" or a double-click brings it back to the newest sample.
TEST_F(RecordTest, ADragOrAZoomPausesTheChartAndOneClickReturnsItToLive) {
    Make();
    TChartForm* chart = OpenChartAndConnect(1);
    ASSERT_NE(chart, nullptr);
    TChartPlot* plot = chart->Plot();
    form->startRecordAction->trigger();
    for (int i = 0; i < 30; ++i) {
        Poll();
    }
    enum class TGesture { Drag, Wheel };
    enum class TReturn { Button, DoubleClick };
    struct TCase {
        TGesture gesture;
        TReturn back;
    };
    const auto& samples = form->Recording().History().Samples();
    for (const TCase c :
         {TCase{TGesture::Drag, TReturn::Button}, TCase{TGesture::Wheel, TReturn::DoubleClick},
          TCase{TGesture::Drag, TReturn::DoubleClick}}) {
        SCOPED_TRACE(static_cast<int>(c.gesture) * 10 + static_cast<int>(c.back));
        ASSERT_TRUE(chart->IsLive());
        EXPECT_FALSE(chart->LiveButton()->isEnabled());
        const QPointF middle = plot->axisRect()->center();
        if (c.gesture == TGesture::Drag) {
            // Dragged right: back in time.
            Drag(*plot, middle, middle + QPointF(200, 0));
        } else {
            Wheel(*plot, middle, 2);
        }
        EXPECT_FALSE(chart->IsLive());
        EXPECT_TRUE(chart->LiveButton()->isEnabled());
        const qint64 start = plot->RangeStart();
        const qint64 end = plot->RangeEnd();
        EXPECT_LT(end, samples.Back().time);
        Settle();
        const qint64 rows = form->Recording().Rows();
        const std::size_t held = samples.Size();
        for (int i = 0; i < 20; ++i) {
            Poll();
        }
        Settle();
        // The view stayed; the panel polled and the record grew all the while.
        EXPECT_EQ(plot->RangeStart(), start);
        EXPECT_EQ(plot->RangeEnd(), end);
        EXPECT_EQ(samples.Size(), held + 20);
        EXPECT_EQ(form->Recording().Rows(), rows + 20);
        if (c.back == TReturn::Button) {
            chart->LiveButton()->click();
        } else {
            DoubleClick(*plot, middle);
        }
        EXPECT_TRUE(chart->IsLive());
        EXPECT_FALSE(chart->LiveButton()->isEnabled());
        EXPECT_EQ(plot->RangeEnd() - plot->RangeStart(), qint64{60} * 1000);
        EXPECT_GE(plot->RangeEnd(), samples.Back().time);
        EXPECT_EQ(static_cast<qint64>(plot->LastPoint(0).x()), samples.Back().time);
    }
    // A zoom stops at ten seconds, where single samples still read as a line.
    for (int i = 0; i < 12; ++i) {
        Wheel(*plot, plot->axisRect()->center(), 1);
    }
    EXPECT_GE(plot->RangeEnd() - plot->RangeStart(), TChartPlot::minRangeMs);
    EXPECT_LT(plot->RangeEnd() - plot->RangeStart(), TChartPlot::minRangeMs + 10);
}

TEST_F(RecordTest, SaveImageWritesThePlotAsPngOrSaysWhyNot) {
    Make();
    TChartForm* chart = OpenChartAndConnect();
    ASSERT_NE(chart, nullptr);
    for (int i = 0; i < 5; ++i) {
        Poll();
    }
    EXPECT_EQ(chart->SaveButton()->text(), QStringLiteral("Сохранить изображение…"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chart.png"));
    EXPECT_TRUE(chart->SaveImage(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(8) == QByteArray("\x89PNG\r\n\x1A\n", 8));
    file.close();
    const QImage image(path);
    EXPECT_EQ(image.size(), chart->Plot()->size());
    EXPECT_TRUE(harness.boxes.empty());
    const QString nowhere = folder.filePath(QStringLiteral("no folder/chart.png"));
    EXPECT_FALSE(chart->SaveImage(nowhere));
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(harness.boxes[0].text, QStringLiteral("Не удалось сохранить изображение в файл %1.")
                                         .arg(QDir::toNativeSeparators(nowhere)));
}

// ---- A record opened ----

class RecordOpenTest : public RecordTest {
protected:
    // Rows a second apart from 10:00 local time (+03:00), as a spreadsheet would write them;
    // `value(i)` is the voltage of row i, and rows in [gapFrom, gapTo) are left out.
    QString WriteRecord(int rows, const std::function<float(int)>& value, int gapFrom = -1,
                        int gapTo = -1, const QByteArray& tail = QByteArray()) {
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += "Время;Напряжение (V);Ток (A);Активная мощность (W);Полная мощность (V•A);"
                 "Коэф. мощности;Предел по напряжению (V);Предел по току (A)\r\n";
        for (int i = 0; i < rows; ++i) {
            if (i >= gapFrom && i < gapTo) {
                continue;
            }
            bytes += TimeOf(i).toString(Qt::ISODateWithMs).toUtf8() + ';' +
                     QByteArray::number(value(i)).replace('.', ',') +
                     ";1,5;300;345;0,87;300;2,5\r\n";
        }
        bytes += tail;
        const QString path = folder.filePath(QStringLiteral("2026-12-17_10-00-00.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QDateTime TimeOf(int row) const {
        return QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0, 250), QTimeZone(3 * 3600))
            .addSecs(row);
    }
    // Opens the record and polls on until its window is up, or it is clear none comes.
    TRecordChartForm* Open(const QString& path) {
        bool opened = false;
        TRecordChartForm* shown = nullptr;
        form->Recording().OnRecordOpened = [&](TRecordChartForm* window) {
            opened = true;
            shown = window;
        };
        form->Recording().OpenRecord(path);
        // The reading runs on a thread of its own, in real time: a minute is ample even under
        // a sanitizer or an emulator.
        QElapsedTimer waited;
        waited.start();
        while (!opened && waited.elapsed() < 60000) {
            if (form->IsConnected()) {
                Poll();
            } else {
                QThread::msleep(1);
            }
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(opened);
        return shown;
    }
    QTemporaryDir folder;
};

// Neither chart opens larger than its screen, frame and all: the offscreen screen (800 by 600) is
// narrower than either chart's designed size, as a 1280-pixel screen at 144 DPI is. A chart widened
// past the screen meanwhile is fitted again as it opens again.
TEST_F(RecordOpenTest, ChartsOpenWithinTheirScreen) {
    Make();
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    TRecordChartForm* record = Open(WriteRecord(3, [](int i) { return 220.0f + float(i); }));
    ASSERT_NE(record, nullptr);
    for (QWidget* window : {static_cast<QWidget*>(chart), static_cast<QWidget*>(record)}) {
        const QRect screen = window->screen()->availableGeometry();
        ASSERT_LT(screen.width(), 900);
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << window->objectName().toStdString() << " " << window->frameGeometry().width() << "x"
            << window->frameGeometry().height() << " on " << screen.width() << "x"
            << screen.height();
        window->hide();
        window->resize(1200, 700);
        window->show();
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << window->objectName().toStdString() << " again: " << window->width();
    }
}

// The demo's windows say so in their titles, and only there: a test or a screen reader that finds
// a window by its accessible name finds it as ever.
TEST_F(RecordOpenTest, TheDemosWindowsSayItInTheirTitles) {
    TWindowTitle::SetDemo(true);
    const auto real = qScopeGuard([] { TWindowTitle::SetDemo(false); });
    Make();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel (демо)"));
    EXPECT_EQ(form->accessibleName(), QStringLiteral("Varnel"));
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("График (демо)"));
    EXPECT_EQ(chart->accessibleName(), QStringLiteral("График"));
    TRecordChartForm* window = Open(WriteRecord(3, [](int i) { return 220.0f + float(i); }));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Запись — 2026-12-17_10-00-00.csv (демо)"));
    EXPECT_EQ(window->accessibleName(), QStringLiteral("Запись — 2026-12-17_10-00-00.csv"));
    form->startRecordAction->trigger();
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Varnel (демо) — запись")))
        << form->windowTitle().toStdString();
    form->stopRecordAction->trigger();
}

TEST_F(RecordOpenTest, ARecordOpensWholeAtTheWindowsWidthAndZoomsDownToSingleRows) {
    Make();
    Connect();
    // Two hours with a minute out at 00:30 and one spike.
    const int rows = 7200;
    const auto value = [](int i) {
        return i == 5000 ? 999.5f : 200.0f + static_cast<float>(i % 50);
    };
    const QString path = WriteRecord(rows, value, 1800, 1860);
    const qint64 writes = Writes().size();
    TRecordChartForm* window = Open(path);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Запись — 2026-12-17_10-00-00.csv"));
    EXPECT_EQ(window->Samples().Size(), static_cast<std::size_t>(rows - 60));
    TChartPlot* plot = window->Plot();
    EXPECT_EQ(plot->Shown(), (std::vector<int>{0, 1, 2, 3, 4}));
    // The whole file, in buckets at the window's width, the gap as a break, the spike on it.
    EXPECT_EQ(plot->RangeStart(), TimeOf(0).toMSecsSinceEpoch());
    EXPECT_EQ(plot->RangeEnd(), TimeOf(rows - 1).toMSecsSinceEpoch());
    EXPECT_EQ(plot->PieceCount(0), 2);
    EXPECT_LE(plot->PointCount(0), 2 * (plot->Buckets() + 2) + 4);
    EXPECT_GE(plot->ValueAxis(0)->range().upper, 999.5);
    // The panel polled on meanwhile.
    EXPECT_GT(Writes().size(), writes);
    EXPECT_TRUE(form->IsConnected());

    // Zoomed to twenty seconds: every row there, and one beyond each edge.
    plot->ShowRange(TimeOf(100).toMSecsSinceEpoch(), TimeOf(120).toMSecsSinceEpoch());
    EXPECT_EQ(plot->PointCount(0), 21 + 2);
    MoveMouse(*plot, PixelOf(*plot, TimeOf(110).toMSecsSinceEpoch()));
    EXPECT_EQ(
        plot->Readout().split(QChar('\n')).mid(0, 2),
        (QStringList{QStringLiteral("17.12.2026 10:01:50"), QStringLiteral("Напряжение: 210 V")}));
    // A drag leaves the whole file; "Весь файл" brings it back.
    Drag(*plot, plot->axisRect()->center(), plot->axisRect()->center() + QPointF(100, 0));
    EXPECT_TRUE(window->WholeButton()->isEnabled());
    window->WholeButton()->click();
    EXPECT_EQ(plot->RangeStart(), TimeOf(0).toMSecsSinceEpoch());
    EXPECT_EQ(plot->RangeEnd(), TimeOf(rows - 1).toMSecsSinceEpoch());
    EXPECT_FALSE(window->WholeButton()->isEnabled());

    // Closing the panel closes the record's window too.
    QPointer<TRecordChartForm> watched(window);
    form->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(RecordOpenTest, ABrokenRecordShowsWhatIsWholeAndOneMessage) {
    Make();
    const auto value = [](int i) { return static_cast<float>(i); };
    const QString path =
        WriteRecord(30, value, -1, -1, "2026-12-17T10:00:30.250+03:00;30;1,5;300;345;0,87;300");
    TRecordChartForm* window = Open(path);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Samples().Size(), 30u);
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(harness.boxes[0].text,
              QStringLiteral("Файл %1 прочитан не весь: строка 32 оборвана; показаны строки до "
                             "неё.")
                  .arg(QDir::toNativeSeparators(path)));
}

TEST_F(RecordOpenTest, AFileThatIsNoRecordIsOneMessageAndNoWindow) {
    Make();
    const QString path = folder.filePath(QStringLiteral("other.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,value\r\nfoo,1\r\n");
    file.close();
    EXPECT_EQ(Open(path), nullptr);
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(harness.boxes[0].text,
              QStringLiteral("Файл %1 — не запись панели: строка 1 не читается как её заголовок.")
                  .arg(QDir::toNativeSeparators(path)));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<TRecordChartForm*>(widget), nullptr);
    }
}

// A record larger than the memory the panel may give it: a file of rows that runs on for
// terabytes (a hole on the disk, which takes no room there). One message from its first rows on,
// no window, and the panel polls on and opens the next record.
TEST_F(RecordOpenTest, ARecordThatDoesNotFitInMemoryIsOneMessageAndThePanelGoesOn) {
    Make();
    Connect();
    const QString path = WriteRecord(5000, [](int i) { return static_cast<float>(i); });
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        if (!file.resize(qint64{4} << 40)) {
            GTEST_SKIP() << "this file system holds no file of 4 TiB: "
                         << file.errorString().toStdString();
        }
    }
    const qint64 writes = Writes().size();
    EXPECT_EQ(Open(path), nullptr);
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_TRUE(harness.boxes[0].text.startsWith(
        QStringLiteral("Файл %1 не открыт: запись не помещается в памяти (ей нужно около ")
            .arg(QDir::toNativeSeparators(path))))
        << harness.boxes[0].text.toStdString();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<TRecordChartForm*>(widget), nullptr);
    }
    EXPECT_GT(Writes().size(), writes);
    EXPECT_TRUE(form->IsConnected());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(0));
    }
    TRecordChartForm* window = Open(WriteRecord(30, [](int i) { return static_cast<float>(i); }));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Samples().Size(), 30u);
    EXPECT_EQ(harness.boxes.size(), 1u);
}

} // namespace
