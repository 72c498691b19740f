#include "platform/FormatSettings.h"
#include "tests/app/FormTestBase.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

using Instrument = TInstrumentModel;

const QString allModes =
    QStringLiteral("[Main]\nPort=COM5\n[Parameters]\n"
                   "Modes=Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности\n");

class RangeTest : public FormTestBase {
protected:
    // Connected, the first read shown and the selectors on the instrument's ranges.
    void Start() {
        MakeForm(allModes);
        form->show();
        Connect();
        Poll();
        ASSERT_EQ(Checked(form->voltageRangeButtons), instrument.voltIndex);
        ASSERT_EQ(Checked(form->currentRangeButtons), instrument.ampIndex);
        Port().ClearWrites();
    }
    static void Click(QRadioButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QRadioButton* Volt(int index) {
        return form->voltageRangeButtons.at(static_cast<std::size_t>(index));
    }
    QRadioButton* Amp(int index) {
        return form->currentRangeButtons.at(static_cast<std::size_t>(index));
    }
    // Up to the next tick only.
    void ToTick() { Clock().Advance(static_cast<int>(PollTimer().NextTick() - Clock().Now())); }
};

struct TGuardCase {
    const char* name;
    float voltage;
    float current;
    int ampIndex;
    bool voltageButton;
    int button;
    bool sent;
    double limitAfterClick;
};

TEST_F(RangeTest, AClickIsSentOnlyWhenTheLastMeasuredValueFitsTheNewRange) {
    const std::vector<TGuardCase> cases{
        {"120 V on 300 V, then 150V", 120.0f, 1.0f, 1, true, 3, true, 150},
        {"75.3 V, then 60V", 75.3f, 1.0f, 1, true, 1, false, 60},
        {"exactly 60 V, then 60V", 60.0f, 1.0f, 1, true, 1, true, 60},
        {"30.01 V, then 30V", 30.01f, 1.0f, 1, true, 0, false, 30},
        {"3 A on 10 A, then 2.5A", 230.0f, 3.0f, 3, false, 1, false, 2.5},
        {"exactly 2.5 A on 10 A, then 2.5A", 230.0f, 2.5f, 3, false, 1, true, 2.5},
        {"0.9 A on 2.5 A, then 1A", 230.0f, 0.9f, 1, false, 0, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        instrument = TInstrumentModel();
        instrument.values[0] = c.voltage;
        instrument.values[1] = c.current;
        instrument.ampIndex = c.ampIndex;
        Start();
        const int voltBefore = instrument.voltIndex;
        const int ampBefore = instrument.ampIndex;

        Click(c.voltageButton ? Volt(c.button) : Amp(c.button));
        EXPECT_TRUE((c.voltageButton ? Volt(c.button) : Amp(c.button))->isChecked());
        EXPECT_EQ(form->Session().IsRangeWritePending(), c.sent);
        // The limit follows the checked button at once, sent or not.
        if (c.voltageButton) {
            EXPECT_EQ(form->Session().VoltageRange(), static_cast<int>(c.limitAfterClick));
        } else {
            EXPECT_EQ(form->Session().CurrentRange(), c.limitAfterClick);
        }
        // Only queued: nothing goes out before the tick.
        Clock().Advance(static_cast<int>(PollTimer().NextTick() - Clock().Now()) - 1);
        EXPECT_TRUE(Writes().isEmpty());

        ToTick();
        const QByteArray command =
            c.voltageButton ? Instrument::VoltRequest(c.button) : Instrument::AmpRequest(c.button);
        EXPECT_EQ(Writes(), c.sent ? QList<QByteArray>{command}
                                   : QList<QByteArray>{Instrument::ReadRequest()});
        // The read that follows is shown with the limit the click left.
        const int limitU = c.voltageButton ? static_cast<int>(c.limitAfterClick) : 300;
        const double limitI = c.voltageButton ? 2.5 + 7.5 * (c.ampIndex == 3) : c.limitAfterClick;
        Clock().Advance(400);
        EXPECT_EQ(Writes(), c.sent ? (QList<QByteArray>{command, Instrument::ReadRequest()})
                                   : QList<QByteArray>{Instrument::ReadRequest()});
        EXPECT_FALSE(form->Session().IsRangeWritePending());
        EXPECT_EQ(PanelTexts().at(0),
                  Expected(*form->ValueControls()[0], c.voltage, limitI, limitU));
        // The sync puts the buttons on the instrument's ranges again.
        EXPECT_EQ(Checked(form->voltageRangeButtons),
                  c.sent && c.voltageButton ? c.button : voltBefore);
        EXPECT_EQ(Checked(form->currentRangeButtons),
                  c.sent && !c.voltageButton ? c.button : ampBefore);
        EXPECT_TRUE(harness.boxes.empty());
    }
}

TEST_F(RangeTest, SeveralClicksGoOutOneAfterAnotherEachSentByTheEchoOfTheOneBefore) {
    instrument.values[0] = 100.0f;
    instrument.values[1] = 0.5f;
    Start();
    Click(Volt(3));
    Click(Amp(2));
    Click(Volt(5));
    EXPECT_TRUE(Writes().isEmpty());
    ToTick();
    EXPECT_EQ(Writes(), QList<QByteArray>{Instrument::VoltRequest(3)});
    Clock().Advance(400);
    const QList<QByteArray> expected{Instrument::VoltRequest(3), Instrument::AmpRequest(2),
                                     Instrument::VoltRequest(5), Instrument::ReadRequest()};
    EXPECT_EQ(Writes(), expected);
    const auto& writes = Port().Writes();
    for (qsizetype n = 1; n < writes.size(); ++n) {
        EXPECT_GT(writes[n].time, writes[n - 1].time);
    }
    EXPECT_EQ(Checked(form->voltageRangeButtons), 5);
    EXPECT_EQ(Checked(form->currentRangeButtons), 2);
    EXPECT_EQ(form->Session().VoltageRange(), 450);
    EXPECT_EQ(form->Session().CurrentRange(), 5.0);
}

TEST_F(RangeTest, AReadAnsweredBeforeTheNewRangeArrivedDoesNotUndoTheChoice) {
    instrument.values[0] = 100.0f;
    Start();
    ToTick();
    // The tick's read is on its way; the click falls before its answer.
    Click(Volt(3));
    Clock().Advance(400);
    EXPECT_EQ(Writes(), QList<QByteArray>{Instrument::ReadRequest()});
    EXPECT_TRUE(Volt(3)->isChecked());
    EXPECT_EQ(form->Session().VoltageRange(), 150);
    EXPECT_TRUE(form->Session().IsRangeWritePending());
    Poll();
    EXPECT_EQ(Writes(), (QList<QByteArray>{Instrument::ReadRequest(), Instrument::VoltRequest(3),
                                           Instrument::ReadRequest()}));
    EXPECT_FALSE(form->Session().IsRangeWritePending());
}

TEST_F(RangeTest, ARangeChangedOnTheInstrumentMovesTheButtonsWithoutSendingAnything) {
    Start();
    instrument.voltIndex = 6;
    instrument.ampIndex = 0;
    Poll();
    EXPECT_EQ(Writes(), QList<QByteArray>{Instrument::ReadRequest()});
    EXPECT_EQ(Checked(form->voltageRangeButtons), 6);
    EXPECT_EQ(Checked(form->currentRangeButtons), 0);
    EXPECT_EQ(form->Session().VoltageRange(), 600);
    EXPECT_EQ(form->Session().CurrentRange(), 1.0);
    EXPECT_FALSE(form->Session().IsRangeWritePending());
    Poll();
    EXPECT_EQ(Writes().size(), 2);
    EXPECT_EQ(Writes().back(), Instrument::ReadRequest());
}

struct TBadIndexCase {
    int voltIndex;
    int ampIndex;
    QString message;
};

TEST_F(RangeTest, AReportedRangeWithoutAButtonEndsInTheLinkErrorWithNoButtonChanged) {
    const std::vector<TBadIndexCase> cases{
        {7, 2, QStringLiteral("Недопустимый индекс предела по напряжению: 7")},
        {255, 0, QStringLiteral("Недопустимый индекс предела по напряжению: 255")},
        {2, 4, QStringLiteral("Недопустимый индекс предела по току: 4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        form.reset();
        harness.boxes.clear();
        instrument = TInstrumentModel();
        Start();
        instrument.values[0] = 123.5f;
        instrument.voltIndex = c.voltIndex;
        instrument.ampIndex = c.ampIndex;
        ASSERT_TRUE(AdvanceUntil([this] { return !harness.boxes.empty(); }));
        EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{TFormHarness::Message(c.message)});
        // The read, then three resends of it.
        EXPECT_EQ(Writes(), QList<QByteArray>(4, Instrument::ReadRequest()));
        EXPECT_EQ(Checked(form->voltageRangeButtons), 4);
        EXPECT_EQ(Checked(form->currentRangeButtons), 1);
        EXPECT_EQ(form->Session().VoltageRange(), 300);
        // The values had been taken before the failure.
        ASSERT_FALSE(form->Session().LastReading().empty());
        EXPECT_EQ(form->Session().LastReading()[0], 123.5f);
        EXPECT_FALSE(form->IsConnected());
    }
}

TEST_F(RangeTest, AClickBeforeTheFirstReadGoesAheadThereIsNothingToExceed) {
    MakeForm(allModes);
    form->show();
    Connect();
    ASSERT_TRUE(form->Session().LastReading().empty());
    Port().ClearWrites();
    Click(Volt(0));
    Click(Amp(0));
    EXPECT_TRUE(form->Session().IsRangeWritePending());
    Poll();
    EXPECT_EQ(Writes(), (QList<QByteArray>{Instrument::VoltRequest(0), Instrument::AmpRequest(0),
                                           Instrument::ReadRequest()}));
}

TEST_F(RangeTest, AClickOnTheCheckedButtonOrInADisabledBoxDoesNothing) {
    Start();
    Click(Volt(4));
    Click(Amp(1));
    EXPECT_FALSE(form->Session().IsRangeWritePending());
    form->connectButton->click();
    ASSERT_FALSE(form->voltageRangeBox->isEnabled());
    Click(Volt(2));
    Click(Amp(3));
    EXPECT_FALSE(Volt(2)->isChecked());
    EXPECT_FALSE(Amp(3)->isChecked());
    EXPECT_FALSE(form->Session().IsRangeWritePending());
    EXPECT_EQ(form->Session().VoltageRange(), 300);
    Clock().Advance(3000);
    EXPECT_TRUE(Writes().isEmpty());
}

TEST_F(RangeTest, Variant1OnCurrentIndex3RelabelsKeepsTheButtonAndGuardsWithItsTable) {
    instrument.ampIndex = 3;
    instrument.values[1] = 0.8f;
    Start();
    EXPECT_EQ(form->Session().CurrentRange(), 10.0);
    form->variant1Action->trigger();
    EXPECT_TRUE(form->variant1Action->isChecked());
    EXPECT_FALSE(form->variant2Action->isChecked());
    EXPECT_EQ(Amp(0)->text(), QStringLiteral("0.1A"));
    EXPECT_EQ(Amp(3)->text(), QStringLiteral("1A"));
    EXPECT_TRUE(Amp(3)->isChecked());
    EXPECT_EQ(form->Session().CurrentRange(), 10.0);

    // 0.8 A does not fit 0.25 A of variant /1 though it fits 2.5 A of variant /2.
    Click(Amp(1));
    EXPECT_FALSE(form->Session().IsRangeWritePending());
    EXPECT_EQ(form->Session().CurrentRange(), 0.25);
    // The single 0.1 widened, not the double 0.1.
    Click(Amp(0));
    EXPECT_EQ(form->Session().CurrentRange(), static_cast<double>(0.1f));
    EXPECT_NE(form->Session().CurrentRange(), 0.1);
    Click(Amp(3));
    EXPECT_TRUE(form->Session().IsRangeWritePending());
    EXPECT_EQ(form->Session().CurrentRange(), 1.0);
    Poll();
    EXPECT_EQ(Writes(), (QList<QByteArray>{Instrument::AmpRequest(3), Instrument::ReadRequest()}));
    EXPECT_TRUE(harness.boxes.empty());
}

struct TCaptionCase {
    QChar separator;
    QStringList d1;
    QStringList d2;
};

TEST_F(RangeTest, CurrentCaptionsFollowTheVariantInTheLocalesNumberForm) {
    const std::vector<TCaptionCase> cases{
        {QChar(','),
         {QStringLiteral("0,1A"), QStringLiteral("0,25A"), QStringLiteral("0,5A"),
          QStringLiteral("1A")},
         {QStringLiteral("1A"), QStringLiteral("2,5A"), QStringLiteral("5A"),
          QStringLiteral("10A")}},
        {QChar('.'),
         {QStringLiteral("0.1A"), QStringLiteral("0.25A"), QStringLiteral("0.5A"),
          QStringLiteral("1A")},
         {QStringLiteral("1A"), QStringLiteral("2.5A"), QStringLiteral("5A"),
          QStringLiteral("10A")}},
    };
    for (const auto& c : cases) {
        TFormatSettings::SetDecimalSeparator(c.separator);
        form.reset();
        MakeForm();
        auto captions = [this] {
            QStringList texts;
            for (QRadioButton* button : form->currentRangeButtons) {
                EXPECT_EQ(button->accessibleName(), button->text());
                texts.append(button->text());
            }
            return texts;
        };
        EXPECT_EQ(captions(), c.d2);
        form->variant1Action->trigger();
        EXPECT_EQ(captions(), c.d1);
        form->variant1Action->trigger();
        EXPECT_EQ(captions(), c.d1);
        EXPECT_TRUE(form->variant1Action->isChecked());
        form->variant2Action->trigger();
        EXPECT_EQ(captions(), c.d2);
        EXPECT_FALSE(form->variant1Action->isChecked());
        EXPECT_TRUE(Port().Writes().isEmpty());
    }
}

} // namespace
