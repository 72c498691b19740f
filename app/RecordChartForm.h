#pragma once

#include "record/SampleSeries.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class TChartPlot;

// A record read back, in a window of its own: all five quantities over the whole file at the
// window's width, zoomable down to single rows, with the cursor's readout. Holds the samples;
// never touches the file.
class TRecordChartForm : public QWidget {
    Q_OBJECT

public:
    TRecordChartForm(const QString& path, TSampleSeries samples, QWidget* parent = nullptr);
    ~TRecordChartForm() override;

    // The whole file again, after a drag or a zoom.
    void ShowWhole();

    const QString& Path() const { return path; }
    const TSampleSeries& Samples() const { return *samples; }
    TChartPlot* Plot() const { return plot; }
    QPushButton* WholeButton() const { return wholeButton; }
    QPushButton* SaveButton() const { return saveButton; }

private:
    void CreateControls();

    QString path;
    // Held apart from the window, so that the plot that reads them goes first.
    std::unique_ptr<TSampleSeries> samples;
    TChartPlot* plot = nullptr;
    QLabel* summary = nullptr;
    QPushButton* wholeButton = nullptr;
    QPushButton* saveButton = nullptr;
};
