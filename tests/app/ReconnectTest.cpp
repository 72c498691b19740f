#include "app/ChartForm.h"
#include "app/ChartPlot.h"
#include "app/PortDialog.h"
#include "app/Recording.h"
#include "session/Reconnector.h"
#include "tests/app/FormTestBase.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/PortFailure.h"

// The window rides out a line that drops, when the user asked it to, on the virtual clock: the
// instrument is a scripted port that vanishes like an unplugged adapter, or stays silent like a
// switched-off instrument.
namespace {

using Instrument = TInstrumentModel;

const QString allModes =
    QStringLiteral("Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности");

QString Settings(bool reconnect) {
    return QStringLiteral("[Main]\nPort=COM5\n") +
           (reconnect ? QStringLiteral("[Reconnect]\nAuto=1\n") : QString()) +
           QStringLiteral("[Parameters]\nModes=") + allModes + QChar('\n');
}

const QRegularExpression outTitle(QStringLiteral("^Varnel — нет связи с \\d\\d:\\d\\d:\\d\\d$"));

class ReconnectTest : public FormTestBase {
protected:
    const QDateTime start{QDate(2026, 12, 17), QTime(10, 42, 5, 123)};

    void MakeConnected(bool reconnect = true) {
        MakeForm(Settings(reconnect));
        form->Recording().SetClock([this] { return start.addMSecs(Clock().Now()); });
        Connect();
        Poll();
        ASSERT_EQ(PanelTexts().at(0),
                  Expected(*form->ValueControls()[0], instrument.values[0], 0, 0));
    }
    bool Out() { return form->Session().Reconnector().IsOut(); }
    // The rows handed to the writer are on the disk and counted.
    qint64 SettledRows() {
        TRecorder* recorder = form->Recording().Recorder();
        if (recorder == nullptr) {
            return -1;
        }
        recorder->WaitUntilWritten();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return recorder->RowsWritten();
    }
    TReconnector::TState State() { return form->Session().Reconnector().State(); }
    int Opens() { return static_cast<int>(Port().Calls().count(QStringLiteral("Open"))); }
    // Moves time on `ms`, a millisecond at a time; the virtual times the port was opened at.
    std::vector<qint64> OpensDuring(int ms) {
        std::vector<qint64> times;
        int seen = Opens();
        for (int i = 0; i < ms; ++i) {
            Clock().Advance(1);
            for (const int now = Opens(); seen < now; ++seen) {
                times.push_back(Clock().Now());
            }
        }
        return times;
    }
    // The instrument's two ways of going away.
    void Unplug() { Port().Vanish(); }
    void SwitchOff() { instrument.answering = false; }
    static QByteArray ExceptionAnswer(int code) {
        return Instrument::Sealed(QByteArray::fromHex("0A83") + char(code));
    }
};

// An adapter unplugged and plugged in again: no box, "Стоп" stays, the values go and come back,
// the title says since when, and the stored port is opened 1 s after the drop and every 2 s
// after that, with nothing written while it is away.
TEST_F(ReconnectTest, AnUnpluggedAdapterIsRiddenOutOnItsScheduleAndComesBackWithoutAClick) {
    MakeConnected();
    Unplug();
    ASSERT_TRUE(AdvanceUntil([this] { return Out(); }));
    const qint64 out = Clock().Now();
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    EXPECT_TRUE(form->voltageRangeBox->isEnabled());
    EXPECT_TRUE(form->currentRangeBox->isEnabled());
    EXPECT_EQ(PanelTexts(), QStringList(5, QString()));
    EXPECT_TRUE(outTitle.match(form->windowTitle()).hasMatch())
        << form->windowTitle().toStdString();
    EXPECT_FALSE(PollTimer().Enabled());

    const qsizetype writes = Port().Writes().size();
    Port().ClearCalls();
    EXPECT_EQ(OpensDuring(7500),
              (std::vector<qint64>{out + 1000, out + 3000, out + 5000, out + 7000}));
    EXPECT_EQ(Port().Writes().size(), writes);
    EXPECT_TRUE(Port().Calls().contains(QStringLiteral("SetPort COM5")));
    EXPECT_TRUE(harness.boxes.empty());

    Port().Reappear();
    Port().ClearWrites();
    ASSERT_TRUE(AdvanceUntil([this] { return !Out(); }, 2000));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    Poll();
    EXPECT_EQ(Writes(),
              (QList<QByteArray>{Instrument::DisplayRequest(), Instrument::ReadRequest()}));
    EXPECT_EQ(PanelTexts().at(0),
              Expected(*form->ValueControls()[0], instrument.values[0], 2.5, 300));
    EXPECT_TRUE(harness.boxes.empty());
}

// A switched-off instrument: the port opens, the display command gets the link's three resends,
// and the next try waits. Besides the resends the line carries at most one request a second.
TEST_F(ReconnectTest, ASilentInstrumentGetsAtMostOneRequestASecondBesidesTheResends) {
    MakeConnected();
    SwitchOff();
    ASSERT_TRUE(AdvanceUntil([this] { return Out(); }));
    const qsizetype before = Port().Writes().size();
    Clock().Advance(30000);
    const QList<TScriptedWrite> all = Port().Writes();
    std::vector<qint64> requests;
    int resends = 0;
    for (qsizetype i = before; i < all.size(); ++i) {
        // A resend repeats the write before it once its answer is overdue.
        const bool resend = i > 0 && all[i].bytes == all[i - 1].bytes &&
                            all[i].time - all[i - 1].time <= 600 && resends < 3;
        resends = resend ? resends + 1 : 0;
        if (!resend) {
            requests.push_back(all[i].time);
            EXPECT_EQ(all[i].bytes, Instrument::DisplayRequest());
        }
    }
    ASSERT_GE(requests.size(), 5u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(requests[i] - requests[i - 1], 1000) << i;
    }
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_EQ(PanelTexts(), QStringList(5, QString()));

    instrument.answering = true;
    ASSERT_TRUE(AdvanceUntil([this] { return !Out(); }, 5000));
    Poll();
    EXPECT_EQ(PanelTexts().at(0),
              Expected(*form->ValueControls()[0], instrument.values[0], 2.5, 300));
    EXPECT_TRUE(harness.boxes.empty());
}

// "OK" in the port dialog closes the port under a try that waits for its echo: the link then
// never reports on that try, and the schedule goes on all the same.
TEST_F(ReconnectTest, ATryWhosePortTheDialogClosedIsFollowedByTheNext) {
    MakeConnected();
    SwitchOff();
    ASSERT_TRUE(AdvanceUntil([this] { return State() == TReconnector::TState::Trying; }, 5000));
    Port().SetPortList({QStringLiteral("COM5")});
    form->portAction->trigger();
    const QList<TPortDialog*> dialogs = form->findChildren<TPortDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    dialogs.front()->okButton->click();
    EXPECT_FALSE(Port().Connected());
    instrument.answering = true;
    ASSERT_TRUE(AdvanceUntil([this] { return !Out(); }));
    Poll();
    EXPECT_EQ(Port().Port(), QStringLiteral("COM5"));
    EXPECT_EQ(PanelTexts().at(0),
              Expected(*form->ValueControls()[0], instrument.values[0], 2.5, 300));
    EXPECT_TRUE(harness.boxes.empty());
}

// The choice turned off while the line is out holds at once: the next try gives the box the
// drop would have given, and ends in "Подкл.".
TEST_F(ReconnectTest, TheChoiceTurnedOffWhileOutGivesTheBoxAtTheNextTry) {
    MakeConnected();
    Unplug();
    ASSERT_TRUE(AdvanceUntil([this] { return Out(); }));
    harness.WriteSettings(Settings(false));
    const int opens = Opens();
    ASSERT_TRUE(AdvanceUntil([this] { return !harness.boxes.empty(); }, 3000));
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Message(QStringLiteral("Нет соединения"))});
    EXPECT_EQ(Opens(), opens);
    EXPECT_FALSE(Out());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
}

struct TStopCase {
    const char* name;
    bool silent;
    TReconnector::TState stopIn;
};

// "Стоп" while the adapter is away, and while a try waits for the echo: the panel is
// disconnected as after any "Стоп", and nothing is tried, written or shown afterwards.
TEST_F(ReconnectTest, StopDuringADropEndsEveryAttempt) {
    const std::vector<TStopCase> cases{
        {"adapter away, next try scheduled", false, TReconnector::TState::Waiting},
        {"instrument silent, echo awaited", true, TReconnector::TState::Trying},
    };
    for (const TStopCase& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        MakeConnected();
        c.silent ? SwitchOff() : Unplug();
        ASSERT_TRUE(AdvanceUntil([&] { return State() == c.stopIn; }, 5000));
        form->connectButton->click();
        EXPECT_FALSE(form->IsConnected());
        EXPECT_FALSE(Out());
        EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
        EXPECT_FALSE(form->voltageRangeBox->isEnabled());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
        const int opens = Opens();
        const qsizetype writes = Port().Writes().size();
        Clock().Advance(20000);
        EXPECT_EQ(Opens(), opens);
        EXPECT_EQ(Port().Writes().size(), writes);
        EXPECT_TRUE(harness.boxes.empty());
        // And "Подкл." connects as ever.
        instrument.answering = true;
        Port().Reappear();
        Connect();
    }
}

struct TBoxCase {
    const char* name;
    bool reconnect;
    // Breaks the line while connected.
    std::function<void(TInstrumentModel&, TScriptedPort&)> breakLine;
    // Done once the line is out, before the first try.
    std::function<void(TScriptedPort&)> thenAtTheTry;
    // Empty: the drop is ridden out.
    std::vector<TFormHarness::TBox> boxes;
};

// What retrying cannot cure still shows its one box and ends in "Подкл."; what it can, shows
// nothing. With the choice off, a drop shows the box of a panel without it.
TEST_F(ReconnectTest, OnlyFailuresARetryMayCureAreRiddenOut) {
    const auto unplug = [](TInstrumentModel&, TScriptedPort& port) { port.Vanish(); };
    const auto refuseReads = [](int code) {
        return [code](TInstrumentModel&, TScriptedPort& port) {
            port.SetResponder([code](const QByteArray& request) {
                return request == Instrument::ReadRequest() ? ExceptionAnswer(code) : QByteArray();
            });
        };
    };
    const auto garble = [](TInstrumentModel& model, TScriptedPort& port) {
        port.SetResponder([&model](const QByteArray& request) {
            QByteArray answer = model.Answer(request);
            if (!answer.isEmpty()) {
                answer[answer.size() - 1] = static_cast<char>(answer.back() ^ 0x5A);
            }
            return answer;
        });
    };
    const auto refuse = [](TPortFailure::TReason reason) {
        return [reason](TScriptedPort& port) { port.FailOpen(reason); };
    };
    const std::vector<TBoxCase> cases{
        {"choice off, adapter unplugged",
         false,
         unplug,
         nullptr,
         {TFormHarness::Message(QStringLiteral("Нет соединения"))}},
        {"choice off, answers that fail their check",
         false,
         garble,
         nullptr,
         {TFormHarness::Message(QStringLiteral("Неизвестная ошибка."))}},
        {"answers that fail their check", true, garble, nullptr, {}},
        {"adapter unplugged, then another program holds the port",
         true,
         unplug,
         refuse(TPortFailure::TReason::InUse),
         {}},
        {"an exception answer",
         true,
         refuseReads(2),
         nullptr,
         {TFormHarness::Message(
             QStringLiteral("Адрес данных, указанный в запросе, недоступен данному устройству."))}},
        // Read as a damaged answer's text, but an exception answer all the same: never retried.
        {"an exception answer with a code the instrument does not name",
         true,
         refuseReads(6),
         nullptr,
         {TFormHarness::Message(QStringLiteral("Неизвестная ошибка."))}},
        {"access refused at the try",
         true,
         unplug,
         refuse(TPortFailure::TReason::AccessRefused),
         {TFormHarness::Error(
             QStringLiteral("Нет соединения."),
             TPortFailure::Error(TPortFailure::TReason::AccessRefused, QStringLiteral("COM5"))
                 .Detail())}},
        {"no serial port at the try",
         true,
         unplug,
         refuse(TPortFailure::TReason::NotSerial),
         {TFormHarness::Error(
             QStringLiteral("Нет соединения."),
             TPortFailure::Error(TPortFailure::TReason::NotSerial, QStringLiteral("COM5"))
                 .Detail())}},
    };
    for (const TBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        harness.boxes.clear();
        MakeConnected(c.reconnect);
        c.breakLine(instrument, Port());
        ASSERT_TRUE(AdvanceUntil([this] { return Out() || !harness.boxes.empty(); }));
        if (c.thenAtTheTry) {
            c.thenAtTheTry(Port());
        }
        Clock().Advance(10000);
        EXPECT_EQ(harness.boxes, c.boxes);
        if (c.boxes.empty()) {
            EXPECT_TRUE(Out());
            EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
            EXPECT_TRUE(outTitle.match(form->windowTitle()).hasMatch());
        } else {
            EXPECT_FALSE(Out());
            EXPECT_FALSE(form->IsConnected());
            EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
            // Nothing tried after the box.
            const int opens = Opens();
            Clock().Advance(10000);
            EXPECT_EQ(Opens(), opens);
        }
        EXPECT_EQ(PanelTexts(), QStringList(5, QString()));
    }
}

// Closing the window mid-drop asks nothing, tries nothing more and releases the port and every
// timer with the window.
TEST_F(ReconnectTest, ClosingTheWindowDuringADropIsClean) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "instrument silent" : "adapter away");
        form.reset();
        MakeConnected();
        form->startRecordAction->trigger();
        ASSERT_TRUE(form->Recording().IsRecording());
        form->show();
        silent ? SwitchOff() : Unplug();
        ASSERT_TRUE(AdvanceUntil([this] { return Out(); }));
        Clock().Advance(1500);
        const int port = factory.PortCount() - 1;
        const int opens = Opens();
        const qsizetype writes = Port().Writes().size();
        EXPECT_TRUE(form->close());
        EXPECT_FALSE(form->Recording().IsRecording());
        Clock().Advance(10000);
        EXPECT_EQ(Opens(), opens);
        EXPECT_EQ(Port().Writes().size(), writes);
        form.reset();
        EXPECT_FALSE(factory.PortAlive(port));
        for (int i = 0; i < factory.TimerCount(); ++i) {
            EXPECT_EQ(factory.Timer(i), nullptr) << i;
        }
        Clock().Advance(10000);
        EXPECT_TRUE(harness.boxes.empty());
        instrument.answering = true;
    }
}

// A range chosen while the line is out goes out after the display command of the try that
// brings the line back, before the next read, and the instrument takes it.
TEST_F(ReconnectTest, ARangeChosenWhileOutIsWrittenOnceTheLineIsBack) {
    MakeConnected();
    Unplug();
    ASSERT_TRUE(AdvanceUntil([this] { return Out(); }));
    form->voltageRangeButtons[6]->click();
    EXPECT_TRUE(form->voltageRangeButtons[6]->isChecked());
    Port().Reappear();
    Port().ClearWrites();
    ASSERT_TRUE(AdvanceUntil([this] { return !Out(); }, 3000));
    Poll();
    EXPECT_EQ(Writes(), (QList<QByteArray>{Instrument::DisplayRequest(), Instrument::VoltRequest(6),
                                           Instrument::ReadRequest()}));
    EXPECT_EQ(instrument.voltIndex, 6);
    EXPECT_TRUE(form->voltageRangeButtons[6]->isChecked());
    EXPECT_EQ(PanelTexts().at(0),
              Expected(*form->ValueControls()[0], instrument.values[0], 2.5, 600));
}

// The record goes on through the drop with no row while out, and says so in the title; the
// chart breaks its lines across the gap.
TEST_F(ReconnectTest, TheRecordGoesOnWithNoRowWhileOutAndTheChartShowsTheGap) {
    MakeConnected();
    form->startRecordAction->trigger();
    form->chartAction->trigger();
    TChartForm* chart = form->Recording().Chart();
    ASSERT_NE(chart, nullptr);
    // Every sample of a minute on the line at the designed width, wider than the offscreen
    // screen (800 pixels), which the chart opens within: the user widens it where there is room.
    chart->resize(900, 520);
    // A bucket of the shortest span holds one poll at most: every sample is a point.
    chart->SetSpan(1);
    for (int i = 0; i < 5; ++i) {
        Poll();
    }
    TRecorder* recorder = form->Recording().Recorder();
    ASSERT_NE(recorder, nullptr);
    Unplug();
    ASSERT_TRUE(AdvanceUntil([this] { return Out(); }));
    const qint64 out = Clock().Now();
    const qint64 rowsBefore = SettledRows();
    EXPECT_EQ(rowsBefore, 5);
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^Varnel — нет связи с \\d\\d:\\d\\d:\\d\\d — запись \\(\\d+\\)$"))
            .match(form->windowTitle())
            .hasMatch())
        << form->windowTitle().toStdString();
    Clock().Advance(10000);
    EXPECT_EQ(SettledRows(), rowsBefore);
    Port().Reappear();
    ASSERT_TRUE(AdvanceUntil([this] { return !Out(); }, 3000));
    const qint64 back = Clock().Now();
    for (int i = 0; i < 5; ++i) {
        Poll();
    }
    EXPECT_EQ(form->Recording().Recorder(), recorder);
    EXPECT_EQ(SettledRows(), rowsBefore + 5);

    // Every sample is on the chart as it comes, in two pieces.
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(chart->PieceCount(n), 2) << n;
        EXPECT_EQ(chart->PointCount(n), 11) << n;
    }
    // The line ends before the drop and starts again after the return: no stroke across.
    QCPGraph* volts = chart->Plot()->graph(0);
    ASSERT_NE(volts, nullptr);
    EXPECT_EQ(volts->name(), form->ValueControls()[0]->Title);
    std::vector<double> before;
    std::vector<double> after;
    for (auto point = volts->data()->constBegin(); point != volts->data()->constEnd(); ++point) {
        if (std::isnan(point->value)) {
            ASSERT_TRUE(after.empty());
            after.push_back(std::numeric_limits<double>::quiet_NaN());
            continue;
        }
        (after.empty() ? before : after).push_back(point->key * 1000.0);
    }
    ASSERT_FALSE(before.empty());
    ASSERT_GE(after.size(), 2u);
    const qint64 epoch = start.toMSecsSinceEpoch();
    EXPECT_LT(before.back(), static_cast<double>(epoch + out));
    EXPECT_GT(after[1], static_cast<double>(epoch + back));
}

} // namespace
