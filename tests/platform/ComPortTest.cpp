#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/QtComponentFactory.h"
#include "tests/support/PtyPair.h"

#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

QByteArray ReadFarEnd(int fd, int count) {
    QByteArray got;
    while (got.size() < count) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 30000) <= 0) {
            break;
        }
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.append(chunk, static_cast<int>(n));
    }
    return got;
}

void WriteFarEnd(int fd, const QByteArray& bytes) {
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
}

QString MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TException& error) {
        return error.Message();
    }
    return QString();
}

TEST(ComPortTest, StartsClosedOnCom1At9600) {
    TComPort port;
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.Port(), QStringLiteral("COM1"));
    EXPECT_EQ(port.BaudRate(), 9600);
    std::uint8_t byte = 0;
    EXPECT_EQ(MessageOf([&] { port.Read(&byte, 0); }), QStringLiteral("Порт не открыт"));
    EXPECT_EQ(MessageOf([&] { port.Read(&byte, 1); }), QStringLiteral("Порт не открыт"));
    EXPECT_THROW(port.Write(&byte, 1), TException);
    EXPECT_THROW(port.ClearBuffer(true, true), TException);
    port.Close(); // nothing to close
}

TEST(ComPortTest, APortThatDoesNotExistIsRefused) {
    TComPort port;
    port.SetPort(QStringLiteral("/dev/no-such-serial-port"));
    EXPECT_EQ(MessageOf([&] { port.Open(); }),
              QStringLiteral("Попытка открыть несуществующий COM-порт"));
    EXPECT_FALSE(port.Connected());
}

// A pseudo-terminal refuses the modem lines; the port opens and works all the same, reached
// by its path or through a link to it, as /dev/serial/by-id names adapters.
TEST(ComPortTest, CarriesBytesBothWaysOnAPseudoTerminal) {
    TPtyPair pty;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Varnel-if00"));
    ASSERT_TRUE(QFile::link(pty.PortPath(), link));
    for (const QString& name : {pty.PortPath(), link}) {
        SCOPED_TRACE(name.toStdString());
        TComPort port;
        QList<int> counts;
        port.OnRxChar = [&](int count) { counts.append(count); };
        port.SetPort(name);
        port.SetBaudRate(115200);
        port.Open();
        ASSERT_TRUE(port.Connected());
        port.Open(); // already open: nothing
        EXPECT_THROW(port.SetPort(QStringLiteral("ttyS0")), TException);
        port.SetBaudRate(9600);
        EXPECT_EQ(port.BaudRate(), 9600);

        const QByteArray request = QByteArray::fromHex("0A030000001704BF");
        EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(request.constData()), 8), 8);
        EXPECT_EQ(ReadFarEnd(pty.FarEnd(), 8), request);

        const QByteArray answer = QByteArray::fromHex("0A0302123410F2");
        WriteFarEnd(pty.FarEnd(), answer);
        ASSERT_TRUE(WaitFor([&] { return !counts.isEmpty() && counts.last() == 7; }));
        std::uint8_t buffer[16] = {};
        EXPECT_EQ(port.Read(buffer, 0), 0);
        EXPECT_EQ(port.Read(buffer, 3), 3);
        EXPECT_EQ(port.Read(buffer + 3, 16), 4);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 7), answer);
        EXPECT_EQ(port.Read(buffer, 16), 0); // nothing waits: back at once

        WriteFarEnd(pty.FarEnd(), answer);
        ASSERT_TRUE(WaitFor([&] { return counts.last() == 7 && counts.size() >= 2; }));
        port.ClearBuffer(true, false);
        port.ClearBuffer(false, true);
        EXPECT_EQ(port.Read(buffer, 16), 0);
        port.Close();
        EXPECT_FALSE(port.Connected());
    }
}

TEST(ComPortTest, ClosesItselfOnceWhenTheDeviceGoesAway) {
    TPtyPair pty;
    TComPort port;
    int lineErrors = 0;
    port.OnError = [&](TComErrors) { ++lineErrors; };
    port.SetPort(pty.PortPath());
    port.Open();
    pty.CloseFarEnd();
    ASSERT_TRUE(WaitFor([&] { return !port.Connected(); }));
    // Let the loop run a little: a port left open would flood it with errors.
    QDeadlineTimer settle(200);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(lineErrors, 1);
    const std::uint8_t byte = 0;
    EXPECT_THROW(port.Write(&byte, 1), TException);
    EXPECT_THROW(port.Open(), TException);
}

TEST(ComPortTest, TheProgramsFactoryMakesQtTimersAndPorts) {
    TQtComponentFactory factory;
    const auto timer = factory.CreateTimer();
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000);
    const auto port = factory.CreateSerialPort();
    EXPECT_NE(dynamic_cast<TComPort*>(port.get()), nullptr);
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->Port(), QStringLiteral("COM1"));
    EXPECT_EQ(port->BaudRate(), 9600);
}

TEST(ComPortTest, ListsPortsSortedWithoutRegardToCase) {
    TComPort port;
    QStringList ports{QStringLiteral("stale")};
    port.EnumComPorts(ports);
    EXPECT_FALSE(ports.contains(QStringLiteral("stale")));
    for (qsizetype i = 1; i < ports.size(); ++i) {
        EXPECT_LE(QString::compare(ports[i - 1], ports[i], Qt::CaseInsensitive), 0);
    }
}

} // namespace
