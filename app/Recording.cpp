#include "app/Recording.h"

#include "app/ChartForm.h"
#include "app/RecordChartForm.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBox.h"
#include "record/RecordReader.h"
#include "settings/ChartConfig.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>

TRecording::TRecording(TConfigController& config)
    : config(config), clock([] { return QDateTime::currentDateTimeUtc(); }) {}

TRecording::~TRecording() {
    Close();
}

TChartForm* TRecording::Chart() const {
    return chartForm.data();
}

QString TRecording::Folder() const {
    return config.PathInFolder(QStringLiteral("/Записи"));
}

QString TRecording::OpenFolder() const {
    QString folder = Folder();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return folder;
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
    for (const QPointer<TRecordChartForm>& form : recordForms) {
        delete form.data();
    }
    recordForms.clear();
}

void TRecording::ChooseRecord(QWidget* parent) {
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Открыть запись"), OpenFolder(), QStringLiteral("Запись (*.csv)"));
    if (!path.isEmpty()) {
        OpenRecord(path);
    }
}

void TRecording::OpenRecord(const QString& path) {
    // A pointer to the rows: what a future holds is copied out of it, and a record may be
    // hundreds of megabytes.
    using TResult = std::shared_ptr<TRecordRead>;
    auto* watcher = new QFutureWatcher<TResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        TMessageBox::Guard([&] {
            const TResult read = watcher->result();
            ShowRecord(path, read ? std::move(*read) : TRecordReader::OutOfMemory(path));
        });
    });
    watcher->setFuture(QtConcurrent::run([path]() -> TResult {
        try {
            return std::make_shared<TRecordRead>(TRecordReader::Read(path));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }));
}

void TRecording::ShowRecord(const QString& path, TRecordRead read) {
    TRecordChartForm* form = nullptr;
    if (!read.refused) {
        try {
            form = ShowRecordForm(path, std::move(read.samples));
        } catch (const std::bad_alloc&) {
            read = TRecordReader::OutOfMemory(path);
        }
    }
    if (!read.error.isEmpty()) {
        TMessageBox::Show(read.error);
    }
    if (OnRecordOpened) {
        OnRecordOpened(form);
    }
}

TRecordChartForm* TRecording::ShowRecordForm(const QString& path, TSampleSeries samples) {
    auto form = std::make_unique<TRecordChartForm>(path, std::move(samples));
    form->setAttribute(Qt::WA_DeleteOnClose);
    std::erase_if(recordForms, [](const QPointer<TRecordChartForm>& f) { return f.isNull(); });
    recordForms.emplace_back(form.get());
    form->show();
    form->raise();
    form->activateWindow();
    return form.release();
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
