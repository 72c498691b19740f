#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/PortFailure.h"
#include "tests/support/BitwiseCrc.h"
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The Win32 port against real peers on the far end of pseudo-terminals that wine maps as COM
// ports: varnel-sim, a pymodbus slave, and a far end that closes as an unplugged adapter does.
// win_serial_test.py makes the pseudo-terminals, serves them and names them here through the
// environment; run alone, a test that lacks its port says so and skips.
namespace {

QString PortFromEnvironment(const char* name) {
    return qEnvironmentVariable(name);
}

QByteArray WithCrc(const QByteArray& frame) {
    return SealBitwise(frame);
}

bool CrcHolds(const QByteArray& frame) {
    if (frame.size() < 3) {
        return false;
    }
    return WithCrc(frame.left(frame.size() - 2)) == frame;
}

// Writes `request` and gathers the answer, `length` bytes, as the link does: on each event,
// what waits.
QByteArray Exchange(TComPort& port, const QByteArray& request, int length) {
    QByteArray answer;
    port.OnRxChar = [&](int count) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
        const int got = port.Read(buffer.data(), count);
        answer.append(reinterpret_cast<const char*>(buffer.data()), got);
    };
    port.ClearBuffer(true, true);
    EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(request.constData()),
                         static_cast<int>(request.size())),
              request.size());
    WaitFor([&] { return answer.size() >= length; });
    port.OnRxChar = nullptr;
    return answer;
}

TEST(ComPortWinTest, AsksVarnelSimAndGetsItsWholeAnswer) {
    const QString name = PortFromEnvironment("VARNEL_TEST_SIM_COM");
    if (name.isEmpty()) {
        GTEST_SKIP() << "no COM port with varnel-sim behind it (win_serial_test.py maps one)";
    }
    TComPort port;
    QList<int> counts;
    port.SetPort(name);
    port.SetBaudRate(9600);
    port.Open();
    ASSERT_TRUE(port.Connected());
    port.Open(); // already open: nothing
    EXPECT_THROW(port.SetPort(QStringLiteral("COM1")), TException);

    // The readings: 23 registers from slave 10, 51 bytes back.
    const QByteArray request = WithCrc(QByteArray::fromHex("0A0300000017"));
    for (int round = 0; round < 3; ++round) {
        const QByteArray answer = Exchange(port, request, 51);
        ASSERT_EQ(answer.size(), 51) << answer.toHex().toStdString();
        EXPECT_EQ(answer.left(3), QByteArray::fromHex("0A032E"));
        EXPECT_TRUE(CrcHolds(answer)) << answer.toHex().toStdString();
    }

    // Bytes held by the port go with ClearBuffer; Read takes what waits, in pieces.
    port.OnRxChar = [&](int count) { counts.append(count); };
    port.ClearBuffer(true, true);
    ASSERT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(request.constData()), 8), 8);
    ASSERT_TRUE(WaitFor([&] { return !counts.isEmpty() && counts.last() == 51; }));
    std::uint8_t buffer[64] = {};
    EXPECT_EQ(port.Read(buffer, 0), 0);
    EXPECT_EQ(port.Read(buffer, 5), 5);
    EXPECT_EQ(port.Read(buffer + 5, 64), 46);
    EXPECT_TRUE(CrcHolds(QByteArray(reinterpret_cast<const char*>(buffer), 51)));
    EXPECT_EQ(port.Read(buffer, 64), 0);
    ASSERT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(request.constData()), 8), 8);
    ASSERT_TRUE(WaitFor([&] { return counts.size() >= 2 && counts.last() == 51; }));
    port.ClearBuffer(true, false);
    EXPECT_EQ(port.Read(buffer, 64), 0);

    // The rate changes while open, and the port closes and opens again.
    port.SetBaudRate(9600);
    port.Close();
    EXPECT_FALSE(port.Connected());
    std::uint8_t byte = 0;
    EXPECT_THROW(port.Read(&byte, 1), TException);
    port.Open();
    EXPECT_EQ(Exchange(port, request, 51).size(), 51);
}

// pymodbus, a Modbus slave of its own, answers a read of holding registers it was given.
TEST(ComPortWinTest, ReadsRegistersFromAPymodbusSlave) {
    const QString name = PortFromEnvironment("VARNEL_TEST_SLAVE_COM");
    if (name.isEmpty()) {
        GTEST_SKIP() << "no COM port with a pymodbus slave behind it (win_serial_test.py maps "
                        "one)";
    }
    TComPort port;
    port.SetPort(name);
    port.SetBaudRate(9600);
    port.Open();
    // Slave 1, registers 0 to 3, which the slave holds as 4660, 22136, 1, 65535.
    const QByteArray request = WithCrc(QByteArray::fromHex("010300000004"));
    const QByteArray answer = Exchange(port, request, 13);
    EXPECT_EQ(answer, WithCrc(QByteArray::fromHex("010308123456780001FFFF")))
        << answer.toHex().toStdString();
}

// The far end closes as an unplugged adapter's does: the port closes itself once, the link
// hears one line error, and nothing more comes; a port that is not there is refused so.
TEST(ComPortWinTest, ClosesItselfOnceWhenTheDeviceGoesAway) {
    const QString name = PortFromEnvironment("VARNEL_TEST_UNPLUG_COM");
    if (name.isEmpty()) {
        GTEST_SKIP() << "no COM port whose far end closes on a byte (win_serial_test.py maps "
                        "one)";
    }
    TComPort port;
    QList<TComErrors> errors;
    port.OnError = [&](TComErrors e) { errors.append(e); };
    port.SetPort(name);
    port.Open();
    // The far end closes when it reads this.
    const std::uint8_t unplug = 'U';
    ASSERT_EQ(port.Write(&unplug, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return !port.Connected(); }));
    QDeadlineTimer settle(300);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].Contains(TComError::ceIO));
    EXPECT_THROW(port.Write(&unplug, 1), TException);
}

TEST(ComPortWinTest, APortThatIsNotThereOrNoSerialPortSaysSo) {
    struct TCase {
        QString port;
        TPortFailure::TReason reason;
    };
    const std::vector<TCase> cases{
        {QString(), TPortFailure::TReason::NoSuchDevice},
        {QStringLiteral("COM231"), TPortFailure::TReason::NoSuchDevice},
        {QStringLiteral("\\\\.\\COM232"), TPortFailure::TReason::NoSuchDevice},
        // A device that opens but answers no GetCommState.
        {QStringLiteral("NUL"), TPortFailure::TReason::NotSerial},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        TComPort port;
        port.SetPort(c.port);
        try {
            port.Open();
            ADD_FAILURE() << "opened";
        } catch (const TException& error) {
            const TException expected = TPortFailure::Error(c.reason, c.port);
            EXPECT_EQ(error.Message(), expected.Message());
            EXPECT_EQ(error.Detail(), expected.Detail());
            EXPECT_EQ(error.Kind(), expected.Kind());
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(TPortFailure::Diagnose(c.port, false), c.reason);
    }
}

// Windows opens a port for one program at a time and tells a second that access is denied.
// Wine lets the second open it, so there the refusal's text is checked from the code alone.
TEST(ComPortWinTest, APortAnotherProgramHoldsIsInUse) {
    const QString name = PortFromEnvironment("VARNEL_TEST_SIM_COM");
    const TException refused = TPortFailure::Error(
        TPortFailure::ReasonOfOpenError(ERROR_ACCESS_DENIED), QStringLiteral("COM6"));
    EXPECT_EQ(refused.Kind(), TFailureKind::Busy);
    EXPECT_EQ(refused.Message(), QStringLiteral("Порт занят другой программой"));
    EXPECT_TRUE(refused.Detail().startsWith(QStringLiteral("Порт COM6 занят другой программой")));
    EXPECT_TRUE(refused.Detail().contains(QStringLiteral("терминальная программа")));
    EXPECT_FALSE(refused.Detail().contains(QStringLiteral("dialout")));
    if (name.isEmpty()) {
        GTEST_SKIP() << "no COM port to hold (win_serial_test.py maps one)";
    }
    QProcess holder;
    holder.start(QStringLiteral(OPEN_PORT_PROBE), {name, QStringLiteral("--hold")});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("opened"));
    TComPort second;
    second.SetPort(name);
    bool opened = false;
    try {
        second.Open();
        opened = true;
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), refused.Message());
        EXPECT_EQ(error.Detail(), TPortFailure::Error(TPortFailure::TReason::InUse, name).Detail());
    }
    second.Close();
    holder.closeWriteChannel();
    holder.kill();
    holder.waitForFinished(10000);
    if (opened) {
        GTEST_SKIP() << "this system let a second program open " << name.toStdString()
                     << " (wine does; Windows refuses it with ERROR_ACCESS_DENIED)";
    }
}

TEST(ComPortWinTest, WindowsErrorsGiveTheirReasonsAndNeverDialout) {
    struct TCase {
        long error;
        TPortFailure::TReason reason;
    };
    const std::vector<TCase> cases{
        {ERROR_ACCESS_DENIED, TPortFailure::TReason::InUse},
        {ERROR_SHARING_VIOLATION, TPortFailure::TReason::InUse},
        {ERROR_FILE_NOT_FOUND, TPortFailure::TReason::NoSuchDevice},
        {ERROR_PATH_NOT_FOUND, TPortFailure::TReason::NoSuchDevice},
        {ERROR_INVALID_NAME, TPortFailure::TReason::NoSuchDevice},
        {ERROR_NOT_SUPPORTED, TPortFailure::TReason::NotSerial},
        {ERROR_GEN_FAILURE, TPortFailure::TReason::Other},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TPortFailure::ReasonOfOpenError(c.error), c.reason) << c.error;
    }
    for (const TPortFailure::TReason reason :
         {TPortFailure::TReason::AccessRefused, TPortFailure::TReason::NoSuchDevice,
          TPortFailure::TReason::InUse, TPortFailure::TReason::NotSerial,
          TPortFailure::TReason::Other}) {
        const TException error = TPortFailure::Error(reason, QStringLiteral("\\\\.\\COM12"));
        EXPECT_FALSE(error.Detail().contains(QStringLiteral("dialout")));
        EXPECT_FALSE(error.Detail().contains(QStringLiteral("\\\\.\\")));
        EXPECT_TRUE(error.Detail().contains(QStringLiteral("COM12")))
            << error.Detail().toStdString();
    }
    EXPECT_EQ(TPortFailure::DevicePath(QStringLiteral("COM12")), QStringLiteral("\\\\.\\COM12"));
    EXPECT_EQ(TPortFailure::DevicePath(QStringLiteral("\\\\.\\COM3")),
              QStringLiteral("\\\\.\\COM3"));
}

// The system's list, and a list of our own sorted as Windows users know it.
TEST(ComPortWinTest, ListsTheRegistrysPortsInNaturalOrder) {
    const QList<TComPort::TDevice> devices{
        {QStringLiteral("COM10"), QStringLiteral("FTDI"), QStringLiteral("USB Serial Port"),
         QStringLiteral("A50285BI")},
        {QStringLiteral("COM2"), QString(), QString(), QString()},
        {QStringLiteral("COM1"), QStringLiteral("(Standard port types)"),
         QStringLiteral("Communications Port"), QString()},
        {QStringLiteral("com3"), QString(), QString(), QString()},
        {QStringLiteral("COM2"), QString(), QString(), QString()},
    };
    TComPort port;
    port.SetDeviceSource([&] { return devices; }, QString());
    QStringList names;
    QStringList descriptions;
    port.EnumComPorts(names, descriptions);
    EXPECT_EQ(names, (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"),
                                  QStringLiteral("com3"), QStringLiteral("COM10")}));
    EXPECT_EQ(descriptions,
              (QStringList{QStringLiteral("(Standard port types) Communications Port"), QString(),
                           QString(), QStringLiteral("FTDI USB Serial Port, № A50285BI")}));

    // The registry's own list: under wine the test may add to it, and takes its entries out.
    if (qEnvironmentVariable("VARNEL_TEST_MAY_EDIT_SERIALCOMM") != QStringLiteral("1")) {
        GTEST_SKIP() << "may not add ports to HARDWARE\\DEVICEMAP\\SERIALCOMM here";
    }
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> added{
        {L"\\Device\\VarnelTest210", L"COM210"},
        {L"\\Device\\VarnelTest29", L"COM29"},
        {L"\\Device\\VarnelTest200", L"COM200"},
    };
    for (const auto& [value, portName] : added) {
        ASSERT_EQ(::RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                                   static_cast<DWORD>((wcslen(portName) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    TComPort system;
    system.EnumComPorts(names, descriptions);
    for (const auto& [value, portName] : added) {
        ::RegDeleteValueW(key, value);
    }
    ::RegCloseKey(key);
    EXPECT_EQ(descriptions.size(), names.size());
    const qsizetype at29 = names.indexOf(QStringLiteral("COM29"));
    const qsizetype at200 = names.indexOf(QStringLiteral("COM200"));
    const qsizetype at210 = names.indexOf(QStringLiteral("COM210"));
    ASSERT_GE(at29, 0) << names.join(u' ').toStdString();
    EXPECT_LT(at29, at200);
    EXPECT_LT(at200, at210);
    for (qsizetype i = 1; i < names.size(); ++i) {
        EXPECT_TRUE(TComPort::NaturalLess(names[i - 1], names[i]))
            << names.join(u' ').toStdString();
    }
    system.EnumComPorts(names, descriptions);
    EXPECT_FALSE(names.contains(QStringLiteral("COM29")));
}

} // namespace
