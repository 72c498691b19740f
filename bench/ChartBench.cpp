#include "app/ChartForm.h"
#include "instrument/ParamFormatting.h"
#include "platform/FormatSettings.h"
#include "record/RecordFormat.h"
#include "record/SampleHistory.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>

// What the chart and the record add to one poll, at their steady state: an hour of samples
// behind them, the chart on its longest span with all five quantities. Beside the panel's own
// handling of one response (ReadResponseHandling).
namespace {

TSample SampleAt(qint64 second) {
    TSample sample;
    sample.time = 1797493325123 + second * 1000;
    sample.utcOffset = 3 * 3600;
    const float wobble = static_cast<float>(second % 97) * 0.01f;
    sample.values = {230.0f + wobble, 1.5f + wobble, 300.15f + wobble, 345.0f + wobble, 0.87f};
    sample.voltageLimit = 300;
    sample.amperageLimit = 2.5f;
    return sample;
}

struct TChartRig {
    explicit TChartRig(int span) : chart(history) {
        chart.SetSpan(span);
        chart.SetShown({0, 1, 2, 3, 4});
        for (; second < 3600; ++second) {
            history.Append(SampleAt(second));
        }
        chart.Rebuild();
        chart.show();
        QApplication::processEvents();
    }
    // One poll's worth: the history and the chart take a sample.
    void Poll() {
        const TSample sample = SampleAt(second++);
        history.Append(sample);
        chart.AppendSample(sample);
    }
    TSampleHistory history;
    TChartForm chart;
    qint64 second = 0;
};

void ChartPerPoll(benchmark::State& state) {
    TChartRig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rig.Poll();
    }
}

// The same, and the chart painted once, as the window is repainted after each poll.
void ChartPerPollPainted(benchmark::State& state) {
    TChartRig rig(static_cast<int>(state.range(0)));
    QImage image(rig.chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        rig.Poll();
        QPainter painter(&image);
        rig.chart.render(&painter);
    }
}

// The same as the program pays it: the chart paints what the poll changed into its window, as
// the event loop runs between polls.
void ChartPerPollOnScreen(benchmark::State& state) {
    TChartRig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rig.Poll();
        QApplication::processEvents();
    }
}

// The same with a pause after each reading, as polls leave between them: the paint then starts
// from caches that the idle time let go cold, as it does in the program, where it costs several
// times its figure back to back.
void ChartPerPollAfterIdle(benchmark::State& state) {
    TChartRig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rig.Poll();
        QApplication::processEvents();
        state.PauseTiming();
        QThread::msleep(40);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// The record's share of a poll on the GUI thread: one row of text; the disk is the writer's.
void RecordRowPerPoll(benchmark::State& state) {
    const TRecordFormat format(QChar(','));
    qint64 second = 0;
    for (auto _ : state) {
        QByteArray row = format.Row(SampleAt(second++));
        benchmark::DoNotOptimize(row);
    }
}

} // namespace

BENCHMARK(ChartPerPoll)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChartPerPollOnScreen)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChartPerPollPainted)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChartPerPollAfterIdle)
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Iterations(250)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordRowPerPoll)->Unit(benchmark::kMicrosecond);
