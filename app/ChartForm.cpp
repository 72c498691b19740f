/*
 * Keeps a chart window in one of two states: live, where the time range is worked out from the
 * newest sample, or paused, where the range the user dragged or zoomed to stands. The plot reports
 * user moves and double-clicks through callbacks, which switch the state. Changing the span and
 * returning to live both end in a rebuild, which computes the axis end that later samples are
 * checked against.
 */
#include "app/ChartForm.h"

#include "app/ChartPlot.h"
#include "app/ScreenFit.h"
#include "app/WindowTitle.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TChartForm::TChartForm(const TSampleHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history(history) {
    setObjectName(QStringLiteral("ChartForm"));
    setWindowTitle(TWindowTitle::Of(QStringLiteral("График")));
    setAccessibleName(QStringLiteral("График"));
    plot = new TChartPlot(history.Samples(), this);
    // Only moves by the user arrive here: the plot holds back the callback while ShowRange sets
    // the range, so following the samples never pauses itself.
    plot->OnViewMovedByUser = [this] { Paused(); };
    plot->OnDoubleClicked = [this] { ReturnToLive(); };
    CreateControls();
    resize(900, 520);
    TScreenFit::Install(*this);
    // Must come after CreateControls, since it uses the combo box and the live button. It also
    // draws the first range.
    SetSpan(span);
}

TChartForm::~TChartForm() = default;

void TChartForm::CreateControls() {
    auto* spanLabel = new QLabel(QStringLiteral("Интервал:"), this);
    spanBox = new QComboBox(this);
    spanBox->setObjectName(QStringLiteral("SpanBox"));
    spanBox->setAccessibleName(spanLabel->text());
    for (const int minutes : Spans) {
        spanBox->addItem(QStringLiteral("%1 мин").arg(minutes), minutes);
    }
    spanLabel->setBuddy(spanBox);
    liveButton = new QPushButton(QStringLiteral("Вживую"), this);
    liveButton->setObjectName(QStringLiteral("LiveButton"));
    liveButton->setEnabled(false);
    saveButton = new QPushButton(QStringLiteral("Сохранить изображение…"), this);
    saveButton->setObjectName(QStringLiteral("SaveImageButton"));

    auto* top = new QHBoxLayout();
    top->addWidget(spanLabel);
    top->addWidget(spanBox);
    top->addWidget(liveButton);
    top->addStretch(1);
    top->addWidget(saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(plot, 1);

    connect(spanBox, &QComboBox::activated, this, [this](int position) {
        const int minutes = spanBox->itemData(position).toInt();
        // Picking the current span again does nothing while live, but when paused it goes on and
        // returns to live.
        if (minutes == span && live) {
            return;
        }
        SetSpan(minutes);
        if (OnSpanChosen) {
            OnSpanChosen(minutes);
        }
    });
    connect(liveButton, &QPushButton::clicked, this, [this] { ReturnToLive(); });
    connect(saveButton, &QPushButton::clicked, this,
            [this] { TMessageBox::Guard([this] { ChooseImageFile(); }); });
}

void TChartForm::SetShown(const std::vector<int>& indices) {
    plot->SetShown(indices);
    Rebuild();
}

const std::vector<int>& TChartForm::Shown() const {
    return plot->Shown();
}

void TChartForm::SetSpan(int minutes) {
    // Needs Spans in ascending order: 5 gives 10, 0 gives 1, and 90, past the end, falls back to
    // 60.
    const auto found = std::lower_bound(Spans.begin(), Spans.end(), minutes);
    span = found == Spans.end() ? Spans.back() : *found;
    spanBox->setCurrentIndex(
        static_cast<int>(found == Spans.end() ? Spans.size() - 1 : found - Spans.begin()));
    ReturnToLive();
}

int TChartForm::Buckets() const {
    return plot->Buckets();
}

qint64 TChartForm::AxisEnd(qint64 newest, int utcOffset) const {
    // A span of 10 minutes gives steps of 2 minutes, so a newest sample at 12:03:10 local time
    // ends the axis at 12:04:00; one at exactly 12:04:00 ends it there too.
    const qint64 stepMs = qint64(span) * 60 * 1000 / axisSteps;
    const qint64 local = newest + qint64(utcOffset) * 1000;
    qint64 steps = local / stepMs;
    if (steps * stepMs < local) {
        ++steps;
    }
    return steps * stepMs - qint64(utcOffset) * 1000;
}

void TChartForm::Rebuild() {
    if (!live) {
        plot->Redraw();
        return;
    }
    const TSampleSeries& samples = history.Samples();
    const bool empty = samples.IsEmpty();
    // With no samples yet, the clock and its present offset stand in, so the axis still shows a
    // current time.
    const qint64 newest = empty ? QDateTime::currentMSecsSinceEpoch() : samples.Back().time;
    const int offset =
        empty ? QDateTime::currentDateTime().offsetFromUtc() : samples.Back().utcOffset;
    axisEnd = AxisEnd(newest, offset);
    plot->ShowRange(axisEnd - qint64(span) * 60 * 1000, axisEnd);
}

void TChartForm::AppendSample(const TSample& sample) {
    // Drawn at every sample: the lines alone, unless the time axis steps on. Paused, the view
    // stays where the user left it; the history keeps taking samples all the same.
    if (!live) {
        return;
    }
    // Past the right end the axis steps on; at or before the left edge, as after the clock is set
    // back, it moves back to the sample. Rebuild reads the newest sample from the history, so the
    // history must already hold this one.
    if (sample.time > axisEnd || sample.time <= axisEnd - qint64(span) * 60 * 1000) {
        Rebuild();
        return;
    }
    // The same range as before lets the plot repaint only the changed strips, unless a value axis
    // has to move.
    plot->ShowRange(axisEnd - qint64(span) * 60 * 1000, axisEnd);
}

void TChartForm::Paused() {
    live = false;
    liveButton->setEnabled(true);
}

void TChartForm::ReturnToLive() {
    live = true;
    liveButton->setEnabled(false);
    Rebuild();
}

bool TChartForm::SaveImage(const QString& path) {
    return plot->SaveImage(path);
}

void TChartForm::ChooseImageFile() {
    // The time in the suggested name uses hyphens because Windows allows no colons in file names.
    plot->ChooseImageFile(
        QStringLiteral("График %1.png")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))));
}

int TChartForm::PointCount(int index) const {
    return plot->PointCount(index);
}

int TChartForm::PieceCount(int index) const {
    return plot->PieceCount(index);
}
