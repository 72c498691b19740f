#include "app/MainWindow.h"
#include "instrument/VNValueContainer.h"
#include "tests/support/BuiltProgram.h"
#include "tests/tools/SimFormTest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// The real window and a real varnel-recorder on one pseudo-terminal of varnel-sim: the
// recorder holds the line and serves it, the window is told so and looks in through it. Time is
// real: every wait is for a condition.
namespace {

const QString allModes =
    QStringLiteral("Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности");
// The simulator without noise at 300 V and 2.5 A.
const QStringList shown{"230.00", "1.5000", "300.14", "345.00", "0.870"};
// The write of voltage range 5 (450 V, above the 230 V measured) to register 42.
const QByteArray rangeWrite = QByteArray::fromHex("0a06002a0005697a");

class ServeEndToEnd : public TSimFormTest {
protected:
    QProcess recorder;
    QByteArray said;

    void TearDown() override {
        if (recorder.state() != QProcess::NotRunning) {
            recorder.kill();
            recorder.waitForFinished(10000);
        }
        TSimFormTest::TearDown();
    }
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    QString ProfileFolder() const {
        return harness.HomePath() + QStringLiteral("/Documents/Orlamet/Varnel/Профили/bench");
    }
    void StartRecorder() {
        QDir().mkpath(ProfileFolder());
        QFile settings(ProfileFolder() + QStringLiteral("/Settings.txt"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[Main]\nPort=%1\n").arg(sim->Port()).toUtf8());
        settings.close();
        StartBuilt(recorder, QStringLiteral(VARNEL_RECORDER_PATH),
                   {QStringLiteral("--profile"), QStringLiteral("bench"), QStringLiteral("--serve"),
                    QStringLiteral("0")});
        ASSERT_TRUE(WaitFor([this] {
            said += recorder.readAllStandardError();
            return said.contains("Запись в");
        })) << said.toStdString();
    }
    QStringList Texts() const {
        QStringList texts;
        for (int index = 0; index < 5; ++index) {
            for (const auto& panel : form->ValueControls()) {
                if (panel->Index == index) {
                    texts.append(panel->ValueEdit->text());
                }
            }
        }
        return texts;
    }
    // The recorder's record as rows of fields, header left out.
    QList<QStringList> RecordRows() const {
        const QStringList files =
            QDir(ProfileFolder() + QStringLiteral("/Записи")).entryList({QStringLiteral("*.csv")});
        if (files.size() != 1) {
            return {};
        }
        QFile file(ProfileFolder() + QStringLiteral("/Записи/") + files.front());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QList<QStringList> rows;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (!lines[i].isEmpty()) {
                rows.append(QString::fromUtf8(lines[i]).split(QChar(',')));
            }
        }
        return rows;
    }
};

// Told that the port is held by a serving recorder, the window offers to connect through it;
// once through, the values show and a range click reaches the instrument, while the record
// goes on a row a poll, the new range in it.
TEST_F(ServeEndToEnd, TheWindowLooksInThroughTheRecorderThatHoldsThePort) {
    sim =
        std::make_unique<TSimProcess>(QStringList{QStringLiteral("--noise"), QStringLiteral("0")});
    StartRecorder();
    harness.WriteSettings(
        QStringLiteral("[Main]\nPort=%1\n[Parameters]\nModes=%2\n").arg(sim->Port(), allModes));
    form = std::make_unique<TMainWindow>(factory);
    form->show();
    TMessageBox::SetSinkAnswer(true);
    form->connectButton->click();
    TMessageBox::SetSinkAnswer(false);
    ASSERT_EQ(harness.boxes.size(), 1U);
    EXPECT_EQ(harness.boxes[0].kind, TMessageBox::TKind::Question);
    EXPECT_EQ(harness.boxes[0].text,
              QStringLiteral("Порт занят varnel-recorder (профиль bench), который открывает к "
                             "нему доступ: подключиться через него?"));
    ASSERT_TRUE(WaitFor([this] { return Texts() == shown; })) << Texts().join(' ').toStdString();
    EXPECT_TRUE(form->Session().PortName().startsWith(QStringLiteral("tcp://127.0.0.1:")));
    const int rowsBefore = static_cast<int>(RecordRows().size());
    form->voltageRangeButtons[5]->click();
    ASSERT_TRUE(WaitFor([this] { return sim->Requests().contains(rangeWrite); }));
    ASSERT_TRUE(WaitFor([this] {
        const QList<QStringList> rows = RecordRows();
        return !rows.isEmpty() && rows.back().value(6) == QStringLiteral("450");
    }));
    form->close();
    form.reset();
    ASSERT_TRUE(WaitFor([&] { return RecordRows().size() >= rowsBefore + 4; }));
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(30000));
    EXPECT_EQ(recorder.exitCode(), 0);
    const QList<QStringList> rows = RecordRows();
    ASSERT_GE(rows.size(), 4);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QDateTime before = QDateTime::fromString(rows[i - 1].value(0), Qt::ISODateWithMs);
        const QDateTime after = QDateTime::fromString(rows[i].value(0), Qt::ISODateWithMs);
        ASSERT_TRUE(before.isValid() && after.isValid()) << rows[i].join(',').toStdString();
        EXPECT_LT(before.msecsTo(after), 1500) << "row " << i;
        EXPECT_EQ(rows[i].size(), 8);
    }
    // The window's own display command and range write were the only writes but the
    // recorder's display command: its reads were all answered from what the recorder read.
    EXPECT_EQ(sim->Requests().count(QByteArray::fromHex("0a0300000017 04bf")),
              sim->Count(QStringLiteral("answer")) - 3);
}

} // namespace
