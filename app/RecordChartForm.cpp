#include "app/RecordChartForm.h"

#include "app/ChartPlot.h"
#include "app/ScreenFit.h"
#include "app/WindowTitle.h"
#include "platform/MessageBox.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

TRecordChartForm::TRecordChartForm(const QString& path, TSampleSeries samples, QWidget* parent)
    : QWidget(parent, Qt::Window), path(path),
      samples(std::make_unique<TSampleSeries>(std::move(samples))) {
    setObjectName(QStringLiteral("RecordChartForm"));
    const QString title = QStringLiteral("Запись — %1").arg(QFileInfo(path).fileName());
    setWindowTitle(TWindowTitle::Of(title));
    setAccessibleName(title);
    plot = new TChartPlot(*this->samples, this);
    plot->SetShown({0, 1, 2, 3, 4});
    plot->OnDoubleClicked = [this] { ShowWhole(); };
    plot->OnViewMovedByUser = [this] { wholeButton->setEnabled(true); };
    CreateControls();
    resize(1000, 560);
    TScreenFit::Install(*this);
    ShowWhole();
}

TRecordChartForm::~TRecordChartForm() {
    delete plot;
}

void TRecordChartForm::CreateControls() {
    const TSampleSeries& rows = *samples;
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    const auto localText = [&](const TSample& sample) {
        return QDateTime::fromMSecsSinceEpoch(sample.time + qint64(sample.utcOffset) * 1000,
                                              QTimeZone::utc())
            .toString(format);
    };
    summary = new QLabel(rows.IsEmpty() ? QStringLiteral("В записи нет строк.")
                                        : QStringLiteral("Строк: %1, с %2 по %3")
                                              .arg(rows.Size())
                                              .arg(localText(rows.Front()), localText(rows.Back())),
                         this);
    summary->setObjectName(QStringLiteral("RecordSummary"));
    wholeButton = new QPushButton(QStringLiteral("Весь файл"), this);
    wholeButton->setObjectName(QStringLiteral("WholeButton"));
    saveButton = new QPushButton(QStringLiteral("Сохранить изображение…"), this);
    saveButton->setObjectName(QStringLiteral("SaveImageButton"));
    auto* top = new QHBoxLayout();
    top->addWidget(summary);
    top->addWidget(wholeButton);
    top->addStretch(1);
    top->addWidget(saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(plot, 1);
    connect(wholeButton, &QPushButton::clicked, this, [this] { ShowWhole(); });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        TMessageBox::Guard([this] {
            plot->ChooseImageFile(QFileInfo(this->path).completeBaseName() +
                                  QStringLiteral(".png"));
        });
    });
}

void TRecordChartForm::ShowWhole() {
    const TSampleSeries& rows = *samples;
    qint64 start = rows.IsEmpty() ? QDateTime::currentMSecsSinceEpoch() : rows.Time(0);
    qint64 end = rows.IsEmpty() ? start : rows.Time(rows.Size() - 1);
    // A file of a few rows still shows as a span a line can be read in.
    if (end - start < TChartPlot::minRangeMs) {
        const qint64 middle = start + (end - start) / 2;
        start = middle - TChartPlot::minRangeMs / 2;
        end = start + TChartPlot::minRangeMs;
    }
    plot->ShowRange(start, end);
    wholeButton->setEnabled(false);
}
