#include "app/MainWindow.h"
#include "app/Recording.h"
#include "instrument/VNValueContainer.h"
#include "platform/QtComponentFactory.h"
#include "tests/app/FormHarness.h"
#include "tests/tools/SimFormTest.h"
#include "tests/tools/SimProcess.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The real panel records varnel-sim's answers while the simulator's link ends, as an unplugged
// adapter's does, and comes back at the same path ten seconds later. Real processes on real
// time: the waits for the drop and the return are the longest the user is promised.
namespace {

class ReconnectEndToEnd : public TSimFormTest {
protected:
    // Belongs to the test and not to a simulator, so the path in the settings stays usable after
    // the first simulator and its own directory are gone.
    QTemporaryDir linkDir;

    QString Link() const { return linkDir.filePath(QStringLiteral("ttyVarnelReconnect")); }
    static QStringList SimArguments() {
        return {QStringLiteral("--noise"), QStringLiteral("0.01")};
    }
    void Start(bool reconnect) {
        sim = std::make_unique<TSimProcess>(SimArguments(), Link());
        // %2 is the whole [Reconnect] section or nothing, so without the choice [Parameters]
        // follows Rate directly.
        harness.WriteSettings(
            QStringLiteral("[Main]\nPort=%1\nRate=9600\n%2[Parameters]\nModes=Напряжение,Ток\n")
                .arg(Link(), reconnect ? QStringLiteral("[Reconnect]\nAuto=1\n") : QString()));
        form = std::make_unique<TMainWindow>(factory);
        form->show();
        // The record starts before the connection, so that the first answer is in it too.
        form->startRecordAction->trigger();
        ASSERT_TRUE(form->Recording().IsRecording());
        form->connectButton->click();
        ASSERT_TRUE(WaitFor([this] { return Rows() >= 3; }));
    }
    // The simulator's link ends right after a row, so that no answer is on its way.
    void EndLink() {
        const qint64 rows = Rows();
        ASSERT_TRUE(WaitFor([&] { return Rows() > rows; }));
        EXPECT_EQ(sim->Stop(), 0);
        // The log lies in the simulator's temporary directory, so the answers are taken before
        // reset() deletes it.
        answers += sim->Answers();
        sim.reset();
    }
    // qWaitFor keeps processing events, so the window's timers and port go on working during the
    // wait.
    static bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
        return QTest::qWaitFor(done, ms);
    }
    // Without a recorder the result is -1, which is below any row count waited for.
    qint64 Rows() const {
        TRecorder* recorder = form->Recording().Recorder();
        return recorder != nullptr ? recorder->RowsWritten() : -1;
    }
    bool ValuesEmpty() const {
        for (const auto& panel : form->ValueControls()) {
            if (!panel->ValueEdit->text().isEmpty()) {
                return false;
            }
        }
        return true;
    }
    // Not the opposite of ValuesEmpty: with one panel filled and another blank, both are false.
    bool ValuesShown() const {
        for (const auto& panel : form->ValueControls()) {
            if (panel->ValueEdit->text().isEmpty()) {
                return false;
            }
        }
        return true;
    }

    QList<QByteArray> answers;
};

TEST_F(ReconnectEndToEnd, ARecordRidesOutTheLinkEndingAndComingBackAtTheSamePath) {
    // Python reads the record back; tools/setup.sh installs it.
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3"))) << "no /usr/bin/python3";
    Start(true);
    EndLink();
    const qint64 out = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(WaitFor(
        [this] {
            return ValuesEmpty() && form->windowTitle().contains(QStringLiteral("нет связи"));
        },
        3000))
        << form->windowTitle().toStdString();
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    const qint64 rowsOut = Rows();

    // Ten seconds away, as an adapter unplugged and plugged in again.
    QTest::qWait(10000);
    EXPECT_EQ(Rows(), rowsOut);
    EXPECT_TRUE(ValuesEmpty());
    sim = std::make_unique<TSimProcess>(SimArguments(), Link());
    const qint64 back = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(WaitFor([this] { return ValuesShown(); }, 5000));
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("нет связи")));
    ASSERT_TRUE(WaitFor([&] { return Rows() >= rowsOut + 3; }));
    const QString path = form->Recording().Path();
    // "Стоп" right after a row: nothing is in flight.
    const qint64 rows = Rows();
    ASSERT_TRUE(WaitFor([&] { return Rows() > rows; }));
    form->connectButton->click();
    ASSERT_TRUE(WaitFor([this] { return sim->Settled(); }));
    form->stopRecordAction->trigger();
    answers += sim->Answers();
    EXPECT_TRUE(harness.boxes.empty());

    QTemporaryDir dir;
    const QString answerFile = dir.filePath(QStringLiteral("answers.txt"));
    QFile file(answerFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QByteArray& answer : answers) {
        file.write(answer.toHex() + '\n');
    }
    file.close();
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VARNEL_RECORD_CHECK), path, answerFile, QStringLiteral("."),
                  QString::number(out), QString::number(back)});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
}

TEST_F(ReconnectEndToEnd, WithoutTheChoiceTheLinkEndingGivesTheOneBoxOfToday) {
    Start(false);
    EndLink();
    ASSERT_TRUE(WaitFor([this] { return !harness.boxes.empty(); }, 3000));
    // Time for a second box, were there one.
    QTest::qWait(2500);
    // Comparing the whole list checks the text and also that there is exactly one box.
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Message(QStringLiteral("Нет соединения"))});
    EXPECT_FALSE(form->IsConnected());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
    EXPECT_TRUE(ValuesEmpty());
    EXPECT_TRUE(form->Recording().IsRecording());
}

} // namespace
