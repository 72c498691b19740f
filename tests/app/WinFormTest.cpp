#include "app/MainWindow.h"
#include "instrument/VNValueContainer.h"
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/PortFailure.h"
#include "platform/QtComponentFactory.h"
#include "session/InstrumentSession.h"
#include "tests/app/FormHarness.h"
#include "tests/app/FormTestBase.h"
#include "tests/support/InstrumentModel.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The window on Windows with its own Win32 port and timers, against peers on the Linux side of
// pseudo-terminals that wine maps as COM ports (tests/support/winerig.py names them through the
// environment): the host's varnel-sim, a pymodbus slave standing in for the instrument, and
// varnel-sim behind a line that is pulled out and plugged back in. Each peer logs what reached
// it, so the test reads the instrument's side of the line from the peer itself. Time is real
// here: every wait is for a condition, never for a duration. Run alone, a test that lacks its
// port says so and skips.
namespace {

using Instrument = TInstrumentModel;

// The panels of the first three quantities, so that both peers' values are on screen.
const QString modes = QStringLiteral("Напряжение,Ток,Коэф. мощности");

// What varnel-sim measures with no noise (its defaults: 230 V, 1.5 A, power factor 0.87), each
// quantity computed as it computes them from the singles it sends.
std::array<float, 5> SimValues() {
    const float u = 230.0f;
    const float i = 1.5f;
    const float pf = 0.87f;
    const double s = static_cast<double>(u) * static_cast<double>(i);
    return {u, i, static_cast<float>(s * static_cast<double>(pf)), static_cast<float>(s), pf};
}

// The values the rig's pymodbus instrument holds (winerig.METER_VALUES).
constexpr std::array<float, 5> meterValues{120.0f, 0.8f, 96.0f, 120.5f, 0.797f};

QStringList LogLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The log's lines from the first that holds `from` on (all of them for an empty `from`) that
// hold `what`.
int CountAfter(const QStringList& lines, const QString& from, const QString& what) {
    qsizetype k = 0;
    if (!from.isEmpty()) {
        while (k < lines.size() && !lines[k].contains(from)) {
            ++k;
        }
    }
    int count = 0;
    for (; k < lines.size(); ++k) {
        count += lines[k].contains(what) ? 1 : 0;
    }
    return count;
}

// A request as varnel-sim logs it, "request : 0A 06 00 2A ...": the echo of a write that goes
// back has the same bytes.
QString SimText(const QByteArray& frame) {
    return QStringLiteral("request : ") + QString::fromLatin1(frame.toHex(' ').toUpper());
}

class WinFormTest : public testing::Test {
protected:
    TFormHarness harness;
    TQtComponentFactory factory;
    std::unique_ptr<TMainWindow> form;
    // A varnel-recorder a test starts beside the window.
    QProcess recorder;

    void TearDown() override {
        form.reset();
        if (recorder.state() != QProcess::NotRunning) {
            recorder.kill();
            recorder.waitForFinished(30000);
        }
    }

    // The COM port of a role of the rig; empty when the rig serves none.
    static QString PortOf(const char* role) {
        return qEnvironmentVariable((QByteArray("VARNEL_TEST_") + role + "_COM").constData());
    }
    void MakeForm(const QString& port, bool reconnect = false) {
        harness.WriteSettings(QStringLiteral("[Main]\nPort=%1\n").arg(port) +
                              (reconnect ? QStringLiteral("[Reconnect]\nAuto=1\n") : QString()) +
                              QStringLiteral("[Parameters]\nModes=") + modes + u'\n');
        form = std::make_unique<TMainWindow>(factory);
        form->show();
    }
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }
    // "Подкл." and the first reading on screen.
    void Start(const QString& port, bool reconnect = false) {
        MakeForm(port, reconnect);
        form->connectButton->click();
        ASSERT_TRUE(WaitFor([this] { return form->IsConnected(); }));
        ASSERT_TRUE(WaitFor([this] { return !form->Session().LastReading().empty(); }));
    }
    // The panels show `values` under the ranges the instrument reports. The first reading is
    // shown before the ranges are known (app_pty_form_test proves that one on Linux): the
    // readings after it settle the panels.
    void ExpectShown(const std::array<float, 5>& values) {
        const auto shown = [&] {
            QStringList texts;
            for (const auto& panel : form->ValueControls()) {
                texts.append(panel->ValueEdit->text());
            }
            return texts;
        };
        const auto expected = [&] {
            QStringList texts;
            for (const auto& panel : form->ValueControls()) {
                texts.append(FormTestBase::Expected(
                    *panel, values.at(static_cast<std::size_t>(panel->Index)),
                    form->Session().CurrentRange(), form->Session().VoltageRange()));
            }
            return texts;
        };
        EXPECT_TRUE(WaitFor([&] { return shown() == expected(); }))
            << shown().join(u' ').toStdString() << " for " << expected().join(u' ').toStdString();
    }
    static void Click(QRadioButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // The ranges chosen here are taken over by the peer, which reports them back in its reads:
    // once two reads have followed the writes, the window has seen the first of them answered
    // (the link sends a request only after the one before is done) and its buttons stay put.
    void ExpectRangesKept(const QString& log, const QString& lastWrite, const QString& read,
                          int voltIndex, int ampIndex) {
        ASSERT_TRUE(WaitFor([&] { return CountAfter(LogLines(log), lastWrite, read) >= 2; }))
            << LogLines(log).join(u'\n').toStdString();
        EXPECT_TRUE(form->voltageRangeButtons[voltIndex]->isChecked());
        EXPECT_TRUE(form->currentRangeButtons[ampIndex]->isChecked());
        EXPECT_EQ(form->Session().VoltageRange(),
                  TInstrumentSession::VoltageRanges.at(static_cast<std::size_t>(voltIndex)));
    }
};

// varnel-sim: "Подкл." shows its values; the range clicks that fit reach it as writes, the one
// that does not is refused without a frame, and the sim reports the new ranges back.
TEST_F(WinFormTest, ShowsVarnelSimsValuesAndItsRangeWritesReachIt) {
    const QString port = PortOf("SIM");
    const QString log = qEnvironmentVariable("VARNEL_TEST_SIM_LOG");
    if (port.isEmpty() || log.isEmpty()) {
        GTEST_SKIP() << "no COM port with varnel-sim behind it (winerig.py maps one)";
    }
    Start(port);
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    ExpectShown(SimValues());
    EXPECT_EQ(form->Session().VoltageRange(), 300);
    EXPECT_EQ(form->Session().CurrentRange(), 2.5);
    const QStringList before = LogLines(log);
    EXPECT_EQ(CountAfter(before, QString(), SimText(Instrument::DisplayRequest())), 1);
    EXPECT_GE(CountAfter(before, QString(), SimText(Instrument::ReadRequest())), 1);

    // 230 V does not fit 150 V; it fits 450 V. 1.5 A fits 5 A.
    Click(form->voltageRangeButtons[3]);
    Click(form->voltageRangeButtons[5]);
    Click(form->currentRangeButtons[2]);
    ASSERT_TRUE(WaitFor([&] {
        return CountAfter(LogLines(log), QString(), SimText(Instrument::AmpRequest(2))) == 1;
    }));
    const QStringList lines = LogLines(log);
    EXPECT_EQ(CountAfter(lines, QString(), SimText(Instrument::VoltRequest(3))), 0);
    EXPECT_EQ(CountAfter(lines, QString(), SimText(Instrument::VoltRequest(5))), 1);
    // The voltage's write went out first.
    EXPECT_EQ(
        CountAfter(lines, SimText(Instrument::VoltRequest(5)), SimText(Instrument::AmpRequest(2))),
        1);
    ExpectRangesKept(log, SimText(Instrument::AmpRequest(2)), SimText(Instrument::ReadRequest()), 5,
                     2);
    EXPECT_EQ(form->Session().CurrentRange(), 5.0);

    // "Стоп" empties the panels and leaves the port open: "Подкл." reconnects over it.
    FormTestBase::ExpectStopThenConnectReconnects(*form, harness.boxes);
}

// A pymodbus slave as the instrument: its values on screen, its range writes taken over.
TEST_F(WinFormTest, ShowsAPymodbusInstrumentsValuesAndItsRangeWritesStick) {
    const QString port = PortOf("METER");
    const QString log = qEnvironmentVariable("VARNEL_TEST_METER_LOG");
    if (port.isEmpty() || log.isEmpty()) {
        GTEST_SKIP() << "no COM port with a pymodbus instrument behind it (winerig.py maps one)";
    }
    Start(port);
    ExpectShown(meterValues);
    EXPECT_EQ(form->Session().VoltageRange(), 300);
    EXPECT_EQ(form->Session().CurrentRange(), 2.5);

    // 120 V fits 150 V; 75 V does not take it. 0.8 A fits 1 A.
    Click(form->voltageRangeButtons[3]);
    Click(form->voltageRangeButtons[2]);
    Click(form->currentRangeButtons[0]);
    ASSERT_TRUE(WaitFor([&] {
        return CountAfter(LogLines(log), QString(), QStringLiteral("write 44 0")) > 0;
    })) << LogLines(log).join(u'\n').toStdString();
    const QStringList lines = LogLines(log);
    EXPECT_EQ(CountAfter(lines, QString(), QStringLiteral("write 42 3")), 1);
    EXPECT_EQ(CountAfter(lines, QString(), QStringLiteral("write 42 2")), 0);
    EXPECT_EQ(CountAfter(lines, QStringLiteral("write 42 3"), QStringLiteral("write 44 0")), 1);
    ExpectRangesKept(log, QStringLiteral("write 44 0"), QStringLiteral("read 0 23"), 3, 0);
    EXPECT_EQ(form->Session().CurrentRange(), 1.0);
    EXPECT_TRUE(harness.boxes.empty());
}

// The adapter is pulled out (the far end's line ends) and plugged back in at the same name:
// with the reconnect on, the window rides it out and the readings come back by themselves.
TEST_F(WinFormTest, RidesOutAnAdapterPulledOutAndPluggedBackIn) {
    const QString port = PortOf("REPLUG");
    const QString control = qEnvironmentVariable("VARNEL_TEST_CONTROL_DIR");
    const QString log = qEnvironmentVariable("VARNEL_TEST_REPLUG_LOG");
    if (port.isEmpty() || control.isEmpty() || log.isEmpty()) {
        GTEST_SKIP() << "no COM port to pull out and plug back in (winerig.py maps one)";
    }
    Start(port, true);
    ExpectShown(SimValues());
    QFile(control + QStringLiteral("/unplug")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(WaitFor(
        [this] { return form->Session().State() == TInstrumentSession::TState::OutOfLine; }));
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("нет связи с")))
        << form->windowTitle().toStdString();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(control + QStringLiteral("/replugged")); }));
    const QString read = SimText(Instrument::ReadRequest());
    const int reads = CountAfter(LogLines(log), QString(), read);
    ASSERT_TRUE(WaitFor([&] {
        return form->Session().State() == TInstrumentSession::TState::Connected &&
               CountAfter(LogLines(log), QString(), read) >= reads + 2;
    })) << "state "
        << static_cast<int>(form->Session().State());
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("нет связи")));
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    ExpectShown(SimValues());
    // Riding it out is quiet: no box.
    EXPECT_TRUE(harness.boxes.empty());
}

// A recorder holds the port and serves it: "Подкл." offers to look in through it, and once
// through the window shows the simulator's values and writes a range through the recorder. The
// recorder is told of by the notice in its profile's folder, under the Documents folder both
// programs share, and believed for the lock it holds there.
TEST_F(WinFormTest, LooksInThroughARecorderThatServesThePort) {
    const QString port = PortOf("SIM");
    const QString log = qEnvironmentVariable("VARNEL_TEST_SIM_LOG");
    if (port.isEmpty() || log.isEmpty()) {
        GTEST_SKIP() << "no COM port with varnel-sim behind it (winerig.py maps one)";
    }
    recorder.setProcessChannelMode(QProcess::MergedChannels);
    recorder.start(QStringLiteral(VARNEL_RECORDER_PATH),
                   {QStringLiteral("--profile"), QStringLiteral("bench"), QStringLiteral("--port"),
                    port, QStringLiteral("--serve"), QStringLiteral("0"),
                    QStringLiteral("--no-record")});
    QByteArray said;
    ASSERT_TRUE(WaitFor([&] {
        said += recorder.readAll();
        return said.contains("Связь с прибором на порту");
    })) << said.toStdString();
    MakeForm(port);
    TMessageBox::SetSinkAnswer(true);
    form->connectButton->click();
    TMessageBox::SetSinkAnswer(false);
    ASSERT_EQ(harness.boxes.size(), 1U);
    EXPECT_EQ(harness.boxes[0].kind, TMessageBox::TKind::Question);
    EXPECT_EQ(harness.boxes[0].text,
              QStringLiteral("Порт занят varnel-recorder (профиль bench), который открывает к "
                             "нему доступ: подключиться через него?"));
    ASSERT_TRUE(WaitFor([this] { return form->IsConnected(); }));
    EXPECT_TRUE(form->Session().PortName().startsWith(QStringLiteral("tcp://127.0.0.1:")))
        << form->Session().PortName().toStdString();
    ExpectShown(SimValues());
    Click(form->voltageRangeButtons[5]);
    ASSERT_TRUE(WaitFor([&] {
        return CountAfter(LogLines(log), QString(), SimText(Instrument::VoltRequest(5))) == 1;
    }));
    // The simulator reports the range back, and the window follows it; its current range is
    // whatever the tests before left it at.
    ASSERT_TRUE(WaitFor([&] {
        return CountAfter(LogLines(log), SimText(Instrument::VoltRequest(5)),
                          SimText(Instrument::ReadRequest())) >= 2;
    }));
    EXPECT_TRUE(form->voltageRangeButtons[5]->isChecked());
    EXPECT_EQ(form->Session().VoltageRange(), 450);
    // "Стоп" leaves the recorder alone: it polls on.
    form->connectButton->click();
    const int reads = CountAfter(LogLines(log), QString(), SimText(Instrument::ReadRequest()));
    EXPECT_TRUE(WaitFor([&] {
        return CountAfter(LogLines(log), QString(), SimText(Instrument::ReadRequest())) >=
               reads + 2;
    }));
    EXPECT_EQ(recorder.state(), QProcess::Running) << said.toStdString();
    EXPECT_EQ(harness.boxes.size(), 1U);
}

// Windows opens a port for one program at a time: "Подкл." on a port another program holds
// gives the box of a port in use. Wine lets the second program open it; there the test skips
// after the holder, and the box is checked from the system's own refusal below.
TEST_F(WinFormTest, APortAnotherProgramHoldsGivesItsBox) {
    const QString port = PortOf("SIM");
    if (port.isEmpty()) {
        GTEST_SKIP() << "no COM port to hold (winerig.py maps one)";
    }
    QProcess holder;
    holder.start(QStringLiteral(OPEN_PORT_PROBE), {port, QStringLiteral("--hold")});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("opened"));
    const auto release = [&holder] {
        holder.closeWriteChannel();
        holder.kill();
        holder.waitForFinished(10000);
    };
    // Where the system shares the port, both programs read the one line and split its answers
    // between them: what the window would show then proves nothing.
    bool shared = false;
    {
        TComPort second;
        second.SetPort(port);
        try {
            second.Open();
            shared = true;
        } catch (const TException&) {
            shared = false; // refused, as Windows refuses it
        }
        second.Close();
    }
    if (shared) {
        release();
        GTEST_SKIP() << "this system let a second program open " << port.toStdString()
                     << " (wine does; Windows refuses it with ERROR_ACCESS_DENIED)";
    }
    MakeForm(port);
    form->connectButton->click();
    const bool boxed = WaitFor([this] { return !harness.boxes.empty(); });
    release();
    ASSERT_TRUE(boxed);
    EXPECT_EQ(harness.boxes,
              std::vector<TFormHarness::TBox>{TFormHarness::Error(
                  QStringLiteral("Нет соединения."),
                  TPortFailure::Error(TPortFailure::TReason::InUse, port).Detail())});
    EXPECT_FALSE(form->IsConnected());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
}

// The window's answer to the refusal Windows gives a second program, ERROR_ACCESS_DENIED, as the
// Win32 port turns it into a failure: the box of a port in use, in Windows' terms.
class WinFormRefusalTest : public FormTestBase {};

TEST_F(WinFormRefusalTest, AnOpenDeniedAccessGivesTheBoxOfAPortInUse) {
    const QString port = QStringLiteral("COM6");
    MakeForm(QStringLiteral("[Main]\nPort=COM6\n"));
    Port().FailWith(TPortOp::Open, TPortFailure::Error(
                                       TPortFailure::ReasonOfOpenError(ERROR_ACCESS_DENIED), port));
    form->connectButton->click();
    ASSERT_EQ(harness.boxes.size(), 1u);
    const TFormHarness::TBox& box = harness.boxes.front();
    EXPECT_EQ(box.kind, TMessageBox::TKind::Error);
    EXPECT_EQ(box.text, QStringLiteral("Нет соединения."));
    EXPECT_TRUE(box.detail.startsWith(QStringLiteral("Порт COM6 занят другой программой")))
        << box.detail.toStdString();
    EXPECT_TRUE(box.detail.contains(QStringLiteral("терминальная программа")));
    EXPECT_FALSE(box.detail.contains(QStringLiteral("dialout")));
    EXPECT_FALSE(form->IsConnected());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
}

} // namespace
