#include "app/ChartForm.h"

#include "instrument/ModeList.h"
#include "platform/FormatSettings.h"
#include "record/Decimator.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

TChartForm::TChartForm(const TSampleHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history(history) {
    setObjectName(QStringLiteral("ChartForm"));
    setWindowTitle(QStringLiteral("График"));
    setAccessibleName(windowTitle());

    auto* spanLabel = CreateSpanBox();
    CreateChart();
    CreateLines();
    view = new QChartView(chart, this);
    view->setObjectName(QStringLiteral("ChartView"));
    // Lines one pixel wide, drawn without smoothing: smoothing costs a fifth of every redraw
    // and blurs a one-pixel line. Text keeps its own smoothing.
    view->setRenderHint(QPainter::Antialiasing, false);

    auto* top = new QHBoxLayout();
    top->addWidget(spanLabel);
    top->addWidget(spanBox);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view, 1);
    resize(900, 520);

    SetSpan(span);
    connect(spanBox, &QComboBox::activated, this, [this](int position) {
        const int minutes = spanBox->itemData(position).toInt();
        if (minutes == span) {
            return;
        }
        SetSpan(minutes);
        if (OnSpanChosen) {
            OnSpanChosen(minutes);
        }
    });
}

QLabel* TChartForm::CreateSpanBox() {
    auto* spanLabel = new QLabel(QStringLiteral("Интервал:"), this);
    spanBox = new QComboBox(this);
    spanBox->setObjectName(QStringLiteral("SpanBox"));
    spanBox->setAccessibleName(spanLabel->text());
    for (const int minutes : Spans) {
        spanBox->addItem(QStringLiteral("%1 мин").arg(minutes), minutes);
    }
    spanLabel->setBuddy(spanBox);
    return spanLabel;
}

void TChartForm::CreateChart() {
    chart = new QChart();
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setLocalizeNumbers(true);
    // Axis labels take the separator the panels use.
    QLocale locale = QLocale::system();
    if (TFormatSettings::DecimalSeparator() == QChar('.') &&
        locale.decimalPoint() != QStringLiteral(".")) {
        locale = QLocale::c();
    } else if (TFormatSettings::DecimalSeparator() == QChar(',') &&
               locale.decimalPoint() != QStringLiteral(",")) {
        locale = QLocale(QLocale::Russian);
    }
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    chart->setLocale(locale);

    timeAxis = new QDateTimeAxis(chart);
    timeAxis->setTitleText(QStringLiteral("Время"));
    // A tick at each step the axis moves by, so the labels stay on round times.
    timeAxis->setTickCount(axisSteps + 1);
    timeAxis->setLinePen(QPen(timeAxis->linePen().color(), 0));
    timeAxis->setGridLinePen(QPen(QColor(0xD8, 0xD8, 0xD8), 0));
    chart->addAxis(timeAxis, Qt::AlignBottom);
}

void TChartForm::CreateLines() {
    const TModeList& catalogue = TModeList::Catalogue();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TMode& mode = catalogue.GetModeByIndex(static_cast<int>(i));
        TLine& line = lines[i];
        line.series = new QLineSeries(chart);
        line.series->setName(mode.Name);
        line.axis = new QValueAxis(chart);
        line.axis->setTitleText(mode.MeasureUnit.isEmpty()
                                    ? mode.Name
                                    : mode.Name + QStringLiteral(", ") + mode.MeasureUnit);
        line.axis->setLabelFormat(QStringLiteral("%.4g"));
    }
}

TChartForm::~TChartForm() {
    // The view owns the chart only once it has been given one; ours goes with it.
}

void TChartForm::SetShown(const std::vector<int>& indices) {
    if (indices == shown) {
        return;
    }
    shown.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TLine& line = lines[i];
        const bool wanted =
            std::find(indices.begin(), indices.end(), static_cast<int>(i)) != indices.end();
        const bool present = chart->series().contains(line.series);
        // Rebuild draws the pieces again for the lines that stay.
        SetPieceCount(line, 0);
        if (present && !wanted) {
            chart->removeSeries(line.series);
            chart->removeAxis(line.axis);
            line.series->setParent(chart);
            line.axis->setParent(chart);
        }
        if (wanted) {
            shown.push_back(static_cast<int>(i));
        }
    }
    // Axes alternate sides in catalogue order, so their order on screen never depends on the
    // order of the clicks in "Режим".
    for (std::size_t k = 0; k < shown.size(); ++k) {
        TLine& line = lines[static_cast<std::size_t>(shown[k])];
        if (chart->series().contains(line.series)) {
            chart->removeSeries(line.series);
            chart->removeAxis(line.axis);
        }
    }
    for (std::size_t k = 0; k < shown.size(); ++k) {
        TLine& line = lines[static_cast<std::size_t>(shown[k])];
        chart->addSeries(line.series);
        chart->addAxis(line.axis, k % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        line.series->attachAxis(timeAxis);
        line.series->attachAxis(line.axis);
        StyleLine(line, k == 0);
    }
    Rebuild();
}

void TChartForm::StyleLine(TLine& line, bool first) {
    // Pens of width 0 are drawn one pixel wide on the fast path; any wider pen strokes each
    // segment as an outline, which at a poll a second costs more than the whole panel.
    QPen pen = line.series->pen();
    pen.setWidth(0);
    line.series->setPen(pen);
    const QColor colour = pen.color();
    line.axis->setLinePen(QPen(colour, 0));
    line.axis->setLabelsColor(colour);
    line.axis->setTitleBrush(colour);
    // One set of horizontal grid lines reads as well as five and costs a fifth.
    line.axis->setGridLineVisible(first);
    line.axis->setGridLinePen(QPen(QColor(0xD8, 0xD8, 0xD8), 0));
}

void TChartForm::SetSpan(int minutes) {
    const auto found = std::lower_bound(Spans.begin(), Spans.end(), minutes);
    span = found == Spans.end() ? Spans.back() : *found;
    spanBox->setCurrentIndex(
        static_cast<int>(found == Spans.end() ? Spans.size() - 1 : found - Spans.begin()));
    timeAxis->setFormat(span >= 60 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
    Rebuild();
}

int TChartForm::Buckets() const {
    return std::clamp(width() / pixelsPerBucket, minBuckets, maxBuckets);
}

qint64 TChartForm::BucketMs() const {
    return std::max<qint64>(qint64(span) * 60 * 1000 / Buckets(), 1);
}

qint64 TChartForm::RedrawMs() const {
    return std::max(BucketMs(), minRedrawMs);
}

qint64 TChartForm::AxisEnd(qint64 newest, int utcOffset) const {
    const qint64 stepMs = qint64(span) * 60 * 1000 / axisSteps;
    const qint64 local = newest + qint64(utcOffset) * 1000;
    qint64 steps = local / stepMs;
    if (steps * stepMs < local) {
        ++steps;
    }
    return steps * stepMs - qint64(utcOffset) * 1000;
}

void TChartForm::Rebuild() {
    const auto& samples = history.Samples();
    const bool empty = samples.empty();
    const qint64 newest = empty ? QDateTime::currentMSecsSinceEpoch() : samples.back().time;
    const int offset =
        empty ? QDateTime::currentDateTime().offsetFromUtc() : samples.back().utcOffset;
    const qint64 bucketMs = BucketMs();
    // With nothing drawn yet, the first sample is drawn whenever it comes.
    lastRedraw = empty ? std::numeric_limits<qint64>::min() : newest / RedrawMs();
    drawnBuckets = Buckets();
    axisEnd = AxisEnd(newest, offset);
    const qint64 axisStart = axisEnd - qint64(span) * 60 * 1000;
    const std::size_t first = history.FirstAtOrAfter(axisStart);
    for (const int index : shown) {
        const auto n = static_cast<std::size_t>(index);
        const std::vector<QList<QPointF>> pieces = TDecimator::Pieces(history, first, n, bucketMs);
        TLine& line = lines[n];
        SetPieceCount(line, pieces.empty() ? 0 : pieces.size() - 1);
        if (pieces.empty()) {
            line.series->clear();
        }
        for (std::size_t run = 0; run < pieces.size(); ++run) {
            (run == 0 ? line.series : line.pieces[run - 1])->replace(pieces[run]);
        }
    }
    UpdateAxes(first, axisStart, axisEnd);
}

void TChartForm::SetPieceCount(TLine& line, std::size_t count) {
    while (line.pieces.size() > count) {
        QLineSeries* piece = line.pieces.back();
        line.pieces.pop_back();
        if (chart->series().contains(piece)) {
            chart->removeSeries(piece);
        }
        delete piece;
    }
    while (line.pieces.size() < count) {
        auto* piece = new QLineSeries(chart);
        piece->setName(line.series->name());
        chart->addSeries(piece);
        piece->attachAxis(timeAxis);
        piece->attachAxis(line.axis);
        piece->setPen(line.series->pen());
        // One entry in the legend for the quantity, however many pieces its line has.
        for (QLegendMarker* marker : chart->legend()->markers(piece)) {
            marker->setVisible(false);
        }
        line.pieces.push_back(piece);
    }
}

void TChartForm::AppendSample(const TSample& sample) {
    // Drawn once per bucket of time: within one, a new sample moves the line by a pixel or
    // two. A clock set back starts a period of its own too.
    if (sample.time / RedrawMs() != lastRedraw || sample.time > axisEnd) {
        Rebuild();
    }
}

void TChartForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Buckets() != drawnBuckets) {
        Rebuild();
    }
}

void TChartForm::UpdateAxes(std::size_t first, qint64 start, qint64 end) {
    // Every move of an axis redraws the whole chart and its labels: each moves only when its
    // range changes.
    if (end != drawnAxisEnd || span != drawnAxisSpan) {
        drawnAxisEnd = end;
        drawnAxisSpan = span;
        timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(start),
                           QDateTime::fromMSecsSinceEpoch(end));
    }
    const auto& samples = history.Samples();
    for (const int index : shown) {
        float low = std::numeric_limits<float>::max();
        float high = std::numeric_limits<float>::lowest();
        for (std::size_t i = first; i < samples.size(); ++i) {
            const float value = samples[i].values[static_cast<std::size_t>(index)];
            low = std::min(low, value);
            high = std::max(high, value);
        }
        if (low > high) {
            low = 0;
            high = 1;
        }
        // A flat line sits in the middle of its axis rather than on its edge.
        double margin = (static_cast<double>(high) - static_cast<double>(low)) * 0.05;
        if (margin <= 0 || !std::isfinite(margin)) {
            margin = std::max(std::abs(static_cast<double>(high)) * 0.01, 1e-3);
        }
        QValueAxis* axis = lines[static_cast<std::size_t>(index)].axis;
        const double needLow = static_cast<double>(low) - margin;
        const double needHigh = static_cast<double>(high) + margin;
        // The axis moves only when the line leaves it or shrinks to a sliver of it.
        const bool outside =
            static_cast<double>(low) < axis->min() || static_cast<double>(high) > axis->max();
        const bool loose = axis->max() - axis->min() > 4 * (needHigh - needLow);
        if (outside || loose) {
            axis->setRange(needLow, needHigh);
            // Round ticks read at a glance.
            axis->applyNiceNumbers();
        }
    }
}

int TChartForm::PointCount(int index) const {
    if (std::find(shown.begin(), shown.end(), index) == shown.end()) {
        return -1;
    }
    const TLine& line = lines.at(static_cast<std::size_t>(index));
    int count = line.series->count();
    for (const QLineSeries* piece : line.pieces) {
        count += piece->count();
    }
    return count;
}

int TChartForm::PieceCount(int index) const {
    if (std::find(shown.begin(), shown.end(), index) == shown.end()) {
        return -1;
    }
    return 1 + static_cast<int>(lines.at(static_cast<std::size_t>(index)).pieces.size());
}
