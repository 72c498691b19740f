#include "app/MainWindow.h"
#include "app/Recording.h"
#include "platform/FormatSettings.h"
#include "platform/QtComponentFactory.h"
#include "tests/app/FormHarness.h"
#include "tests/tools/SimFormTest.h"
#include "tests/tools/SimProcess.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The real panel records varnel-sim's answers; Python's csv module reads the record back and
// compares it with the answers as the simulator logged them.
namespace {

class RecordEndToEnd : public TSimFormTest, public testing::WithParamInterface<char> {
protected:
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    qint64 Rows() const {
        TRecorder* recorder = form->Recording().Recorder();
        return recorder != nullptr ? recorder->RowsWritten() : -1;
    }
};

TEST_P(RecordEndToEnd, PythonReadsBackOneRowPerAnswerWithTheSimulatorsValues) {
    // Python reads the record back; tools/setup.sh installs it.
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3"))) << "no /usr/bin/python3";
    const QChar decimal = QChar::fromLatin1(GetParam());
    TFormatSettings::SetDecimalSeparator(decimal);
    // Noise, so that every answer differs from the one before; ranges that move on their own.
    sim = std::make_unique<TSimProcess>(QStringList{
        QStringLiteral("--noise"), QStringLiteral("0.01"), QStringLiteral("--auto-range"),
        QStringLiteral("--auto-range-every"), QStringLiteral("3")});
    harness.WriteSettings(
        QStringLiteral("[Main]\nPort=%1\nRate=9600\n[Parameters]\nModes=Ток\n").arg(sim->Port()));
    form = std::make_unique<TMainWindow>(factory);
    form->show();
    // Started before the connect, so the record holds every read answer of the run.
    form->startRecordAction->trigger();
    ASSERT_TRUE(form->Recording().IsRecording());
    form->connectButton->click();
    ASSERT_TRUE(WaitFor([this] { return Rows() >= 6; }));
    // "Стоп" right after a row: the next poll is most of a second away, so nothing is in flight.
    form->connectButton->click();
    ASSERT_TRUE(WaitFor([this] { return sim->Settled(); }));
    const QString path = form->Recording().Path();
    form->stopRecordAction->trigger();

    QTemporaryDir dir;
    const QString answers = dir.filePath(QStringLiteral("answers.txt"));
    QFile file(answers);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QByteArray& answer : sim->Answers()) {
        file.write(answer.toHex() + '\n');
    }
    file.close();

    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VARNEL_RECORD_CHECK), path, answers, QString(decimal)});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
    EXPECT_TRUE(harness.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Separators, RecordEndToEnd, testing::Values(',', '.'),
                         [](const testing::TestParamInfo<char>& info) {
                             return std::string(info.param == ',' ? "DecimalComma"
                                                                  : "DecimalPoint");
                         });

} // namespace
