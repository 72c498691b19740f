#pragma once

#include "record/SampleSeries.h"

#include <qcustomplot.h>

#include <functional>
#include <vector>

class TStripGraph;

// The plot both chart windows draw in: the chosen quantities over local wall-clock time, one line
// each on a value axis of its own with its unit, from samples in time order that it reads but
// does not own. Whatever time it shows, it draws the samples there in buckets of time at its
// width, the lowest and the highest of each, so that a spike shows at any zoom and a zoom down to
// seconds shows every sample; a gap of more than two polls breaks the line.
//
// The user may drag the time axis and zoom it with the wheel; a vertical cursor under the mouse
// reads out the time and each quantity's value there.
class TChartPlot : public QCustomPlot {
    Q_OBJECT

public:
    // One bucket for every few pixels of the plot's width, within these bounds: a line holds a
    // few hundred points at any span.
    static constexpr int pixelsPerBucket = 8;
    static constexpr int minBuckets = 50;
    static constexpr int maxBuckets = 400;
    // The shortest time the user may zoom in to: a few samples still read as a line.
    static constexpr qint64 minRangeMs = qint64{10} * 1000;

    explicit TChartPlot(const TSampleSeries& samples, QWidget* parent = nullptr);

    // Catalogue positions of the quantities to draw, in catalogue order.
    void SetShown(const std::vector<int>& indices);
    const std::vector<int>& Shown() const { return shown; }

    // Shows the time from `start` to `end` (milliseconds since the epoch) and draws the samples
    // in it. Nothing the user sees as moving is drawn again unless it moved: when no axis moves,
    // only the strips of the lines that changed are.
    void ShowRange(qint64 start, qint64 end);
    // Draws the samples in the time on screen again: more of them, or another width.
    void Redraw();
    qint64 RangeStart() const;
    qint64 RangeEnd() const;
    int Buckets() const;

    // Puts the cursor on the sample nearest `time`, or on `time` itself where there is none
    // within two polls, and reads it out.
    void PlaceCursor(qint64 time);
    void HideCursor();
    bool IsCursorShown() const;
    // What the cursor reads out: the time, then a line for each quantity with its unit; empty
    // when the cursor is hidden.
    QString Readout() const;
    // Where the readout's box is on the plot; empty when the cursor is hidden.
    QRect ReadoutRect() const;

    // The plot as it is on screen, as PNG; a file that cannot be written is one message box
    // naming it, and false.
    bool SaveImage(const QString& path);
    // Asks where to save the picture, offering `name` in the Documents folder, and saves it.
    void ChooseImageFile(const QString& name);

    // The user dragged or zoomed the time axis.
    std::function<void()> OnViewMovedByUser;
    // The user double-clicked the plot.
    std::function<void()> OnDoubleClicked;

    // For tests and the benchmark. Points held by the line of catalogue position `index`, and the
    // unbroken pieces it is drawn in; -1 when it is not shown.
    int PointCount(int index) const;
    int PieceCount(int index) const;
    // The line's last point: time in milliseconds and value; nothing drawn gives (0, NaN).
    QPointF LastPoint(int index) const;
    // How often the whole plot, and only its lines, were drawn again.
    int WholeRedraws() const { return wholeRedraws; }
    int LineRedraws() const { return lineRedraws; }
    QCPAxis* TimeAxis() const { return xAxis; }
    QCPAxis* ValueAxis(int index) const;

signals:
    // After each paint, of a strip or of the whole plot.
    void Painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TLine {
        int index = 0;
        TStripGraph* graph = nullptr;
        QCPAxis* axis = nullptr;
    };
    // Puts every layer's layerables on a layer of ours that paintEvent can draw.
    void PaintLayersHere();
    void CreateTimeAxis();
    void CreateLegend();
    void CreateCursor();
    void RemoveLines();
    void AddLine(int index, std::size_t position);
    // Writes the samples of [start, end] into the lines; true when a value axis moved.
    bool DrawLines(qint64 start, qint64 end);
    // The points of one quantity's line over the runs of samples that begin at `starts` and end
    // before `last`; `gapBefore` breaks the line before the first of them too.
    QVector<QCPGraphData> LinePoints(const std::vector<std::size_t>& starts, std::size_t last,
                                     std::size_t quantity, qint64 bucketMs, bool gapBefore) const;
    bool FitValueAxis(const TLine& line);
    void SetTimeFormat(qint64 rangeMs);
    void UserMovedRange(const QCPRange& range);
    void Refresh(bool axesMoved);
    // Repaints `dirty` of the widget, at the next turn of the event loop.
    void RefreshLines(const QRegion& dirty);
    // Lays the plot out again and repaints all of it, at the next turn of the event loop.
    void RedrawWhole();
    // What the samples drawn since the last time changed on screen: the newest bucket on, and
    // the oldest bucket where the history let go of samples.
    QRegion ChangedStrips(qint64 oldest, qint64 newest) const;
    QRect Strip(qint64 from, qint64 to) const;
    // Lets each line draw only the points of the time `region` repaints.
    void SetKeyWindows(const QRegion& region);
    // Where `layerable` may draw, for a paint to leave out what lies outside what it repaints.
    QRect Reach(QCPLayerable* layerable) const;
    void PlaceReadout(double pixel);
    QString ValueText(float value) const;

    const TSampleSeries& samples;
    std::vector<int> shown;
    std::vector<TLine> lines;
    QSharedPointer<QCPAxisTickerDateTime> ticker;
    // The lines, above all else but the cursor and its readout on theirs.
    QCPLayer* linesLayer = nullptr;
    QCPLayer* cursorLayer = nullptr;
    // The axes, margins and legend are laid out as they are to be drawn.
    bool layoutCurrent = false;
    QCPItemStraightLine* cursorLine = nullptr;
    QCPItemText* cursorText = nullptr;
    // Set while the plot moves its own time axis, so that only the user's moves pause.
    bool movingRange = false;
    int drawnBuckets = 0;
    // What the lines were last drawn of: their time, bucket, oldest and newest sample.
    qint64 drawnStart = 0;
    qint64 drawnEnd = 0;
    qint64 drawnBucketMs = 0;
    qint64 drawnOldest = 0;
    qint64 drawnNewest = 0;
    QRegion dirtyLines;
    int wholeRedraws = 0;
    int lineRedraws = 0;
};
