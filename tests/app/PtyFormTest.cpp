#include "app/MainWindow.h"
#include "instrument/VNValueContainer.h"
#include "platform/QtComponentFactory.h"
#include "tests/app/FormHarness.h"
#include "tests/app/FormTestBase.h"
#include "tests/support/InstrumentModel.h"
#include "tests/support/ModbusSlave.h"
#include "tests/support/PtyPair.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Instrument = TInstrumentModel;

// The program's own timers and serial port against an independent libmodbus slave on a
// pseudo-terminal. Time is real here, so every wait is for a condition, never for a duration.
class PtyFormTest : public testing::Test {
protected:
    TFormHarness harness;
    TPtyPair pty;
    TModbusSlave slave{pty};
    TQtComponentFactory factory;
    std::unique_ptr<TMainWindow> form;
    std::array<float, 5> values{120.0f, 0.8f, 96.0f, 120.5f, 0.797f};

    void SetUp() override { Load(4, 1); }
    void TearDown() override { form.reset(); }

    void Load(int voltIndex, int ampIndex) {
        const auto registers = Instrument::Registers(values, voltIndex, ampIndex);
        for (std::size_t k = 0; k < registers.size(); ++k) {
            slave.SetRegister(static_cast<int>(k), registers[k]);
        }
    }
    void MakeForm(const QString& port) {
        harness.WriteSettings(
            QStringLiteral("[Main]\nPort=%1\n[Parameters]\nModes=Напряжение,Ток,Коэф. мощности\n")
                .arg(port));
        form = std::make_unique<TMainWindow>(factory);
        form->show();
    }
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }
    bool WaitForRequests(int count) {
        return WaitFor([this, count] { return slave.RequestCount() >= count; });
    }
    // Connected and the first read shown.
    void Start() {
        MakeForm(pty.PortPath());
        form->connectButton->click();
        ASSERT_TRUE(WaitFor([this] { return form->IsConnected(); }));
        ASSERT_TRUE(WaitFor([this] { return !form->Session().LastReading().empty(); }));
    }
    static void Click(QRadioButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QList<QByteArray> RequestsFrom(int first) const { return slave.Requests().mid(first); }
};

TEST_F(PtyFormTest, ConnectsPollsAndShowsTheSlavesValuesFirstWithZeroLimits) {
    Start();
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    EXPECT_EQ(slave.Requests(),
              (QList<QByteArray>{Instrument::DisplayRequest(), Instrument::ReadRequest()}));
    for (const auto& panel : form->ValueControls()) {
        EXPECT_EQ(panel->ValueEdit->text(),
                  FormTestBase::Expected(*panel, values.at(static_cast<std::size_t>(panel->Index)),
                                         0, 0));
    }
    EXPECT_EQ(form->Session().VoltageRange(), 300);
    EXPECT_EQ(form->Session().CurrentRange(), 2.5);

    // "Стоп" empties the panels and leaves the port open: "Подкл." reconnects over it.
    FormTestBase::ExpectStopThenConnectReconnects(*form, harness.boxes);
}

TEST_F(PtyFormTest, NoStoredPortOrAPortThatCannotBeOpenedShowsTheErrorBox) {
    struct TCase {
        QString port;
        QString reason;
    };
    const std::vector<TCase> cases{
        {QString(), QStringLiteral("Порт не выбран. Выберите порт в меню «Порт».")},
        {QStringLiteral("/dev/varnel-no-such-port"),
         QStringLiteral("Порта /dev/varnel-no-such-port в системе нет. Подключите адаптер или "
                        "выберите другой порт в меню «Порт».")},
        {QStringLiteral("null"), QStringLiteral("/dev/null не последовательный порт. Выберите "
                                                "другой порт в меню «Порт».")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        form.reset();
        harness.boxes.clear();
        MakeForm(c.port);
        form->connectButton->click();
        EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{TFormHarness::Error(
                                     QStringLiteral("Нет соединения."), c.reason)});
        EXPECT_FALSE(form->IsConnected());
        EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
    }
    EXPECT_EQ(slave.RequestCount(), 0);
}

TEST_F(PtyFormTest, RangeClicksReachTheSlaveAheadOfTheReadEachAfterTheEchoBefore) {
    Start();
    ASSERT_EQ(slave.RequestCount(), 2);
    // 120 V fits 150 V; 75 V does not take 120 V and is refused without a frame.
    Click(form->voltageRangeButtons[3]);
    Click(form->currentRangeButtons[2]);
    Click(form->voltageRangeButtons[2]);
    Click(form->voltageRangeButtons[5]);
    ASSERT_TRUE(WaitForRequests(6));
    ASSERT_TRUE(WaitFor([this] { return !form->Session().IsRangeWritePending(); }));
    EXPECT_EQ(RequestsFrom(2),
              (QList<QByteArray>{Instrument::VoltRequest(3), Instrument::AmpRequest(2),
                                 Instrument::VoltRequest(5), Instrument::ReadRequest()}));
    EXPECT_EQ(slave.Register(42), 5);
    EXPECT_EQ(slave.Register(44), 2);

    // The slave keeps reporting its own ranges: the sync follows them and sends nothing.
    Load(6, 0);
    const int before = slave.RequestCount();
    ASSERT_TRUE(WaitFor([this] { return form->voltageRangeButtons[6]->isChecked(); }));
    EXPECT_TRUE(form->currentRangeButtons[0]->isChecked());
    EXPECT_EQ(form->Session().VoltageRange(), 600);
    EXPECT_EQ(RequestsFrom(before), QList<QByteArray>{Instrument::ReadRequest()});
    EXPECT_TRUE(harness.boxes.empty());
}

TEST_F(PtyFormTest, Variant1GuardsWithItsOwnTableOnTheWire) {
    Load(4, 3);
    Start();
    ASSERT_TRUE(form->currentRangeButtons[3]->isChecked());
    form->variant1Action->trigger();
    EXPECT_EQ(form->currentRangeButtons[1]->text(), QStringLiteral("0.25A"));
    // 0.8 A does not fit 0.25 A; it fits 1 A.
    Click(form->currentRangeButtons[1]);
    Click(form->currentRangeButtons[3]);
    ASSERT_TRUE(WaitForRequests(4));
    EXPECT_EQ(RequestsFrom(2),
              (QList<QByteArray>{Instrument::AmpRequest(3), Instrument::ReadRequest()}));
}

TEST_F(PtyFormTest, AReportedVoltageIndex7EndsInTheMessageBoxWithNoButtonChanged) {
    Start();
    const int before = slave.RequestCount();
    Load(7, 1);
    ASSERT_TRUE(WaitFor([this] { return !harness.boxes.empty(); }));
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{TFormHarness::Message(
                                 QStringLiteral("Недопустимый индекс предела по напряжению: 7"))});
    EXPECT_EQ(RequestsFrom(before), QList<QByteArray>(4, Instrument::ReadRequest()));
    EXPECT_TRUE(form->voltageRangeButtons[4]->isChecked());
    EXPECT_FALSE(form->IsConnected());
}

} // namespace
