#include "serve/ModbusServer.h"
#include "serve/Serving.h"
#include "tests/serve/ServeRig.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The server over real loopback sockets, the session and every timer on the virtual clock:
// clients that keep to the protocol and clients that do not, each closed alone.
namespace {

using namespace serve_rig;

// A client of the test's own, reading the MBAP frames that come back.
class TClient {
public:
    explicit TClient(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    void Send(const QByteArray& bytes) { socket.write(bytes); }
    void Ask(std::uint16_t transaction, const TBytes& pdu, std::uint8_t toUnit = unit) {
        const TBytes frame = TMbapCodec::Frame({transaction, toUnit, pdu});
        Send(QByteArray(reinterpret_cast<const char*>(frame.data()),
                        static_cast<qsizetype>(frame.size())));
    }
    // The frames whole so far.
    const std::vector<TMbapCodec::TAdu>& Answers() {
        held.append(socket.readAll());
        for (;;) {
            TMbapCodec::TAdu adu;
            std::size_t used = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(held.constData());
            if (TMbapCodec::Take(bytes, static_cast<std::size_t>(held.size()), adu, used) !=
                TMbapCodec::TTaken::Whole) {
                return answers;
            }
            answers.push_back(adu);
            held.remove(0, static_cast<qsizetype>(used));
        }
    }
    bool Closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    bool Connected() const { return socket.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpSocket socket;
    QByteArray held;
    std::vector<TMbapCodec::TAdu> answers;
};

class ModbusServerTest : public TServeRig {
protected:
    std::unique_ptr<TServing> serving;
    std::vector<QString> lines;

    void SetUp() override {
        MakeSession();
        serving = std::make_unique<TServing>(factory, *session, home.Path(),
                                             QStringLiteral("varnel-recorder"));
        serving->OnLine = [this](const QString& line) { lines.push_back(line); };
        ASSERT_TRUE(serving->Start(QStringLiteral("0"), QStringLiteral("local")))
            << serving->Problem().toStdString();
        ConnectSession();
    }
    void TearDown() override { serving.reset(); }
    quint16 Port() const { return static_cast<quint16>(QUrl(serving->Url()).port()); }
    // Sockets on the event loop, the session on the virtual clock, a millisecond a turn.
    bool RunUntil(const std::function<bool()>& done, int limitMs = 5000) {
        for (int i = 0; i < limitMs && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Clock().Advance(1);
        }
        return done();
    }
    std::unique_ptr<TClient> Connected() {
        auto client = std::make_unique<TClient>(Port());
        const int before = serving->ClientCount();
        EXPECT_TRUE(
            RunUntil([&] { return client->Connected() && serving->ClientCount() > before; }));
        return client;
    }
    bool Reads(TClient& client, std::uint16_t transaction) {
        const std::size_t before = client.Answers().size();
        client.Ask(transaction, Read(0, 23));
        if (!RunUntil([&] { return client.Answers().size() > before; })) {
            return false;
        }
        const TMbapCodec::TAdu& answer = client.Answers().back();
        return answer.transaction == transaction && answer.unit == unit &&
               answer.pdu == RegistersAnswer(instrument, 0, 23);
    }
};

TEST_F(ModbusServerTest, AClientReadsWhatThePollReadAtOnce) {
    EXPECT_TRUE(serving->Url().startsWith(QStringLiteral("tcp://127.0.0.1:")));
    EXPECT_NE(Port(), 0);
    const auto client = Connected();
    EXPECT_EQ(serving->ClientCount(), 1);
    const qint64 asked = Clock().Now();
    EXPECT_TRUE(Reads(*client, 7));
    // Answered from the poll's answer: no virtual time passed for the line.
    EXPECT_LE(Clock().Now() - asked, 5);
    client->Ask(8, Read(0, 2), 11);
    ASSERT_TRUE(RunUntil([&] { return client->Answers().size() == 2; }));
    EXPECT_EQ(client->Answers().back().pdu, Exception(3, 0x0A));
}

// Eight clients at once; the ninth is closed at once and said in a line, a tenth within the
// minute only counted; the eight read on.
TEST_F(ModbusServerTest, ANinthClientIsClosedAtOnceAndTheEightReadOn) {
    std::vector<std::unique_ptr<TClient>> clients;
    clients.reserve(TModbusServer::maxClients);
    for (int i = 0; i < TModbusServer::maxClients; ++i) {
        clients.push_back(Connected());
    }
    TClient ninth(Port());
    TClient tenth(Port());
    ASSERT_TRUE(RunUntil([&] { return ninth.Closed() && tenth.Closed(); }));
    EXPECT_EQ(serving->ClientCount(), TModbusServer::maxClients);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("не принят: клиентов уже 8")))
        << lines[0].toStdString();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(Reads(*clients[i], static_cast<std::uint16_t>(i)));
    }
}

// What no Modbus TCP peer sends closes its sender alone, said in a line; the others read on.
TEST_F(ModbusServerTest, AHostileClientIsClosedAlone) {
    struct TCase {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<TCase> cases{
        {"garbage", QByteArray("GET / HTTP/1.1\r\nHost: bench\r\n\r\n")},
        {"a header of 65,535 bytes", QByteArray::fromHex("0001 0000 ffff 0a03")},
        {"another protocol", QByteArray::fromHex("0001 0001 0006 0a03 0000 0001")},
        {"a length without a function", QByteArray::fromHex("0001 0000 0001 0a")},
    };
    const auto good = Connected();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        const auto hostile = Connected();
        hostile->Send(c.bytes);
        ASSERT_TRUE(RunUntil([&] { return hostile->Closed(); }));
        EXPECT_EQ(serving->ClientCount(), 1);
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_TRUE(lines[0].contains(QStringLiteral("прислал не Modbus TCP")));
        EXPECT_TRUE(Reads(*good, 1));
        Clock().Advance(TModbusServer::refusalLineMs);
    }
}

// A client that pipelines what must go to the line: four wait their turn, the rest are told
// busy at once; what it holds of requests not yet whole never passes a frame and a chunk.
TEST_F(ModbusServerTest, APipeliningClientIsToldBusyAndHoldsLittle) {
    const auto client = Connected();
    QByteArray burst;
    for (std::uint16_t t = 1; t <= 10; ++t) {
        const TBytes frame = TMbapCodec::Frame({t, unit, Read(2000, 1)});
        burst.append(reinterpret_cast<const char*>(frame.data()),
                     static_cast<qsizetype>(frame.size()));
    }
    client->Send(burst);
    ASSERT_TRUE(RunUntil([&] { return client->Answers().size() >= 6; }));
    for (const TMbapCodec::TAdu& answer : client->Answers()) {
        EXPECT_EQ(answer.pdu, Exception(3, 0x06));
        EXPECT_GT(answer.transaction, 4);
    }
    ASSERT_TRUE(RunUntil([&] { return client->Answers().size() == 10; }, 20000));
    for (std::size_t i = 6; i < 10; ++i) {
        EXPECT_EQ(client->Answers()[i].pdu, Exception(3, 0x0B));
    }
    // Thousands of requests, byte by byte in part: nothing piles up.
    QByteArray many;
    for (int i = 0; i < 1000; ++i) {
        const TBytes frame = TMbapCodec::Frame({static_cast<std::uint16_t>(i), unit, Read(0, 1)});
        many.append(reinterpret_cast<const char*>(frame.data()),
                    static_cast<qsizetype>(frame.size()));
    }
    std::size_t most = 0;
    for (qsizetype at = 0; at < many.size(); at += 997) {
        client->Send(many.mid(at, 997));
        RunUntil([] { return false; }, 2);
        most = std::max(most, serving->Server()->MostHeldBytes());
    }
    EXPECT_LE(most, static_cast<std::size_t>(TMbapCodec::MaxFrame));
    ASSERT_TRUE(RunUntil([&] { return client->Answers().size() == 1010; }));
}

// Silent for the idle time: closed, said; a stop closes the listener and every client.
TEST_F(ModbusServerTest, ASilentClientIsClosedAndAStopClosesEverything) {
    const auto silent = Connected();
    const auto reading = Connected();
    for (int second = 0; second < TModbusServer::idleMs / 1000 + 20; ++second) {
        ASSERT_TRUE(Reads(*reading, static_cast<std::uint16_t>(second)));
        Clock().Advance(1000);
        QCoreApplication::processEvents();
        if (silent->Closed()) {
            break;
        }
    }
    ASSERT_TRUE(RunUntil([&] { return silent->Closed(); }));
    EXPECT_FALSE(reading->Closed());
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("молчал 60 с")));
    const quint16 port = Port();
    serving->Stop();
    ASSERT_TRUE(RunUntil([&] { return reading->Closed(); }));
    TClient late(port);
    ASSERT_TRUE(RunUntil([&] { return late.Closed(); }));
    EXPECT_FALSE(serving->IsServing());
}

} // namespace
