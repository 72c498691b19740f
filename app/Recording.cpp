#include "app/Recording.h"

#include "app/ChartForm.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBox.h"
#include "settings/ChartConfig.h"

#include <QDir>
#include <algorithm>
#include <exception>

TRecording::TRecording(TConfigController& config)
    : config(config), clock([] { return QDateTime::currentDateTimeUtc(); }) {}

TRecording::~TRecording() {
    Close();
}

TChartForm* TRecording::Chart() const {
    return chartForm.data();
}

QString TRecording::Folder() const {
    return config.ProgramFolder() + QStringLiteral("/Записи");
}

void TRecording::SetClock(std::function<QDateTime()> newClock) {
    clock = std::move(newClock);
}

void TRecording::Start() {
    if (recorder) {
        return;
    }
    // The separators are fixed for the whole file, so that every row reads the same way.
    auto newFormat = std::make_unique<TRecordFormat>(TFormatSettings::DecimalSeparator());
    try {
        recorder = TRecorder::Create(Folder(), clock().toLocalTime(), newFormat->Header());
    } catch (const std::exception& error) {
        TMessageBox::Show(TException::MessageOf(error));
        return;
    }
    format = std::move(newFormat);
    const quint64 current = ++generation;
    connect(recorder.get(), &TRecorder::RowsWrittenChanged, this, [this] { Changed(); });
    // Queued, so that the record is released outside its own signal; a report that arrives
    // after that record has ended concerns nothing any more.
    connect(
        recorder.get(), &TRecorder::Failed, this,
        [this, current](const QString& message) {
            if (recorder && generation == current) {
                Fail(message);
            }
        },
        Qt::QueuedConnection);
    Changed();
}

void TRecording::Stop() {
    if (!recorder) {
        return;
    }
    std::unique_ptr<TRecorder> closing = std::move(recorder);
    // Whatever the writer still reports about a closed file is of no interest.
    closing->disconnect(this);
    closing->Close();
    Changed();
}

void TRecording::Fail(const QString& message) {
    Stop();
    TMessageBox::Show(message);
}

void TRecording::Changed() {
    if (OnChanged) {
        OnChanged();
    }
}

void TRecording::ShowChart(const std::vector<int>& shownQuantities) {
    shown = shownQuantities;
    if (!chartForm) {
        chartForm = new TChartForm(history);
        chartForm->setAttribute(Qt::WA_DeleteOnClose);
        TChartConfig chartConfig(config);
        chartForm->SetSpan(chartConfig.ReadSpan());
        chartForm->OnSpanChosen = [this](int minutes) { TChartConfig(config).WriteSpan(minutes); };
    }
    chartForm->SetShown(shown);
    chartForm->show();
    chartForm->raise();
    chartForm->activateWindow();
}

void TRecording::SetShown(const std::vector<int>& shownQuantities) {
    shown = shownQuantities;
    if (chartForm) {
        chartForm->SetShown(shown);
    }
}

void TRecording::Close() {
    Stop();
    if (chartForm) {
        delete chartForm.data();
    }
}

void TRecording::AddResponse(const TParameterArray& params, double amperageLimit,
                             int voltageLimit) noexcept {
    try {
        const TSample sample = stamp.Stamp(params, amperageLimit, voltageLimit, clock());
        if (OnSample) {
            OnSample(sample);
        }
        history.Append(sample);
        if (chartForm) {
            chartForm->AppendSample(sample);
        }
        if (recorder) {
            recorder->Append(format->Row(sample));
        }
    } catch (...) {
        // Reported from the event loop: the link's callback is no place for a modal box.
        if (recorder) {
            QMetaObject::invokeMethod(
                this,
                [this, path = recorder->Path(), current = generation] {
                    if (recorder && generation == current) {
                        Fail(QStringLiteral("Запись остановлена: не удалось записать файл %1.")
                                 .arg(QDir::toNativeSeparators(path)));
                    }
                },
                Qt::QueuedConnection);
        }
    }
}
