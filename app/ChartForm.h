#pragma once

#include "record/SampleHistory.h"

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QComboBox;
class QPushButton;
class TChartPlot;

// The "График" window: the shown quantities over local wall-clock time, one line each on an
// axis of its own with its unit, over the last 1, 10 or 60 minutes. It reads the samples from a
// history it does not own and draws each one as it comes. A drag or a zoom of the time axis
// pauses the following, polling and the record going on; "Вживую" or a double-click returns to
// the newest sample.
class TChartForm : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> Spans{1, 10, 60};
    // The time axis moves on in steps of this part of the span, not with every sample: a move
    // draws the axes and their labels again, a sample alone only the lines.
    static constexpr int axisSteps = 5;

    explicit TChartForm(const TSampleHistory& history, QWidget* parent = nullptr);
    ~TChartForm() override;

    // Catalogue positions of the quantities to draw, in catalogue order.
    void SetShown(const std::vector<int>& indices);
    const std::vector<int>& Shown() const;
    // Minutes, one of Spans; anything else is taken as the nearest offered span above it. Returns
    // to live.
    void SetSpan(int minutes);
    int Span() const { return span; }
    // The buckets the span is drawn in at the window's present width.
    int Buckets() const;
    // The history has just taken `sample` as its newest.
    void AppendSample(const TSample& sample);
    // Redraws everything from the history.
    void Rebuild();

    // Whether the chart follows the newest sample, or the user has stopped it to look back.
    bool IsLive() const { return live; }
    void ReturnToLive();
    // The chart as PNG; a failure is one message box naming the file.
    bool SaveImage(const QString& path);

    // Runs when the user picks a span in the window.
    std::function<void(int minutes)> OnSpanChosen;

    // For tests and the benchmark.
    TChartPlot* Plot() const { return plot; }
    QComboBox* SpanBox() const { return spanBox; }
    QPushButton* LiveButton() const { return liveButton; }
    QPushButton* SaveButton() const { return saveButton; }
    // Points held by the line of catalogue position `index`; -1 when it is not shown.
    int PointCount(int index) const;
    // The unbroken pieces that line is drawn in: one more for each gap; -1 when not shown.
    int PieceCount(int index) const;

private:
    void CreateControls();
    void ChooseImageFile();
    void Paused();
    // Where the time axis ends with `newest` on it: the next whole step of local time.
    qint64 AxisEnd(qint64 newest, int utcOffset) const;

    const TSampleHistory& history;
    TChartPlot* plot = nullptr;
    QComboBox* spanBox = nullptr;
    QPushButton* liveButton = nullptr;
    QPushButton* saveButton = nullptr;
    int span = 10;
    bool live = true;
    qint64 axisEnd = 0;
};
