#include "platform/TcpPort.h"
#include "platform/LinePort.h"
#include "platform/TcpKeepAlive.h"
#include "tests/support/BitwiseCrc.h"
#include "tests/support/WaitFor.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// The far end: a server on a free loopback port that takes one connection.
struct TFarEnd {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray got;

    TFarEnd() {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer,
                             [this] { got += peer->readAll(); });
        });
    }
    QString Address(const char* scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(QLatin1String(scheme))
            .arg(server.serverPort());
    }
};

struct TWatchedPort {
    TLinePort port;
    int lastCount = 0;
    int events = 0;
    std::optional<TException> failure;

    // The failure told within ten seconds, or null: a pointer the test asserts on, where
    // clang-tidy's optional checker sees no check through gtest's assertions.
    const TException* AwaitFailure() {
        WaitFor([this] { return failure.has_value(); }, 10000);
        return failure ? &*failure : nullptr;
    }

    TWatchedPort() {
        port.OnRxChar = [this](int count) {
            lastCount = count;
            ++events;
        };
        port.OnFailed = [this](const TException& error) { failure = error; };
    }
    QByteArray ReadAll() {
        QByteArray bytes(lastCount, '\0');
        const int got = port.Read(reinterpret_cast<std::uint8_t*>(bytes.data()), lastCount);
        bytes.resize(got);
        return bytes;
    }
    void Write(const QByteArray& bytes) {
        port.ClearBuffer(true, true);
        port.Write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                   static_cast<int>(bytes.size()));
    }
};

QByteArray ReadRequest() {
    return SealBitwise(QByteArray::fromHex("0a 03 0000 0017"));
}

QByteArray Echo() {
    return QByteArray::fromHex("0a 06 0028 0003");
}

TEST(TcpPort, ModbusTcpWritesMbapMadeBeforeTheConnectionAndHandsOnTheAnswerWhole) {
    TFarEnd far;
    TWatchedPort watched;
    watched.port.SetPort(far.Address("tcp"));
    watched.port.Open();
    EXPECT_TRUE(watched.port.Connected());
    // Written while the connection is still being made: it goes out when it is made.
    watched.Write(ReadRequest());
    ASSERT_TRUE(WaitFor([&] { return far.got.size() >= 12; }, 10000));
    EXPECT_EQ(far.got, QByteArray::fromHex("0001 0000 0006 0a 03 0000 0017"));
    // The echo of a write, in two segments: one event, with the RTU frame and its CRC.
    far.peer->write(QByteArray::fromHex("0001 0000 0006 0a"));
    far.peer->flush();
    ASSERT_TRUE(WaitFor([&] { return far.peer->bytesToWrite() == 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(watched.events, 0);
    far.peer->write(QByteArray::fromHex("06 0028 0003"));
    ASSERT_TRUE(WaitFor([&] { return watched.events > 0; }, 10000));
    EXPECT_EQ(watched.ReadAll(), SealBitwise(Echo()));
    EXPECT_FALSE(watched.failure);
}

TEST(TcpPort, RtuOverTcpPassesTheBytesAsTheyAre) {
    TFarEnd far;
    TWatchedPort watched;
    watched.port.SetPort(far.Address("rtuovertcp"));
    watched.port.Open();
    watched.Write(ReadRequest());
    ASSERT_TRUE(WaitFor([&] { return far.got.size() >= 8; }, 10000));
    EXPECT_EQ(far.got, ReadRequest());
    far.peer->write(SealBitwise(Echo()));
    ASSERT_TRUE(WaitFor([&] { return watched.lastCount == 8; }, 10000));
    EXPECT_EQ(watched.ReadAll(), SealBitwise(Echo()));
}

// A gateway that closes after each answer has answered: the answer is read, and the next
// write connects again. Once nothing listens, that connect is the failure the link hears of.
TEST(TcpPort, AFarEndThatClosesAfterItsAnswerIsConnectedAgainAtTheNextWrite) {
    TFarEnd far;
    TWatchedPort watched;
    watched.port.SetPort(far.Address("tcp"));
    watched.port.Open();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        far.got.clear();
        watched.events = 0;
        watched.Write(ReadRequest());
        ASSERT_TRUE(WaitFor([&] { return far.got.size() >= 12; }, 10000));
        QTcpSocket* const peer = far.peer;
        peer->write(far.got.left(2) + QByteArray::fromHex("0000 0006 0a 06 0028 0003"));
        peer->disconnectFromHost();
        ASSERT_TRUE(WaitFor([&] { return watched.events > 0; }, 10000));
        ASSERT_TRUE(
            WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(watched.port.Connected());
        EXPECT_EQ(watched.ReadAll(), SealBitwise(Echo()));
    }
    far.server.close();
    watched.Write(ReadRequest());
    const TException* const failure = watched.AwaitFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->Kind(), TFailureKind::OpenRefused);
    EXPECT_FALSE(watched.port.Connected());
}

TEST(TcpPort, ARefusedConnectIsToldWithItsReasonAndClosesThePort) {
    quint16 freePort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    TWatchedPort watched;
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(freePort);
    watched.port.SetPort(address);
    watched.port.Open();
    watched.Write(ReadRequest());
    const TException* const failure = watched.AwaitFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->Kind(), TFailureKind::OpenRefused);
    EXPECT_TRUE(failure->Detail().contains(QStringLiteral("127.0.0.1:%1").arg(freePort)))
        << failure->Detail().toStdString();
    EXPECT_TRUE(failure->Detail().contains(QStringLiteral("никто не слушает")));
    EXPECT_FALSE(watched.port.Connected());
    // A port closed again may be opened again, and fails again the same way.
    watched.failure.reset();
    watched.port.Open();
    ASSERT_TRUE(WaitFor([&] { return watched.failure.has_value(); }, 10000));
}

TEST(TcpPort, ANameThatDoesNotResolveIsToldAsSuch) {
    TWatchedPort watched;
    watched.port.SetPort(QStringLiteral("tcp://no-such-gateway.invalid:502"));
    watched.port.Open();
    const TException* const failure = watched.AwaitFailure();
    ASSERT_NE(failure, nullptr);
    // A resolver that does not answer at all is told as a host that does not answer.
    const TFailureKind kind = failure->Kind();
    EXPECT_TRUE(kind == TFailureKind::NoSuchDevice || kind == TFailureKind::OpenRefused);
    EXPECT_TRUE(failure->Detail().contains(QStringLiteral("no-such-gateway.invalid")))
        << failure->Detail().toStdString();
}

// Keepalive on, with the early probes, as the socket holds them once the port has connected:
// read back from the system, so that a time the system refused or another call undid shows.
TEST(TcpKeepAlive, TheConnectedPortsSocketHoldsTheProbesThatGiveUpWithinAMinute) {
    const TTcpKeepAlive::TTimes requested = TTcpKeepAlive::Requested();
    EXPECT_TRUE(requested.on);
    EXPECT_LE(requested.GiveUpSeconds(), 60);
    TFarEnd far;
    TTcpPort port;
    port.SetPort(far.Address("tcp"));
    port.Open();
    const QByteArray request = ReadRequest();
    port.Write(reinterpret_cast<const std::uint8_t*>(request.constData()),
               static_cast<int>(request.size()));
    ASSERT_TRUE(WaitFor([&] { return far.got.size() >= 12; }, 10000));
    ASSERT_NE(far.peer, nullptr);
    // The far end's socket is Qt's own, untouched: keepalive off, as the system starts it.
    const std::optional<TTcpKeepAlive::THeld> untouched =
        TTcpKeepAlive::Held(far.peer->socketDescriptor());
    const std::optional<TTcpKeepAlive::THeld> held = TTcpKeepAlive::Held(port.SocketDescriptor());
    ASSERT_TRUE(untouched.has_value());
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(untouched->on);
    EXPECT_TRUE(held->on);
    if (held->times) {
        EXPECT_EQ(*held->times, requested);
    } else {
        // Wine and Windows before 10 (1709) tell keepalive's times to no one: what Apply
        // passed, checked above, is all there is.
        std::cout << "keepalive's times are not told back here\n";
    }
}

TEST(LinePort, TheNameSetChoosesTheFormAndABadAddressLeavesThePortAsItWas) {
    TLinePort port;
    port.SetPort(QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(port.Port(), QStringLiteral("/dev/ttyUSB7"));
    try {
        port.SetPort(QStringLiteral("udp://gateway:502"));
        ADD_FAILURE() << "taken";
    } catch (const TException& error) {
        EXPECT_EQ(error.Kind(), TFailureKind::BadAddress);
    }
    EXPECT_EQ(port.Port(), QStringLiteral("/dev/ttyUSB7"));
    port.SetPort(QStringLiteral("tcp://gateway:502"));
    EXPECT_EQ(port.Port(), QStringLiteral("tcp://gateway:502"));
    // The rate is kept for the serial port however long an address was set.
    port.SetBaudRate(115200);
    port.SetPort(QStringLiteral("ttyS0"));
    EXPECT_EQ(port.BaudRate(), 115200);
}

} // namespace
