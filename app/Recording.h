#pragma once

#include "instrument/VarnelCmdManager.h"
#include "record/RecordFormat.h"
#include "record/Recorder.h"
#include "record/SampleHistory.h"
#include "record/SampleStamp.h"
#include "settings/ConfigController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TChartForm;
class TRecordChartForm;
class QWidget;
struct TRecordRead;
class TSampleSeries;

// What the "Запись" menu drives: the record file of the accepted read responses and the chart
// window that follows the same responses. Knows no control of the main window: the window hands
// it each response and the quantities it shows, and hears back through OnChanged.
class TRecording : public QObject {
    Q_OBJECT

public:
    // The record folder lies in the store's own folder.
    explicit TRecording(TConfigController& config);
    ~TRecording() override;

    // Starts a new file at once; a file that cannot be created is reported in a message box.
    void Start();
    void Stop();
    bool IsRecording() const { return recorder != nullptr; }
    // Rows on the disk in the running record.
    qint64 Rows() const { return recorder ? recorder->RowsWritten() : 0; }
    // The running record's path; empty when none runs.
    QString Path() const { return recorder ? recorder->Path() : QString(); }
    QString Folder() const;
    // Where "Открыть запись…" opens: the record folder, or before the first record made it the
    // nearest folder above it that is there. A file dialog given a folder that is not there opens
    // wherever it was last, on Windows the user's own Documents, not the demo's home.
    QString OpenFolder() const;

    // Opens the chart, or brings it forward when it is open.
    void ShowChart(const std::vector<int>& shownQuantities);
    void SetShown(const std::vector<int>& shownQuantities);
    // Stops the record and closes the chart and every record opened: the main window is closing.
    void Close();

    // Asks for a record file, in the record folder, and opens it.
    void ChooseRecord(QWidget* parent);
    // Reads the record at `path` on a worker thread, so that polling goes on meanwhile, then shows
    // it in a window of its own; what could not be read is one message box.
    void OpenRecord(const QString& path);
    // Runs when a record's window is shown, or its reading gave nothing to show (nullptr).
    std::function<void(TRecordChartForm*)> OnRecordOpened;

    // One accepted read response with the ranges in force. Fails for nothing: the link must
    // never see a failure of the record.
    void AddResponse(const TParameterArray& params, double amperageLimit,
                     int voltageLimit) noexcept;

    // The time now (UTC, or local with its offset); tests put a virtual clock in its place.
    void SetClock(std::function<QDateTime()> clock);

    // Runs whenever the record starts or stops or its row count moves.
    std::function<void()> OnChanged;
    // Each accepted reading as the record stamps it, whether a record runs or not: for the
    // broker.
    std::function<void(const TSample& sample)> OnSample;

    // For tests and the screenshots.
    TChartForm* Chart() const;
    const TSampleHistory& History() const { return history; }
    TRecorder* Recorder() const { return recorder.get(); }

private:
    void Changed();
    void Fail(const QString& message);
    void ShowRecord(const QString& path, TRecordRead read);
    // The record's window, shown; raises std::bad_alloc when there is no room for it.
    TRecordChartForm* ShowRecordForm(const QString& path, TSampleSeries samples);

    TConfigController& config;
    std::function<QDateTime()> clock;
    TSampleStamp stamp;
    std::unique_ptr<TRecorder> recorder;
    std::unique_ptr<TRecordFormat> format;
    TSampleHistory history;
    QPointer<TChartForm> chartForm;
    std::vector<QPointer<TRecordChartForm>> recordForms;
    std::vector<int> shown;
    // Counts the records started, so that a late report finds out whether its record still runs.
    quint64 generation = 0;
};
