#include "app/MainWindow.h"
#include "instrument/VNValueContainer.h"
#include "platform/QtComponentFactory.h"
#include "tests/app/FormHarness.h"
#include "tests/tools/SimFormTest.h"
#include "tests/tools/SimProcess.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <span>

// The real panel (its Qt timers and serial port, offscreen) against varnel-sim on a
// pseudo-terminal. Time is real: every wait is for a condition, never for a duration.
namespace {

const QString allModes =
    QStringLiteral("Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности");

const QByteArray displayRequest = QByteArray::fromHex("0A0600280003"
                                                      "48B8");
const QByteArray readRequest = QByteArray::fromHex("0A0300000017"
                                                   "04BF");

// What the five panels show for the simulator without noise (230 V, 1.5 A, power factor the
// single nearest 0.87, so P is the single 300.149993896484375 and S is 345), worked out by hand:
// decimals from the ranges in force, cut rather than rounded.
struct TScreen {
    int voltIndex;
    int ampIndex;
    QStringList texts; // by catalogue position
};
const TScreen at300V2_5A{4, 1, {"230.00", "1.5000", "300.14", "345.00", "0.870"}};
const TScreen at450V5A{5, 2, {"230.00", "1.5000", "300.1", "345.0", "0.870"}};
const TScreen at600V10A{6, 3, {"230.00", "1.500", "300.1", "345.0", "0.870"}};

class EndToEnd : public TSimFormTest {
protected:
    void Start(const QStringList& simArguments) {
        sim = std::make_unique<TSimProcess>(
            QStringList{QStringLiteral("--noise"), QStringLiteral("0")} + simArguments);
        harness.WriteSettings(QStringLiteral("[Main]\nPort=%1\nRate=9600\n[Parameters]\nModes=%2\n")
                                  .arg(sim->Port(), allModes));
        form = std::make_unique<TMainWindow>(factory);
        form->show();
    }
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    // "Подкл.", then connected with a read on screen.
    bool Connect() {
        form->connectButton->click();
        return WaitFor(
            [this] { return form->IsConnected() && !form->Session().LastReading().empty(); });
    }
    static void Click(QRadioButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    static int Checked(std::span<QRadioButton* const> buttons) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                return static_cast<int>(i);
            }
        }
        return -1;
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
    bool Shows(const TScreen& screen) const {
        return Checked(form->voltageRangeButtons) == screen.voltIndex &&
               Checked(form->currentRangeButtons) == screen.ampIndex && Texts() == screen.texts;
    }
    // For failure messages: the boxes, the panels and what the simulator did.
    std::string State() const {
        QString text = QStringLiteral("boxes:");
        for (const auto& box : harness.boxes) {
            text += QStringLiteral(" [") + box.text + QLatin1Char(']');
        }
        text += QStringLiteral("\npanels: ") + Texts().join(QLatin1Char(' '));
        if (sim) {
            text += QStringLiteral("\nsimulator:\n") + sim->Events().join(QLatin1Char('\n'));
        }
        return text.toStdString();
    }
    // The range indices that the simulator sent last, from its latest read answer.
    std::pair<int, int> ReportedRanges() const {
        const QList<QByteArray> answers = sim->Answers();
        for (auto a = answers.crbegin(); a != answers.crend(); ++a) {
            if (a->size() == 51 && a->at(1) == 3) {
                return {static_cast<std::uint8_t>(a->at(46)), static_cast<std::uint8_t>(a->at(48))};
            }
        }
        return {-1, -1};
    }
};

TEST_F(EndToEnd, ConnectsAndShowsTheSimulatorsValuesByTheRangesInForce) {
    Start({});
    ASSERT_TRUE(Connect());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    ASSERT_TRUE(WaitFor([this] { return Shows(at300V2_5A); })) << State();
    const QList<QByteArray> requests = sim->Requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[0], displayRequest);
    EXPECT_EQ(requests[1], readRequest);
    EXPECT_EQ(form->Session().VoltageRange(), 300);
    EXPECT_EQ(form->Session().CurrentRange(), 2.5);
    EXPECT_TRUE(harness.boxes.empty());
}

TEST_F(EndToEnd, RangeClicksReachTheSimulatorAndTheButtonsFollowItsReport) {
    Start({});
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitFor([this] { return Shows(at300V2_5A); }));
    for (const TScreen* screen : {&at450V5A, &at600V10A}) {
        SCOPED_TRACE(screen->voltIndex);
        Click(form->voltageRangeButtons[static_cast<std::size_t>(screen->voltIndex)]);
        Click(form->currentRangeButtons[static_cast<std::size_t>(screen->ampIndex)]);
        ASSERT_TRUE(WaitFor([&] {
            return ReportedRanges() == std::pair{screen->voltIndex, screen->ampIndex} &&
                   Shows(*screen);
        })) << State();
    }
    const QList<QByteArray> requests = sim->Requests();
    for (const char* hex :
         {"0A06002A0005697A", "0A06002C0002C8B9", "0A06002A0006297B", "0A06002C00030979"}) {
        EXPECT_TRUE(requests.contains(QByteArray::fromHex(hex))) << hex;
    }
    EXPECT_TRUE(harness.boxes.empty());
}

TEST_F(EndToEnd, RangesChangedOnTheInstrumentMoveTheButtons) {
    Start({QStringLiteral("--auto-range"), QStringLiteral("--auto-range-every"),
           QStringLiteral("2")});
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitFor([this] {
        const auto [volt, amp] = ReportedRanges();
        return (volt != 4 || amp != 1) && Checked(form->voltageRangeButtons) == volt &&
               Checked(form->currentRangeButtons) == amp;
    }));
    EXPECT_TRUE(harness.boxes.empty());
}

struct TFaultCase {
    const char* name;
    QStringList simArguments;
    QString message;
    // Whether the link resent the request that met the fault: the same read again and again.
    bool resent;

    friend void PrintTo(const TFaultCase& fault, std::ostream* os) { *os << fault.name; }
};

class EndToEndFault : public EndToEnd, public testing::WithParamInterface<TFaultCase> {};

// Each fault meets every request while it is switched on.
const TFaultCase faultCases[] = {
    {"NoAnswer", {"--no-answer", "100%"}, "Нет соединения", true},
    {"BadCrc", {"--bad-crc", "100%"}, "Неизвестная ошибка.", true},
    {"Exception",
     {"--exception", "100%", "--exception-code", "2"},
     "Адрес данных, указанный в запросе, недоступен данному устройству.",
     true},
    {"ExceptionDeviceFailure",
     {"--exception", "100%", "--exception-code", "4"},
     "Невосстанавливаемая ошибка имела место, пока устройство пыталось выполнить затребованное "
     "действие.",
     true},
    // A gap longer than the link's silence makes each half a response of its own.
    {"SplitAnswer", {"--split", "100%", "--split-gap", "300"}, "Неизвестная ошибка.", true},
    {"SlowAnswer", {"--slow", "100%", "--slow-delay", "2500"}, "Нет соединения", true},
    {"Disconnect", {"--disconnect-after", "0"}, "Нет соединения", false},
};

TEST_P(EndToEndFault, EndsAsTheLinkSaysAndRecoversOnTheNextConnect) {
    const TFaultCase& fault = GetParam();
    Start(QStringList{QStringLiteral("--faults-off")} + fault.simArguments);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitFor([this] { return Shows(at300V2_5A); })) << State();
    const qsizetype before = sim->LineFrames().size();

    ASSERT_TRUE(sim->SwitchFaults());
    ASSERT_TRUE(WaitFor([this] { return !harness.boxes.empty(); })) << State();
    EXPECT_EQ(harness.boxes.front(), TFormHarness::Message(fault.message)) << State();
    EXPECT_FALSE(form->IsConnected());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
    if (fault.resent) {
        // The first write and three resends at least; poll ticks may add reads of their own.
        const QByteArray faulted = sim->LineFrames().mid(before).join();
        EXPECT_GE(faulted.size(), 4 * readRequest.size()) << State();
        EXPECT_EQ(faulted, readRequest.repeated(faulted.size() / readRequest.size())) << State();
    }

    ASSERT_TRUE(sim->SwitchFaults());
    // Late halves and late answers would land in the next exchange: wait until none is left.
    ASSERT_TRUE(WaitFor([this] { return sim->Settled(); })) << State();
    harness.boxes.clear();
    ASSERT_TRUE(Connect()) << State();
    ASSERT_TRUE(WaitFor([this] { return Shows(at300V2_5A); })) << State();
}

INSTANTIATE_TEST_SUITE_P(Faults, EndToEndFault, testing::ValuesIn(faultCases),
                         [](const testing::TestParamInfo<TFaultCase>& info) {
                             return std::string(info.param.name);
                         });

// A line that never delivers an answer the link can take: it gives up once, then stays quiet
// while the late bytes trickle in.
struct TLateCase {
    const char* name;
    QStringList simArguments;
    QString message;

    friend void PrintTo(const TLateCase& late, std::ostream* os) { *os << late.name; }
};

class EndToEndLate : public EndToEnd, public testing::WithParamInterface<TLateCase> {};

const TLateCase lateCases[] = {
    // Six pieces 60 ms apart: each looks like a response of its own, and they go on arriving.
    {"Pieces",
     {"--split", "100%", "--split-gap", "60", "--split-pieces", "6"},
     "Неизвестная ошибка."},
    // Every answer comes after the last resend has timed out.
    {"Answers", {"--slow", "100%", "--slow-delay", "2500"}, "Нет соединения"},
};

TEST_P(EndToEndLate, EndInOneBoxAndNoRequestForFiveSecondsThenRecoverOnConnect) {
    Start(QStringList{QStringLiteral("--faults-off")} + GetParam().simArguments);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitFor([this] { return Shows(at300V2_5A); })) << State();
    ASSERT_TRUE(sim->SwitchFaults());
    ASSERT_TRUE(WaitFor([this] { return !harness.boxes.empty(); })) << State();
    const qsizetype frames = sim->LineFrames().size();
    // The one place this suite waits for a duration: what must not happen within it.
    QTest::qWait(5000);
    EXPECT_EQ(harness.boxes,
              std::vector<TFormHarness::TBox>{TFormHarness::Message(GetParam().message)})
        << State();
    EXPECT_EQ(sim->LineFrames().size(), frames) << State();
    EXPECT_FALSE(form->IsConnected());

    ASSERT_TRUE(sim->SwitchFaults());
    ASSERT_TRUE(WaitFor([this] { return sim->Settled(); })) << State();
    harness.boxes.clear();
    ASSERT_TRUE(Connect()) << State();
    ASSERT_TRUE(WaitFor([this] { return Shows(at300V2_5A); })) << State();
    EXPECT_TRUE(harness.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Late, EndToEndLate, testing::ValuesIn(lateCases),
                         [](const testing::TestParamInfo<TLateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(EndToEnd, NoTwoRequestsComeCloserThanThreeAndAHalfCharacters) {
    // Two reads unanswered and a damaged answer to the third: the second resend meets a poll
    // tick, and the damaged answer is resent at once.
    Start({QStringLiteral("--faults-off"), QStringLiteral("--log-gaps"),
           QStringLiteral("--no-answer"), QStringLiteral("2"), QStringLiteral("--bad-crc"),
           QStringLiteral("3")});
    ASSERT_TRUE(Connect());
    const int before = sim->Count(QStringLiteral("request"));
    ASSERT_TRUE(sim->SwitchFaults());
    // The four writes of the faulty exchange, the tick's read and three sound polls.
    ASSERT_TRUE(WaitFor([this, before] {
        return sim->Count(QStringLiteral("request")) >= before + 8;
    })) << State();
    EXPECT_EQ(sim->Count(QStringLiteral("fault bad-crc")), 1) << State();
    EXPECT_TRUE(harness.boxes.empty()) << State();
    // Frames written too close together reach the instrument as one, which it ignores.
    EXPECT_EQ(sim->Count(QStringLiteral("ignored")), 0) << State();
    const QList<qint64> gaps = sim->Gaps();
    ASSERT_FALSE(gaps.isEmpty());
    const qint64 shortest = *std::min_element(gaps.begin(), gaps.end());
    // 3.5 characters of 11 bits at 9600 baud.
    EXPECT_GE(shortest, 4010) << State();
    RecordProperty("shortest_gap_us", static_cast<int>(shortest));
    std::cout << "shortest quiet time before a request: " << shortest << " us over " << gaps.size()
              << " frames\n";
}

TEST_F(EndToEnd, SimulatorKilledMidPollGivesNoConnectionWithoutCrashOrHang) {
    // Answers are held back, so the kill comes while the panel waits for one.
    Start({QStringLiteral("--faults-off"), QStringLiteral("--slow"), QStringLiteral("100%"),
           QStringLiteral("--slow-delay"), QStringLiteral("60000")});
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(sim->SwitchFaults());
    ASSERT_TRUE(WaitFor([this] { return sim->Count(QStringLiteral("fault slow")) >= 1; }));
    sim->Kill();
    ASSERT_TRUE(WaitFor([this] { return !harness.boxes.empty(); }));
    EXPECT_EQ(harness.boxes.front(), TFormHarness::Message(QStringLiteral("Нет соединения")));
    EXPECT_FALSE(form->IsConnected());
    sim.reset();

    // The port is gone: "Подкл." says so in the error box, with why and what to do, and the
    // window lives on.
    harness.boxes.clear();
    form->connectButton->click();
    ASSERT_TRUE(WaitFor([this] { return !harness.boxes.empty(); }));
    EXPECT_EQ(harness.boxes.front().kind, TMessageBox::TKind::Error);
    EXPECT_EQ(harness.boxes.front().text, QStringLiteral("Нет соединения."));
    EXPECT_TRUE(harness.boxes.front().detail.contains(QStringLiteral("Подключите адаптер")))
        << harness.boxes.front().detail.toStdString();
    EXPECT_FALSE(form->IsConnected());
}

} // namespace
