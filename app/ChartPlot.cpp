#include "app/ChartPlot.h"

#include "instrument/ModeList.h"
#include "platform/Documents.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBox.h"
#include "platform/NamedFile.h"
#include "record/Decimator.h"
#include "record/SampleHistory.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace {

// One colour per catalogue position, so that a quantity keeps its colour whatever else is shown.
const std::array<QColor, 5> lineColours{QColor(0x20, 0x6F, 0xC8), QColor(0xD0, 0x4A, 0x1C),
                                        QColor(0x2E, 0x8B, 0x3A), QColor(0x8A, 0x3F, 0xB0),
                                        QColor(0xB0, 0x80, 0x00)};
const QColor gridColour(0xD8, 0xD8, 0xD8);

double Seconds(qint64 ms) {
    return static_cast<double>(ms) / 1000.0;
}

qint64 Milliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

// Buckets count from the epoch, so that a bucket holds the same samples whatever the view.
qint64 BucketStart(qint64 time, qint64 bucketMs) {
    return time / bucketMs * bucketMs - (time % bucketMs < 0 ? bucketMs : 0);
}

// Axis labels take the separator the panels use.
QLocale ChartLocale() {
    QLocale locale = QLocale::system();
    if (TFormatSettings::DecimalSeparator() == QChar('.') &&
        locale.decimalPoint() != QStringLiteral(".")) {
        locale = QLocale::c();
    } else if (TFormatSettings::DecimalSeparator() == QChar(',') &&
               locale.decimalPoint() != QStringLiteral(",")) {
        locale = QLocale(QLocale::Russian);
    }
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Where QCustomPlot would keep a picture of each layer: the plot paints straight into the
// window's own backing store instead (see paintEvent), and a picture the plot's size for the
// layers below the lines and another for the lines would add twice the window's memory. Only
// QCustomPlot's own redraws (a drag, the wheel, a resize) draw here, into a single pixel, before
// they ask for the paint that shows them.
class TNoPaintBuffer : public QCPAbstractPaintBuffer {
public:
    TNoPaintBuffer() : QCPAbstractPaintBuffer(QSize(1, 1), 1.0) {}

    QCPPainter* startPainting() override { return new QCPPainter(&pixel); }
    void draw(QCPPainter* /*painter*/) const override {}
    void clear(const QColor& /*colour*/) override {}

protected:
    void reallocateBuffer() override {}

private:
    QImage pixel{1, 1, QImage::Format_ARGB32_Premultiplied};
};

// Ticks point away from the plot and the base line stands outside it, so that no axis draws where
// the lines are: a reading's strip repaints none of them, where each would set its labels and
// their text anew. QCustomPlot draws a left or bottom base line on the plot's edge row unless the
// axis is offset from it; a right or top one lies outside already.
void KeepOutOfPlot(QCPAxis* axis) {
    axis->setTickLength(0, 5);
    axis->setSubTickLength(0, 2);
    if (axis->axisType() == QCPAxis::atLeft || axis->axisType() == QCPAxis::atBottom) {
        axis->setOffset(1);
    }
}

} // namespace

// A line that a strip's paint draws from the points that strip shows on: the rest of the line,
// clipped away, costs as much to transform and draw as it would on screen.
class TStripGraph : public QCPGraph {
public:
    TStripGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

    // The time in seconds of each strip a paint repaints, in order; none for the whole line.
    void SetKeyWindows(std::vector<QCPRange> windows) { keyWindows = std::move(windows); }

protected:
    void getOptimizedLineData(QVector<QCPGraphData>* lineData,
                              const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override {
        if (keyWindows.empty()) {
            QCPGraph::getOptimizedLineData(lineData, begin, end);
            return;
        }
        // Each window from the point before it to the point after it, so that the strokes
        // into and out of it are the ones the whole line has. Consecutive windows join with a
        // stroke that lies between them, which their clip leaves out.
        lineData->clear();
        auto from = begin;
        for (const QCPRange& window : keyWindows) {
            from = std::max(from, std::max(begin, mDataContainer->findBegin(window.lower)));
            const auto to = std::min(end, mDataContainer->findEnd(window.upper));
            for (; from < to; ++from) {
                lineData->append(*from);
            }
        }
    }

private:
    std::vector<QCPRange> keyWindows;
};

// A layer the plot's paint draws itself, so that a strip is painted without the layout of the
// whole plot worked out again, which QCustomPlot's draw() does each time, and without what lies
// outside it: an axis's labels or the legend, set anew as text at every paint.
class TPaintedLayer : public QCPLayer {
public:
    TPaintedLayer(QCustomPlot* plot, const QString& name) : QCPLayer(plot, name) {}

    // Draws, in their order, the layerables whose `reach` meets `region`.
    void Paint(QCPPainter* painter, const QRegion& region,
               const std::function<QRect(QCPLayerable*)>& reach) {
        const QList<QCPLayerable*> all = mChildren;
        mChildren.clear();
        for (QCPLayerable* child : all) {
            if (region.intersects(reach(child))) {
                mChildren.append(child);
            }
        }
        draw(painter);
        mChildren = all;
    }
};

TChartPlot::TChartPlot(const TSampleSeries& samples, QWidget* parent)
    : QCustomPlot(parent), samples(samples) {
    setObjectName(QStringLiteral("ChartPlot"));
    setLocale(ChartLocale());
    setMouseTracking(true);
    // The paint fills all it repaints with the plot's background, so the window need not fill
    // it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Lines one pixel wide, drawn without smoothing: smoothing costs a good part of every redraw
    // and blurs a one-pixel line. Text keeps its own smoothing.
    setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeSubGrid | QCP::aeItems |
                              QCP::aeAxes);
    // Each run of a line in one polyline: QCustomPlot's "fast polylines" draw every segment as a
    // line of its own, and for a cosmetic pen each call costs more than the pixels it draws.
    setPlottingHints(QCP::phCacheLabels);
    // The lines on a layer of their own above the legend, and the cursor on one above them, so
    // that no line crosses its readout. No layer keeps a buffer: a new sample that moves no axis
    // repaints only the strip it changed, and what the window shows is what the last paint of
    // each strip drew.
    linesLayer = new QCPLayer(this, QStringLiteral("lines"));
    mLayers.append(linesLayer);
    cursorLayer = new QCPLayer(this, QStringLiteral("cursor"));
    mLayers.append(cursorLayer);
    PaintLayersHere();
    mPaintBuffers.clear();
    mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(new TNoPaintBuffer()));

    CreateTimeAxis();
    CreateLegend();
    CreateCursor();

    // Only the time axis moves under the mouse: each value axis keeps fitting its line.
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeDragAxes(xAxis, nullptr);
    axisRect()->setRangeZoomAxes(xAxis, nullptr);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { UserMovedRange(range); });
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] {
        if (OnDoubleClicked) {
            OnDoubleClicked();
        }
    });
}

void TChartPlot::PaintLayersHere() {
    // Each layer's place, name and layerables go to one of ours, in the same order, so that
    // what QCustomPlot and its axes later put on a layer by name lands there too.
    QList<QCPLayer*> ours;
    for (QCPLayer* layer : std::as_const(mLayers)) {
        auto* painted = new TPaintedLayer(this, layer->name());
        for (QCPLayerable* child : layer->children()) {
            child->setLayer(painted);
        }
        if (layer == linesLayer) {
            linesLayer = painted;
        } else if (layer == cursorLayer) {
            cursorLayer = painted;
        }
        ours.append(painted);
    }
    const QList<QCPLayer*> theirs = std::exchange(mLayers, ours);
    updateLayerIndices();
    setCurrentLayer(QStringLiteral("main"));
    // Ours are all logical, as a new layer is: none asks for a buffer.
    qDeleteAll(theirs);
}

void TChartPlot::CreateTimeAxis() {
    ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    ticker->setTickCount(6);
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    xAxis->setTicker(ticker);
    for (QCPAxis* axis : axisRect()->axes()) {
        KeepOutOfPlot(axis);
    }
    xAxis->setLabel(QStringLiteral("Время"));
    xAxis->grid()->setPen(QPen(gridColour, 1));
    yAxis->grid()->setPen(QPen(gridColour, 1));
    xAxis->grid()->setSubGridVisible(false);
}

void TChartPlot::CreateLegend() {
    // One row under the plot, as wide as it: it never hides a line.
    auto* legendRow = new QCPLayoutGrid();
    plotLayout()->addElement(1, 0, legendRow);
    plotLayout()->setRowStretchFactor(1, 0.001);
    legend->setVisible(true);
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setBorderPen(Qt::NoPen);
    legendRow->addElement(0, 0, legend);
    legendRow->setMargins(QMargins(0, 0, 0, 4));
}

void TChartPlot::CreateCursor() {
    cursorLine = new QCPItemStraightLine(this);
    cursorLine->setLayer(cursorLayer);
    cursorLine->setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
    cursorLine->setClipToAxisRect(true);
    cursorLine->setVisible(false);
    cursorText = new QCPItemText(this);
    cursorText->setLayer(cursorLayer);
    cursorText->position->setType(QCPItemPosition::ptAbsolute);
    cursorText->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
    cursorText->setTextAlignment(Qt::AlignLeft);
    cursorText->setPadding(QMargins(6, 4, 6, 4));
    cursorText->setBrush(QColor(255, 255, 255, 230));
    cursorText->setPen(QPen(QColor(0x80, 0x80, 0x80)));
    cursorText->setClipToAxisRect(false);
    cursorText->setVisible(false);
}

void TChartPlot::SetShown(const std::vector<int>& indices) {
    if (indices == shown && !lines.empty()) {
        return;
    }
    RemoveLines();
    shown.clear();
    for (int index = 0; index < static_cast<int>(lineColours.size()); ++index) {
        if (std::find(indices.begin(), indices.end(), index) != indices.end()) {
            shown.push_back(index);
        }
    }
    // Axes alternate sides in catalogue order, so their order on screen never depends on the
    // order of the clicks in "Режим".
    for (std::size_t position = 0; position < shown.size(); ++position) {
        AddLine(shown[position], position);
    }
    // New lines are drawn whole.
    drawnOldest = 0;
    yAxis->setVisible(!shown.empty());
    yAxis2->setVisible(shown.size() > 1);
    if (cursorLine->visible()) {
        PlaceCursor(Milliseconds(cursorLine->point1->coords().x()));
    }
    Redraw();
}

void TChartPlot::RemoveLines() {
    for (const TLine& line : lines) {
        removeGraph(line.graph);
        if (line.axis != yAxis && line.axis != yAxis2) {
            axisRect()->removeAxis(line.axis);
        }
    }
    lines.clear();
}

void TChartPlot::AddLine(int index, std::size_t position) {
    const TMode& mode = TModeList::Catalogue().GetModeByIndex(index);
    TLine line;
    line.index = index;
    if (position < 2) {
        line.axis = position == 0 ? yAxis : yAxis2;
    } else {
        line.axis = axisRect()->addAxis(position % 2 == 0 ? QCPAxis::atLeft : QCPAxis::atRight);
    }
    const QColor colour = lineColours.at(static_cast<std::size_t>(index));
    line.axis->setLabel(mode.MeasureUnit.isEmpty()
                            ? mode.Name
                            : mode.Name + QStringLiteral(", ") + mode.MeasureUnit);
    line.axis->setLabelColor(colour);
    line.axis->setTickLabelColor(colour);
    line.axis->setBasePen(QPen(colour, 1));
    line.axis->setTickPen(QPen(colour, 1));
    line.axis->setSubTickPen(QPen(colour, 1));
    KeepOutOfPlot(line.axis);
    line.axis->setNumberFormat(QStringLiteral("g"));
    line.axis->setNumberPrecision(4);
    // One set of horizontal grid lines reads as well as five and costs a fifth.
    line.axis->grid()->setVisible(position == 0);
    line.axis->grid()->setPen(QPen(gridColour, 1));
    line.axis->grid()->setSubGridVisible(false);
    line.axis->setRange(0, 1);
    line.graph = new TStripGraph(xAxis, line.axis);
    line.graph->setLayer(linesLayer);
    line.graph->setName(mode.Name);
    line.graph->setPen(QPen(colour, 1));
    line.graph->setLineStyle(QCPGraph::lsLine);
    // Every point stays: the buckets have already thinned the samples to a few per pixel.
    line.graph->setAdaptiveSampling(false);
    lines.push_back(line);
}

int TChartPlot::Buckets() const {
    return std::clamp(axisRect()->width() > 0 ? axisRect()->width() / pixelsPerBucket
                                              : width() / pixelsPerBucket,
                      minBuckets, maxBuckets);
}

qint64 TChartPlot::RangeStart() const {
    return Milliseconds(xAxis->range().lower);
}

qint64 TChartPlot::RangeEnd() const {
    return Milliseconds(xAxis->range().upper);
}

void TChartPlot::ShowRange(qint64 start, qint64 end) {
    bool moved = false;
    if (start != RangeStart() || end != RangeEnd()) {
        movingRange = true;
        xAxis->setRange(Seconds(start), Seconds(end));
        movingRange = false;
        SetTimeFormat(end - start);
        moved = true;
    }
    moved = DrawLines(start, end) || moved;
    Refresh(moved);
}

void TChartPlot::Redraw() {
    Refresh(DrawLines(RangeStart(), RangeEnd()));
}

void TChartPlot::Refresh(bool axesMoved) {
    if (axesMoved || dirtyLines.isEmpty()) {
        RedrawWhole();
    } else {
        ++lineRedraws;
        RefreshLines(dirtyLines);
    }
}

void TChartPlot::RefreshLines(const QRegion& dirty) {
    update(dirty);
}

void TChartPlot::RedrawWhole() {
    ++wholeRedraws;
    layoutCurrent = false;
    update();
}

void TChartPlot::paintEvent(QPaintEvent* event) {
    // The window's backing store clips this to what changed, and sends the display no more.
    QCPPainter painter(this);
    if (!painter.isActive()) {
        return;
    }
    if (mBackgroundBrush.style() != Qt::NoBrush) {
        painter.fillRect(mViewport, mBackgroundBrush);
    }
    // Nothing but the lines and the cursor changed since the last layout: the axes' ticks and
    // labels, the margins and the legend stand, and working them out again is most of a strip's
    // cost.
    if (!layoutCurrent) {
        updateLayout();
        layoutCurrent = true;
    }
    drawBackground(&painter);
    SetKeyWindows(event->region());
    const auto reach = [this](QCPLayerable* layerable) { return Reach(layerable); };
    for (QCPLayer* layer : std::as_const(mLayers)) {
        static_cast<TPaintedLayer*>(layer)->Paint(&painter, event->region(), reach);
    }
    SetKeyWindows(QRegion(rect()));
    emit Painted();
}

void TChartPlot::SetKeyWindows(const QRegion& region) {
    const QRect area = axisRect()->rect();
    std::vector<QCPRange> windows;
    for (const QRect& part : region) {
        if (part.left() <= area.left() && part.right() >= area.right()) {
            windows.clear();
            break;
        }
        windows.emplace_back(xAxis->pixelToCoord(part.left() - 1),
                             xAxis->pixelToCoord(part.right() + 1));
    }
    std::sort(windows.begin(), windows.end(),
              [](const QCPRange& a, const QCPRange& b) { return a.lower < b.lower; });
    for (const TLine& line : lines) {
        line.graph->SetKeyWindows(windows);
    }
}

QRect TChartPlot::Strip(qint64 from, qint64 to) const {
    const QRect area = axisRect()->rect();
    const int left = static_cast<int>(std::floor(xAxis->coordToPixel(Seconds(from)))) - 2;
    const int right = static_cast<int>(std::ceil(xAxis->coordToPixel(Seconds(to)))) + 2;
    // The lines are clipped to the plot, and no axis draws in it.
    return QRect(QPoint(std::max(left, area.left()), area.top()),
                 QPoint(std::min(right, area.right()), area.bottom()));
}

QRegion TChartPlot::ChangedStrips(qint64 oldest, qint64 newest) const {
    // Buckets count from the epoch: a new sample changes its own bucket and the stroke into it
    // from the bucket before; a sample let go of changes the oldest bucket and the stroke out of
    // it.
    const qint64 bucketMs = drawnBucketMs;
    // Right of the newest sample the plot holds nothing that a reading changes.
    QRegion dirty(Strip(BucketStart(std::min(drawnNewest, newest), bucketMs) - bucketMs,
                        std::max(drawnNewest, newest)));
    if (oldest != drawnOldest) {
        dirty += Strip(drawnStart - bucketMs,
                       BucketStart(std::max(drawnOldest, oldest), bucketMs) + 2 * bucketMs);
    }
    return dirty;
}

QRect TChartPlot::Reach(QCPLayerable* layerable) const {
    // An axis draws on its side of the plot: its base line `offset` pixels out from the edge
    // row (from the row beyond it on the right and at the top), its ticks reaching in from there.
    if (const auto* axis = qobject_cast<const QCPAxis*>(layerable)) {
        const QRect area = axis->axisRect()->rect();
        const int in = std::max(axis->tickLengthIn(), axis->subTickLengthIn()) - axis->offset();
        switch (axis->axisType()) {
        case QCPAxis::atLeft:
            return QRect(QPoint(0, 0), QPoint(area.left() + in, height()));
        case QCPAxis::atRight:
            return QRect(QPoint(area.right() + 1 - in, 0), QPoint(width(), height()));
        case QCPAxis::atTop:
            return QRect(QPoint(0, 0), QPoint(width(), area.top() - 1 + in));
        case QCPAxis::atBottom:
            return QRect(QPoint(0, area.bottom() - in), QPoint(width(), height()));
        }
    }
    // The legend and its items, and the plot's frame, within their own rectangles.
    if (const auto* element = qobject_cast<const QCPLayoutElement*>(layerable)) {
        return element->outerRect();
    }
    return rect();
}

void TChartPlot::SetTimeFormat(qint64 rangeMs) {
    constexpr qint64 minute = qint64{60} * 1000;
    const QString format = rangeMs <= 3 * minute ? QStringLiteral("HH:mm:ss")
                           : rangeMs <= qint64{2} * 24 * 60 * minute
                               ? QStringLiteral("HH:mm")
                               : QStringLiteral("dd.MM\nHH:mm");
    if (ticker->dateTimeFormat() != format) {
        ticker->setDateTimeFormat(format);
    }
}

bool TChartPlot::DrawLines(qint64 start, qint64 end) {
    drawnBuckets = Buckets();
    // One sample beyond each edge, so that a line runs on to the edge rather than stopping short.
    std::size_t first = TSampleHistory::FirstAtOrAfter(samples, start);
    first = first > 0 ? first - 1 : 0;
    const std::size_t last =
        std::min(TSampleHistory::FirstAtOrAfter(samples, end + 1) + 1, samples.Size());
    const qint64 bucketMs = std::max<qint64>((end - start) / drawnBuckets, 1);
    // Only the same time in the same buckets can be drawn again in strips.
    const qint64 oldest = first < last ? samples.Time(first) : 0;
    const qint64 newest = first < last ? samples.Time(last - 1) : 0;
    const bool sameView = start == drawnStart && end == drawnEnd && bucketMs == drawnBucketMs &&
                          first < last && drawnOldest != 0;
    dirtyLines = sameView ? ChangedStrips(oldest, newest) : QRegion();
    // With only newer samples since, every bucket before the newest drawn one holds what it
    // held: the lines are drawn anew from that bucket on, not the whole span at every reading.
    std::size_t from = first;
    if (sameView && oldest == drawnOldest && newest >= drawnNewest) {
        from = std::max(
            first, TSampleHistory::FirstAtOrAfter(samples, BucketStart(drawnNewest, bucketMs)));
    }
    drawnStart = start;
    drawnEnd = end;
    drawnBucketMs = bucketMs;
    drawnOldest = oldest;
    drawnNewest = newest;
    // A gap just before the first sample drawn anew breaks the line there, as one within them.
    const bool gapBefore =
        from > first && samples.Time(from) - samples.Time(from - 1) > TSampleHistory::maxStepMs;
    const std::vector<std::size_t> starts = TSampleHistory::RunStarts(samples, from, last);
    bool moved = false;
    for (const TLine& line : lines) {
        const QVector<QCPGraphData> points =
            LinePoints(starts, last, static_cast<std::size_t>(line.index), bucketMs, gapBefore);
        if (from == first) {
            line.graph->data()->set(points, true);
        } else {
            line.graph->data()->remove(Seconds(samples.Time(from)),
                                       std::numeric_limits<double>::infinity());
            line.graph->data()->add(points, true);
        }
        moved = FitValueAxis(line) || moved;
    }
    return moved;
}

QVector<QCPGraphData> TChartPlot::LinePoints(const std::vector<std::size_t>& starts,
                                             std::size_t last, std::size_t quantity,
                                             qint64 bucketMs, bool gapBefore) const {
    QVector<QCPGraphData> points;
    for (std::size_t run = 0; run < starts.size(); ++run) {
        const std::size_t to = run + 1 < starts.size() ? starts[run + 1] : last;
        const QList<QPointF> piece =
            TDecimator::Decimate(samples, starts[run], to, quantity, bucketMs);
        if (run > 0 || gapBefore) {
            // A gap: no stroke from the last sample before it to the first after it.
            points.append(
                QCPGraphData(piece.front().x() / 1000.0, std::numeric_limits<double>::quiet_NaN()));
        }
        for (const QPointF& point : piece) {
            points.append(QCPGraphData(point.x() / 1000.0, point.y()));
        }
        // Each run ends on its own last sample, so that the newest reading is on the line
        // however wide its bucket.
        const qint64 newest = samples.Time(to - 1);
        if (piece.back().x() != static_cast<double>(newest)) {
            points.append(QCPGraphData(Seconds(newest),
                                       static_cast<double>(samples.Value(to - 1, quantity))));
        }
    }
    return points;
}

bool TChartPlot::FitValueAxis(const TLine& line) {
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const QCPGraphData& point : *line.graph->data()) {
        if (std::isfinite(point.value)) {
            low = std::min(low, point.value);
            high = std::max(high, point.value);
        }
    }
    if (low > high) {
        return false;
    }
    // A flat line sits in the middle of its axis rather than on its edge.
    double margin = (high - low) * 0.05;
    if (margin <= 0 || !std::isfinite(margin)) {
        margin = std::max(std::abs(high) * 0.01, 1e-3);
    }
    const QCPRange now = line.axis->range();
    const double needLow = low - margin;
    const double needHigh = high + margin;
    // The axis moves only when the line leaves it or shrinks to a sliver of it: every move
    // draws the whole plot and its labels again.
    const bool outside = low < now.lower || high > now.upper;
    const bool loose = now.size() > 4 * (needHigh - needLow);
    if (!outside && !loose) {
        return false;
    }
    line.axis->setRange(needLow, needHigh);
    return true;
}

void TChartPlot::UserMovedRange(const QCPRange& range) {
    if (movingRange) {
        return;
    }
    // A zoom stops at a few seconds: below that a line is a dot or two.
    if (range.size() * 1000.0 < static_cast<double>(minRangeMs)) {
        movingRange = true;
        xAxis->setRange(range.center(), Seconds(minRangeMs), Qt::AlignCenter);
        movingRange = false;
    }
    SetTimeFormat(RangeEnd() - RangeStart());
    DrawLines(RangeStart(), RangeEnd());
    RedrawWhole();
    if (OnViewMovedByUser) {
        OnViewMovedByUser();
    }
}

void TChartPlot::resizeEvent(QResizeEvent* event) {
    QCustomPlot::resizeEvent(event);
    drawnOldest = 0;
    if (Buckets() != drawnBuckets && !lines.empty()) {
        DrawLines(RangeStart(), RangeEnd());
    }
    RedrawWhole();
}

// ---- The cursor ----

void TChartPlot::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    const QPointF at = event->position();
    if (axisRect()->rect().contains(at.toPoint())) {
        PlaceCursor(Milliseconds(xAxis->pixelToCoord(at.x())));
    } else if (IsCursorShown()) {
        HideCursor();
    }
}

void TChartPlot::leaveEvent(QEvent* event) {
    QCustomPlot::leaveEvent(event);
    if (IsCursorShown()) {
        HideCursor();
    }
}

QString TChartPlot::ValueText(float value) const {
    QString text = QString::number(static_cast<double>(value), 'g', 6);
    text.replace(QChar('.'), TFormatSettings::DecimalSeparator());
    return text;
}

void TChartPlot::PlaceCursor(qint64 time) {
    const std::size_t after = TSampleHistory::FirstAtOrAfter(samples, time);
    std::optional<TSample> nearest;
    for (const std::size_t i : {after > 0 ? after - 1 : after, after}) {
        if (i < samples.Size() &&
            (!nearest || std::abs(samples.Time(i) - time) < std::abs(nearest->time - time))) {
            nearest = samples.At(i);
        }
    }
    if (nearest && std::abs(nearest->time - time) > TSampleHistory::maxStepMs) {
        nearest.reset();
    }
    QStringList text;
    if (nearest) {
        // The sample's own local time, as the record writes it.
        time = nearest->time;
        text.append(QDateTime::fromMSecsSinceEpoch(time + qint64(nearest->utcOffset) * 1000,
                                                   QTimeZone::utc())
                        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        for (const int index : shown) {
            const TMode& mode = TModeList::Catalogue().GetModeByIndex(index);
            const QString value = ValueText(nearest->values.at(static_cast<std::size_t>(index)));
            text.append(mode.MeasureUnit.isEmpty()
                            ? QStringLiteral("%1: %2").arg(mode.Name, value)
                            : QStringLiteral("%1: %2 %3").arg(mode.Name, value, mode.MeasureUnit));
        }
    } else {
        text.append(
            QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        text.append(QStringLiteral("нет отсчётов"));
    }
    cursorLine->point1->setCoords(Seconds(time), 0);
    cursorLine->point2->setCoords(Seconds(time), 1);
    cursorLine->setVisible(true);
    cursorText->setText(text.join(QChar('\n')));
    cursorText->setVisible(true);
    PlaceReadout(xAxis->coordToPixel(Seconds(time)));
    RefreshLines(QRegion(rect()));
}

void TChartPlot::PlaceReadout(double pixel) {
    const QRect area = axisRect()->rect();
    const QFontMetrics metrics(cursorText->font());
    const QMargins padding = cursorText->padding();
    const int width =
        metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, cursorText->text()).width() +
        padding.left() + padding.right();
    // Beside the cursor, on the side with room for it.
    double x = pixel + 8;
    if (x + width > area.right()) {
        x = pixel - 8 - width;
    }
    cursorText->position->setCoords(std::max<double>(x, area.left()), area.top() + 6);
}

void TChartPlot::HideCursor() {
    cursorLine->setVisible(false);
    cursorText->setVisible(false);
    RefreshLines(QRegion(rect()));
}

bool TChartPlot::IsCursorShown() const {
    return cursorText->visible();
}

QString TChartPlot::Readout() const {
    return IsCursorShown() ? cursorText->text() : QString();
}

QRect TChartPlot::ReadoutRect() const {
    return IsCursorShown() ? QRectF(cursorText->topLeft->pixelPosition(),
                                    cursorText->bottomRight->pixelPosition())
                                 .toAlignedRect()
                           : QRect();
}

bool TChartPlot::SaveImage(const QString& path) {
    // The dialog lets the user pick anything a path names: a FIFO would hold the window until
    // something read it, and a device or a folder is no place for a picture. A new file or a
    // regular one is written; any other is said as what it is.
    const TNamedFile::TKind kind = TNamedFile::Kind(path);
    switch (kind) {
    case TNamedFile::TKind::Directory:
    case TNamedFile::TKind::Fifo:
    case TNamedFile::TKind::Device:
    case TNamedFile::TKind::Socket:
    case TNamedFile::TKind::OtherKind:
        TMessageBox::Show(QStringLiteral("Не удалось сохранить изображение в файл %1: %2.")
                              .arg(QDir::toNativeSeparators(path), TNamedFile::Why(kind)));
        return false;
    default:
        break;
    }
    if (savePng(path, width(), height())) {
        return true;
    }
    TMessageBox::Show(QStringLiteral("Не удалось сохранить изображение в файл %1.")
                          .arg(QDir::toNativeSeparators(path)));
    return false;
}

void TChartPlot::ChooseImageFile(const QString& name) {
    const QString documents = TDocuments::Path();
    QString path =
        QFileDialog::getSaveFileName(window(), QStringLiteral("Сохранить изображение"),
                                     documents.isEmpty() ? name : documents + QChar('/') + name,
                                     QStringLiteral("Изображение PNG (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".png");
    }
    SaveImage(path);
}

// ---- For tests ----

QCPAxis* TChartPlot::ValueAxis(int index) const {
    for (const TLine& line : lines) {
        if (line.index == index) {
            return line.axis;
        }
    }
    return nullptr;
}

int TChartPlot::PointCount(int index) const {
    for (const TLine& line : lines) {
        if (line.index == index) {
            return static_cast<int>(std::count_if(
                line.graph->data()->constBegin(), line.graph->data()->constEnd(),
                [](const QCPGraphData& point) { return std::isfinite(point.value); }));
        }
    }
    return -1;
}

int TChartPlot::PieceCount(int index) const {
    for (const TLine& line : lines) {
        if (line.index == index) {
            return 1 + static_cast<int>(std::count_if(
                           line.graph->data()->constBegin(), line.graph->data()->constEnd(),
                           [](const QCPGraphData& point) { return std::isnan(point.value); }));
        }
    }
    return -1;
}

QPointF TChartPlot::LastPoint(int index) const {
    for (const TLine& line : lines) {
        if (line.index == index && !line.graph->data()->isEmpty()) {
            const QCPGraphData& point = *(line.graph->data()->constEnd() - 1);
            return QPointF(point.key * 1000.0, point.value);
        }
    }
    return QPointF(0, std::numeric_limits<double>::quiet_NaN());
}
