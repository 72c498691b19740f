#pragma once

#include "record/SampleHistory.h"

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

// The "График" window: the shown quantities over local wall-clock time, one line each on an
// axis of its own with its unit, over the last 1, 10 or 60 minutes. It reads the samples from a
// history it does not own and follows it one sample at a time.
class TChartForm : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> Spans{1, 10, 60};
    // The buckets of time a span is drawn in, at most two points each: one for every few pixels
    // of the window's width, within these bounds.
    static constexpr int pixelsPerBucket = 8;
    static constexpr int minBuckets = 50;
    static constexpr int maxBuckets = 400;
    // The time axis moves on in steps of this part of the span, not with every sample.
    static constexpr int axisSteps = 5;
    // The lines are drawn again once per bucket, and no more often than this: at the shortest
    // span a redraw a second would cost more than the whole panel.
    static constexpr qint64 minRedrawMs = 4000;

    explicit TChartForm(const TSampleHistory& history, QWidget* parent = nullptr);
    ~TChartForm() override;

    // Catalogue positions of the quantities to draw, in catalogue order.
    void SetShown(const std::vector<int>& indices);
    const std::vector<int>& Shown() const { return shown; }
    // Minutes, one of Spans; anything else is taken as the nearest offered span above it.
    void SetSpan(int minutes);
    int Span() const { return span; }
    // The buckets the span is drawn in at the window's present width.
    int Buckets() const;
    // The history has just taken `sample` as its newest.
    void AppendSample(const TSample& sample);
    // Redraws everything from the history.
    void Rebuild();

    // Runs when the user picks a span in the window.
    std::function<void(int minutes)> OnSpanChosen;

    // For tests and the benchmark.
    QChart* Chart() const { return chart; }
    QComboBox* SpanBox() const { return spanBox; }
    // Points held by the line of catalogue position `index`, every piece of it; -1 when it is
    // not shown.
    int PointCount(int index) const;
    // The unbroken pieces that line is drawn in: one more for each gap; -1 when not shown.
    int PieceCount(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TLine {
        // The first piece; it alone has an entry in the legend.
        QLineSeries* series = nullptr;
        QValueAxis* axis = nullptr;
        // The pieces after each gap, drawn as the first is.
        std::vector<QLineSeries*> pieces;
    };
    // The parts of the window: the span's box (giving its label), the chart with its time axis,
    // a line and an axis for each quantity of the catalogue.
    QLabel* CreateSpanBox();
    void CreateChart();
    void CreateLines();
    void SetPieceCount(TLine& line, std::size_t count);
    void StyleLine(TLine& line, bool first);
    // Fits the axes to the samples from `first` on, over the time from `start` to `end`.
    void UpdateAxes(std::size_t first, qint64 start, qint64 end);
    qint64 BucketMs() const;
    qint64 RedrawMs() const;
    // Where the time axis ends with `newest` on it: the next whole step of local time.
    qint64 AxisEnd(qint64 newest, int utcOffset) const;

    const TSampleHistory& history;
    QChart* chart = nullptr;
    QChartView* view = nullptr;
    QComboBox* spanBox = nullptr;
    QDateTimeAxis* timeAxis = nullptr;
    std::array<TLine, 5> lines{};
    std::vector<int> shown;
    int span = 10;
    // The redraw period the newest drawn sample fell in.
    qint64 lastRedraw = 0;
    qint64 axisEnd = 0;
    // What the axes and lines were last drawn for.
    qint64 drawnAxisEnd = 0;
    int drawnAxisSpan = 0;
    int drawnBuckets = 0;
};
