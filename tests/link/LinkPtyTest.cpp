/*
 * Runs the link in real time against a slave on the other end of a pseudo-terminal, covering sound
 * exchanges, bad or absent answers and a far end that closes. The fixture opens the port and
 * collects accepted frames and shown errors in two lists. A test queues a request, sends it and
 * then waits with WaitFor until one of the lists grows. Only after that does it compare the lists
 * with what the slave recorded, so both ends of the line are checked.
 */
#include "link/CallBackObject.h"
#include "link/DeviceInterface.h"
#include "link/PortInitializer.h"
#include "platform/QtComponentFactory.h"
#include "tests/link/LinkRig.h"
#include "tests/support/ModbusSlave.h"
#include "tests/support/PtyPair.h"

#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

// The link the program builds, with real Qt timers and the real port, on a pseudo-terminal
// whose far end a libmodbus slave answers.
class LinkOnPty : public testing::Test {
protected:
    void SetUp() override {
        // Both receivers are set before the link is built and the port opened, so nothing the link
        // reports is missed.
        callbacks.Callback = [this](const TFrame& frame) { frames.append(BytesOf(frame)); };
        callbacks.ShowError = [this](const TException& error) { errors.append(error.Message()); };
        link = std::make_unique<TLinkProbe<TDeviceInterface>>(factory, &callbacks);
        TPortInitializer(*link).InitPort(pty.PortPath(), QStringLiteral("9600"));
    }

    void Send(const QByteArray& bytes) {
        link->AddCmd(FrameOf(bytes));
        link->SendNextCmd();
    }
    // Looks at the byte and response timers only; the line gap timer is not part of it.
    bool Idle() { return !link->byteTimer->Enabled() && !link->responseTimeoutTimer->Enabled(); }

    // Order matters here: the slave is built on the pair, and the link, declared after the factory
    // and callbacks it was given, is destroyed before them.
    TPtyPair pty;
    TModbusSlave slave{pty};
    TQtComponentFactory factory;
    TCallBackObject callbacks;
    std::unique_ptr<TLinkProbe<TDeviceInterface>> link;
    QList<QByteArray> frames;
    QStringList errors;
};

TEST_F(LinkOnPty, ReadsTheRegistersAndWritesSingleOnes) {
    QByteArray expected = HexBytes("0A032E");
    for (int r = 0; r < 23; ++r) {
        // The high byte is r and the low byte r + 0x1F, so the two always differ and a swap would
        // show. Register 2 holds 0x0221 and is sent as 02 21.
        const auto value = static_cast<std::uint16_t>(0x0101 * r + 0x1F);
        slave.SetRegister(r, value);
        expected.append(static_cast<char>(value >> 8));
        expected.append(static_cast<char>(value & 0xFF));
    }
    expected = SealBitwise(expected);

    struct TExchange {
        QByteArray request;
        QByteArray reply;
    };
    const QList<TExchange> exchanges{
        {ReadRequest(), expected},
        {HexBytes("0A0600280003"
                  "48B8"),
         HexBytes("0A0600280003"
                  "48B8")},
        {HexBytes("0A06002A0004"
                  "A8BA"),
         HexBytes("0A06002A0004"
                  "A8BA")},
        {HexBytes("0A06002C0003"
                  "0979"),
         HexBytes("0A06002C0003"
                  "0979")},
    };
    QList<QByteArray> requests;
    QList<QByteArray> replies;
    for (const TExchange& exchange : exchanges) {
        // Counted before sending, so that only a new frame ends the wait. An error ends it too,
        // and the comparisons below then fail without waiting for the time limit.
        const qsizetype before = frames.size();
        Send(exchange.request);
        ASSERT_TRUE(WaitFor([&] { return frames.size() > before || !errors.isEmpty(); }));
        requests.append(exchange.request);
        replies.append(exchange.reply);
    }
    EXPECT_EQ(frames, replies);
    // Equal lists also mean that no request had to be resent.
    EXPECT_EQ(slave.Requests(), requests);
    EXPECT_TRUE(errors.isEmpty());
    // The writes address registers 0x28, 0x2A and 0x2C, which are 40, 42 and 44.
    EXPECT_EQ(slave.Register(40), 3);
    EXPECT_EQ(slave.Register(42), 4);
    EXPECT_EQ(slave.Register(44), 3);
    EXPECT_TRUE(Idle());
}

struct TPeerCase {
    const char* name;
    TSlaveMode mode;
    QString shown;
};

// GoogleTest calls this to print a parameter by its name.
void PrintTo(const TPeerCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkOnPtyFailures : public LinkOnPty, public testing::WithParamInterface<TPeerCase> {};

TEST_P(LinkOnPtyFailures, EndInShowErrorAfterThreeResends) {
    slave.SetMode(GetParam().mode);
    // Code 2 is the Modbus exception for an illegal data address, which the text of the Exception
    // case reports.
    slave.SetExceptionCode(2);
    // A second copy of the request stays queued. The slave must still see exactly four, the first
    // write and three resends, so giving up does not go on to the waiting one.
    link->AddCmd(FrameOf(ReadRequest()));
    Send(ReadRequest());
    ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{GetParam().shown});
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_EQ(slave.Requests(), QList<QByteArray>(4, ReadRequest()));
    EXPECT_TRUE(Idle());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOnPtyFailures,
    testing::Values(TPeerCase{"DamagedCrc", TSlaveMode::DamagedCrc, "Неизвестная ошибка."},
                    TPeerCase{"Exception", TSlaveMode::Exception,
                              "Адрес данных, указанный в запросе, недоступен данному "
                              "устройству."},
                    TPeerCase{"Silent", TSlaveMode::Silent, "Нет соединения"}),
    [](const testing::TestParamInfo<TPeerCase>& info) { return std::string(info.param.name); });

TEST_F(LinkOnPty, TheFarEndClosingMidExchangeEndsInNoConnection) {
    // The first exchange succeeds, which proves the line worked before the slave closed.
    slave.CloseAfter(1);
    Send(ReadRequest());
    ASSERT_TRUE(WaitFor([&] { return !frames.isEmpty(); }));
    Send(ReadRequest());
    ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{QStringLiteral("Нет соединения")});
    EXPECT_TRUE(slave.Closed());
    EXPECT_TRUE(Idle());
    // The port is closed, so the next connect fails at once rather than hanging.
    EXPECT_THROW(TPortInitializer(*link).InitPort(pty.PortPath(), QStringLiteral("9600")),
                 TException);
}

} // namespace
